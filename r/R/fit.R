# Maximum-likelihood fit of the penetrances.
#
# Every model is linear in its parameters: pen = A %*% theta + b, where theta
# holds the parameters that are estimated and b the contribution of the fixed
# ones. The restricted models keep pen0 and pen2 as parameters and tie pen1
# to them.

.bound_eps <- 1e-6

.model_matrix <- function(model) {
  switch(model,
    free = list(par = c("pen0", "pen1", "pen2"), A = diag(3)),
    dominant = list(par = c("pen0", "pen2"), A = rbind(c(1, 0), c(0, 1), c(0, 1))),
    recessive = list(par = c("pen0", "pen2"), A = rbind(c(1, 0), c(1, 0), c(0, 1))),
    additive = list(par = c("pen0", "pen2"), A = rbind(c(1, 0), c(0.5, 0.5), c(0, 1))))
}

# The map theta -> pen of a model with some penetrances fixed.
.parameter_map <- function(model, fixed) {
  m <- .model_matrix(model)
  fixed_par <- stats::setNames(numeric(0), character(0))
  if (!is.null(fixed) && length(fixed)) {
    if (!is.numeric(fixed) || is.null(names(fixed)) || any(names(fixed) == "")) {
      stop("'fixed' must be a named numeric vector, e.g. c(pen0 = 0.01)", call. = FALSE)
    }
    if (anyNA(fixed) || any(fixed < 0 | fixed > 1)) {
      stop("fixed penetrances must lie in [0, 1]", call. = FALSE)
    }
    unknown <- setdiff(names(fixed), .pen_names)
    if (length(unknown)) {
      stop(sprintf("'fixed' names '%s'; only pen0, pen1 and pen2 can be fixed", unknown[1L]), call. = FALSE)
    }
    # pen1 is tied to pen2 (dominant) or pen0 (recessive), and is no
    # parameter of the additive model.
    nm <- names(fixed)
    if ("pen1" %in% nm && model != "free") {
      if (model == "additive") {
        stop("in the additive model pen1 is (pen0 + pen2) / 2; fix pen0 or pen2 instead", call. = FALSE)
      }
      nm[nm == "pen1"] <- if (model == "dominant") "pen2" else "pen0"
    }
    if (anyDuplicated(nm)) {
      stop(sprintf("'fixed' gives the %s model's parameter '%s' twice", model, nm[anyDuplicated(nm)]),
           call. = FALSE)
    }
    fixed_par <- stats::setNames(as.double(fixed), nm)
  }
  keep <- !(m$par %in% names(fixed_par))
  if (!any(keep)) stop("every parameter is fixed: nothing to estimate", call. = FALSE)
  b <- if (length(fixed_par)) drop(m$A[, !keep, drop = FALSE] %*% fixed_par[m$par[!keep]]) else numeric(3)
  list(model = model, par = m$par[keep], A = m$A[, keep, drop = FALSE], b = b, fixed = fixed_par)
}

.to_pen <- function(map, theta) {
  pen <- drop(map$A %*% theta) + map$b
  stats::setNames(pmin(pmax(pen, 0), 1), .pen_names)
}

# ln L and the score in theta at one point, with the methods used.
.objective <- function(x, map, method) {
  last_theta <- NULL
  last <- NULL
  at <- function(theta) {
    if (is.null(last_theta) || !identical(theta, last_theta)) {
      ev <- .evaluate(x, .to_pen(map, theta), method, need_score = TRUE)
      value <- sum(ev$value)
      grad <- drop(crossprod(map$A, colSums(ev$score)))
      last <<- list(value = value, grad = grad, method = ev$method)
      last_theta <<- theta
    }
    last
  }
  list(value = function(theta) at(theta)$value,
       grad = function(theta) at(theta)$grad,
       at = at)
}

# Observed information of the parameters `which`: minus the (symmetrised)
# numerical Jacobian of the analytic score, by central differences that
# stay inside [0, 1].
.observed_information <- function(obj, theta, which = seq_along(theta)) {
  J <- matrix(0, length(which), length(which))
  for (k in seq_along(which)) {
    j <- which[k]
    h <- min(1e-5, theta[j] / 2, (1 - theta[j]) / 2)
    up <- theta
    up[j] <- up[j] + h
    dn <- theta
    dn[j] <- dn[j] - h
    J[, k] <- (obj$grad(up)[which] - obj$grad(dn)[which]) / (2 * h)
  }
  -(J + t(J)) / 2
}

# Covariance of the estimates from the observed information of those that
# are not at a bound of [0, 1]; estimates at a bound get NA.
.covariance <- function(obj, theta, at_bound) {
  m <- length(theta)
  vc <- matrix(NA_real_, m, m)
  info <- matrix(NA_real_, m, m)
  inner <- which(!at_bound)
  if (length(inner)) {
    inf <- .observed_information(obj, theta, inner)
    info[inner, inner] <- inf
    ev <- if (all(is.finite(inf))) eigen(inf, symmetric = TRUE, only.values = TRUE)$values else NA
    if (all(is.finite(ev)) && min(ev) > 0) {
      vc[inner, inner] <- solve(inf)
    } else {
      warning("the observed information is not positive definite: no standard errors", call. = FALSE)
    }
  }
  list(vcov = vc, information = info)
}

