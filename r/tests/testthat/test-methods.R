test_that("print, summary, length and [ describe and select parts", {
  x <- pedpoly(small_families(), freq = 0.35)
  expect_identical(length(x), 5L)
  expect_output(print(x), "4 families in 5 parts, 20 individuals \\(16 phenotyped, 9 affected\\)")
  expect_output(print(x), "2 parts of unrelated individuals")
  s <- summary(x)
  expect_s3_class(s, "summary.pedpoly")
  expect_identical(s$table$family, c("A", "B", "C", "C/unlinked", "D"))
  expect_identical(s$table$phenotyped, c(6L, 3L, 3L, 3L, 1L))
  expect_identical(s$table$terms[4:5], c(0L, 0L))
  expect_identical(s$table$method[4:5], c("closed-form", "closed-form"))
  expect_output(print(s), "C/unlinked")
  expect_identical(names(x[2:3]$families), c("B", "C"))
  expect_identical(names(x["C"]$families), c("C", "C/unlinked"))
  expect_identical(names(x[c("A", "C/unlinked")]$families), c("A", "C/unlinked"))
  expect_identical(length(x[c(TRUE, FALSE, TRUE, FALSE, FALSE)]), 2L)
  expect_error(x["Z"], "no family 'Z'")
  expect_error(x[9], "out of bounds")
  # Log-likelihoods add up over subsets.
  pen <- c(0.2, 0.5, 0.7)
  expect_equal(as.numeric(loglik(x[1:2], pen)) + as.numeric(loglik(x[3:5], pen)),
               as.numeric(loglik(x, pen)), tolerance = 1e-14)
  expect_equal(as.numeric(loglik(x[integer(0)], pen)), 0)
})

test_that("loglik and score report the method per family, and per-family values add up", {
  x <- pedpoly(small_families(), freq = 0.35)
  pen <- c(0.2, 0.5, 0.7)
  ll <- loglik(x, pen, per_family = TRUE)
  expect_s3_class(ll, "data.frame")
  expect_identical(names(ll), c("family", "loglik", "method", "bound"))
  expect_identical(ll$family, c("A", "B", "C", "C/unlinked", "D"))
  expect_equal(sum(ll$loglik), loglik(x, pen), tolerance = 1e-14)
  # The path the library chose for each part, and the polynomial's bound where it was used.
  expect_identical(ll$method, summary(x)$table$method)
  expect_identical(ll$method[4:5], c("closed-form", "closed-form"))
  poly <- ll$method == "polynomial"
  expect_true(any(poly))
  expect_true(all(ll$bound[poly] <= 1e-8))
  expect_true(all(is.na(ll$bound[!poly])))
  expect_identical(loglik(x, pen, per_family = TRUE, method = "direct")$method[1:3], rep("direct", 3))
  sc <- score(x, pen, per_family = TRUE)
  expect_identical(names(sc), c("family", "loglik", "pen0", "pen1", "pen2", "method", "bound"))
  expect_equal(colSums(sc[c("pen0", "pen1", "pen2")]), score(x, pen), tolerance = 1e-14)
  expect_equal(sc$loglik, ll$loglik, tolerance = 1e-14)
  expect_named(score(x, pen), c("pen0", "pen1", "pen2"))
})

test_that("direct and polynomial evaluation agree where the bound is small", {
  d <- simulate_families(25, freq = 0.6, pen = c(0.1, 0.4, 0.8), seed = 11, p_unknown = 0.2, size = c(3, 12))
  x <- pedpoly(d, freq = 0.6)
  for (pen in list(c(0.1, 0.4, 0.8), c(0.01, 0.5, 0.99), c(0.5, 0.5, 0.5))) {
    auto <- loglik(x, pen, per_family = TRUE)
    on_poly <- auto$method == "polynomial"
    expect_true(all(auto$bound[on_poly] <= 1e-8))
    poly <- loglik(x, pen, per_family = TRUE, method = "polynomial")
    direct <- loglik(x, pen, per_family = TRUE, method = "direct")
    expect_equal(poly$loglik, direct$loglik, tolerance = 1e-10)
    # The polynomial method reports its own bound, the same as auto's where auto used it.
    expect_identical(poly$method, ifelse(auto$method == "closed-form", "closed-form", "polynomial"))
    expect_equal(poly$bound[on_poly], auto$bound[on_poly])
    cols <- c("pen0", "pen1", "pen2")
    expect_equal(score(x, pen, per_family = TRUE, method = "polynomial")[cols],
                 score(x, pen, per_family = TRUE, method = "direct")[cols], tolerance = 1e-8)
  }
})

test_that("parts without a polynomial are peeled directly and refused by the polynomial method", {
  old <- options(pedpoly.max_terms = 50)
  on.exit(options(old))
  x <- pedpoly(small_families(), freq = 0.35)
  expect_identical(x$families[["A"]]$method, "direct")
  expect_identical(x$families[["A"]]$terms, 0L)
  expect_match(x$families[["A"]]$note, "could have 84 terms: evaluated directly")
  expect_output(print(x), "parts? without a polynomial")
  pen <- c(0.2, 0.5, 0.7)
  ll <- loglik(x, pen, per_family = TRUE)
  expect_identical(ll$method[ll$family == "A"], "direct")
  expect_identical(ll$bound[ll$family == "A"], NA_real_)
  expect_equal(as.numeric(loglik(x, pen)), brute_loglik(small_families(), 0.35, pen), tolerance = 1e-11)
  e <- tryCatch(loglik(x, pen, method = "polynomial"), pedpoly_error = function(e) e)
  expect_identical(e$code_name, "PEDPOLY_ERR_TOO_COMPLEX")
  expect_identical(e$family, "A")
  expect_match(conditionMessage(e), "^family 'A': ")
})

test_that("penetrances at the edges of [0, 1] evaluate", {
  x <- pedpoly(small_families(), freq = 0.35)
  expect_equal(as.numeric(loglik(x, c(0, 0.5, 1), method = "direct")),
               brute_loglik(small_families(), 0.35, c(0, 0.5, 1)), tolerance = 1e-11)
  # Affected individuals are impossible when every penetrance is 0.
  expect_identical(as.numeric(loglik(x, c(0, 0, 0))), -Inf)
})
