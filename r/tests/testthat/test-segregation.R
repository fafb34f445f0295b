# Segregation analysis: the table of hypotheses against fits of each model,
# transmission models and the no-major-gene model in fit_penetrance, a
# prevalence kept, tau in loglik, score and simulate_families, anova()
# deciding nesting from the models, and the errors of bad input.

fams <- simulate_families(150, freq = 0.7, pen = c(0.05, 0.5, 0.9), seed = 5L, size = c(4, 12))
x_seg <- pedpoly(fams, freq = 0.7)

test_that("the table's rows are their fits, each tested against the general model", {
  s <- segregation_analysis(x_seg)
  expect_s3_class(s, "pedpoly_segregation")
  expect_identical(s$hypothesis, c("sporadic", "environmental", "dominant", "recessive", "additive", "codominant",
                                   "het", "general"))
  expect_identical(s$parameters, c(1L, 3L, 2L, 2L, 2L, 3L, 4L, 6L))
  expect_true(all(s$converged))
  general <- s$loglik[8]
  expect_identical(s$against, c(rep("general", 7), NA))
  expect_equal(s$chisq[1:7], 2 * (general - s$loglik[1:7]))
  expect_true(all(s$chisq[1:7] >= 0))
  expect_identical(s$df[1:7], 6L - s$parameters[1:7])
  expect_equal(s$aic, -2 * s$loglik + 2 * s$parameters)
  # Each Mendelian row is the fit of its model alone; the rows with tau are at least that.
  for (m in c("sporadic", "dominant", "recessive", "additive")) {
    expect_equal(s$loglik[s$hypothesis == m], as.numeric(logLik(fit_penetrance(x_seg, model = m))), tolerance = 1e-7,
                 info = m)
  }
  het <- fit_penetrance(x_seg, transmission = "het")
  expect_gte(s$loglik[7], as.numeric(logLik(het)) - 1e-7)
  expect_named(coef(het), c("pen0", "pen1", "pen2", "tau0", "tau1", "tau2"))
  expect_identical(attr(logLik(het), "df"), 4L)
  # Mendelian truth: Mendelian transmission is not rejected, no transmission is.
  expect_gt(s$p[6], 0.01)
  expect_lt(s$p[2], 1e-6)
  est <- attr(s, "estimates")
  expect_true(all(abs(est["general", c("tau0", "tau1", "tau2")] - c(0, 0.5, 1)) < 0.15))
  expect_match(attr(s, "reading")[1], "^Mendelian transmission \\(codominant against general\\): not rejected")
  expect_output(print(s), "most parsimonious Mendelian model by AIC")
})

test_that("the no-major-gene model has no allele frequency, and a prevalence holds", {
  sp <- fit_penetrance(x_seg, model = "sporadic", estimate_freq = TRUE)
  expect_identical(sp$convergence, 0L)
  expect_identical(attr(logLik(sp), "df"), 1L)
  expect_true(is.na(coef(sp)[["freq"]]))
  expect_equal(coef(sp)[["pen0"]], coef(sp)[["pen2"]])
  k <- 0.3
  pk <- fit_penetrance(x_seg, prevalence = k)
  p <- 0.7
  pen <- coef(pk)[c("pen0", "pen1", "pen2")]
  expect_equal(sum(c(p^2, 2 * p * (1 - p), (1 - p)^2) * pen), k, tolerance = 1e-10)
  expect_identical(attr(logLik(pk), "df"), 2L)
})