.starting_points <- function(x, map, start, n_start) {
  m <- length(map$par)
  lo <- .bound_eps
  hi <- 1 - .bound_eps
  starts <- list()
  if (!is.null(start)) {
    if (!is.numeric(start) || anyNA(start) || any(start < 0 | start > 1)) {
      stop("'start' must be penetrances in [0, 1]", call. = FALSE)
    }
    if (length(start) == 3L) {
      s <- stats::setNames(as.double(start), if (is.null(names(start))) .pen_names else names(start))
      if (!all(.pen_names %in% names(s))) stop("a 'start' of length 3 must name pen0, pen1 and pen2", call. = FALSE)
      start <- s[map$par]
    } else if (length(start) != m) {
      stop(sprintf("'start' must have 3 values or one per estimated parameter (%s)",
                   paste(map$par, collapse = ", ")), call. = FALSE)
    }
    starts[[1L]] <- pmin(pmax(as.double(start), lo), hi)
  }
  # Penetrances rising around the proportion affected among the phenotyped
  # (equal penetrances at that proportion are a stationary point of the
  # likelihood, so they make no start), then points of a Halton sequence
  # spread over the cube.
  t <- .part_table(x)
  share <- if (sum(t$phenotyped)) sum(t$affected) / sum(t$phenotyped) else 0.5
  rising <- min(max(share, 0.05), 0.95) * c(0.5, 1, 1.5)
  starts[[length(starts) + 1L]] <- pmin(if (m == 3L) rising else rising[c(1L, 3L)][seq_len(m)], 0.95)
  halton <- function(i, b) {
    f <- 1
    r <- 0
    while (i > 0) {
      f <- f / b
      r <- r + f * (i %% b)
      i <- i %/% b
    }
    r
  }
  i <- 1L
  while (length(starts) < n_start) {
    starts[[length(starts) + 1L]] <- 0.05 + 0.9 * vapply(c(2, 3, 5)[seq_len(m)], function(b) halton(i, b), 0)
    i <- i + 1L
  }
  starts[seq_len(max(1L, n_start))]
}

fit_penetrance <- function(x, start = NULL, model = c("free", "dominant", "recessive", "additive"),
                           fixed = NULL, method = c("auto", "polynomial", "direct"), n_start = 4L, ...) {
  .check_pedpoly(x)
  model <- match.arg(model)
  method <- match.arg(method)
  if (!is.numeric(n_start) || length(n_start) != 1L || is.na(n_start) || n_start < 1) {
    stop("'n_start' must be a positive whole number", call. = FALSE)
  }
  map <- .parameter_map(model, fixed)
  obj <- .objective(x, map, method)
  control <- list(...)
  control$fnscale <- -1
  lo <- rep(.bound_eps, length(map$par))
  hi <- rep(1 - .bound_eps, length(map$par))
  starts <- .starting_points(x, map, start, as.integer(n_start))
  runs <- lapply(starts, function(s) {
    tryCatch(stats::optim(s, obj$value, obj$grad, method = "L-BFGS-B", lower = lo, upper = hi,
                          control = control),
             error = function(e) list(par = s, value = NA_real_, convergence = NA_integer_,
                                      message = conditionMessage(e), counts = c(`function` = NA, gradient = NA)))
  })
  values <- vapply(runs, function(r) as.double(r$value), 0)
  if (all(is.na(values))) {
    stop(sprintf("the likelihood could not be maximised from any start: %s", runs[[1L]]$message),
         call. = FALSE)
  }
  best <- runs[[which.max(values)]]
  theta <- stats::setNames(best$par, map$par)
  at <- obj$at(best$par)
  at_bound <- stats::setNames(best$par <= 10 * .bound_eps | best$par >= 1 - 10 * .bound_eps, map$par)
  cov <- .covariance(obj, best$par, at_bound)
  vc <- cov$vcov
  info <- cov$information
  dimnames(vc) <- dimnames(info) <- list(map$par, map$par)
  t <- .part_table(x)
  nobs <- sum(t$phenotyped)
  starts_table <- data.frame(do.call(rbind, starts), loglik = values,
                             convergence = vapply(runs, function(r) as.integer(r$convergence), 0L))
  names(starts_table)[seq_along(map$par)] <- map$par
  structure(list(
    coefficients = theta,
    vcov = vc,
    information = info,
    penetrance = .to_pen(map, best$par),
    fixed = map$fixed,
    model = model,
    method = method,
    loglik = structure(best$value, df = length(theta), nobs = nobs, class = "logLik"),
    score = stats::setNames(at$grad, map$par),
    methods_used = table(factor(at$method, levels = c("polynomial", "direct", "analytic"))),
    at_bound = at_bound,
    convergence = best$convergence,
    message = best$message,
    counts = best$counts,
    starts = starts_table,
    nobs = nobs,
    n_families = length(unique(t$famid)),
    map = map,
    data = x,
    call = match.call()),
    class = "pedpoly_fit")
}

