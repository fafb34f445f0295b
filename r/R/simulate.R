# Random families from the library's simulator (pedpoly_simulate), the one
# the command-line tool's `pedpoly simulate` draws with: the same options
# and seed give the same families through both.

# A seed for the library from R's own stream when none is given, so that
# set.seed() before the call makes it reproducible too.
.library_seed <- function(seed) {
  if (is.null(seed)) return(floor(stats::runif(1L) * 2^31))
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed < 0 || seed != round(seed) ||
      seed >= 2^53) {
    stop("'seed' must be NULL or a single whole number >= 0", call. = FALSE)
  }
  as.double(seed)
}

# The penetrances as one row a liability class.
.simulation_pen <- function(pen) {
  if (is.null(pen)) return(NULL)
  if (is.matrix(pen)) {
    if (ncol(pen) != 3L || !is.numeric(pen)) {
      stop("'pen' must be three penetrances, or a matrix of three columns (one row a liability class)", call. = FALSE)
    }
    return(pen)
  }
  matrix(.check_pen(pen), 1L)
}

# An incidence table as bands: a data frame with columns from, rate (and
# optionally to), or a file the library's reader reads (as the tool's
# --incidence FILE).
.incidence_bands <- function(incidence) {
  if (is.null(incidence)) return(NULL)
  if (is.character(incidence) && length(incidence) == 1L && !is.na(incidence)) {
    return(list(file = path.expand(incidence)))
  }
  if (!is.data.frame(incidence) || !all(c("from", "rate") %in% names(incidence))) {
    stop("'incidence' must be a data frame with columns from and rate (and optionally to), or a file name",
         call. = FALSE)
  }
  list(from = as.double(incidence$from), rate = as.double(incidence$rate),
       to = if (!is.null(incidence$to)) as.double(incidence$to))
}

simulate_families <- function(n, freq, pen = NULL, seed = NULL, size = c(4, 30), p_unknown = 0, nuclear = 0.3,
                              class_shares = NULL, tau = NULL, onset = NULL, param = NULL, shape = c("shared", "genotype"),
                              incidence = NULL, censor_ages = c(20, 90)) {
  whole <- function(v, name, len) {
    if (!is.numeric(v) || length(v) != len || anyNA(v) || any(!is.finite(v)) || any(v != round(v))) {
      stop(sprintf("'%s' must be %s", name, if (len == 1L) "a single whole number" else "whole numbers"),
           call. = FALSE)
    }
    as.double(v)
  }
  single <- function(v, name) {
    if (!is.numeric(v) || length(v) != 1L || is.na(v)) stop(sprintf("'%s' must be a single number", name), call. = FALSE)
    as.double(v)
  }
  if (length(size) == 1L) size <- c(size, size)
  if (!is.null(onset)) {
    onset <- match.arg(onset, c("weibull", "incidence"))
    if (!is.numeric(param) || is.null(names(param)) || anyNA(names(param)) || any(names(param) == "")) {
      stop("an onset model needs 'param': every parameter of the model by name, e.g. c(scale0 = 80, scale1 = 60, ",
           "scale2 = 45, shape = 4)", call. = FALSE)
    }
    if (!is.null(pen)) stop("'pen' and 'onset' exclude each other: an onset model's curves give the risks", call. = FALSE)
    if (!is.numeric(censor_ages) || length(censor_ages) != 2L || anyNA(censor_ages)) {
      stop("'censor_ages' must be two ages: the youngest and oldest age last seen", call. = FALSE)
    }
  } else if (!is.null(param)) {
    stop("'param' goes with 'onset'", call. = FALSE)
  }
  options <- list(families = whole(n, "n", 1L), freq = single(freq, "freq"), pen = .simulation_pen(pen),
                  seed = .library_seed(seed), size = whole(size, "size", 2L), missing = single(p_unknown, "p_unknown"),
                  nuclear = single(nuclear, "nuclear"),
                  class_shares = if (!is.null(class_shares)) as.double(class_shares),
                  tau = if (!is.null(tau)) as.double(tau),
                  onset = onset, shape = match.arg(shape), incidence = .incidence_bands(incidence),
                  param_names = if (!is.null(onset)) names(param), param = if (!is.null(onset)) as.double(param),
                  censor_ages = as.double(censor_ages))
  r <- .Call(C_pedpoly_r_simulate, options)
  if (r$code != 0L) stop(.pedpoly_condition(paste0("simulate_families(): ", r$message), code = r$code))
  rows <- r$rows
  d <- data.frame(famid = r$labels[rows$family + 1L], id = rows$id, father = rows$father, mother = rows$mother,
                  sex = rows$sex, status = rows$status, stringsAsFactors = FALSE)
  if (r$classes > 1L) d$liability <- rows$liability + 1L
  if (r$ages) d$age <- rows$age
  k <- length(r$covariates)
  if (k) {
    cov <- matrix(rows$covariates, ncol = k, byrow = TRUE)
    for (j in seq_len(k)) if (r$covariates[j] != "sexfemale") d[[r$covariates[j]]] <- cov[, j]
  }
  d$genotype <- rows$genotype
  d
}
