# Maximum-likelihood fit of the penetrances (and the allele frequency) by the
# library's fitting engine, on the library's objective over all families: the
# same optimiser, starts, standard errors and profiles as the command-line
# tool's `pedpoly fit`. Here the arguments become the engine's model and its
# result an R object.

.restrictions <- c("free", "dominant", "recessive", "additive")

# model: one restriction for every class, or one per class (named by class).
.class_restrictions <- function(model, cls) {
  if (!is.character(model) && !is.list(model)) stop("'model' must name a restriction", call. = FALSE)
  model <- unlist(model)
  bad <- setdiff(model, .restrictions)
  if (length(bad)) {
    stop(sprintf("unknown model '%s'; use %s", bad[1L], paste0("\"", .restrictions, "\"", collapse = ", ")),
         call. = FALSE)
  }
  if (is.null(names(model))) {
    if (length(model) != 1L && length(model) != length(cls)) {
      stop("'model' gives one restriction, or one per liability class (named by class)", call. = FALSE)
    }
    return(stats::setNames(rep_len(model, length(cls)), cls))
  }
  unknown <- setdiff(names(model), cls)
  if (length(unknown)) stop(sprintf("'model' names class '%s', which the data do not have", unknown[1L]), call. = FALSE)
  out <- stats::setNames(rep("free", length(cls)), cls)
  out[names(model)] <- model
  out
}

# fixed: c(pen0 = v) (every class), c(<class>.pen1 = v) (one class), freq = v
# is refused (the frequency is fixed by 'freq' or estimated).
.class_fixed <- function(fixed, cls) {
  out <- matrix(NA_real_, length(cls), 3L, dimnames = list(cls, .pen_names))
  if (is.null(fixed) || !length(fixed)) return(out)
  if (!is.numeric(fixed) || is.null(names(fixed)) || any(names(fixed) == "")) {
    stop("'fixed' must be a named numeric vector, e.g. c(pen0 = 0.01)", call. = FALSE)
  }
  if (anyNA(fixed) || any(fixed < 0 | fixed > 1)) stop("fixed penetrances must lie in [0, 1]", call. = FALSE)
  if (anyDuplicated(names(fixed))) stop(sprintf("'fixed' gives '%s' twice", names(fixed)[anyDuplicated(names(fixed))]),
                                        call. = FALSE)
  allowed <- c(.pen_names, paste(rep(cls, each = 3L), .pen_names, sep = "."))
  unknown <- setdiff(names(fixed), allowed)
  if (length(unknown)) {
    stop(sprintf("'fixed' names '%s'; only pen0, pen1 and pen2 (or <class>.pen0 ... with several classes) can be fixed",
                 unknown[1L]), call. = FALSE)
  }
  for (nm in names(fixed)) {
    if (nm %in% .pen_names) out[, nm] <- fixed[[nm]]
  }
  for (nm in names(fixed)) {
    if (!(nm %in% .pen_names)) {
      k <- regmatches(nm, regexpr("pen[012]$", nm))
      out[substr(nm, 1L, nchar(nm) - 5L), k] <- fixed[[nm]]
    }
  }
  out
}

# same_as: c(girls = "boys") gives class girls the penetrances of class boys.
.class_ties <- function(same_as, cls) {
  out <- stats::setNames(rep(0L, length(cls)), cls)
  if (is.null(same_as) || !length(same_as)) return(out)
  if (!is.character(same_as) || is.null(names(same_as))) {
    stop("'same_as' must be a named character vector, e.g. c(girls = \"boys\")", call. = FALSE)
  }
  bad <- setdiff(c(names(same_as), same_as), cls)
  if (length(bad)) stop(sprintf("'same_as' names class '%s', which the data do not have", bad[1L]), call. = FALSE)
  out[names(same_as)] <- match(same_as, cls)
  out
}

