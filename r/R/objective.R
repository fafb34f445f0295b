# The library's objective over a pedpoly object's families: compiled once
# per object and ascertainment (an external pointer kept in the object's
# cache environment, so that copies of the object share it), rebuilt
# transparently when the pointer is empty, as it is after the object was
# saved and loaded again.

.ascertainment_choices <- c("none", "proband")

# The liability classes of x: their labels (one class "1" when the data name none).
.classes <- function(x) if (is.null(x$classes) || !length(x$classes)) "1" else as.character(x$classes)

# Which parts are conditioned on their probands under correction; a family
# with no proband in any of its parts is refused, naming the families.
.conditioned_parts <- function(x) {
  has <- vapply(x$families, function(p) !is.null(p$proband) && any(p$proband == 1L), NA)
  famid <- vapply(x$families, `[[`, "", "famid")
  lacking <- setdiff(unique(famid), unique(famid[has]))
  if (length(lacking)) {
    shown <- utils::head(lacking, 3L)
    stop(sprintf(paste0("ascertainment = \"proband\" needs a proband in every family: %d %s without one (%s%s); ",
                         "mark the proband of each family in a 'proband' column (0/1) or leave those families out"),
                 length(lacking), if (length(lacking) == 1L) "family" else "families",
                 paste0("'", shown, "'", collapse = ", "), if (length(lacking) > 3L) ", ..." else ""),
         call. = FALSE)
  }
  has
}

# method "auto": the library's path rule per pedigree (the polynomial, built
# at the object's frequency, while its bound holds; otherwise the compiled
# direct peel), as the tool's default; "direct": the compiled direct peel.
.objective_handle <- function(x, ascertainment = "none", method = "auto") {
  .check_pedpoly(x)
  ascertainment <- match.arg(ascertainment, .ascertainment_choices)
  method <- match.arg(method, c("auto", "direct", "polynomial"))
  cache <- x$cache
  if (!is.environment(cache)) cache <- new.env(parent = emptyenv())
  key <- paste(ascertainment, method)
  ptr <- cache[[key]]
  if (is.null(ptr) || !.Call(C_pedpoly_r_objective_valid, ptr)) {
    corrected <- ascertainment == "proband"
    conditioned <- if (corrected) .conditioned_parts(x) else rep(FALSE, length(x$families))
    parts <- lapply(unname(x$families), function(p) {
      list(table = p$table, type = p$type, liability = p$liability, proband = p$proband, twin = p$twin)
    })
    ptr <- tryCatch(
      .Call(C_pedpoly_r_objective_new, parts, conditioned, length(.classes(x)), corrected,
            .threads(), method, x$freq),
      error = function(e) {
        msg <- conditionMessage(e)
        i <- suppressWarnings(as.integer(sub("^part ([0-9]+).*", "\\1", msg)))
        if (!is.na(i) && i >= 1L && i <= length(x$families)) {
          part <- x$families[[i]]
          rest <- sub("^part [0-9]+(, )?:? ?", "", msg)
          r <- suppressWarnings(as.integer(sub("^row ([0-9]+): .*", "\\1", rest)))
          msg <- if (!is.na(r) && r >= 1L && r <= length(part$ids)) {
            sprintf("family '%s', individual '%s': %s", part$famid, part$ids[r], sub("^row [0-9]+: ", "", rest))
          } else {
            sprintf("family '%s': %s", part$label, rest)
          }
        }
        stop(msg, call. = FALSE)
      })
    assign(key, ptr, envir = cache)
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

.evaluate_objective <- function(x, pen, freq, ascertainment, hessian = FALSE, per_part = FALSE,
                                method = "auto") {
  ptr <- .objective_handle(x, ascertainment, method)
  r <- .Call(C_pedpoly_r_objective_eval, ptr, .natural_point(x, pen, freq), hessian, per_part)
  if (r$code != 0L && r$code != .impossible) {
    stop(sprintf("the likelihood could not be evaluated: %s", r$message), call. = FALSE)
  }
  if (!isTRUE(r$accurate)) .warn_inaccurate(1L)
  nm <- .natural_names(x)
  names(r$gradient) <- nm
  if (hessian) dimnames(r$hessian) <- list(nm, nm)
  r
}

# PEDPOLY_ERR_IMPOSSIBLE: L = 0 exactly (ln L = -Inf, the score 0).
.impossible <- -24L

# Evaluation threads of a new objective: getOption("pedpoly.threads"), by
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
