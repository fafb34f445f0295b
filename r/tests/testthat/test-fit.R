sim <- simulate_families(150, freq = 0.8, pen = c(0.05, 0.5, 0.9), seed = 1, size = c(3, 12))
x_sim <- pedpoly(sim, freq = 0.8)
truth <- c(pen0 = 0.05, pen1 = 0.5, pen2 = 0.9)

test_that("a fit on simulated families recovers the penetrances within a few standard errors", {
  fit <- fit_penetrance(x_sim)
  expect_s3_class(fit, "pedpoly_fit")
  expect_identical(fit$convergence, 0L)
  expect_false(any(fit$at_bound))
  se <- sqrt(diag(vcov(fit)))
  expect_true(all(is.finite(se) & se > 0))
  expect_equal(unname(se), unname(fit$se), tolerance = 1e-12)
  expect_true(all(abs(coef(fit) - truth) < 4 * se))
  # A maximum: no lower than at the truth, and a vanishing score.
  expect_gte(as.numeric(logLik(fit)), as.numeric(loglik(x_sim, truth)))
  expect_lt(max(abs(fit$score)), 1e-4)
  expect_equal(as.numeric(logLik(fit)), loglik(x_sim, coef(fit)), tolerance = 1e-12)
})

test_that("the covariance is the inverse of minus the Hessian of the log-likelihood", {
  fit <- fit_penetrance(x_sim)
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
  expect_equal(unname(fit$information), -H, tolerance = 1e-4)
  expect_equal(unname(vcov(fit)), unname(solve(-H)), tolerance = 1e-4)
})

test_that("logLik, nobs, AIC, confint and the tables follow R's conventions", {
  fit <- fit_penetrance(x_sim)
  ll <- logLik(fit)
  expect_s3_class(ll, "logLik")
  expect_identical(attr(ll, "df"), 3L)
  expect_identical(attr(ll, "nobs"), nrow(sim))
  expect_identical(nobs(fit), nrow(sim))
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 6)
  wald <- confint(fit, method = "wald")
  expect_identical(dim(wald), c(3L, 2L))
  expect_identical(colnames(wald), c("2.5 %", "97.5 %"))
  expect_true(all(wald[, 1] < coef(fit) & coef(fit) < wald[, 2]))
  se <- sqrt(diag(vcov(fit)))
  expect_equal(unname(wald[, 2] - wald[, 1]), unname(pmin(coef(fit) + 1.959964 * se, 1) -
                                                       pmax(coef(fit) - 1.959964 * se, 0)), tolerance = 1e-6)
  prof <- confint(fit)
  expect_true(all(prof[, 1] < coef(fit) & coef(fit) < prof[, 2]))
  # At each end the profile is qchisq(0.95, 1) / 2 below the maximum: an
  # independent refit with the parameter fixed there.
  for (p in rownames(prof)) {
    inside <- prof[p, ] > 0 & prof[p, ] < 1  # an end at a bound of [0, 1] is the bound
    drop <- vapply(prof[p, inside], function(v) {
      as.numeric(logLik(fit_penetrance(x_sim, fixed = stats::setNames(v, p))))
    }, 0)
    expect_equal(unname(as.numeric(logLik(fit)) - drop), rep(qchisq(0.95, 1) / 2, sum(inside)), tolerance = 1e-6,
                 info = p)
  }
  tab <- coef(summary(fit))
  expect_identical(dimnames(tab), list(names(coef(fit)), c("Estimate", "Std. Error", "2.5 %", "97.5 %")))
  expect_equal(tab[, "Estimate"], coef(fit))
  d <- as.data.frame(fit)
  expect_identical(names(d), c("parameter", "estimate", "std.error", "lower", "upper", "model"))
  expect_equal(d$estimate, unname(coef(fit)))
  expect_equal(as.data.frame(summary(fit)), d)
  expect_output(print(fit), "free model")
  expect_output(print(summary(fit)), "Std. Error")
})

test_that("restricted models and fixed penetrances constrain the fit (a table of cases)", {
  free <- fit_penetrance(x_sim)
  cases <- list(
    list(model = "dominant", fixed = NULL, df = 2L, check = function(p) p[["pen1"]] == p[["pen2"]]),
    list(model = "recessive", fixed = NULL, df = 2L, check = function(p) p[["pen1"]] == p[["pen0"]]),
    list(model = "additive", fixed = NULL, df = 2L,
         check = function(p) abs(p[["pen1"]] - (p[["pen0"]] + p[["pen2"]]) / 2) < 1e-12),
    list(model = "free", fixed = c(pen0 = 0.01), df = 2L, check = function(p) p[["pen0"]] == 0.01),
    list(model = "dominant", fixed = c(pen1 = 0.6), df = 1L, check = function(p) all(p[2:3] == 0.6)))
  for (case in cases) {
    info <- paste(case$model, paste(names(case$fixed), case$fixed, collapse = " "))
    f <- fit_penetrance(x_sim, model = case$model, fixed = case$fixed)
    expect_named(coef(f), c("pen0", "pen1", "pen2"))
    expect_true(case$check(coef(f)), info = info)
    expect_identical(attr(logLik(f), "df"), case$df, info = info)
    expect_lte(as.numeric(logLik(f)), as.numeric(logLik(free)) + 1e-9)
    # A fixed coefficient has no standard error.
    expect_true(all(is.na(f$se[names(case$fixed)])), info = info)
  }
})