# The engine's model: list(classes = list(list(label, restriction, fixed,
# same_as)), estimate_freq, freq, eps); restriction as pedpoly_restriction.
.model_spec <- function(x, model, fixed, same_as, estimate_freq, freq) {
  cls <- .classes(x)
  r <- .class_restrictions(model, cls)
  f <- .class_fixed(fixed, cls)
  s <- .class_ties(same_as, cls)
  list(classes = lapply(seq_along(cls), function(c) {
         list(label = cls[c], restriction = match(r[[c]], .restrictions) - 1L, fixed = unname(f[c, ]),
              same_as = unname(s[c]))
       }),
       restriction = unname(r),
       estimate_freq = estimate_freq,
       freq = if (is.null(freq)) x$freq else .check_freq(freq),
       eps = .bound_eps)
}

.bound_eps <- 1e-6

# The optimiser's options the package passes on (pedpoly_fit_options).
.control_names <- c("max_starts", "max_iterations", "tolerance", "accept_tolerance")

.engine_options <- function(n_start, control) {
  max_starts <- .Call(C_pedpoly_r_limits)[["max_starts"]]
  if (!is.numeric(n_start) || length(n_start) != 1L || is.na(n_start) || n_start < 1 || n_start != round(n_start) ||
      n_start > max_starts) {
    stop(sprintf("'n_start' must be a whole number from 1 to %d (the most starts a fit takes)", max_starts),
         call. = FALSE)
  }
  if (!is.list(control)) stop("'control' must be a list, e.g. list(max_iterations = 200)", call. = FALSE)
  nm <- names(control)
  if (length(control) && (is.null(nm) || any(nm == ""))) stop("every entry of 'control' must be named", call. = FALSE)
  unknown <- setdiff(nm, .control_names)
  if (length(unknown)) {
    warning(sprintf("'control' entries %s are unknown and ignored; known: %s",
                    paste0("'", unknown, "'", collapse = ", "), paste(.control_names, collapse = ", ")),
            call. = FALSE)
  }
  control <- control[intersect(nm, .control_names)]
  for (k in names(control)) {
    v <- control[[k]]
    if (!is.numeric(v) || length(v) != 1L || is.na(v)) stop(sprintf("control$%s must be a single number", k), call. = FALSE)
  }
  o <- c(list(first_starts = as.integer(n_start)), control)
  # Later starts run only when the first disagree: at least as many as the first.
  o$max_starts <- as.integer(max(if (is.null(control$max_starts)) 12L else control$max_starts, n_start))
  o
}

.check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  }
  value
}

# The library's compiled model for setup, or a pedpoly_error with its reason.
.compiled_model <- function(setup) {
  m <- .Call(C_pedpoly_r_model, setup)
  if (!is.null(m$code)) stop(.pedpoly_condition(if (nzchar(m$message)) m$message else .error_message(m$code),
                                                code = m$code))
  m
}

# A code that stopped a fit, as a condition.
.fit_failure <- function(x, code, status) {
  what <- if (.code_is(code, "PEDPOLY_ERR_INTERRUPTED")) "the fit was interrupted"
          else paste("the likelihood could not be maximised:", status)
  .code_condition(x, code, what = what)
}