coef.pedpoly_fit <- function(object, ...) object$coefficients

vcov.pedpoly_fit <- function(object, ...) object$vcov

logLik.pedpoly_fit <- function(object, ...) object$loglik

nobs.pedpoly_fit <- function(object, ...) object$nobs

.std_errors <- function(object) {
  se <- sqrt(pmax(diag(object$vcov), 0))
  stats::setNames(se, names(object$coefficients))
}

confint.pedpoly_fit <- function(object, parm, level = 0.95, type = c("wald", "profile"), ...) {
  type <- match.arg(type)
  est <- object$coefficients
  if (missing(parm)) parm <- names(est)
  if (is.numeric(parm)) parm <- names(est)[parm]
  if (!all(parm %in% names(est))) stop("'parm' must name estimated parameters", call. = FALSE)
  a <- (1 - level) / 2
  labels <- paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE, digits = 3), "%")
  ci <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, labels))
  if (type == "wald") {
    se <- .std_errors(object)[parm]
    z <- qnorm(1 - a)
    ci[, 1L] <- pmax(est[parm] - z * se, 0)
    ci[, 2L] <- pmin(est[parm] + z * se, 1)
  } else {
    for (p in parm) ci[p, ] <- .profile_interval(object, p, level)
  }
  ci
}

print.pedpoly_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Penetrance fit (%s model) on %d families, %d phenotyped individuals\n",
              x$model, x$n_families, x$nobs))
  est <- rbind(estimate = x$coefficients, `std. error` = .std_errors(x))
  print(est, digits = digits)
  if (length(x$fixed)) cat("fixed:", paste(names(x$fixed), format(x$fixed), sep = " = ", collapse = ", "), "\n")
  cat("penetrances:", paste(names(x$penetrance), format(x$penetrance, digits = digits), sep = " = ",
                            collapse = ", "), "\n")
  cat(sprintf("log-likelihood %s (df = %d); %s\n", format(as.numeric(x$loglik), digits = digits + 3L),
              attr(x$loglik, "df"),
              if (identical(x$convergence, 0L)) "converged" else paste("not converged:", x$message)))
  invisible(x)
}

summary.pedpoly_fit <- function(object, level = 0.95, ...) {
  est <- object$coefficients
  se <- .std_errors(object)
  ci <- confint(object, level = level)
  table <- cbind(Estimate = est, `Std. Error` = se, ci)
  structure(list(table = table, model = object$model, fixed = object$fixed,
                 penetrance = object$penetrance, loglik = object$loglik,
                 aic = -2 * as.numeric(object$loglik) + 2 * attr(object$loglik, "df"),
                 convergence = object$convergence, message = object$message, counts = object$counts,
                 starts = object$starts, methods_used = object$methods_used, at_bound = object$at_bound,
                 n_families = object$n_families, nobs = object$nobs, method = object$method),
            class = "summary.pedpoly_fit")
}

print.summary.pedpoly_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Penetrance fit: %s model, %d families, %d phenotyped individuals\n\n", x$model,
              x$n_families, x$nobs))
  print(x$table, digits = digits)
  if (any(x$at_bound)) {
    cat(sprintf("\nAt a bound of [0, 1]: %s (no standard error for an estimate at a bound)\n",
                paste(names(x$at_bound)[x$at_bound], collapse = ", ")))
  }
  if (length(x$fixed)) {
    cat("\nFixed:", paste(names(x$fixed), format(x$fixed), sep = " = ", collapse = ", "), "\n")
  }
  cat("\nPenetrances:", paste(names(x$penetrance), format(x$penetrance, digits = digits), sep = " = ",
                              collapse = ", "), "\n")
  cat(sprintf("Log-likelihood: %s on %d df, AIC %s\n", format(as.numeric(x$loglik), digits = digits + 3L),
              attr(x$loglik, "df"), format(x$aic, digits = digits + 3L)))
  used <- x$methods_used[x$methods_used > 0]
  cat(sprintf("Evaluation (%s) at the estimate: %s\n", x$method,
              paste(sprintf("%d %s", as.integer(used), names(used)), collapse = ", ")))
  cat(sprintf("Convergence: %s (code %s, %s function and %s gradient evaluations); best of %d starts\n",
              if (identical(x$convergence, 0L)) "yes" else "no", format(x$convergence),
              format(x$counts[1L]), format(x$counts[2L]), nrow(x$starts)))
  if (!identical(x$convergence, 0L) && nzchar(x$message)) cat("  ", x$message, "\n")
  invisible(x)
}
