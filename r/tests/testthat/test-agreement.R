test_that("every part's polynomial from the typed API is the raw kavro result on its table", {
  x <- pedpoly(small_families(), freq = 0.35)
  for (part in x$families) {
    if (part$type != "pedigree") next
    poly <- polynomial(x, part$label)
    raw <- raw_kavro(part$table, 0.35, attr(poly, "base"))
    expect_identical(nrow(poly), raw$count, info = part$label)
    expect_identical(attr(poly, "expo"), raw$expo, info = part$label)
    expect_identical(poly$coef, raw$coef, info = part$label)
  }
})

test_that("per-part log-likelihoods and scores on the polynomial are the raw eval_fr and eval_grr values", {
  x <- pedpoly(small_families(), freq = 0.35)
  pen <- c(0.15, 0.45, 0.85)
  ll <- loglik(x, pen, per_family = TRUE, method = "polynomial")
  sc <- score(x, pen, per_family = TRUE, method = "polynomial")
  for (part in x$families) {
    if (part$type != "pedigree") next
    poly <- polynomial(x, part$label)
    b <- attr(poly, "base")
    expect_equal(ll$loglik[ll$family == part$label], raw_fr(pen, poly$coef, attr(poly, "expo"), b),
                 tolerance = 1e-14, info = part$label)
    expect_equal(unlist(sc[sc$family == part$label, c("pen0", "pen1", "pen2")], use.names = FALSE),
                 raw_grr(pen, poly$coef, attr(poly, "expo"), b), tolerance = 1e-12, info = part$label)
  }
})

test_that("the parts split families as expected", {
  x <- pedpoly(small_families(), freq = 0.35)
  expect_identical(names(x$families), c("A", "B", "C", "C/unlinked", "D"))
  types <- vapply(x$families, `[[`, "", "type")
  expect_identical(unname(types), c("pedigree", "pedigree", "pedigree", "founders", "founders"))
  expect_identical(x$families[["C/unlinked"]]$ids, c("s", "x", "y"))
  # Nobody is dropped.
  expect_identical(sum(vapply(x$families, `[[`, 0L, "n")), nrow(small_families()))
})

test_that("the log-likelihood is the brute-force sum over genotypes, for every method", {
  ped <- small_families()
  for (p in c(0.2, 0.7)) {
    x <- pedpoly(ped, freq = p)
    for (pen in list(c(0.1, 0.5, 0.9), c(0.02, 0.3, 0.97), c(0.6, 0.4, 0.2))) {
      expected <- brute_loglik(ped, p, pen)
      for (method in c("auto", "polynomial", "direct")) {
        expect_equal(as.numeric(loglik(x, pen, method = method)), expected, tolerance = 1e-11)
      }
    }
  }
})

test_that("the score is the gradient of the brute-force log-likelihood, for every method", {
  ped <- small_families()
  x <- pedpoly(ped, freq = 0.4)
  for (pen in list(c(0.1, 0.5, 0.9), c(0.3, 0.3, 0.6))) {
    expected <- numeric_gradient(function(q) brute_loglik(ped, 0.4, q), pen)
    for (method in c("auto", "polynomial", "direct")) {
      expect_equal(unname(as.numeric(score(x, pen, method = method))), expected, tolerance = 1e-6)
    }
  }
})

test_that("unrelated individuals contribute analytically, with their score", {
  ped <- data.frame(famid = "S", id = c("a", "b", "c", "d"), father = 0, mother = 0,
                    status = c(2, 1, 0, 2))
  x <- pedpoly(ped, freq = 0.3)
  pen <- c(0.2, 0.5, 0.7)
  w <- c(0.09, 0.42, 0.49)
  expect_equal(as.numeric(loglik(x, pen)), 2 * log(sum(w * pen)) + log(sum(w * (1 - pen))),
               tolerance = 1e-14)
  expect_equal(as.numeric(loglik(x, pen)), brute_loglik(ped, 0.3, pen), tolerance = 1e-12)
  expect_equal(unname(as.numeric(score(x, pen))),
               numeric_gradient(function(q) brute_loglik(ped, 0.3, q), pen), tolerance = 1e-7)
  expect_identical(loglik(x, pen, per_family = TRUE, method = "direct")$method, "closed-form")
})

test_that("ids, column names and row order do not change the likelihood", {
  ped <- small_families()
  pen <- c(0.1, 0.6, 0.8)
  ref <- as.numeric(loglik(pedpoly(ped, freq = 0.3), pen))
  shuffled <- ped[c(20:1), ]
  expect_equal(as.numeric(loglik(pedpoly(shuffled, freq = 0.3), pen)), ref, tolerance = 1e-12)
  renamed <- ped
  names(renamed) <- c("FAMILY", "Id", "fid", "mid", "Sex", "affected")
  renamed$affected <- ifelse(ped$status == 0, NA, ped$status == 2)
  expect_equal(as.numeric(loglik(pedpoly(renamed, freq = 0.3), pen)), ref, tolerance = 1e-14)
  plink <- ped
  names(plink) <- c("FID", "IID", "PAT", "MAT", "SEX", "PHENOTYPE")
  plink$PHENOTYPE[plink$PHENOTYPE == 0] <- -9
  expect_equal(as.numeric(loglik(pedpoly(plink, freq = 0.3), pen)), ref, tolerance = 1e-14)
  factors <- as.data.frame(lapply(ped, as.factor))
  expect_equal(as.numeric(loglik(pedpoly(factors, freq = 0.3), pen)), ref, tolerance = 1e-14)
  missing_as_na <- ped
  missing_as_na$father[missing_as_na$father == "0"] <- NA
  missing_as_na$mother[missing_as_na$mother == "0"] <- ""
  expect_equal(as.numeric(loglik(pedpoly(missing_as_na, freq = 0.3), pen)), ref, tolerance = 1e-14)
})

test_that("without a family column everybody is one family", {
  ped <- small_families()[small_families()$famid == "A", -1]
  x <- pedpoly(ped, freq = 0.3)
  expect_identical(length(x), 1L)
  expect_equal(as.numeric(loglik(x, c(0.2, 0.4, 0.6))),
               log(brute_likelihood(ped, 0.3, c(0.2, 0.4, 0.6))), tolerance = 1e-12)
})
