test_that("the trio's polynomial is the worked example, father or child affected", {
  for (status in list(c(2, 0, 0), c(0, 0, 2))) {
    trio <- data.frame(id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 2), status = status)
    poly <- polynomial(pedpoly(trio, freq = 0.25), base = 10)
    expect_identical(nrow(poly), 3L)
    expect_identical(attr(poly, "expo"), c(1L, 10L, 100L))
    expect_identical(unname(as.matrix(poly[c("pen0", "pen1", "pen2")])), matrix(as.integer(diag(3)), 3L))
    expect_equal(poly$coef, c(0.0625, 0.375, 0.5625), tolerance = 1e-14)
  }
})

test_that("the trio without phenotypes is the constant polynomial 1", {
  trio <- data.frame(id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 2), status = 0)
  poly <- polynomial(pedpoly(trio, freq = 0.3))
  expect_identical(attr(poly, "expo"), 0L)
  expect_equal(poly$coef, 1, tolerance = 1e-14)
  expect_identical(attr(poly, "base"), 1L)
  expect_identical(as.numeric(loglik(pedpoly(trio, freq = 0.3), c(0.2, 0.4, 0.6))), 0)
})

test_that("the default base is the number phenotyped plus one", {
  trio <- data.frame(id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 2), status = c(2, 1, 0))
  x <- pedpoly(trio, freq = 0.25)
  poly <- polynomial(x)
  expect_identical(attr(poly, "base"), 3L)
  # The same terms as with base 10, repacked.
  ten <- polynomial(x, base = 10)
  unpack <- function(e, b) cbind(e %% b, (e %/% b) %% b, e %/% (b * b))
  expect_identical(unpack(attr(poly, "expo"), 3L), unpack(attr(ten, "expo"), 10L))
  expect_identical(poly[c("pen0", "pen1", "pen2")], ten[c("pen0", "pen1", "pen2")])
  expect_equal(poly$coef, ten$coef, tolerance = 1e-15)
  expect_error(polynomial(pedpoly(rbind(trio, transform(trio, id = id + 3, father = c(0, 0, 4), mother = c(0, 0, 5))),
                                  freq = 0.25)), "name the 'family'")
})

test_that("eval_fr and eval_grr give the worked figures through the registered routines", {
  coef <- c(2, 3, 4, 5)
  expo <- c(0L, 11L, 13L, 120L)
  expect_equal(raw_fr(c(0.1, 0.5, 0.9), coef, expo, 10), log(3.277), tolerance = 1e-14)
  expect_equal(raw_fr(c(0.1, 0.5, 0.9), coef, expo, 10), 1.186928, tolerance = 1e-6)
  expect_equal(raw_grr(c(0.1, 0.5, 0.9), coef, expo, 10), c(0.476045, 1.465975, 0.381446),
               tolerance = 1e-6)
  expect_equal(raw_grr(c(0.1, 0.5, 0.9), coef, expo, 10), c(1.56, 4.804, 1.25) / 3.277,
               tolerance = 1e-14)
  expect_equal(raw_grr(c(0, 0.5, 0.9), coef, expo, 10), c(0.48, 1.44, 0.4), tolerance = 1e-14)
})

test_that("registered routines check argument types and hide everything else", {
  # Integer penetrances instead of doubles: refused by R, not passed on.
  expect_error(.C("eval_fr", 1:3, c(2, 3), c(0L, 1L), 10L, 2L, result = 0, PACKAGE = "pedpoly"),
               "wrong type for argument 1")
  expect_error(.C("kavro", 3, 1:15, 0.3, 10L, double(10), integer(10), 0L, PACKAGE = "pedpoly"),
               "wrong type for argument 1")
  expect_error(.C("eval_grr", 0.1, 2, 0L, 10L, 1L, PACKAGE = "pedpoly"), "argument")
  # The library's building blocks are not reachable by name.
  expect_false(is.loaded("get_id_ith", PACKAGE = "pedpoly"))
  expect_false(is.loaded("prod_polynomial", PACKAGE = "pedpoly"))
  expect_true(is.loaded("kavro", PACKAGE = "pedpoly"))
})

test_that("the library's error messages are available", {
  expect_match(pedpoly:::.error_message(-12L), "loop")
  expect_match(pedpoly:::.error_message(-4L), "more than once")
  expect_match(pedpoly:::.error_message(-999L), "unknown")
})
