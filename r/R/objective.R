# The library's analysis of a pedpoly object's parts (pedpoly_analysis of
# the typed API, as the command-line tool builds it): one per set of options
# (method, ascertainment, p fixed or estimated), an external pointer kept in
# the object's cache environment so that copies of the object share it,
# rebuilt when the pointer is empty, as it is after the object was saved and
# loaded again. Errors come back as the library's codes with the part and
# row they blame, and become pedpoly_error conditions.

# The liability classes of x: their labels (one class "1" when the data name none).
.classes <- function(x) if (is.null(x$classes) || !length(x$classes)) "1" else as.character(x$classes)

# A condition of class pedpoly_error: the library's code and its name, and
# where it applies (family, part label, input row, individual), for programs;
# the message for people.
.pedpoly_condition <- function(message, code = NA_integer_, family = NA_character_, part = NA_character_,
                               row = NA_integer_, individual = NA_character_, call = NULL) {
  code <- as.integer(code)
  structure(class = c("pedpoly_error", "error", "condition"),
            list(message = message, call = call, code = code,
                 code_name = if (is.na(code)) NA_character_ else .Call(C_pedpoly_r_error_name, code),
                 family = as.character(family), part = as.character(part), row = as.integer(row),
                 individual = as.character(individual)))
}

.error_message <- function(code) .Call(C_pedpoly_r_error_message, as.integer(code))

# Whether a code is the one the library's header names so.
.code_is <- function(code, name) identical(.Call(C_pedpoly_r_error_name, as.integer(code)), name)

# The condition for a code the library returned on part i (NA: none) and
# its row r (1-based within the part; NA: none), in the library's words.
.code_condition <- function(x, code, i = NA_integer_, r = NA_integer_, what = NULL) {
  words <- .error_message(code)
  if (!is.null(what)) words <- paste0(what, ": ", words)
  if (is.na(i) || i < 1L || i > length(x$families)) return(.pedpoly_condition(words, code = code))
  part <- x$families[[i]]
  individual <- if (!is.na(r) && r >= 1L && r <= length(part$ids)) part$ids[r] else NA_character_
  row <- if (!is.na(individual)) part$input_row[r] else NA_integer_
  where <- if (part$label != part$famid) sprintf("family '%s' (part %s)", part$famid, part$label)
           else sprintf("family '%s'", part$famid)
  if (!is.na(individual)) {
    where <- paste0(where, sprintf(", individual '%s'", individual),
                    if (!is.na(row)) sprintf(" (row %d)", row) else "")
  }
  .pedpoly_condition(paste0(where, ": ", words), code = code, family = part$famid, part = part$label, row = row,
                     individual = individual)
}

# Options of an analysis: the library's method (auto: its path rule),
# ascertainment, p estimated or fixed at x$freq, threads and the object's limits.
.analysis_options <- function(x, ascertainment = "none", method = "auto", estimate_freq = FALSE, use = "evaluate",
                              freq = x$freq) {
  list(use = use, method = method, ascertainment = ascertainment, estimate_freq = isTRUE(estimate_freq), freq = freq,
       max_terms = x$limits$max_terms, auto_max_phenotyped = x$limits$max_phenotyped)
}

# Fits have analyses of their own: an analysis learns, over the points it
# evaluates, which polynomials' bounds keep failing and stops trying them,
# so evaluations keep the paths a fresh analysis (the tool's) would take.
# With p fixed at another value than the object's the polynomials are built
# there, as the tool builds them at its --freq: one such analysis is kept
# (per use, method and ascertainment), replaced when p changes.
.analysis_key <- function(o, x_freq = o$freq) {
  paste(o$use, o$method, o$ascertainment, o$estimate_freq, if (!o$estimate_freq && o$freq != x_freq) "other p")
}

# The parts as the library takes them: each with its family's number, so
# that the library's proband rule sees which parts are one family.
.build_analysis <- function(x, options) {
  parts <- lapply(unname(x$families), function(p) {
    list(table = p$table, type = p$type, liability = p$liability, proband = p$proband, twin = p$twin,
         family = p$family)
  })
  # The threads are asked for only here: counting the cores starts a process.
  .Call(C_pedpoly_r_analysis, parts, length(.classes(x)), c(options, threads = .threads()))
}

.analysis <- function(x, ascertainment = "none", method = "auto", estimate_freq = FALSE, use = "evaluate",
                      freq = x$freq) {
  .check_pedpoly(x)
  if (!length(x$families)) stop("the object has no families", call. = FALSE)
  # With p estimated no polynomial is built: one analysis serves every p.
  if (isTRUE(estimate_freq)) freq <- x$freq
  o <- .analysis_options(x, ascertainment, method, estimate_freq, use, freq)
  key <- .analysis_key(o, x$freq)
  ptr <- x$cache[[key]]
  if (is.null(ptr) || !.Call(C_pedpoly_r_valid, ptr) || !identical(attr(ptr, "freq"), o$freq)) {
    r <- .build_analysis(x, o)
    if (r$code != 0L) stop(.code_condition(x, r$code, r$part, r$row))
    ptr <- structure(r$handle, freq = o$freq)
    assign(key, ptr, envir = x$cache)
  }
  ptr
}

