# Profile log-likelihood of one estimated parameter: the maximum over the
# other parameters with this one held at a value.

# A function value -> profile log-likelihood that starts each inner
# maximisation from the solution at the previous value (warm start).
.profiler <- function(fit, parm) {
  map <- fit$map
  j <- match(parm, map$par)
  obj <- .objective(fit$data, map, fit$method)
  others <- fit$coefficients[-j]
  m <- length(map$par)
  theta_of <- function(v, rest) {
    theta <- numeric(m)
    theta[j] <- v
    theta[-j] <- rest
    theta
  }
  function(v) {
    if (m == 1L) return(obj$value(v))
    r <- tryCatch(stats::optim(others, function(rest) obj$value(theta_of(v, rest)),
                               function(rest) obj$grad(theta_of(v, rest))[-j], method = "L-BFGS-B",
                               lower = .bound_eps, upper = 1 - .bound_eps, control = list(fnscale = -1)),
                  error = function(e) NULL)
    if (is.null(r)) return(NA_real_)
    others <<- r$par
    r$value
  }
}

# Endpoints where the profile drops by qchisq(level, 1) / 2 from the maximum,
# or the bound of [0, 1] when it stays above that level.
.profile_interval <- function(fit, parm, level = 0.95) {
  est <- fit$coefficients[[parm]]
  top <- as.numeric(fit$loglik)
  cut <- top - qchisq(level, 1) / 2
  lo <- .bound_eps
  hi <- 1 - .bound_eps
  side <- function(limit) {
    prof <- .profiler(fit, parm)
    if (abs(limit - est) <= 10 * .bound_eps) return(if (limit < 0.5) 0 else 1)
    f_limit <- prof(limit) - cut
    if (is.na(f_limit)) return(NA_real_)
    if (f_limit >= 0) return(if (limit < 0.5) 0 else 1)
    prof <- .profiler(fit, parm)
    stats::uniroot(function(v) prof(v) - cut, sort(c(est, limit)), f.lower = if (limit < est) f_limit else top - cut,
                   f.upper = if (limit < est) top - cut else f_limit, tol = 1e-7)$root
  }
  c(side(lo), side(hi))
}

.profile_curve <- function(fit, parm, grid) {
  est <- fit$coefficients[[parm]]
  value <- rep(NA_real_, length(grid))
  down <- which(grid < est)
  up <- which(grid >= est)
  prof <- .profiler(fit, parm)
  for (i in rev(down)) value[i] <- prof(grid[i])
  prof <- .profiler(fit, parm)
  for (i in up) value[i] <- prof(grid[i])
  value
}

plot.pedpoly_fit <- function(x, parm = names(x$coefficients), level = 0.95, n_grid = 30L, ...) {
  if (is.numeric(parm)) parm <- names(x$coefficients)[parm]
  if (!all(parm %in% names(x$coefficients))) stop("'parm' must name estimated parameters", call. = FALSE)
  old <- par(mfrow = c(1L, length(parm)))
  on.exit(par(old))
  top <- as.numeric(x$loglik)
  cut <- top - qchisq(level, 1) / 2
  curves <- list()
  for (p in parm) {
    est <- x$coefficients[[p]]
    ci <- .profile_interval(x, p, level)
    width <- max(ci[2L] - ci[1L], 0.02)
    from <- max(.bound_eps, ci[1L] - 0.4 * width)
    to <- min(1 - .bound_eps, ci[2L] + 0.4 * width)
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
