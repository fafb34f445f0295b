# R's conventions for a penetrance fit beyond coef/vcov/confint: residuals
# and predictions of affected counts, parametric simulation of the data, and
# tidy / glance data frames (broom's shape, without depending on broom).

# Each part's phenotyped individuals' expected number of affected under the
# fit: every individual's genotype is Hardy-Weinberg distributed at the
# fitted frequency (founders by assumption, the others by Mendel), so the
# expectation is the sum over the phenotyped of w . pen(class). Under the
# proband correction the expectation given the probands would need each
# individual's genotype given theirs, which the library does not give.
.expected_affected <- function(fit, data, what) {
  if (fit$ascertainment == "proband") {
    stop(sprintf(paste("%s() is not available for a fit conditioned on the probands: the expected counts",
                       "given the probands' phenotypes are not computed; use simulate() for checks of such a fit"),
                 what), call. = FALSE)
  }
  p <- fit$freq
  w <- c(p * p, 2 * p * (1 - p), (1 - p) * (1 - p))
  pen <- fit$penetrance
  pen <- if (is.matrix(pen)) pen else matrix(pen, 1L, dimnames = list(.classes(data), .pen_names))
  if (!identical(rownames(pen), .classes(data))) {
    stop(sprintf("the data's liability classes (%s) are not the fit's (%s)", paste(.classes(data), collapse = ", "),
                 paste(rownames(pen), collapse = ", ")), call. = FALSE)
  }
  risk <- as.vector(pen %*% w)
  t(vapply(data$families, function(part) {
    status <- part$table[, "status"]
    cls <- if (is.null(part$liability)) rep(1L, length(status)) else part$liability
    c(phenotyped = sum(status != 0L), observed = sum(status == 2L), expected = sum(risk[cls[status != 0L]]))
  }, c(phenotyped = 0, observed = 0, expected = 0)))
}

# Per family (part) phenotyped, observed and expected affected counts under
# the fit, for its own data or for `newdata` (a pedpoly object).
predict.pedpoly_fit <- function(object, newdata = NULL, type = c("affected"), ...) {
  type <- match.arg(type)
  data <- if (is.null(newdata)) object$data else .check_pedpoly(newdata)
  e <- .expected_affected(object, data, "predict")
  data.frame(family = names(data$families), phenotyped = as.integer(e[, "phenotyped"]),
             observed = as.integer(e[, "observed"]), expected = unname(e[, "expected"]), row.names = NULL,
             stringsAsFactors = FALSE)
}

# Observed minus expected affected counts, one per family (part); "pearson"
# divides by the binomial-like standard deviation of the count.
residuals.pedpoly_fit <- function(object, type = c("response", "pearson"), ...) {
  type <- match.arg(type)
  e <- .expected_affected(object, object$data, "residuals")
  r <- e[, "observed"] - e[, "expected"]
  if (type == "pearson") {
    p <- ifelse(e[, "phenotyped"] > 0, e[, "expected"] / e[, "phenotyped"], NA_real_)
    r <- r / sqrt(e[, "phenotyped"] * p * (1 - p))
  }
  stats::setNames(unname(r), names(object$data$families))
}

fitted.pedpoly_fit <- function(object, ...) {
  e <- .expected_affected(object, object$data, "fitted")
  stats::setNames(unname(e[, "expected"]), names(object$data$families))
}

# Genotypes dropped down one part's pedigree nsim times (rows: individuals,
# columns: simulations): founders Hardy-Weinberg at p, each child one allele
# from each parent, a twin group one genotype. Values 0, 1, 2: copies of allele 2.
.drop_genotypes <- function(part, p, nsim) {
  n <- part$n
  father <- part$table[, "father"]
  mother <- part$table[, "mother"]
  twin <- if (is.null(part$twin)) integer(n) else part$twin
  g <- matrix(NA_integer_, n, nsim)
  draw_allele <- function(k) as.integer(stats::runif(k) >= p)
  transmit <- function(parent) {
    het <- g[parent, ] == 1L
    out <- g[parent, ] %/% 2L
    out[het] <- as.integer(stats::runif(sum(het)) < 0.5)
    out
  }
  done <- rep(FALSE, n)
  while (!all(done)) {
    ready <- which(!done & (father == 0L | (done[pmax(father, 1L)] & done[pmax(mother, 1L)])))
    for (i in ready) {
      first <- if (twin[i] != 0L) which(twin == twin[i])[1L] else i
      g[i, ] <- if (first != i && done[first]) g[first, ]
                else if (father[i] == 0L) draw_allele(nsim) + draw_allele(nsim)
                else transmit(father[i]) + transmit(mother[i])
      done[i] <- TRUE
    }
  }
  g
}

