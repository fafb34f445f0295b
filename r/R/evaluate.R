# Log-likelihood and score of a pedpoly object at one point: one evaluation
# of the library's analysis (its path rule per part, its proband rule, its
# fixed-order sum), the per-family table its values per part.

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

# Without 'pen': the penetrances of the LINKAGE data file the data came from.
.default_pen <- function(x) {
  if (is.null(x$penetrance)) stop("give the penetrances 'pen' (the data came with none)", call. = FALSE)
  pen <- x$penetrance
  pen[intersect(rownames(pen), .classes(x)), , drop = FALSE]
}

# One row per part: its label, ln L, the score when asked (natural
# parameters, with freq only when asked), the path the library used and the
# polynomial's bound on the relative error of L there (NA off the polynomial).
.family_table <- function(x, r, with_score, with_freq) {
  cols <- list(family = names(x$families), loglik = r$part_loglik)
  if (with_score) {
    nm <- .natural_names(x)
    keep <- if (with_freq) seq_along(nm) else seq_len(length(nm) - 1L)
    for (k in keep) cols[[nm[k]]] <- r$part_gradient[, k]
  }
  cols$method <- r$part_method
  cols$bound <- r$part_bound
  d <- as.data.frame(cols, stringsAsFactors = FALSE, check.names = FALSE)
  class(d) <- c("pedpoly_families", "data.frame")
  d
}

.evaluation <- function(x, pen, per_family, method, ascertainment, freq, estimate_freq = FALSE) {
  .check_pedpoly(x)
  if (!is.logical(per_family) || length(per_family) != 1L || is.na(per_family)) {
    stop("'per_family' must be TRUE or FALSE", call. = FALSE)
  }
  if (missing(pen) || is.null(pen)) pen <- .default_pen(x)
  .evaluate_at(x, .natural_point(x, pen, freq), ascertainment, method, estimate_freq, per_part = per_family)
}

loglik <- function(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
                   ascertainment = c("none", "proband"), freq = NULL) {
  method <- match.arg(method)
  ascertainment <- match.arg(ascertainment)
  r <- .evaluation(x, if (missing(pen)) NULL else pen, per_family, method, ascertainment, freq)
  if (per_family) return(.family_table(x, r, FALSE, FALSE))
  r$loglik
}

score <- function(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
                  ascertainment = c("none", "proband"), freq = NULL, with_freq = FALSE) {
  method <- match.arg(method)
  ascertainment <- match.arg(ascertainment)
  if (!is.logical(with_freq) || length(with_freq) != 1L || is.na(with_freq)) {
    stop("'with_freq' must be TRUE or FALSE", call. = FALSE)
  }
  # d/dp: the library's analysis with p a variable (each polynomial is built at one p).
  r <- .evaluation(x, if (missing(pen)) NULL else pen, per_family, method, ascertainment, freq,
                   estimate_freq = with_freq)
  if (per_family) return(.family_table(x, r, TRUE, with_freq))
  g <- r$gradient
  if (with_freq) g else g[-length(g)]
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
