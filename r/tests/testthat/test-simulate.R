test_that("simulated families are reproducible and loop-free, of the sizes and shapes asked", {
  a <- simulate_families(30, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 5)
  b <- simulate_families(30, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 5)
  expect_identical(a, b)
  expect_false(identical(a, simulate_families(30, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 6)))
  # Without a seed the draw follows R's stream.
  set.seed(1)
  c1 <- simulate_families(5, 0.6, c(0.1, 0.4, 0.8))
  set.seed(1)
  expect_identical(simulate_families(5, 0.6, c(0.1, 0.4, 0.8)), c1)
  expect_identical(length(unique(a$famid)), 30L)
  expect_true(all(table(a$famid) >= 4L & table(a$famid) <= 30L))
  x <- pedpoly(a, 0.6)
  expect_identical(length(x), 30L)
  expect_true(all(vapply(x$families, `[[`, "", "type") == "pedigree"))
  expect_true(all(summary(x)$table$loops == 0L))
  ext <- simulate_families(10, 0.6, c(0.1, 0.4, 0.8), seed = 1, size = c(8, 12), nuclear = 0)
  # Three generations: someone whose parents have parents.
  for (f in split(ext, ext$famid)) {
    parents <- c(f$father, f$mother)
    parents <- parents[parents != 0]
    expect_true(any(f$father[match(parents, f$id)] != 0))
  }
  nuc <- simulate_families(10, 0.6, c(0.1, 0.4, 0.8), seed = 1, size = 5, nuclear = 1)
  expect_true(all(table(nuc$famid) == 5L))
  expect_true(all(tapply(nuc$father == 0, nuc$famid, sum) == 2L))
})

test_that("genotypes follow Hardy-Weinberg and Mendel, statuses the penetrances of each class", {
  d <- simulate_families(3000, freq = 0.7, pen = c(0.1, 0.5, 0.9), seed = 2, size = 5, nuclear = 1)
  founders <- d$father == 0
  # Copies of allele 2 in founders: binomial(2, 0.3).
  expect_equal(as.numeric(prop.table(table(d$genotype[founders]))), c(0.49, 0.42, 0.09), tolerance = 0.05)
  # Mendel: a child of two 0-copy parents has 0 copies; of two 2-copy parents 2.
  key <- paste(d$famid, d$id)
  gf <- d$genotype[match(paste(d$famid, d$father), key)]
  gm <- d$genotype[match(paste(d$famid, d$mother), key)]
  kids <- !founders
  expect_true(all(d$genotype[kids & gf == 0 & gm == 0] == 0))
  expect_true(all(d$genotype[kids & gf == 2 & gm == 2] == 2))
  expect_true(all(d$genotype[kids & gf == 0 & gm == 2] == 1))
  het <- kids & gf == 1 & gm == 1
  expect_equal(as.numeric(prop.table(table(d$genotype[het]))), c(0.25, 0.5, 0.25), tolerance = 0.1)
  affected <- tapply(d$status == 2, d$genotype, mean)
  expect_equal(as.numeric(affected), c(0.1, 0.5, 0.9), tolerance = 0.05)
  # Two classes in odds 1:3, each with its own penetrances.
  pen <- rbind(c(0.05, 0.3, 0.6), c(0.2, 0.7, 0.95))
  two <- simulate_families(2000, freq = 0.6, pen = pen, class_shares = c(1, 3), seed = 4)
  expect_equal(mean(two$liability == 2L), 0.75, tolerance = 0.02)
  for (cls in 1:2) {
    rate <- tapply(two$status[two$liability == cls] == 2, two$genotype[two$liability == cls], mean)
    expect_equal(as.numeric(rate), pen[cls, ], tolerance = 0.06)
  }
})

test_that("an onset model gives ages: the affected at onset, the others when last seen", {
  param <- c(scale0 = 120, scale1 = 70, scale2 = 50, shape = 3, beta.sexfemale = 0.6, beta.z = 0.2)
  d <- simulate_families(400, freq = 0.6, onset = "weibull", param = param, censor_ages = c(30, 80), seed = 3,
                         p_unknown = 0.1)
  expect_true(all(c("age", "z") %in% names(d)))
  expect_true(all(is.na(d$age[d$status == 0])))
  expect_true(all(d$age[d$status == 1] >= 30 & d$age[d$status == 1] <= 80))
  expect_true(all(d$age[d$status == 2] <= 80))
  # A Weibull curve with a higher risk for more copies of allele 2.
  expect_true(all(diff(tapply(d$status[d$status != 0] == 2, d$genotype[d$status != 0], mean)) > 0))
  inc <- data.frame(from = c(0, 20, 50), rate = c(0, 0.002, 0.006))
  e <- simulate_families(50, freq = 0.6, onset = "incidence", incidence = inc, param = c(hr1 = 1, hr2 = 2), seed = 1)
  expect_true(all(e$age[e$status == 2] > 20))
  expect_error(simulate_families(5, 0.6, onset = "weibull", param = c(scale0 = 90)), "no value for", class = "pedpoly_error")
  expect_error(simulate_families(5, 0.6, onset = "weibull"), "needs 'param'")
  expect_error(simulate_families(5, 0.6, c(0.1, 0.2, 0.3), onset = "weibull", param = param), "exclude each other")
})

test_that("unknown statuses and the library's checks of the options", {
  d <- simulate_families(200, 0.5, c(0.2, 0.5, 0.8), seed = 3, p_unknown = 0.3)
  expect_equal(mean(d$status == 0), 0.3, tolerance = 0.1)
  cases <- list(
    list(args = list(0, 0.5, c(0.2, 0.5, 0.8)), message = "number of families must be between 1 and"),
    list(args = list(3, 1.5, c(0.2, 0.5, 0.8)), message = "allele frequency must be in \\[0, 1\\]"),
    list(args = list(3, 0.5, c(0.2, 0.5, 0.8), size = c(2, 5)), message = "family sizes must have 3 <="),
    list(args = list(3, 0.5, c(0.2, 0.5, 0.8), p_unknown = 1), message = "unknown statuses must be in \\[0, 1\\)"),
    list(args = list(3, 0.5, rbind(c(0.2, 0.5, 0.8), c(0.2, 0.5, 1.8))), message = "every penetrance must be in"),
    list(args = list(3, 0.5, rbind(c(0.2, 0.5, 0.8), c(0.2, 0.5, 0.8)), class_shares = c(1, 0, 1)),
         message = "one a liability class \\(2\\), not 3"))
  for (case in cases) expect_error(do.call(simulate_families, case$args), case$message, class = "pedpoly_error")
  expect_error(simulate_families(3, 0.5, c(0.2, 0.5)), "three penetrances")
  expect_error(simulate_families(3, 0.5, c(0.2, 0.5, 0.8), seed = -1), "'seed'")
})
