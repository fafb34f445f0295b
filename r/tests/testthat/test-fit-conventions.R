# R's conventions for a likelihood fit: vcov with NA only where a parameter
# sits on a bound, profile intervals checked by refits at their ends, the
# profile object, residuals / predictions / simulation with known truth,
# tidy and glance tables, and the arguments a fit refuses or warns about.

sim_c <- simulate_families(150, freq = 0.8, pen = c(0.05, 0.5, 0.9), seed = 1)
x_c <- pedpoly(sim_c, freq = 0.8)

# Families in which nobody with genotype 1/1 is affected: pen0 goes to its bound.
bound_data <- function() {
  set.seed(4)
  out <- list()
  for (k in 1:60) {
    g <- c(sample(0:2, 2, replace = TRUE, prob = c(0.64, 0.32, 0.04)))
    kid <- vapply(1:3, function(i) (g[1] > 0 && (g[1] == 2 || runif(1) < 0.5)) + (g[2] > 0 && (g[2] == 2 || runif(1) < 0.5)), 0)
    geno <- c(g, kid)
    status <- ifelse(geno == 0, 1, ifelse(runif(5) < c(0, 0.5, 0.9)[geno + 1], 2, 1))
    out[[k]] <- data.frame(famid = paste0("B", k), id = 1:5, father = c(0, 0, 1, 1, 1), mother = c(0, 0, 2, 2, 2),
                           sex = c(1, 2, 1, 2, 1), status = status)
  }
  do.call(rbind, out)
}

test_that("vcov is NA only in the rows and columns of a parameter at a bound", {
  x <- pedpoly(bound_data(), freq = 0.8)
  fit <- fit_penetrance(x)
  at <- names(fit$at_bound)[fit$at_bound]
  inside <- setdiff(names(coef(fit)), at)
  expect_length(at, 1L)
  v <- vcov(fit)
  expect_true(all(is.na(v[at, ])) && all(is.na(v[, at])))
  expect_true(all(is.finite(v[inside, inside])))
  expect_equal(sqrt(diag(v[inside, inside])), fit$se[inside], tolerance = 1e-12)
  # The block of the others: the observed information restricted to them,
  # inverted (the Hessian at the estimate from the library's direct peel).
  h <- pedpoly:::.evaluate_at(x, c(coef(fit), 0.8), method = "direct", hessian = TRUE)$hessian
  expect_equal(unname(v[inside, inside]), unname(solve(-h[inside, inside])), tolerance = 1e-8)
  expect_equal(unname(confint(fit, at, method = "wald")[1, ]), c(NA_real_, NA_real_))
  # The profile interval of the bound parameter reaches the bound.
  ci <- confint(fit, at)
  bound <- round(coef(fit)[[at]])
  expect_identical(unname(ci[1, if (bound == 0) 1L else 2L]), bound)
  other <- unname(ci[1, if (bound == 0) 2L else 1L])
  expect_true(is.finite(other) && abs(other - bound) > 1e-3)
})

test_that("profile intervals end where a refit with the parameter fixed is 1.92 below the maximum", {
  fit <- fit_penetrance(x_c, model = "dominant")
  ci <- confint(fit)
  expect_identical(rownames(ci), c("pen0", "pen1", "pen2"))
  # The dominant model's pen2 is pen1: the same interval.
  expect_identical(ci["pen2", ], ci["pen1", ])
  top <- as.numeric(logLik(fit))
  for (p in c("pen0", "pen1")) {
    for (end in ci[p, ]) {
      refit <- fit_penetrance(x_c, model = "dominant", fixed = stats::setNames(end, p))
      expect_equal(top - as.numeric(logLik(refit)), qchisq(0.95, 1) / 2, tolerance = 1e-3 / 1.92, info = p)
    }
  }
  wald <- confint(fit, method = "wald")
  expect_false(isTRUE(all.equal(wald, ci)))
  expect_identical(unname(confint(fit, level = 0.9)["pen0", ] > ci["pen0", ]), c(TRUE, FALSE))
  expect_error(confint(fit, "pen3"), "must name coefficients")
  expect_error(confint(fit, level = 1.5), "'level'")
  # An additive model's pen1 follows pen0 and pen2: no interval of its own.
  add <- fit_penetrance(x_c, model = "additive")
  expect_identical(unname(confint(add, "pen1")[1, ]), c(NA_real_, NA_real_))
})

