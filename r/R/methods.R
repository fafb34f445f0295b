# R's conventions for a penetrance fit beyond coef/vcov/confint: residuals
# and predictions of affected counts, parametric simulation of the data, and
# tidy / glance data frames (broom's shape, without depending on broom).

# Each part's phenotyped individuals' expected number of affected under the
# fit: every individual's genotype is Hardy-Weinberg distributed at the
# fitted frequency (founders by assumption, the others by Mendel), so the
# expectation is the sum over the phenotyped of w . pen(class). Under the
# proband correction the expectation given the probands would need each
# individual's genotype given theirs, which the library does not give.
.expected_affected <- function(fit, data, what) {
  if (fit$ascertainment == "proband") {
    stop(sprintf(paste("%s() is not available for a fit conditioned on the probands: the expected counts",
                       "given the probands' phenotypes are not computed; use simulate() for checks of such a fit"),
                 what), call. = FALSE)
  }
  p <- fit$freq
  w <- c(p * p, 2 * p * (1 - p), (1 - p) * (1 - p))
  pen <- fit$penetrance
  pen <- if (is.matrix(pen)) pen else matrix(pen, 1L, dimnames = list(.classes(data), .pen_names))
  if (!identical(rownames(pen), .classes(data))) {
    stop(sprintf("the data's liability classes (%s) are not the fit's (%s)", paste(.classes(data), collapse = ", "),
                 paste(rownames(pen), collapse = ", ")), call. = FALSE)
  }
  risk <- as.vector(pen %*% w)
  t(vapply(data$families, function(part) {
    status <- part$table[, "status"]
    cls <- if (is.null(part$liability)) rep(1L, length(status)) else part$liability
    c(phenotyped = sum(status != 0L), observed = sum(status == 2L), expected = sum(risk[cls[status != 0L]]))
  }, c(phenotyped = 0, observed = 0, expected = 0)))
}

# Per family (part) phenotyped, observed and expected affected counts under
# the fit, for its own data or for `newdata` (a pedpoly object).
predict.pedpoly_fit <- function(object, newdata = NULL, type = c("affected"), ...) {
  type <- match.arg(type)
  data <- if (is.null(newdata)) object$data else .check_pedpoly(newdata)
  e <- .expected_affected(object, data, "predict")
  data.frame(family = names(data$families), phenotyped = as.integer(e[, "phenotyped"]),
             observed = as.integer(e[, "observed"]), expected = unname(e[, "expected"]), row.names = NULL,
             stringsAsFactors = FALSE)
}

# Observed minus expected affected counts, one per family (part); "pearson"
# divides by the binomial-like standard deviation of the count.
residuals.pedpoly_fit <- function(object, type = c("response", "pearson"), ...) {
  type <- match.arg(type)
  e <- .expected_affected(object, object$data, "residuals")
  r <- e[, "observed"] - e[, "expected"]
  if (type == "pearson") {
    p <- ifelse(e[, "phenotyped"] > 0, e[, "expected"] / e[, "phenotyped"], NA_real_)
    r <- r / sqrt(e[, "phenotyped"] * p * (1 - p))
  }
  stats::setNames(unname(r), names(object$data$families))
}

fitted.pedpoly_fit <- function(object, ...) {
  e <- .expected_affected(object, object$data, "fitted")
  stats::setNames(unname(e[, "expected"]), names(object$data$families))
}

# Parametric bootstrap: nsim data sets drawn by the library under the fitted
# model on the same families (who is phenotyped stays; probands keep their
# phenotypes, the rest of a family being drawn given them, when the fit is
# conditioned on them). A data frame of nsim status columns (0 unknown, 1
# unaffected, 2 affected), one row per individual; attribute "pedigree" is
# the families as a data frame to put a column into and refit.
simulate.pedpoly_fit <- function(object, nsim = 1, seed = NULL, max_tries = 10000L, ...) {
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 || nsim != round(nsim)) {
    stop("'nsim' must be a positive whole number", call. = FALSE)
  }
  if (!is.numeric(max_tries) || length(max_tries) != 1L || is.na(max_tries) || max_tries < 1) {
    stop("'max_tries' must be a positive whole number", call. = FALSE)
  }
  seed <- .library_seed(seed)
  data <- object$data
  ptr <- .analysis(data, object$ascertainment, method = "direct", freq = object$freq)
  point <- .natural_point(data, object$penetrance, object$freq)
  r <- .Call(C_pedpoly_r_simulate_fit, ptr, point, as.integer(nsim), seed, as.integer(min(max_tries, .Machine$integer.max)))
  if (.code_is(r$code, "PEDPOLY_ERR_TOO_COMPLEX") && !is.na(r$part)) {
    part <- data$families[[r$part]]
    stop(.pedpoly_condition(sprintf(paste("family '%s': the probands' phenotypes came out as observed in none of %d",
                                          "draws under the fit; raise max_tries"), part$label, max_tries),
                            code = r$code, family = part$famid, part = part$label))
  }
  if (r$code != 0L) stop(.code_condition(data, r$code, r$part))
  d <- as.data.frame(r$status)
  names(d) <- paste0("sim_", seq_len(nsim))
  ped <- do.call(rbind, lapply(data$families, function(part) {
    t <- part$table
    parent <- function(k) ifelse(k == 0L, "0", part$ids[pmax(k, 1L)])
    cols <- data.frame(famid = part$famid, id = part$ids, father = parent(t[, "father"]),
                       mother = parent(t[, "mother"]), sex = t[, "sex"], status = t[, "status"],
                       stringsAsFactors = FALSE)
    if (!is.null(part$liability)) cols$liability <- .classes(data)[part$liability]
    if (!is.null(part$proband)) cols$proband <- part$proband
    if (!is.null(part$twin)) cols$twin <- ifelse(part$twin == 0L, "0", paste0(part$label, "#", part$twin))
    cols
  }))
  rownames(ped) <- NULL
  rownames(d) <- paste(ped$famid, ped$id, sep = ":")
  structure(d, seed = seed, pedigree = ped)
}

# One row per coefficient: estimate, standard error, and with conf.int the
# interval (profile by default, as confint()).
tidy.pedpoly_fit <- function(x, conf.int = FALSE, conf.level = 0.95, conf.method = c("profile", "wald"), ...) {
  conf.method <- match.arg(conf.method)
  d <- data.frame(term = names(x$coefficients), estimate = unname(x$coefficients), std.error = unname(x$se),
                  relation = unname(x$relation), row.names = NULL, stringsAsFactors = FALSE)
  if (isTRUE(conf.int)) {
    ci <- confint(x, level = conf.level, method = conf.method)
    d$conf.low <- unname(ci[, 1L])
    d$conf.high <- unname(ci[, 2L])
  }
  d
}

# One row for the fit: ln L, AIC, BIC, degrees of freedom, observations,
# families, convergence, the model and the ascertainment.
glance.pedpoly_fit <- function(x, ...) {
  data.frame(logLik = as.numeric(x$loglik), AIC = stats::AIC(x), BIC = stats::BIC(x),
             df = attr(x$loglik, "df"), nobs = x$nobs, families = x$n_families,
             converged = identical(x$convergence, 0L), model = .model_label(x),
             estimate_freq = x$estimate_freq, ascertainment = x$ascertainment, row.names = NULL,
             stringsAsFactors = FALSE)
}