fit_penetrance <- function(x, model = c("free", "dominant", "recessive", "additive"), fixed = NULL,
                           estimate_freq = FALSE, ascertainment = c("none", "proband"), same_as = NULL,
                           freq = NULL, n_start = 3L, control = list(), ...) {
  .check_pedpoly(x)
  if (missing(model)) model <- "free"
  ascertainment <- match.arg(ascertainment)
  estimate_freq <- .check_flag(estimate_freq, "estimate_freq")
  if (length(list(...))) {
    stop(sprintf("fit_penetrance() has no argument '%s'", names(list(...))[1L] %||% "(unnamed)"), call. = FALSE)
  }
  setup <- .model_spec(x, model, fixed, same_as, estimate_freq, freq)
  m <- .compiled_model(setup)
  if (length(m$names) == 0L) stop("every parameter is fixed: nothing to estimate", call. = FALSE)
  options <- .engine_options(n_start, control)
  # With p estimated every part is peeled directly (a polynomial is built at one p), as in the tool.
  ptr <- .analysis(x, ascertainment, "auto", estimate_freq, use = "fit", freq = setup$freq)
  r <- .Call(C_pedpoly_r_fit, ptr, setup, options)
  if (length(r) == 1L) stop(.code_condition(x, r$code))
  if (r$code != 0L) stop(.fit_failure(x, r$code, r$status))
  .fit_object(x, r, m, setup, ascertainment, options, match.call())
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The covariance of the natural parameters A V A' from the free
# parameters' V, NA only in the rows and columns of natural parameters that
# are fixed or follow a parameter at a bound; the others' block comes from
# the information restricted to the parameters inside their bounds (V has
# NaN for those at a bound, which stand for zeros here).
.natural_vcov <- function(a, V, fixed, at_bound) {
  V0 <- V
  V0[!is.finite(V0)] <- 0
  vc <- a %*% V0 %*% t(a)
  out <- fixed | at_bound
  if (all(!is.finite(V))) out[] <- TRUE
  vc[out, ] <- NA_real_
  vc[, out] <- NA_real_
  vc
}

# The engine's result as a pedpoly_fit: coefficients are the natural
# parameters (every class's penetrances, and the frequency when estimated).
.fit_object <- function(x, r, m, setup, ascertainment, options, call) {
  nat <- m$natural_names
  keep <- if (setup$estimate_freq) seq_along(nat) else seq_len(length(nat) - 1L)
  est <- stats::setNames(r$x[keep], nat[keep])
  fixed <- m$varies[keep] == 0L
  V <- r$covariance
  V[is.nan(V)] <- NA_real_
  dimnames(V) <- list(m$names, m$names)
  vc <- .natural_vcov(m$a[keep, , drop = FALSE], V, fixed, r$natural_at_bound[keep] != 0L)
  dimnames(vc) <- list(nat[keep], nat[keep])
  se <- r$se_x[keep]
  se[is.nan(se)] <- NA_real_
  names(se) <- nat[keep]
  theta <- stats::setNames(r$theta, m$names)
  nobs <- sum(vapply(x$families, `[[`, 0L, "phenotyped"))
  pen <- matrix(r$x[seq_len(3L * length(.classes(x)))], ncol = 3L, byrow = TRUE,
                dimnames = list(.classes(x), .pen_names))
  handle <- new.env(parent = emptyenv())
  handle$fit <- r$handle
  r$handle <- NULL
  structure(list(
    coefficients = est,
    se = se,
    vcov = vc,
    theta = theta,
    theta_vcov = V,
    information = if (all(is.finite(V))) tryCatch(solve(V), error = function(e) V * NA) else V * NA,
    penetrance = if (nrow(pen) == 1L) pen[1L, ] else pen,
    freq = r$x[length(r$x)],
    estimate_freq = setup$estimate_freq,
    relation = stats::setNames(m$relation[keep], nat[keep]),
    fixed = est[fixed],
    model = setup$restriction,
    classes = .classes(x),
    ascertainment = ascertainment,
    loglik = structure(r$loglik, df = length(theta), nobs = nobs, class = "logLik"),
    score = stats::setNames(r$score, m$names),
    at_bound = stats::setNames(r$at_bound != 0L, m$names),
    convergence = if (isTRUE(r$converged)) 0L else 1L,
    message = r$status,
    evaluations = r$evaluations,
    starts_at_best = r$starts_at_best,
    engine = c(r, list(model = m)),
    setup = setup,
    options = options,
    handle = handle,
    nobs = nobs,
    n_families = length(unique(vapply(x$families, `[[`, "", "famid"))),
    data = x,
    call = call),
    class = "pedpoly_fit")
}

# The library's result of a fit, for its profiles: kept with the fit, made
# again (standard errors at the estimate) when the fit was saved and loaded.
.fit_handle <- function(fit) {
  h <- fit$handle$fit
  if (is.null(h) || !.Call(C_pedpoly_r_valid, h)) {
    ptr <- .analysis(fit$data, fit$ascertainment, "auto", fit$estimate_freq, use = "fit", freq = fit$setup$freq)
    r <- .Call(C_pedpoly_r_standard_errors, ptr, fit$setup, unname(fit$theta), fit$options)
    if (length(r) == 1L) stop(.code_condition(fit$data, r$code))
    h <- r$handle
    if (is.environment(fit$handle)) fit$handle$fit <- h
  }
  h
}

coef.pedpoly_fit <- function(object, ...) object$coefficients

vcov.pedpoly_fit <- function(object, ...) object$vcov

logLik.pedpoly_fit <- function(object, ...) object$loglik

nobs.pedpoly_fit <- function(object, ...) object$nobs

.ci_labels <- function(level) {
  a <- (1 - level) / 2
  paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE, digits = 3), "%")
}