test_that("profile() gives the curves confint() and plot() take", {
  fit <- fit_penetrance(x_c, model = "dominant")
  pr <- profile(fit, n_grid = 12)
  expect_s3_class(pr, "pedpoly_profile")
  expect_named(pr, c("pen0", "pen1"))
  for (p in names(pr)) {
    d <- pr[[p]]
    expect_true(all(d$loglik <= as.numeric(logLik(fit)) + 1e-9))
    at <- which(d$value == coef(fit)[[p]])
    expect_length(at, 1L)
    expect_equal(d$loglik[at], as.numeric(logLik(fit)), tolerance = 1e-9)
  }
  # Its interval, interpolated on the curve, is near the library's (whose
  # ends are points of the grid).
  expect_equal(confint(pr), confint(fit)[c("pen0", "pen1"), ], tolerance = 1e-6)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(pr), pr)
  expect_output(print(pr), "Profile log-likelihoods of pen0, pen1")
  expect_error(profile(fit, which = "pen2"), "free parameters")
  expect_error(profile(fit, n_grid = 2), "n_grid")
})

test_that("residuals are observed minus expected affected counts, centred under the true model", {
  fit <- fit_penetrance(x_c)
  p <- predict(fit)
  expect_identical(names(p), c("family", "phenotyped", "observed", "expected"))
  expect_identical(p$family, names(x_c$families))
  r <- residuals(fit)
  expect_equal(unname(r), p$observed - p$expected)
  expect_equal(fitted(fit), stats::setNames(p$expected, p$family))
  # The expectation: each phenotyped individual's Hardy-Weinberg risk.
  risk <- sum(c(0.64, 0.32, 0.04) * coef(fit))
  expect_equal(p$expected, p$phenotyped * risk, tolerance = 1e-14)
  # At the maximum the total residual is near 0 (the score in the prevalence).
  expect_lt(abs(sum(r)) / sqrt(sum(p$phenotyped * risk * (1 - risk))), 1)
  pearson <- residuals(fit, type = "pearson")
  expect_equal(unname(pearson), unname(r / sqrt(p$phenotyped * risk * (1 - risk))))
  expect_equal(predict(fit, newdata = x_c[1:3])$expected, p$expected[1:3])
  proband <- sim_c
  proband$proband <- as.integer(!duplicated(proband$famid) & proband$status == 2)
  keep <- proband$famid %in% proband$famid[proband$proband == 1L]
  fp <- fit_penetrance(pedpoly(proband[keep, ], freq = 0.8), ascertainment = "proband")
  expect_error(residuals(fp), "not available for a fit conditioned on the probands")
  expect_error(predict(fp), "not available")
})

test_that("simulate() draws data sets under the fit: a bootstrap recovers the truth it simulated", {
  fit <- fit_penetrance(x_c)
  s <- simulate(fit, nsim = 40, seed = 3)
  expect_identical(dim(s), c(sum(vapply(x_c$families, `[[`, 0L, "n")), 40L))
  expect_identical(names(s)[1:2], c("sim_1", "sim_2"))
  # Who is phenotyped stays.
  status <- unlist(lapply(x_c$families, function(p) p$table[, "status"]))
  expect_true(all((as.matrix(s) != 0) == (status != 0)))
  # Under the fitted model, the affected share matches the fitted risk.
  risk <- sum(c(0.64, 0.32, 0.04) * coef(fit))
  phen <- status != 0
  share <- mean(as.matrix(s)[phen, ] == 2)
  expect_lt(abs(share - risk), 4 * sqrt(risk * (1 - risk) / (sum(phen) * 40)) * 3)
  # The same seed, the same draws; the pedigree refits.
  expect_identical(simulate(fit, nsim = 40, seed = 3), s)
  ped <- attr(s, "pedigree")
  ped$status <- s$sim_1
  refit <- fit_penetrance(pedpoly(ped, freq = 0.8))
  expect_identical(refit$convergence, 0L)
  expect_error(simulate(fit, nsim = 0), "'nsim'")
})

