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

# The engine's model: list(classes = list(list(label, restriction, fixed, same_as)), estimate_freq, freq, eps).
.model_spec <- function(x, model, fixed, same_as, estimate_freq, freq) {
  cls <- .classes(x)
  r <- .class_restrictions(model, cls)
  f <- .class_fixed(fixed, cls)
  s <- .class_ties(same_as, cls)
  list(classes = lapply(seq_along(cls), function(c) {
         list(label = cls[c], restriction = unname(r[c]), fixed = unname(f[c, ]), same_as = unname(s[c]))
       }),
       estimate_freq = isTRUE(estimate_freq),
       freq = if (is.null(freq)) x$freq else .check_freq(freq),
       eps = .bound_eps)
}

.bound_eps <- 1e-6

.engine_options <- function(n_start, control) {
  if (!is.numeric(n_start) || length(n_start) != 1L || is.na(n_start) || n_start < 1) {
    stop("'n_start' must be a positive whole number", call. = FALSE)
  }
  c(list(first_starts = as.integer(n_start)), control)
}

fit_penetrance <- function(x, model = c("free", "dominant", "recessive", "additive"), fixed = NULL,
                           estimate_freq = FALSE, ascertainment = c("none", "proband"), same_as = NULL,
                           freq = NULL, n_start = 3L, control = list(), ...) {
  .check_pedpoly(x)
  if (missing(model)) model <- "free"
  ascertainment <- match.arg(ascertainment)
  if (length(list(...))) {
    stop(sprintf("fit_penetrance() has no argument '%s'", names(list(...))[1L] %||% "(unnamed)"), call. = FALSE)
  }
  setup <- .model_spec(x, model, fixed, same_as, estimate_freq, freq)
  m <- tryCatch(.Call(C_pedpoly_r_model, setup), error = function(e) stop(conditionMessage(e), call. = FALSE))
  if (length(m$names) == 0L) stop("every parameter is fixed: nothing to estimate", call. = FALSE)
  # With p estimated, no polynomial (each is built at one p), as in the tool.
  method <- if (isTRUE(estimate_freq)) "direct" else "auto"
  ptr <- .objective_handle(x, ascertainment, method)
  r <- .Call(C_pedpoly_r_fit, ptr, setup, .engine_options(n_start, control))
  if (length(r$theta) == 0L || !is.finite(r$loglik)) {
    stop(sprintf("the likelihood could not be maximised: %s%s", r$status,
                 if (nzchar(r$message)) paste0(" (", r$message, ")") else ""), call. = FALSE)
  }
  fit <- .fit_object(x, r, setup, ascertainment, match.call())
  fit$method <- method
  fit
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The engine's result as a pedpoly_fit: coefficients are the natural
# parameters (every class's penetrances, and the frequency when estimated),
# their covariance A V A' from the free parameters'.
.fit_object <- function(x, r, setup, ascertainment, call) {
  m <- r$model
  nat <- m$natural_names
  keep <- if (setup$estimate_freq) seq_along(nat) else seq_len(length(nat) - 1L)
  est <- stats::setNames(r$x[keep], nat[keep])
  a <- m$a[keep, , drop = FALSE]
  V <- r$covariance
  vc <- a %*% V %*% t(a)
  fixed <- !m$varies[keep]
  vc[fixed, ] <- NA_real_
  vc[, fixed] <- NA_real_
  vc[is.nan(vc)] <- NA_real_
  dimnames(vc) <- list(nat[keep], nat[keep])
  se <- r$se_x[keep]
  se[is.nan(se)] <- NA_real_
  names(se) <- nat[keep]
  theta <- stats::setNames(r$theta, m$names)
  dimnames(V) <- list(m$names, m$names)
  V[is.nan(V)] <- NA_real_
  info <- if (all(is.finite(V))) tryCatch(solve(V), error = function(e) V * NA) else V * NA
  t <- .part_table(x)
  nobs <- sum(t$phenotyped)
  pen <- matrix(r$x[seq_len(3L * length(.classes(x)))], ncol = 3L, byrow = TRUE,
                dimnames = list(.classes(x), .pen_names))
  structure(list(
    coefficients = est,
    se = se,
    vcov = vc,
    theta = theta,
    theta_vcov = V,
    information = info,
    penetrance = if (nrow(pen) == 1L) pen[1L, ] else pen,
    freq = r$x[length(r$x)],
    estimate_freq = setup$estimate_freq,
    relation = stats::setNames(m$relation[keep], nat[keep]),
    fixed = est[fixed],
    model = vapply(setup$classes, `[[`, "", "restriction"),
    classes = .classes(x),
    ascertainment = ascertainment,
    loglik = structure(r$loglik, df = length(theta), nobs = nobs, class = "logLik"),
    score = stats::setNames(r$score, m$names),
    at_bound = stats::setNames(r$at_bound != 0L, m$names),
    convergence = if (isTRUE(r$converged)) 0L else 1L,
    message = r$status,
    evaluations = r$evaluations,
    starts_at_best = r$starts_at_best,
    engine = r,
    setup = setup,
    nobs = nobs,
    n_families = length(unique(t$famid)),
    data = x,
    call = call),
    class = "pedpoly_fit")
}

coef.pedpoly_fit <- function(object, ...) object$coefficients

vcov.pedpoly_fit <- function(object, ...) object$vcov

logLik.pedpoly_fit <- function(object, ...) object$loglik

nobs.pedpoly_fit <- function(object, ...) object$nobs

.std_errors <- function(object) object$se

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

confint.pedpoly_fit <- function(object, parm, level = 0.95, type = c("wald", "profile"), ...) {
  type <- match.arg(type)
  est <- object$coefficients
  if (missing(parm)) parm <- names(est)
  if (is.numeric(parm)) parm <- names(est)[parm]
  if (!all(parm %in% names(est))) stop("'parm' must name coefficients of the fit", call. = FALSE)
  ci <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, .ci_labels(level)))
  if (type == "wald") {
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

summary.pedpoly_fit <- function(object, level = 0.95, ...) {
  est <- object$coefficients
  ci <- confint(object, level = level)
  table <- cbind(Estimate = est, `Std. Error` = object$se, ci)
  structure(list(coefficients = table, relation = object$relation, model = .model_label(object),
                 loglik = object$loglik, aic = stats::AIC(object), convergence = object$convergence,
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

as.data.frame.pedpoly_fit <- function(x, row.names = NULL, optional = FALSE, level = 0.95, ...) {
  tab <- cbind(x$coefficients, x$se, confint(x, level = level))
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