# A penetrance argument as a matrix with one row per class of x (rows in the
# order of .classes(x)) and columns pen0, pen1, pen2. A triple (named in any
# order, or in that order) serves every class; a matrix has one row per class,
# its rows named by the class labels (any order) or, unnamed, in that order.
.pen_matrix <- function(x, pen) {
  cls <- .classes(x)
  if (is.data.frame(pen)) pen <- as.matrix(pen)
  if (is.matrix(pen)) {
    if (!is.numeric(pen) || ncol(pen) != 3L) {
      stop("a penetrance matrix has three columns (pen0, pen1, pen2) and one row per liability class",
           call. = FALSE)
    }
    if (!is.null(colnames(pen))) {
      if (!setequal(colnames(pen), .pen_names)) {
        stop("the columns of a penetrance matrix are named pen0, pen1 and pen2 (or not named)", call. = FALSE)
      }
      pen <- pen[, .pen_names, drop = FALSE]
    }
    rn <- rownames(pen)
    if (!is.null(rn)) {
      missing_cls <- setdiff(cls, rn)
      if (length(missing_cls)) {
        stop(sprintf("no penetrances for liability class '%s' (the matrix has rows %s)", missing_cls[1L],
                     paste0("'", rn, "'", collapse = ", ")), call. = FALSE)
      }
      extra <- setdiff(rn, cls)
      if (length(extra)) {
        stop(sprintf("the penetrance matrix has a row '%s', which is no liability class of the data (%s)",
                     extra[1L], paste0("'", cls, "'", collapse = ", ")), call. = FALSE)
      }
      pen <- pen[cls, , drop = FALSE]
    } else if (nrow(pen) != length(cls)) {
      stop(sprintf("the penetrance matrix has %d rows; the data have %d liability classes (%s)", nrow(pen),
                   length(cls), paste0("'", cls, "'", collapse = ", ")), call. = FALSE)
    }
    if (anyNA(pen) || any(pen < 0 | pen > 1)) stop("penetrances must lie in [0, 1]", call. = FALSE)
    out <- matrix(as.double(pen), nrow(pen), 3L)
  } else {
    out <- matrix(.check_pen(pen), length(cls), 3L, byrow = TRUE)
  }
  dimnames(out) <- list(cls, .pen_names)
  out
}

# The natural parameters of the library: pen[c][0..2] for each class, then p.
.natural_point <- function(x, pen, freq = NULL) {
  freq <- if (is.null(freq)) x$freq else .check_freq(freq)
  c(as.vector(t(.pen_matrix(x, pen))), freq)
}

# Names of the natural parameters: pen0.. with one class, <class>.pen0.. with several, then freq.
.natural_names <- function(x) {
  cls <- .classes(x)
  pens <- if (length(cls) == 1L) .pen_names else paste(rep(cls, each = 3L), .pen_names, sep = ".")
  c(pens, "freq")
}

# The library's evaluation of x's analysis at a natural point: totals, and
# per part with per_part. L = 0 gives -Inf (with the impossible part and the
# individuals no genotype explains in attributes); any other code stops.
.evaluate_at <- function(x, point, ascertainment = "none", method = "auto", estimate_freq = FALSE,
                         hessian = FALSE, per_part = FALSE) {
  if (!length(x$families)) {
    # Nothing to evaluate: ln L of no data is 0.
    m <- length(point)
    r <- list(code = 0L, loglik = 0, gradient = numeric(m), hessian = if (hessian) matrix(0, m, m),
              accurate = TRUE, part_loglik = numeric(0), part_gradient = matrix(0, 0L, m),
              part_method = character(0), part_bound = numeric(0))
    names(r$gradient) <- .natural_names(x)
    return(r)
  }
  ptr <- .analysis(x, ascertainment, method, estimate_freq, freq = point[length(point)])
  r <- .Call(C_pedpoly_r_evaluate, ptr, as.double(point), hessian, per_part)
  # PEDPOLY_ERR_IMPOSSIBLE: L = 0 exactly (ln L = -Inf, the score 0).
  impossible <- .code_is(r$code, "PEDPOLY_ERR_IMPOSSIBLE")
  if (r$code != 0L && !impossible) stop(.code_condition(x, r$code, r$part))
  if (!isTRUE(r$accurate)) {
    warning("the result may be inaccurate: the library flagged it (a forced polynomial's error bound exceeds ",
            "its tolerance, or a derivative is beyond the range of doubles); method = \"auto\" peels such parts ",
            "directly", call. = FALSE)
  }
  nm <- .natural_names(x)
  names(r$gradient) <- nm
  if (hessian) dimnames(r$hessian) <- list(nm, nm)
  if (impossible && !is.na(r$part)) {
    part <- x$families[[r$part]]
    r$impossible <- list(family = part$label, individuals = part$ids[r$unexplained])
  }
  r
}

# Evaluation threads of a new analysis: getOption("pedpoly.threads"), by
# default two (or one on a one-core machine), never more than the cores (the
# library starts no more than the work needs). Totals do not depend on it.
.threads <- function() {
  n <- getOption("pedpoly.threads")
  if (is.null(n)) n <- min(2L, max(1L, parallel::detectCores(logical = FALSE), na.rm = TRUE))
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1) {
    stop("option 'pedpoly.threads' must be a positive whole number", call. = FALSE)
  }
  as.integer(min(n, max(1L, parallel::detectCores(), na.rm = TRUE)))
}
