# Profile likelihoods of a fit's coefficients, by the library's engine:
# every refit warm-started from the one before (pedpoly_profile_loglik and
# pedpoly_profile_interval of the typed API), on the fit's own analysis.

# The free parameter (1-based) that a coefficient equals, or NA when the
# coefficient is fixed or a combination of free parameters (additive pen1).
.free_index <- function(fit, parm) {
  m <- fit$engine$model
  i <- match(parm, m$natural_names)
  row <- m$a[i, ]
  j <- which(row != 0)
  if (length(j) == 1L && row[j] == 1 && m$offset[i] == 0) j else NA_integer_
}

.no_profile <- function(fit, parm) {
  m <- fit$engine$model
  stop(sprintf("'%s' is %s: it has no profile of its own (profile the parameters it follows)", parm,
               if (!m$varies[match(parm, m$natural_names)]) "fixed"
               else paste("a combination of the free parameters,", fit$relation[[parm]])), call. = FALSE)
}

.fit_analysis <- function(fit) {
  .analysis(fit$data, fit$ascertainment, "auto", fit$estimate_freq, use = "fit", freq = fit$setup$freq)
}

# Ends where the profile drops by qchisq(level, 1) / 2 from the maximum (to
# 1e-7 in the value); an end that reaches its bound first is 0 or 1. NA
# for a coefficient with no profile of its own.
.profile_interval <- function(fit, parm, level = 0.95) {
  j <- .free_index(fit, parm)
  if (is.na(j)) return(c(NA_real_, NA_real_))
  r <- .Call(C_pedpoly_r_profile_interval, .fit_analysis(fit), .fit_handle(fit), j, qchisq(level, 1) / 2)
  if (r$code != 0L) stop(.fit_failure(fit$data, r$code, "a profile refit failed"))
  # An end at the parameter's bound is that end of [0, 1] (the box keeps a
  # margin of 1e-6 from it).
  c(if (r$lower_is_bound) 0 else r$lower, if (r$upper_is_bound) 1 else r$upper)
}

# Profile ln L of a coefficient at values (warm-started in the library).
.profile_curve <- function(fit, parm, grid) {
  j <- .free_index(fit, parm)
  if (is.na(j)) .no_profile(fit, parm)
  r <- .Call(C_pedpoly_r_profile, .fit_analysis(fit), .fit_handle(fit), j, as.double(grid))
  if (r$code != 0L) stop(.fit_failure(fit$data, r$code, "a profile refit failed"))
  r$loglik
}

# The coefficients that are free parameters of their own, one per parameter
# (a dominant model's pen1 and pen2 are one).
.own_parameters <- function(fit) {
  est <- names(fit$coefficients)
  own <- est[vapply(est, function(p) !is.na(.free_index(fit, p)), NA)]
  own[!duplicated(vapply(own, function(p) .free_index(fit, p), 0L))]
}

# The profile of each parameter on a grid around its interval at `level`:
# an object of class pedpoly_profile that confint() and plot() take.
profile.pedpoly_fit <- function(fitted, which = NULL, level = 0.95, n_grid = 20L, ...) {
  fit <- fitted
  level <- .check_level(level)
  if (!is.numeric(n_grid) || length(n_grid) != 1L || is.na(n_grid) || n_grid < 3) {
    stop("'n_grid' must be a number of at least 3", call. = FALSE)
  }
  own <- .own_parameters(fit)
  if (is.null(which)) which <- own
  if (is.numeric(which)) which <- names(fit$coefficients)[which]
  if (!is.character(which) || !all(which %in% own)) {
    stop(sprintf("'which' must name coefficients that are free parameters of the fit (%s)",
                 paste(own, collapse = ", ")), call. = FALSE)
  }
  m <- fit$engine$model
  out <- lapply(stats::setNames(which, which), function(p) {
    est <- fit$coefficients[[p]]
    ci <- .profile_interval(fit, p, level)
    j <- .free_index(fit, p)
    width <- max(ci[2L] - ci[1L], 0.02, na.rm = TRUE)
    from <- max(m$lower[j], ci[1L] - 0.25 * width)
    to <- min(m$upper[j], ci[2L] + 0.25 * width)
    ci <- pmin(pmax(ci, m$lower[j]), m$upper[j])
    grid <- sort(unique(c(seq(from, to, length.out = n_grid), est, ci)))
    data.frame(value = grid, loglik = .profile_curve(fit, p, grid), row.names = NULL)
  })
  structure(out, estimate = fit$coefficients[which], maximum = as.numeric(fit$loglik), level = level,
            bounds = lapply(stats::setNames(which, which), function(p) {
              j <- .free_index(fit, p)
              c(m$lower[j], m$upper[j])
            }),
            class = "pedpoly_profile")
}

