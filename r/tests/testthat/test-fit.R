sim <- simulate_families(150, freq = 0.8, pen = c(0.05, 0.5, 0.9), seed = 1)
x_sim <- pedpoly(sim, freq = 0.8)
truth <- c(pen0 = 0.05, pen1 = 0.5, pen2 = 0.9)

test_that("a fit on simulated families recovers the penetrances within a few standard errors", {
  fit <- fit_penetrance(x_sim, n_start = 3)
  expect_s3_class(fit, "pedpoly_fit")
  expect_identical(fit$convergence, 0L)
  expect_false(any(fit$at_bound))
  se <- sqrt(diag(vcov(fit)))
  expect_true(all(is.finite(se) & se > 0))
  expect_true(all(abs(coef(fit) - truth) < 4 * se))
  # A maximum: no lower than at the truth, and a vanishing score.
  expect_gte(as.numeric(logLik(fit)), as.numeric(loglik(x_sim, truth)))
  expect_lt(max(abs(fit$score)), 1e-2)
})

test_that("the covariance is the inverse of minus the Hessian of the log-likelihood", {
  fit <- fit_penetrance(x_sim, n_start = 2)
  theta <- coef(fit)
  h <- 1e-4
  f <- function(t) as.numeric(loglik(x_sim, t))
  H <- matrix(0, 3, 3)
  for (i in 1:3) for (j in 1:3) {
    e_i <- replace(numeric(3), i, h)
    e_j <- replace(numeric(3), j, h)
    H[i, j] <- (f(theta + e_i + e_j) - f(theta + e_i - e_j) - f(theta - e_i + e_j) +
                  f(theta - e_i - e_j)) / (4 * h * h)
  }
  expect_equal(unname(fit$information), -H, tolerance = 1e-3)
  expect_equal(unname(vcov(fit)), unname(solve(-H)), tolerance = 1e-3)
})

test_that("logLik, nobs, AIC and confint follow R's conventions", {
  fit <- fit_penetrance(x_sim, n_start = 2)
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_identical(attr(ll, "df"), 3L)
  expect_identical(attr(ll, "nobs"), nrow(sim))
  expect_identical(nobs(fit), nrow(sim))
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 6)
  wald <- confint(fit)
  expect_identical(dim(wald), c(3L, 2L))
  expect_identical(colnames(wald), c("2.5 %", "97.5 %"))
  expect_true(all(wald[, 1] < coef(fit) & coef(fit) < wald[, 2]))
  se <- sqrt(diag(vcov(fit)))
  expect_equal(unname(wald[, 2] - wald[, 1]), unname(pmin(coef(fit) + 1.959964 * se, 1) -
                                                       pmax(coef(fit) - 1.959964 * se, 0)), tolerance = 1e-6)
  prof <- confint(fit, "pen1", type = "profile")
  expect_true(prof[1] < coef(fit)[["pen1"]] && coef(fit)[["pen1"]] < prof[2])
  # At each end the profile is qchisq(0.95, 1) / 2 below the maximum.
  drop <- vapply(prof, function(v) {
    as.numeric(logLik(fit_penetrance(x_sim, fixed = c(pen1 = v), n_start = 1, start = coef(fit)[c(1, 3)])))
  }, 0)
  expect_equal(as.numeric(logLik(fit)) - drop, rep(qchisq(0.95, 1) / 2, 2), tolerance = 1e-3)
  expect_output(print(fit), "free model")
  expect_output(print(summary(fit)), "Std. Error")
})

test_that("restricted models and fixed penetrances constrain the fit", {
  dom <- fit_penetrance(x_sim, model = "dominant", n_start = 2)
  expect_named(coef(dom), c("pen0", "pen2"))
  expect_identical(dom$penetrance[["pen1"]], dom$penetrance[["pen2"]])
  rec <- fit_penetrance(x_sim, model = "recessive", n_start = 2)
  expect_identical(rec$penetrance[["pen1"]], rec$penetrance[["pen0"]])
  add <- fit_penetrance(x_sim, model = "additive", n_start = 2)
  expect_equal(add$penetrance[["pen1"]], mean(add$penetrance[c("pen0", "pen2")]))
  free <- fit_penetrance(x_sim, n_start = 2)
  for (m in list(dom, rec, add)) expect_lte(as.numeric(logLik(m)), as.numeric(logLik(free)) + 1e-6)
  fx <- fit_penetrance(x_sim, fixed = c(pen0 = 0.01), n_start = 2)
  expect_named(coef(fx), c("pen1", "pen2"))
  expect_identical(fx$penetrance[["pen0"]], 0.01)
  expect_identical(attr(logLik(fx), "df"), 2L)
  dfx <- fit_penetrance(x_sim, model = "dominant", fixed = c(pen1 = 0.6), n_start = 1)
  expect_named(coef(dfx), "pen0")
  expect_identical(unname(dfx$penetrance[2:3]), c(0.6, 0.6))
  # The direct method reaches the same maximum.
  direct <- fit_penetrance(x_sim, model = "dominant", method = "direct", n_start = 2)
  expect_equal(coef(direct), coef(dom), tolerance = 1e-4)
})

test_that("bad model arguments are reported", {
  expect_error(fit_penetrance(x_sim, fixed = c(pen3 = 0.1)), "only pen0, pen1 and pen2")
  expect_error(fit_penetrance(x_sim, fixed = c(0.1)), "named numeric")
  expect_error(fit_penetrance(x_sim, fixed = c(pen0 = 1.5)), "\\[0, 1\\]")
  expect_error(fit_penetrance(x_sim, model = "additive", fixed = c(pen1 = 0.3)), "additive")
  expect_error(fit_penetrance(x_sim, model = "dominant", fixed = c(pen1 = 0.3, pen2 = 0.4)), "twice")
  expect_error(fit_penetrance(x_sim, fixed = c(pen0 = 0.1, pen1 = 0.2, pen2 = 0.3)), "nothing to estimate")
  expect_error(fit_penetrance(x_sim, start = c(0.1, 0.2)), "one per estimated parameter")
  expect_error(fit_penetrance(x_sim, n_start = 0), "n_start")
  expect_error(fit_penetrance(sim), "made by pedpoly")
})

test_that("an estimate at a bound has no standard error and is flagged", {
  # Everybody affected: the likelihood rises towards penetrance 1.
  ped <- data.frame(famid = rep(c("a", "b"), each = 3), id = rep(1:3, 2), father = c(0, 0, 1),
                    mother = c(0, 0, 2), status = 2)
  fit <- fit_penetrance(pedpoly(ped, 0.5), fixed = c(pen0 = 0.5), n_start = 2)
  expect_true(all(fit$at_bound))
  expect_true(all(coef(fit) > 1 - 1e-5))
  expect_true(all(is.na(vcov(fit))))
  expect_true(all(is.na(confint(fit))))
  expect_equal(unname(confint(fit, type = "profile")[, 2]), c(1, 1))
  expect_output(print(summary(fit)), "At a bound of \\[0, 1\\]: pen1, pen2")
})

test_that("plot draws the profiles and returns them", {
  fit <- fit_penetrance(x_sim, model = "dominant", n_start = 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  curves <- plot(fit, n_grid = 8)
  expect_named(curves, c("pen0", "pen2"))
  for (p in names(curves)) {
    cv <- curves[[p]]
    expect_true(all(cv$loglik <= as.numeric(logLik(fit)) + 1e-6))
    expect_true(any(abs(cv$value - coef(fit)[[p]]) < 1e-12))
  }
})
