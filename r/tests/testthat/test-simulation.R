# The estimators on families simulated with known penetrances (kept small;
# a larger run is a matter for a script, not a test).

test_that("ascertained families: corrected estimates near the truth, uncorrected ones biased upwards", {
  truth <- c(pen0 = 0.05, pen1 = 0.3, pen2 = 0.7)
  ped <- simulate_nuclear(600, freq = 0.7, pen = truth, kids = 3L, seed = 1L, ascertain = TRUE)
  x <- pedpoly(ped, freq = 0.7)
  corrected <- fit_penetrance(x, ascertainment = "proband")
  plain <- fit_penetrance(x)
  expect_identical(corrected$convergence, 0L)
  expect_true(all(abs(coef(corrected) - truth) < 3 * corrected$se))
  # Every family has an affected proband: ignoring that overstates the
  # penetrance of the common genotype by many standard errors.
  expect_gt((coef(plain)[["pen0"]] - truth[["pen0"]]) / plain$se[["pen0"]], 5)
  expect_gt(max(abs(coef(plain) - truth) / plain$se), 5)
  expect_output(print(corrected), "conditioned on the probands")
})

test_that("a two-class model (penetrances differing by sex) recovers both triples", {
  pen <- rbind(boys = c(0.05, 0.5, 0.9), girls = c(0.02, 0.2, 0.6))
  ped <- simulate_nuclear(700, freq = 0.6, pen = pen, kids = 3L, seed = 3L, class_of = function(sex) sex)
  ped$liability <- c("boys", "girls")[ped$cls]
  x <- pedpoly(ped, freq = 0.6)
  fit <- fit_penetrance(x)
  expect_named(coef(fit), c("boys.pen0", "boys.pen1", "boys.pen2", "girls.pen0", "girls.pen1", "girls.pen2"))
  truth <- as.vector(t(pen))
  expect_true(all(abs(coef(fit) - truth) < 4 * fit$se))
  # Ties: one triple for both classes is a nested model with 3 df.
  tied <- fit_penetrance(x, same_as = c(girls = "boys"))
  expect_identical(attr(logLik(tied), "df"), 3L)
  expect_equal(unname(coef(tied)[1:3]), unname(coef(tied)[4:6]))
  expect_lt(anova(tied, fit)[["Pr(>Chisq)"]][2], 1e-6)
  # Restrictions per class.
  mixed <- fit_penetrance(x, model = c(boys = "dominant"))
  expect_identical(coef(mixed)[["boys.pen1"]], coef(mixed)[["boys.pen2"]])
  expect_identical(attr(logLik(mixed), "df"), 5L)
})

test_that("the allele frequency estimated with the penetrances recovers the truth", {
  truth <- c(pen0 = 0.1, pen1 = 0.4, pen2 = 0.8, freq = 0.6)
  ped <- simulate_nuclear(600, freq = 0.6, pen = truth[1:3], kids = 5L, seed = 4L)
  x <- pedpoly(ped, freq = 0.5)
  fit <- fit_penetrance(x, estimate_freq = TRUE)
  expect_named(coef(fit), c("pen0", "pen1", "pen2", "freq"))
  expect_true(all(abs(coef(fit) - truth) < 4 * fit$se))
  expect_identical(dim(vcov(fit)), c(4L, 4L))
  expect_true(all(is.finite(confint(fit, "freq"))))
  # The maximum over p is at least the maximum at the object's p.
  expect_gte(as.numeric(logLik(fit)), as.numeric(logLik(fit_penetrance(x))))
})