.wald <- function(object, parm, level) {
  est <- object$coefficients[parm]
  se <- object$se[parm]
  z <- qnorm(1 - (1 - level) / 2)
  cbind(pmax(est - z * se, 0), pmin(est + z * se, 1))
}

.check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    stop("'level' must be a single number between 0 and 1", call. = FALSE)
  }
  level
}

.check_parm <- function(object, parm) {
  est <- object$coefficients
  if (missing(parm) || is.null(parm)) return(names(est))
  if (is.numeric(parm)) parm <- names(est)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(est))) {
    stop(sprintf("'parm' must name coefficients of the fit (%s)", paste(names(est), collapse = ", ")), call. = FALSE)
  }
  parm
}

# Profile-likelihood intervals by default (each end where the profile ln L is
# qchisq(level, 1) / 2 below the maximum, or the parameter's bound where the
# likelihood stays above that), Wald intervals with method = "wald".
confint.pedpoly_fit <- function(object, parm, level = 0.95, method = c("profile", "wald"), ...) {
  method <- match.arg(method)
  level <- .check_level(level)
  parm <- .check_parm(object, if (missing(parm)) NULL else parm)
  ci <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, .ci_labels(level)))
  if (method == "wald") {
    ci[, ] <- .wald(object, parm, level)
  } else {
    for (p in parm) ci[p, ] <- .profile_interval(object, p, level)
  }
  ci
}

.model_label <- function(x) {
  m <- unique(x$model)
  label <- if (length(m) == 1L) m else paste(paste(x$classes, x$model, sep = ": "), collapse = ", ")
  paste0(label, if (length(x$classes) > 1L) sprintf(" (%d liability classes)", length(x$classes)) else "")
}

print.pedpoly_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Penetrance fit (%s model) on %d families, %d phenotyped individuals%s\n", .model_label(x),
              x$n_families, x$nobs, if (x$ascertainment == "proband") ", conditioned on the probands" else ""))
  est <- rbind(estimate = x$coefficients, `std. error` = x$se)
  print(est, digits = digits)
  if (!x$estimate_freq) cat(sprintf("allele 1 frequency fixed at %s\n", format(x$freq)))
  cat(sprintf("log-likelihood %s (df = %d); %s\n", format(as.numeric(x$loglik), digits = digits + 3L),
              attr(x$loglik, "df"), if (identical(x$convergence, 0L)) "converged" else paste("not converged:", x$message)))
  invisible(x)
}

# The coefficient table with Wald intervals (profile intervals with
# ci = "profile": they cost refits).
summary.pedpoly_fit <- function(object, level = 0.95, ci = c("wald", "profile"), ...) {
  ci <- match.arg(ci)
  est <- object$coefficients
  table <- cbind(Estimate = est, `Std. Error` = object$se, confint(object, level = level, method = ci))
  structure(list(coefficients = table, relation = object$relation, model = .model_label(object),
                 interval = ci, loglik = object$loglik, aic = stats::AIC(object), convergence = object$convergence,
                 message = object$message, evaluations = object$evaluations,
                 starts_at_best = object$starts_at_best, at_bound = object$at_bound,
                 ascertainment = object$ascertainment, estimate_freq = object$estimate_freq,
                 freq = object$freq, n_families = object$n_families, nobs = object$nobs),
            class = "summary.pedpoly_fit")
}

coef.summary.pedpoly_fit <- function(object, ...) object$coefficients

