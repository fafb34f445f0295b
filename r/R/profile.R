# Profile likelihoods of a fit's coefficients, by the library's engine:
# every refit warm-started from the one before (fit/engine.h profile_loglik
# and profile_interval), on the fit's own objective handle.

# The free parameter (1-based) that a coefficient equals, or NA when the
# coefficient is fixed or a combination of free parameters (additive pen1).
.free_index <- function(fit, parm) {
  m <- fit$engine$model
  i <- match(parm, m$natural_names)
  row <- m$a[i, ]
  j <- which(row != 0)
  if (length(j) == 1L && row[j] == 1 && m$offset[i] == 0) j else NA_integer_
}

.profile_of <- function(fit, parm) {
  j <- .free_index(fit, parm)
  if (is.na(j)) {
    stop(sprintf("'%s' is %s: it has no profile of its own (profile the parameters it follows)", parm,
                 if (!fit$engine$model$varies[match(parm, fit$engine$model$natural_names)]) "fixed"
                 else paste("a combination of the free parameters,", fit$relation[[parm]])), call. = FALSE)
  }
  list(j = j, ptr = .objective_handle(fit$data, fit$ascertainment, fit$method))
}

# Ends where the profile drops by qchisq(level, 1) / 2 from the maximum; an
# end that reaches its bound first is the bound of [0, 1]. NA for a
# coefficient with no profile of its own.
# The refits of a profile stop at a Newton decrement of 1e-10 in ln L (a
# change of ln L far below the printed digits) after at most two polishing
# steps; the ends of an interval are found to 1e-7 in the value.
.profile_options <- list(tolerance = 1e-12, polish_iterations = 3L)
.curve_options <- list(tolerance = 1e-10, polish_iterations = 2L)

.profile_interval <- function(fit, parm, level = 0.95, tolerance = 1e-7) {
  j <- .free_index(fit, parm)
  if (is.na(j)) return(c(NA_real_, NA_real_))
  ptr <- .objective_handle(fit$data, fit$ascertainment, fit$method)
  r <- .Call(C_pedpoly_r_profile_interval, ptr, fit$setup, unname(fit$theta), j, qchisq(level, 1) / 2, tolerance,
             .profile_options)
  if (r$code != 0L) return(c(NA_real_, NA_real_))
  c(if (r$lower_is_bound) 0 else r$lower, if (r$upper_is_bound) 1 else r$upper)
}

# Profile ln L of a coefficient at values (warm-started in the library).
.profile_curve <- function(fit, parm, grid) {
  p <- .profile_of(fit, parm)
  .Call(C_pedpoly_r_profile, p$ptr, fit$setup, unname(fit$theta), p$j, as.double(grid), .curve_options)
}

plot.pedpoly_fit <- function(x, parm = NULL, level = 0.95, n_grid = 20L, ...) {
  est_all <- x$coefficients
  own <- names(est_all)[vapply(names(est_all), function(p) !is.na(.free_index(x, p)), NA)]
  # One profile per free parameter (a dominant model's pen1 and pen2 are one).
  if (is.null(parm)) parm <- own[!duplicated(vapply(own, function(p) .free_index(x, p), 0L))]
  if (is.numeric(parm)) parm <- names(est_all)[parm]
  if (!all(parm %in% own)) {
    stop(sprintf("'parm' must name coefficients that are free parameters of the fit (%s)",
                 paste(own, collapse = ", ")), call. = FALSE)
  }
  old <- par(mfrow = grDevices::n2mfrow(length(parm)))
  on.exit(par(old))
  top <- as.numeric(x$loglik)
  cut <- top - qchisq(level, 1) / 2
  m <- x$engine$model
  curves <- list()
  for (p in parm) {
    est <- est_all[[p]]
    # The interval's ends to 1e-5 in the value: far below what a plot shows.
    ci <- .profile_interval(x, p, level, tolerance = 1e-5)
    j <- .free_index(x, p)
    lo <- m$lower[j]
    hi <- m$upper[j]
    width <- max(ci[2L] - ci[1L], 0.02, na.rm = TRUE)
    from <- max(lo, (if (is.na(ci[1L])) est else ci[1L]) - 0.4 * width)
    to <- min(hi, (if (is.na(ci[2L])) est else ci[2L]) + 0.4 * width)
    grid <- sort(unique(c(seq(from, to, length.out = n_grid), est)))
    value <- .profile_curve(x, p, grid)
    plot(grid, value, type = "l", xlab = p, ylab = "profile log-likelihood",
         main = sprintf("%s = %.3g  [%.3g, %.3g]", p, est, ci[1L], ci[2L]), ...)
    abline(h = cut, lty = 3, col = "grey40")
    abline(v = ci, lty = 2, col = "steelblue")
    abline(v = est, lty = 1, col = "firebrick")
    points(est, top, pch = 19, col = "firebrick")
    curves[[p]] <- data.frame(value = grid, loglik = value, row.names = NULL)
  }
  invisible(curves)
}