test_that("tau in loglik, score and simulate_families", {
  pen <- c(0.05, 0.5, 0.9)
  expect_equal(loglik(x_seg, pen, tau = c(0, 0.5, 1)), loglik(x_seg, pen), tolerance = 1e-9)
  g <- score(x_seg, pen, tau = c(0, 0.5, 1))
  expect_named(g, c("pen0", "pen1", "pen2", "tau0", "tau1", "tau2"))
  expect_equal(g[1:3], score(x_seg, pen), tolerance = 1e-9)
  # The score in tau1 against a central difference.
  h <- 1e-5
  d <- (loglik(x_seg, pen, tau = c(0.1, 0.5 + h, 0.9)) - loglik(x_seg, pen, tau = c(0.1, 0.5 - h, 0.9))) / (2 * h)
  expect_equal(score(x_seg, pen, tau = c(0.1, 0.5, 0.9))[["tau1"]], d, tolerance = 1e-5)
  # With tau every parent draws by it: children of 1/2 on average, or none of allele 2.
  half <- simulate_families(400, freq = 0.9, pen = pen, seed = 2L, tau = c(0.5, 0.5, 0.5))
  kids <- half[half$father != 0, ]
  expect_equal(mean(kids$true_genotype), 1, tolerance = 0.1)
  none <- simulate_families(400, freq = 0.9, pen = pen, seed = 2L, tau = c(0, 0, 0))
  expect_true(all(none$true_genotype[none$father != 0] == 0))
})

test_that("anova() tests each fit against the most general fit that nests it", {
  free <- fit_penetrance(x_seg)
  dom <- fit_penetrance(x_seg, model = "dominant")
  rec <- fit_penetrance(x_seg, model = "recessive")
  spor <- fit_penetrance(x_seg, model = "sporadic")
  gen <- fit_penetrance(x_seg, transmission = "free")
  a <- anova(spor, dom, rec, free, gen)
  expect_s3_class(a, "anova")
  expect_identical(rownames(a), c("spor", "dom", "rec", "free", "gen"))
  expect_identical(a$Against, c("gen", "gen", "gen", "gen", NA))
  expect_equal(a$Chisq[1:4], 2 * (a$logLik[5] - a$logLik[1:4]))
  expect_identical(a[["Chi Df"]][1:4], 6L - a$Df[1:4])
  expect_match(a$Note[5], "nested in no other fit")
  expect_output(print(a), "most general fit that nests it")
  # Two fits neither of which nests the other: said plainly, no test.
  b <- anova(dom, rec)
  expect_true(all(is.na(b$Chisq)))
  expect_true(all(grepl("nested in no other fit", b$Note)))
  # A fit with p held elsewhere is not nested in one with p held at the object's.
  other_p <- fit_penetrance(x_seg, model = "dominant", freq = 0.6)
  expect_true(is.na(anova(other_p, free)$Against[1]))
  # The sporadic model is nested whatever the frequency.
  expect_identical(anova(spor, fit_penetrance(x_seg, estimate_freq = TRUE))$Against[1], "fit_penetrance(x_seg, estimate_freq = TRUE)")
  expect_error(anova(free, fit_penetrance(x_seg[1:20])), "not of the same families")
  expect_equal(AIC(gen), -2 * as.numeric(logLik(gen)) + 12)
  expect_equal(BIC(gen), -2 * as.numeric(logLik(gen)) + log(nobs(gen)) * 6)
})

test_that("bad transmission, tau and prevalence are errors with their reason", {
  expect_error(fit_penetrance(x_seg, transmission = "mendel"), "unknown transmission model 'mendel'")
  expect_error(fit_penetrance(x_seg, prevalence = 1.5), "'prevalence' must be a population prevalence in \\(0, 1\\)")
  expect_error(fit_penetrance(x_seg, prevalence = c(nope = 0.1)), "names class 'nope'")
  expect_error(fit_penetrance(x_seg, fixed = c(pen0 = 0.5, pen1 = 0.5), prevalence = 0.1), "impossible")
  expect_error(loglik(x_seg, c(0.1, 0.5, 0.9), tau = c(0, 0.5, 1.2)), "'tau' must be three transmission probabilities")
  expect_error(simulate_families(5, 0.7, c(0.1, 0.5, 0.9), tau = c(0, 1)), "tau")
  expect_error(segregation_analysis(x_seg, level = 2), "'level'")
})