print.summary.pedpoly_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Penetrance fit: %s model, %d families, %d phenotyped individuals%s\n\n", x$model,
              x$n_families, x$nobs, if (x$ascertainment == "proband") ", conditioned on the probands" else ""))
  tab <- as.data.frame(x$coefficients, check.names = FALSE)
  tab$Model <- ifelse(x$relation == rownames(tab), "", x$relation)
  print(tab, digits = digits)
  cat(sprintf("(%s intervals)\n", if (identical(x$interval, "profile")) "profile-likelihood" else "Wald"))
  if (any(x$at_bound)) {
    cat(sprintf("\nAt a bound of [0, 1]: %s (no standard error for an estimate at a bound)\n",
                paste(names(x$at_bound)[x$at_bound], collapse = ", ")))
  }
  if (!x$estimate_freq) cat(sprintf("\nAllele 1 frequency fixed at %s\n", format(x$freq)))
  cat(sprintf("Log-likelihood: %s on %d df, AIC %s\n", format(as.numeric(x$loglik), digits = digits + 3L),
              attr(x$loglik, "df"), format(x$aic, digits = digits + 3L)))
  cat(sprintf("Convergence: %s (%s; %d evaluations, best optimum reached from %d starts)\n",
              if (identical(x$convergence, 0L)) "yes" else "no", x$message, x$evaluations, x$starts_at_best))
  invisible(x)
}

.coef_frame <- function(tab, relation) {
  data.frame(parameter = rownames(tab), estimate = unname(tab[, 1L]), std.error = unname(tab[, 2L]),
             lower = unname(tab[, 3L]), upper = unname(tab[, 4L]), model = unname(relation),
             row.names = NULL, stringsAsFactors = FALSE)
}

as.data.frame.pedpoly_fit <- function(x, row.names = NULL, optional = FALSE, level = 0.95,
                                      method = c("wald", "profile"), ...) {
  tab <- cbind(x$coefficients, x$se, confint(x, level = level, method = match.arg(method)))
  .coef_frame(tab, x$relation)
}

as.data.frame.summary.pedpoly_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  .coef_frame(x$coefficients, x$relation)
}

# Likelihood-ratio tests between nested fits of the same families, in order
# of their degrees of freedom.
anova.pedpoly_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (!all(vapply(fits, inherits, NA, "pedpoly_fit"))) stop("anova() compares pedpoly fits", call. = FALSE)
  if (length(fits) < 2L) stop("anova() needs at least two fits to compare", call. = FALSE)
  same_data <- vapply(fits, function(f) {
    identical(names(f$data$families), names(object$data$families)) && f$ascertainment == object$ascertainment &&
      f$nobs == object$nobs
  }, NA)
  if (!all(same_data)) {
    stop("the fits are not of the same families with the same ascertainment: no likelihood-ratio test", call. = FALSE)
  }
  labels <- vapply(as.list(substitute(list(object, ...)))[-1L], function(e) paste(deparse(e), collapse = ""), "")
  df <- vapply(fits, function(f) attr(f$loglik, "df"), 0L)
  o <- order(df)
  fits <- fits[o]
  df <- df[o]
  ll <- vapply(fits, function(f) as.numeric(f$loglik), 0)
  chisq <- c(NA, 2 * diff(ll))
  ddf <- c(NA, diff(df))
  p <- ifelse(is.na(ddf) | ddf <= 0, NA_real_, stats::pchisq(pmax(chisq, 0), ddf, lower.tail = FALSE))
  tab <- data.frame(Df = df, logLik = ll, AIC = -2 * ll + 2 * df, Chisq = chisq, `Chi Df` = ddf,
                    `Pr(>Chisq)` = p, row.names = labels[o], check.names = FALSE)
  if (any(!is.na(ddf) & ddf == 0)) warning("two fits have the same degrees of freedom: they are not nested", call. = FALSE)
  structure(tab, heading = c("Likelihood-ratio tests of nested penetrance models\n",
                             paste0(labels[o], ": ", vapply(fits, .model_label, ""),
                                    ifelse(vapply(fits, `[[`, NA, "estimate_freq"), ", freq estimated", ""),
                                    collapse = "\n")),
            class = c("anova", "data.frame"))
}
