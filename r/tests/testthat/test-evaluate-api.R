# What loglik() and score() return: plain numbers, details on request, and
# the penetrances read by name when they have names.

test_that("the totals are plain numbers without attributes, and print on one line", {
  x <- pedpoly(fam_example, freq = 0.8)
  pen <- c(0.05, 0.5, 0.9)
  for (method in c("auto", "polynomial", "direct")) {
    ll <- loglik(x, pen, method = method)
    expect_type(ll, "double")
    expect_length(ll, 1L)
    expect_null(attributes(ll))
    expect_length(capture.output(print(ll)), 1L)
    sc <- score(x, pen, method = method)
    expect_type(sc, "double")
    expect_identical(attributes(sc), list(names = c("pen0", "pen1", "pen2")))
    expect_lte(length(capture.output(print(sc))), 2L)
  }
  # The per-family values are the parts of the totals, whatever the method.
  # The total of "auto" is the library's objective over all families (the
  # compiled direct peel), its parts each family's polynomial while the
  # polynomial's bound holds: equal to that bound (1e-8), here far closer.
  for (method in c("auto", "polynomial", "direct")) {
    tol <- if (method == "auto") 1e-10 else 1e-12
    d <- score(x, pen, per_family = TRUE, method = method)
    expect_equal(sum(d$loglik), loglik(x, pen, method = method), tolerance = tol)
    expect_equal(colSums(d[c("pen0", "pen1", "pen2")]), score(x, pen, method = method), tolerance = tol)
  }
})

test_that("per-family details are a data frame that prints its first rows", {
  x <- pedpoly(fam_example, freq = 0.8)
  pen <- c(0.05, 0.5, 0.9)
  d <- loglik(x, pen, per_family = TRUE)
  expect_s3_class(d, "data.frame")
  expect_identical(nrow(d), length(x))
  expect_identical(d$family, names(x$families))
  expect_true(all(d$method %in% c("polynomial", "direct", "closed-form")))
  out <- capture.output(print(d))
  expect_lte(length(out), 12L)
  expect_match(out[length(out)], sprintf("%d more parts", length(x) - 10L))
  expect_length(capture.output(print(d, n = 3)), 5L)
  expect_length(capture.output(print(d, n = Inf)), length(x) + 1L)
  # As a data frame it is an ordinary one.
  plain <- as.data.frame(d)
  expect_identical(class(plain), "data.frame")
  expect_identical(names(plain), c("family", "loglik", "method", "bound"))
  # A few rows print without the "more" line.
  small <- loglik(x[1:2], pen, per_family = TRUE)
  expect_length(capture.output(print(small)), 3L)
})

test_that("the bound column says how each part was evaluated", {
  x <- pedpoly(small_families(), freq = 0.35)
  pen <- c(0.2, 0.5, 0.7)
  cases <- list(
    # auto: the bound where the library chose the polynomial, none where it peeled directly.
    list(method = "auto", bound = function(b, m) all(b[m == "polynomial"] >= 0 & b[m == "polynomial"] <= 1e-8) &&
                                                 all(is.na(b[m != "polynomial"]))),
    list(method = "polynomial", bound = function(b, m) all(b[1:3] >= 0 & b[1:3] <= 1e-8)),
    list(method = "direct", bound = function(b, m) all(is.na(b))))
  for (case in cases) {
    d <- loglik(x, pen, per_family = TRUE, method = case$method)
    expect_true(case$bound(d$bound, d$method), info = case$method)
    # Unrelated individuals have no polynomial and no bound.
    expect_identical(d$bound[4:5], c(NA_real_, NA_real_), info = case$method)
    expect_identical(d$method[4:5], c("closed-form", "closed-form"), info = case$method)
  }
})

test_that("named penetrances are read by name, in any order", {
  x <- pedpoly(small_families(), freq = 0.35)
  ref <- c(0.1, 0.5, 0.9)
  same <- list(
    ref,
    c(pen0 = 0.1, pen1 = 0.5, pen2 = 0.9),
    c(pen2 = 0.9, pen0 = 0.1, pen1 = 0.5),
    c(pen1 = 0.5, pen2 = 0.9, pen0 = 0.1),
    c(pen2 = 0.9, pen1 = 0.5, pen0 = 0.1))
  for (pen in same) {
    for (method in c("auto", "polynomial", "direct")) {
      expect_identical(loglik(x, pen, method = method), loglik(x, ref, method = method))
      expect_identical(score(x, pen, method = method), score(x, ref, method = method))
    }
  }
  # The value at the reordered point really differs from reading the names
  # as positions.
  expect_false(isTRUE(all.equal(loglik(x, c(pen2 = 0.9, pen0 = 0.1, pen1 = 0.5)),
                                loglik(x, c(0.9, 0.1, 0.5)))))
  expect_equal(loglik(x, c(pen2 = 0.9, pen0 = 0.1, pen1 = 0.5)), brute_loglik(small_families(), 0.35, ref),
               tolerance = 1e-11)
})

test_that("wrong names in pen are an error that says what they must be", {
  x <- pedpoly(small_families(), freq = 0.35)
  bad <- list(
    c(a = 0.1, b = 0.5, c = 0.9),
    c(pen1 = 0.1, pen2 = 0.5, pen3 = 0.9),
    c(pen0 = 0.1, pen0 = 0.5, pen2 = 0.9),
    c(pen0 = 0.1, 0.5, 0.9),
    stats::setNames(c(0.1, 0.5, 0.9), c("pen0", NA, "pen2")))
  for (pen in bad) {
    expect_error(loglik(x, pen), "name its three penetrances pen0, pen1 and pen2")
    expect_error(score(x, pen), "name its three penetrances pen0, pen1 and pen2")
  }
  expect_error(loglik(x, c(pen0 = 0.1, 0.5, 0.9)), "names pen0, \\(none\\), \\(none\\)")
})