print.pedpoly_profile <- function(x, ...) {
  cat(sprintf("Profile log-likelihoods of %s (maximum %s)\n", paste(names(x), collapse = ", "),
              format(attr(x, "maximum"), digits = 10)))
  for (p in names(x)) {
    cat(sprintf("\n%s (estimate %s):\n", p, format(attr(x, "estimate")[[p]], digits = 6)))
    print(x[[p]], row.names = FALSE, digits = 8)
  }
  invisible(x)
}

# Each end where the profile's curve crosses max - qchisq(level, 1) / 2,
# interpolated on its grid; the bound where the curve stays above it. For
# the library's own ends (to 1e-7), confint() of the fit.
confint.pedpoly_profile <- function(object, parm, level = 0.95, ...) {
  level <- .check_level(level)
  if (missing(parm)) parm <- names(object)
  if (is.numeric(parm)) parm <- names(object)[parm]
  if (!all(parm %in% names(object))) stop("'parm' must name profiled coefficients", call. = FALSE)
  cut <- attr(object, "maximum") - qchisq(level, 1) / 2
  ci <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, .ci_labels(level)))
  for (p in parm) {
    d <- object[[p]][is.finite(object[[p]]$loglik), ]
    est <- attr(object, "estimate")[[p]]
    bounds <- attr(object, "bounds")[[p]]
    side <- function(rows, bound) {
      if (!length(rows)) return(NA_real_)
      below <- which(d$loglik[rows] < cut)
      if (!length(below)) return(if (isTRUE(abs(d$value[rows[length(rows)]] - bound) < 1e-12)) round(bound) else NA_real_)
      k <- below[1L]
      if (k == 1L) return(NA_real_)
      a <- rows[k - 1L]
      b <- rows[k]
      d$value[a] + (cut - d$loglik[a]) * (d$value[b] - d$value[a]) / (d$loglik[b] - d$loglik[a])
    }
    ci[p, 1L] <- side(rev(which(d$value <= est)), bounds[1L])
    ci[p, 2L] <- side(which(d$value >= est), bounds[2L])
  }
  ci
}

plot.pedpoly_profile <- function(x, level = attr(x, "level"), ...) {
  old <- par(mfrow = grDevices::n2mfrow(length(x)))
  on.exit(par(old))
  top <- attr(x, "maximum")
  cut <- top - qchisq(level, 1) / 2
  ci <- confint(x, level = level)
  for (p in names(x)) {
    est <- attr(x, "estimate")[[p]]
    plot(x[[p]]$value, x[[p]]$loglik, type = "l", xlab = p, ylab = "profile log-likelihood",
         main = sprintf("%s = %.3g  [%.3g, %.3g]", p, est, ci[p, 1L], ci[p, 2L]), ...)
    abline(h = cut, lty = 3, col = "grey40")
    abline(v = ci[p, ], lty = 2, col = "steelblue")
    abline(v = est, lty = 1, col = "firebrick")
    points(est, top, pch = 19, col = "firebrick")
  }
  invisible(x)
}

plot.pedpoly_fit <- function(x, parm = NULL, level = 0.95, n_grid = 20L, ...) {
  pr <- profile(x, which = parm, level = level, n_grid = n_grid)
  plot(pr, level = level, ...)
  invisible(unclass(pr))
}