test_that("simulate() under the proband correction keeps the probands' phenotypes", {
  ped <- simulate_nuclear(40, freq = 0.6, pen = c(0.05, 0.4, 0.8), kids = 3L, seed = 2L, ascertain = TRUE)
  ped$cls <- NULL
  x <- pedpoly(ped, freq = 0.6)
  fit <- fit_penetrance(x, ascertainment = "proband")
  s <- simulate(fit, nsim = 5, seed = 1)
  pro <- unlist(lapply(x$families, `[[`, "proband")) == 1L
  status <- unlist(lapply(x$families, function(p) p$table[, "status"]))
  expect_true(all(as.matrix(s)[pro, ] == status[pro]))
})

test_that("tidy and glance give the fit as data frames", {
  fit <- fit_penetrance(x_c, model = "dominant")
  t <- tidy.pedpoly_fit(fit)
  expect_identical(names(t), c("term", "estimate", "std.error", "relation"))
  expect_identical(t$term, names(coef(fit)))
  expect_equal(t$estimate, unname(coef(fit)))
  ti <- tidy.pedpoly_fit(fit, conf.int = TRUE)
  expect_equal(cbind(ti$conf.low, ti$conf.high), unname(confint(fit)))
  g <- glance.pedpoly_fit(fit)
  expect_identical(nrow(g), 1L)
  expect_equal(g$logLik, as.numeric(logLik(fit)))
  expect_equal(g$AIC, AIC(fit))
  expect_equal(g$BIC, BIC(fit))
  expect_identical(g$df, 2L)
  expect_identical(g$nobs, nobs(fit))
})

test_that("fit arguments: n_start bounded, estimate_freq a flag, unknown control entries warned about", {
  expect_error(fit_penetrance(x_c, n_start = 1e6), "'n_start' must be a whole number from 1 to 1000")
  expect_error(fit_penetrance(x_c, n_start = 2.5), "'n_start'")
  for (bad in list(NA, "yes", 1, c(TRUE, FALSE))) {
    expect_error(fit_penetrance(x_c, estimate_freq = bad), "'estimate_freq' must be TRUE or FALSE")
  }
  expect_warning(f <- fit_penetrance(x_c, control = list(max_iteration = 5, tolerance = 1e-14)),
                 "'max_iteration' are unknown and ignored")
  expect_identical(f$convergence, 0L)
  expect_error(fit_penetrance(x_c, control = list(max_iterations = "many")), "control\\$max_iterations")
  e <- tryCatch(fit_penetrance(x_c, control = list(max_iterations = 0)), pedpoly_error = function(e) e)
  expect_identical(e$code_name, "PEDPOLY_ERR_BAD_ARGUMENT")
  expect_error(fit_penetrance(x_c, control = 5), "'control' must be a list")
})

test_that("a fit and a profile stop at an interrupt, with a pedpoly_error", {
  # R's time limit raises the same condition an interrupt does where the
  # library asks R between its points.
  big <- pedpoly(simulate_families(400, freq = 0.6, pen = c(0.05, 0.4, 0.85), seed = 9), freq = 0.6)
  fit_penetrance(big)  # builds the fit's analysis before the clock starts
  started <- proc.time()[["elapsed"]]
  e <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    fit_penetrance(big, n_start = 1000, control = list(max_starts = 1000))
  }, pedpoly_error = function(e) e, error = function(e) e, finally = setTimeLimit())
  took <- proc.time()[["elapsed"]] - started
  expect_s3_class(e, "pedpoly_error")
  expect_identical(e$code_name, "PEDPOLY_ERR_INTERRUPTED")
  expect_match(conditionMessage(e), "the fit was interrupted")
  expect_lt(took, 10)
})
