# Log-likelihood and score of a pedpoly object at one penetrance point.

.pen_names <- c("pen0", "pen1", "pen2")

# Three penetrances in the order pen0, pen1, pen2. Names, when given, say
# which is which, in any order; without names the order is that one.
.check_pen <- function(pen) {
  if (!is.numeric(pen) || length(pen) != 3L || anyNA(pen) || any(pen < 0 | pen > 1)) {
    stop("'pen' must be three penetrances in [0, 1] (genotypes 1/1, 1/2, 2/2)", call. = FALSE)
  }
  nm <- names(pen)
  if (!is.null(nm)) {
    if (anyNA(nm) || anyDuplicated(nm) || !setequal(nm, .pen_names)) {
      shown <- ifelse(is.na(nm) | nm == "", "(none)", nm)
      stop(sprintf(paste("'pen' has the names %s; name its three penetrances pen0, pen1 and pen2",
                         "(genotypes 1/1, 1/2, 2/2), in any order, or give none and keep that order"),
                   paste(shown, collapse = ", ")), call. = FALSE)
    }
    pen <- pen[.pen_names]
  }
  unname(as.double(pen))
}

# ln L and score of a part made of unrelated individuals: each phenotyped one
# contributes log(sum_g w_g f_g) with founder weights w = (p^2, 2pq, q^2) and
# f = pen (affected) or 1 - pen (unaffected).
.eval_founders <- function(part, freq, pen) {
  q <- 1 - freq
  w <- c(freq * freq, 2 * freq * q, q * q)
  status <- part$table[, "status"]
  n_aff <- sum(status == 2L)
  n_unaff <- sum(status == 1L)
  l_aff <- sum(w * pen)
  l_unaff <- sum(w * (1 - pen))
  value <- (if (n_aff) n_aff * log(l_aff) else 0) + (if (n_unaff) n_unaff * log(l_unaff) else 0)
  # Three cells even when nobody is phenotyped (a lone spouse of unknown status).
  grad <- numeric(3)
  if (n_aff) grad <- grad + n_aff * w / l_aff
  if (n_unaff) grad <- grad - n_unaff * w / l_unaff
  list(out = c(value, grad), method = "analytic", bound = NA_real_)
}

.no_polynomial <- function(part) {
  stop(sprintf("family '%s' has no polynomial (%s); use method = \"auto\" or \"direct\"",
               part$label, part$note), call. = FALSE)
}

.library_failure <- function(part, code) {
  stop(sprintf("family '%s': %s", part$label, .error_message(code)), call. = FALSE)
}

# out = c(ln L, d ln L / d pen[1..3]) of one part; the score cells are NA
# when not requested from the polynomial. The polynomial's error bound is
# computed with method "polynomial" only when need_bound.
.eval_part <- function(part, freq, pen, method, need_score, need_bound = FALSE) {
  if (part$type == "founders") return(.eval_founders(part, freq, pen))
  switch(method,
    polynomial = {
      if (part$n_term <= 0L) .no_polynomial(part)
      value <- .C(C_eval_fr, pen, part$coef, part$expo, part$base, part$n_term, result = 0)$result
      grad <- if (need_score) {
        .C(C_eval_grr, pen, part$coef, part$expo, part$base, part$n_term, result = double(3))$result
      } else rep(NA_real_, 3)
      bound <- if (need_bound) {
        .C(C_eval_fr_bound, pen, part$coef, part$expo, part$base, part$n_term, result = double(2))$result[2L]
      } else NA_real_
      list(out = c(value, grad), method = "polynomial", bound = bound)
    },
    direct = {
      r <- .C(C_eval_direct, nrow(part$table), part$table, freq, pen, out = double(4), code = 0L)
      # -24: L = 0 exactly; the library defines out (ln L = -Inf, score 0)
      if (r$code != 0L && r$code != -24L) .library_failure(part, r$code)
      list(out = r$out, method = "direct", bound = NA_real_)
    },
    auto = {
      base <- if (is.na(part$base)) 0L else part$base
      r <- .C(C_eval_auto, nrow(part$table), part$table, freq, pen, part$coef, part$expo, base,
              part$n_term, 1e-8, out = double(5), method = 0L)
      if (r$method < 0L && r$method != -24L) .library_failure(part, r$method)
      list(out = r$out[1:4], method = if (r$method == 1L) "polynomial" else "direct", bound = r$out[5])
    })
}

# Values, scores (one row per part), methods and bounds over all parts.
.evaluate <- function(x, pen, method, need_score = TRUE, need_bound = FALSE) {
  .check_pedpoly(x)
  pen <- .check_pen(pen)
  parts <- x$families
  labels <- names(parts)
  res <- lapply(parts, .eval_part, freq = x$freq, pen = pen, method = method, need_score = need_score,
                need_bound = need_bound)
  out <- matrix(vapply(res, `[[`, double(4), "out"), ncol = 4L, byrow = TRUE,
                dimnames = list(labels, c("loglik", .pen_names)))
  list(labels = if (is.null(labels)) character(0) else labels,
       value = out[, 1L], score = out[, -1L, drop = FALSE],
       method = stats::setNames(vapply(res, `[[`, "", "method"), labels),
       bound = stats::setNames(vapply(res, `[[`, 0, "bound"), labels))
}

# One row per part: its label, ln L, the score when asked, the method used
# and the polynomial's error bound.
.per_family_table <- function(ev, with_score) {
  cols <- list(family = ev$labels, loglik = unname(ev$value))
  if (with_score) for (k in .pen_names) cols[[k]] <- unname(ev$score[, k])
  cols$method <- unname(ev$method)
  cols$bound <- unname(ev$bound)
  d <- as.data.frame(cols, stringsAsFactors = FALSE)
  class(d) <- c("pedpoly_families", "data.frame")
  d
}