test_that("anova() tests nested fits by their likelihood ratio", {
  free <- fit_penetrance(x_sim)
  dom <- fit_penetrance(x_sim, model = "dominant")
  pfree <- fit_penetrance(x_sim, estimate_freq = TRUE)
  a <- anova(free, dom, pfree)
  expect_s3_class(a, "anova")
  expect_identical(rownames(a), c("dom", "free", "pfree"))
  expect_identical(a$Df, c(2L, 3L, 4L))
  lr <- 2 * (as.numeric(logLik(free)) - as.numeric(logLik(dom)))
  expect_equal(a$Chisq[2], lr)
  expect_equal(a[["Pr(>Chisq)"]][2], pchisq(lr, 1, lower.tail = FALSE))
  expect_output(print(a), "Likelihood-ratio tests")
  other <- fit_penetrance(x_sim[1:20])
  expect_error(anova(free, other), "not of the same families")
})

test_that("bad model arguments are reported", {
  cases <- list(
    list(args = list(fixed = c(pen3 = 0.1)), msg = "only pen0, pen1 and pen2"),
    list(args = list(fixed = c(0.1)), msg = "named numeric"),
    list(args = list(fixed = c(pen0 = 1.5)), msg = "\\[0, 1\\]"),
    list(args = list(model = "dominant", fixed = c(pen1 = 0.3, pen2 = 0.4)), msg = "contradict"),
    list(args = list(fixed = c(pen0 = 0.1, pen1 = 0.2, pen2 = 0.3)), msg = "nothing to estimate"),
    list(args = list(model = "codominant"), msg = "unknown model"),
    list(args = list(same_as = c(a = "b")), msg = "class 'a'"),
    list(args = list(n_start = 0), msg = "n_start"),
    list(args = list(start = c(0.1, 0.2)), msg = "no argument 'start'"))
  for (case in cases) {
    expect_error(do.call(fit_penetrance, c(list(x_sim), case$args)), case$msg, info = case$msg)
  }
  expect_error(fit_penetrance(sim), "made by pedpoly")
})

test_that("an estimate at a bound has no standard error and is flagged", {
  # Everybody affected: the likelihood rises towards penetrance 1.
  ped <- data.frame(famid = rep(c("a", "b"), each = 3), id = rep(1:3, 2), father = c(0, 0, 1),
                    mother = c(0, 0, 2), status = 2)
  fit <- fit_penetrance(pedpoly(ped, 0.5), fixed = c(pen0 = 0.5))
  expect_true(all(fit$at_bound))
  expect_identical(fit$convergence, 0L)
  expect_true(all(coef(fit)[2:3] > 1 - 1e-5))
  expect_true(all(is.na(vcov(fit))))
  expect_true(all(is.na(confint(fit, method = "wald"))))
  expect_equal(unname(confint(fit, c("pen1", "pen2"))[, 2]), c(1, 1))
  expect_output(print(summary(fit)), "At a bound of \\[0, 1\\]: pen1, pen2")
})

test_that("plot draws one profile per free parameter, warm-started in the library", {
  fit <- fit_penetrance(x_sim, model = "dominant")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  curves <- plot(fit, n_grid = 8)
  expect_named(curves, c("pen0", "pen1"))
  for (p in names(curves)) {
    cv <- curves[[p]]
    expect_true(all(cv$loglik <= as.numeric(logLik(fit)) + 1e-9))
    at <- which.min(abs(cv$value - coef(fit)[[p]]))
    expect_equal(cv$loglik[at], as.numeric(logLik(fit)), tolerance = 1e-9)
  }
  # A point of the curve is the refit with the parameter held there.
  v <- curves$pen0$value[1]
  expect_equal(curves$pen0$loglik[1],
               as.numeric(logLik(fit_penetrance(x_sim, model = "dominant", fixed = c(pen0 = v)))), tolerance = 1e-8)
  add <- fit_penetrance(x_sim, model = "additive")
  expect_error(plot(add, parm = "pen1"), "free parameters")
})
