test_that("simulated families are reproducible and loop-free", {
  a <- simulate_families(30, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 5)
  b <- simulate_families(30, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 5)
  expect_identical(a, b)
  expect_identical(length(unique(a$famid)), 30L)
  x <- pedpoly(a, 0.6)
  expect_identical(length(x), 30L)
  expect_true(all(vapply(x$families, `[[`, "", "type") == "pedigree"))
  ext <- simulate_families(10, 0.6, c(0.1, 0.4, 0.8), seed = 1, type = "extended")
  # Three generations: someone whose parents have parents.
  for (f in split(ext, ext$famid)) {
    parents <- c(f$father, f$mother)
    parents <- parents[parents != 0]
    expect_true(any(f$father[match(parents, f$id)] != 0))
  }
  nuc <- simulate_families(10, 0.6, c(0.1, 0.4, 0.8), seed = 1, type = "nuclear", offspring = 3)
  expect_true(all(table(nuc$famid) == 5L))
})

test_that("genotypes follow Hardy-Weinberg and Mendel, statuses the penetrances", {
  d <- simulate_families(3000, freq = 0.7, pen = c(0.1, 0.5, 0.9), seed = 2, type = "nuclear")
  founders <- d$father == 0
  # Copies of allele 2 in founders: binomial(2, 0.3).
  expect_equal(as.numeric(prop.table(table(d$true_genotype[founders]))), c(0.49, 0.42, 0.09), tolerance = 0.05)
  # Mendel: a child of two 0-copy parents has 0 copies; of two 2-copy parents 2.
  key <- paste(d$famid, d$id)
  gf <- d$true_genotype[match(paste(d$famid, d$father), key)]
  gm <- d$true_genotype[match(paste(d$famid, d$mother), key)]
  kids <- !founders
  expect_true(all(d$true_genotype[kids & gf == 0 & gm == 0] == 0))
  expect_true(all(d$true_genotype[kids & gf == 2 & gm == 2] == 2))
  expect_true(all(d$true_genotype[kids & gf == 0 & gm == 2] == 1))
  het <- kids & gf == 1 & gm == 1
  expect_equal(as.numeric(prop.table(table(d$true_genotype[het]))), c(0.25, 0.5, 0.25), tolerance = 0.1)
  affected <- tapply(d$status == 2, d$true_genotype, mean)
  expect_equal(as.numeric(affected), c(0.1, 0.5, 0.9), tolerance = 0.05)
})

test_that("unknown statuses and argument checks", {
  d <- simulate_families(200, 0.5, c(0.2, 0.5, 0.8), seed = 3, p_unknown = 0.3)
  expect_equal(mean(d$status == 0), 0.3, tolerance = 0.1)
  expect_error(simulate_families(0, 0.5, c(0.2, 0.5, 0.8)), "positive whole number")
  expect_error(simulate_families(3, 1.5, c(0.2, 0.5, 0.8)), "bad allele frequency")
  expect_error(simulate_families(3, 0.5, c(0.2, 0.5)), "three penetrances")
  expect_error(simulate_families(3, 0.5, c(0.2, 0.5, 0.8), offspring = 0), "offspring")
})