# Parametric bootstrap: nsim data sets drawn under the fitted model on the
# same families (who is phenotyped stays; probands keep their phenotypes,
# the rest of a family being drawn given them, when the fit is conditioned
# on them). A data frame of nsim status columns (0 unknown, 1 unaffected,
# 2 affected), one row per individual; attribute "pedigree" is the families
# as a data frame to put a column into and refit.
simulate.pedpoly_fit <- function(object, nsim = 1, seed = NULL, max_tries = 10000L, ...) {
  if (!is.numeric(nsim) || length(nsim) != 1L || is.na(nsim) || nsim < 1 || nsim != round(nsim)) {
    stop("'nsim' must be a positive whole number", call. = FALSE)
  }
  if (!is.null(seed)) set.seed(seed)
  rng <- get(".Random.seed", envir = globalenv())
  nsim <- as.integer(nsim)
  pen <- object$penetrance
  pen <- if (is.matrix(pen)) pen else matrix(pen, 1L)
  conditioned <- object$ascertainment == "proband"
  sims <- lapply(object$data$families, function(part) {
    status <- part$table[, "status"]
    cls <- if (is.null(part$liability)) rep(1L, part$n) else part$liability
    proband <- if (conditioned && !is.null(part$proband)) part$proband == 1L else rep(FALSE, part$n)
    out <- matrix(0L, part$n, nsim)
    todo <- seq_len(nsim)
    tries <- 0L
    while (length(todo)) {
      tries <- tries + 1L
      if (tries > max_tries) {
        stop(sprintf(paste("family '%s': the probands' phenotypes came out as observed in none of %d draws",
                           "under the fit; raise max_tries"), part$label, max_tries), call. = FALSE)
      }
      g <- .drop_genotypes(part, object$freq, length(todo))
      risk <- matrix(pen[cbind(rep(cls, length(todo)), as.vector(g) + 1L)], part$n)
      affected <- matrix(stats::runif(length(risk)), part$n) < risk
      s <- ifelse(affected, 2L, 1L) * (status != 0L)
      keep <- if (any(proband)) colSums(s[proband, , drop = FALSE] != status[proband]) == 0L else rep(TRUE, length(todo))
      out[, todo[keep]] <- s[, keep, drop = FALSE]
      todo <- todo[!keep]
    }
    out
  })
  d <- as.data.frame(do.call(rbind, sims))
  names(d) <- paste0("sim_", seq_len(nsim))
  ped <- do.call(rbind, lapply(object$data$families, function(part) {
    t <- part$table
    parent <- function(k) ifelse(k == 0L, "0", part$ids[pmax(k, 1L)])
    cols <- data.frame(famid = part$famid, id = part$ids, father = parent(t[, "father"]),
                       mother = parent(t[, "mother"]), sex = t[, "sex"], status = t[, "status"],
                       stringsAsFactors = FALSE)
    if (!is.null(part$liability)) cols$liability <- .classes(object$data)[part$liability]
    if (!is.null(part$proband)) cols$proband <- part$proband
    if (!is.null(part$twin)) cols$twin <- ifelse(part$twin == 0L, "0", paste0(part$label, "#", part$twin))
    cols
  }))
  rownames(ped) <- NULL
  rownames(d) <- paste(ped$famid, ped$id, sep = ":")
  structure(d, seed = rng, pedigree = ped)
}

# One row per coefficient: estimate, standard error, and with conf.int the
# interval (profile by default, as confint()).
tidy.pedpoly_fit <- function(x, conf.int = FALSE, conf.level = 0.95, conf.method = c("profile", "wald"), ...) {
  conf.method <- match.arg(conf.method)
  d <- data.frame(term = names(x$coefficients), estimate = unname(x$coefficients), std.error = unname(x$se),
                  relation = unname(x$relation), row.names = NULL, stringsAsFactors = FALSE)
  if (isTRUE(conf.int)) {
    ci <- confint(x, level = conf.level, method = conf.method)
    d$conf.low <- unname(ci[, 1L])
    d$conf.high <- unname(ci[, 2L])
  }
  d
}

# One row for the fit: ln L, AIC, BIC, degrees of freedom, observations,
# families, convergence, the model and the ascertainment.
glance.pedpoly_fit <- function(x, ...) {
  data.frame(logLik = as.numeric(x$loglik), AIC = stats::AIC(x), BIC = stats::BIC(x),
             df = attr(x$loglik, "df"), nobs = x$nobs, families = x$n_families,
             converged = identical(x$convergence, 0L), model = .model_label(x),
             estimate_freq = x$estimate_freq, ascertainment = x$ascertainment, row.names = NULL,
             stringsAsFactors = FALSE)
}