# The per-part paths of one class (the polynomial where it is asked for,
# and the per-family table with each part's method and the bound of its
# own polynomial); everything else, totals in particular, is one call of the
# library's objective over all families, whose per-family values (with the
# path and bound the library chose) serve classes, correction and twins.
.use_part_paths <- function(x, method, per_family, ascertainment, freq) {
  twins <- any(vapply(x$families, function(p) any(p$twin != 0L), NA))
  !twins && length(.classes(x)) == 1L && ascertainment == "none" && is.null(freq) &&
    (method == "polynomial" || isTRUE(per_family))
}

.objective_table <- function(x, r, with_score, with_freq) {
  labels <- names(x$families)
  cols <- list(family = if (is.null(labels)) character(0) else labels, loglik = r$part_loglik)
  if (with_score) {
    g <- r$part_gradient
    nm <- .natural_names(x)
    keep <- if (with_freq) seq_along(nm) else seq_len(length(nm) - 1L)
    for (k in keep) cols[[nm[k]]] <- g[, k]
  }
  cols$method <- r$part_method
  cols$bound <- r$part_bound
  d <- as.data.frame(cols, stringsAsFactors = FALSE, check.names = FALSE)
  class(d) <- c("pedpoly_families", "data.frame")
  d
}

# Without 'pen': the penetrances of the LINKAGE data file the data came from.
.default_pen <- function(x) {
  if (is.null(x$penetrance)) stop("give the penetrances 'pen' (the data came with none)", call. = FALSE)
  pen <- x$penetrance
  pen[intersect(rownames(pen), .classes(x)), , drop = FALSE]
}

loglik <- function(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
                   ascertainment = c("none", "proband"), freq = NULL) {
  method <- match.arg(method)
  ascertainment <- match.arg(ascertainment)
  .check_pedpoly(x)
  if (missing(pen)) pen <- .default_pen(x)
  if (.use_part_paths(x, method, per_family, ascertainment, freq)) {
    ev <- .evaluate(x, pen, method, need_score = FALSE,
                    need_bound = isTRUE(per_family) || method == "polynomial")
    if (method == "polynomial") .warn_inaccurate(sum(ev$bound > 1e-8, na.rm = TRUE))
    if (isTRUE(per_family)) return(.per_family_table(ev, with_score = FALSE))
    return(sum(ev$value))
  }
  .check_polynomial_request(x, method, ascertainment, freq)
  r <- .evaluate_objective(x, pen, freq, ascertainment, per_part = isTRUE(per_family), method = method)
  if (isTRUE(per_family)) return(.objective_table(x, r, FALSE, FALSE))
  r$loglik
}

score <- function(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
                  ascertainment = c("none", "proband"), freq = NULL, with_freq = FALSE) {
  method <- match.arg(method)
  ascertainment <- match.arg(ascertainment)
  .check_pedpoly(x)
  if (missing(pen)) pen <- .default_pen(x)
  if (!isTRUE(with_freq) && .use_part_paths(x, method, per_family, ascertainment, freq)) {
    ev <- .evaluate(x, pen, method, need_score = TRUE,
                    need_bound = isTRUE(per_family) || method == "polynomial")
    if (method == "polynomial") .warn_inaccurate(sum(ev$bound > 1e-8, na.rm = TRUE))
    if (isTRUE(per_family)) return(.per_family_table(ev, with_score = TRUE))
    return(stats::setNames(colSums(ev$score), .pen_names))
  }
  .check_polynomial_request(x, method, ascertainment, freq)
  # d/dp needs the direct peel (a polynomial is built at one p).
  if (isTRUE(with_freq)) method <- "direct"
  r <- .evaluate_objective(x, pen, freq, ascertainment, per_part = isTRUE(per_family), method = method)
  if (isTRUE(per_family)) return(.objective_table(x, r, TRUE, isTRUE(with_freq)))
  g <- r$gradient
  if (isTRUE(with_freq)) g else g[-length(g)]
}

# The polynomial is built at the object's frequency (several liability
# classes, twins and the ascertainment correction are fine: the library
# builds the probands' polynomials too).
.check_polynomial_request <- function(x, method, ascertainment, freq) {
  if (method != "polynomial") return(invisible())
  if (!is.null(freq)) {
    stop("method = \"polynomial\" evaluates at the object's frequency", call. = FALSE)
  }
}

# A forced polynomial whose rigorous error bound exceeds the tolerance at n
# parts: the answer is returned, with a warning that says so.
.warn_inaccurate <- function(n) {
  if (n > 0L) {
    warning(sprintf(paste("the polynomial's error bound exceeds 1e-8 for %d %s: the result may be inaccurate;",
                          "method = \"auto\" peels those directly"), n, if (n == 1L) "part" else "parts"),
            call. = FALSE)
  }
}

# The first n rows, and how many more there are.
print.pedpoly_families <- function(x, n = 10L, ...) {
  d <- as.data.frame(x)
  shown <- utils::head(d, n)
  print(shown, row.names = FALSE, ...)
  if (nrow(d) > nrow(shown)) {
    cat(sprintf("... %d more %s (print(x, n = Inf) shows all)\n", nrow(d) - nrow(shown),
                if (nrow(d) - nrow(shown) == 1L) "part" else "parts"))
  }
  invisible(x)
}
