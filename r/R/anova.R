# Likelihood-ratio tests between fits of the same families: each fit is
# tested against the most general of the others that nests it, nesting
# being read from the models themselves (a fit's every restriction holds in
# the parameter space of the larger one), never from the degrees of freedom.

# The penetrance restrictions each restriction contains (its own included):
# pen0 = pen1 = pen2 satisfies every one of them.
.restriction_contains <- list(free = c("free", "dominant", "recessive", "additive", "sporadic"),
                              dominant = c("dominant", "sporadic"), recessive = c("recessive", "sporadic"),
                              additive = c("additive", "sporadic"), sporadic = "sporadic")

# The transmission models each contains: none (tau = 1 - p) is one value of
# equal's tau, Mendelian tau one value of het's tau1.
.transmission_contains <- list(free = c("free", "equal", "none", "het", "mendelian"), equal = c("equal", "none"),
                               het = c("het", "mendelian"), none = "none", mendelian = "mendelian")

# A fit's model as plain values: per class its restriction, fixed
# penetrances, tie and prevalence; the allele frequency; the transmission.
.fit_model <- function(f) {
  s <- f$setup
  cls <- vapply(s$classes, `[[`, "", "label")
  list(classes = cls,
       restriction = stats::setNames(.restrictions[vapply(s$classes, `[[`, 0L, "restriction") + 1L], cls),
       fixed = t(vapply(s$classes, function(c) as.numeric(c$fixed), numeric(3))),
       same_as = vapply(s$classes, function(c) as.integer(c$same_as), 0L),
       prevalence = vapply(s$classes, function(c) if (is.null(c$prevalence)) NA_real_ else c$prevalence, 0),
       estimate_freq = isTRUE(s$estimate_freq), freq = s$freq,
       transmission = if (is.null(s$transmission)) "mendelian" else s$transmission)
}

# Whether model a (a fit's .fit_model) is a special case of model b: every
# constraint of b holds throughout a's parameter space. With every class
# sporadic, p and tau do not enter a's likelihood, so b's frequency and
# transmission constrain nothing there.
.nested_in <- function(a, b) {
  if (!identical(a$classes, b$classes)) return(FALSE)
  for (c in seq_along(a$classes)) {
    if (!(a$restriction[[c]] %in% .restriction_contains[[b$restriction[[c]]]])) return(FALSE)
    held <- !is.na(b$fixed[c, ])
    if (any(held & (is.na(a$fixed[c, ]) | a$fixed[c, ] != b$fixed[c, ]))) return(FALSE)
    if (b$same_as[c] > 0L && a$same_as[c] != b$same_as[c]) return(FALSE)
    if (!is.na(b$prevalence[c]) && !identical(a$prevalence[c], b$prevalence[c])) return(FALSE)
  }
  if (all(a$restriction == "sporadic") && all(is.na(a$prevalence))) return(TRUE)
  if (!b$estimate_freq && (a$estimate_freq || !isTRUE(all.equal(a$freq, b$freq)))) return(FALSE)
  a$transmission %in% .transmission_contains[[b$transmission]]
}

# The same families with the same ascertainment (and so the same likelihood
# for the same model).
.same_data <- function(f, g) {
  identical(f$data$families, g$data$families) && identical(f$ascertainment, g$ascertainment)
}

anova.pedpoly_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (!all(vapply(fits, inherits, NA, "pedpoly_fit"))) stop("anova() compares pedpoly fits", call. = FALSE)
  if (length(fits) < 2L) stop("anova() needs at least two fits to compare", call. = FALSE)
  if (!all(vapply(fits, .same_data, NA, object))) {
    stop("the fits are not of the same families with the same ascertainment: no likelihood-ratio test", call. = FALSE)
  }
  labels <- vapply(as.list(substitute(list(object, ...)))[-1L], function(e) paste(deparse(e), collapse = ""), "")
  labels <- make.unique(labels)
  df <- vapply(fits, function(f) attr(f$loglik, "df"), 0L)
  o <- order(df)
  fits <- fits[o]
  labels <- labels[o]
  df <- df[o]
  ll <- vapply(fits, function(f) as.numeric(f$loglik), 0)
  models <- lapply(fits, .fit_model)
  n <- length(fits)
  against <- rep(NA_character_, n)
  chisq <- ddf <- p <- rep(NA_real_, n)
  note <- rep("", n)
  for (i in seq_len(n)) {
    larger <- which(vapply(seq_len(n), function(j) {
      j != i && df[j] > df[i] && .nested_in(models[[i]], models[[j]])
    }, NA))
    if (!length(larger)) {
      same <- which(vapply(seq_len(n), function(j) j != i && .nested_in(models[[i]], models[[j]]) &&
                             .nested_in(models[[j]], models[[i]]), NA))
      note[i] <- if (length(same)) paste("the same model as", paste(labels[same], collapse = ", "))
                 else "nested in no other fit: not tested"
      next
    }
    # The most general of them: the most free parameters (the first such).
    j <- larger[which.max(df[larger])]
    against[i] <- labels[j]
    ddf[i] <- df[j] - df[i]
    gap <- ll[j] - ll[i]
    if (gap < -1e-8 * max(1, abs(ll[i]))) {
      note[i] <- sprintf("%s ends below it (ln L %.4f against %.4f): its fit missed its maximum; no test",
                         labels[j], ll[j], ll[i])
      next
    }
    chisq[i] <- max(0, 2 * gap)
    p[i] <- stats::pchisq(chisq[i], ddf[i], lower.tail = FALSE)
    if (any(fits[[j]]$at_bound)) note[i] <- paste("an estimate of", labels[j], "is on a bound: p conservative")
  }
  nobs <- vapply(fits, `[[`, 0, "nobs")
  tab <- data.frame(Df = df, logLik = ll, AIC = -2 * ll + 2 * df, BIC = -2 * ll + log(nobs) * df,
                    Against = against, Chisq = chisq, `Chi Df` = as.integer(ddf), `Pr(>Chisq)` = p,
                    Note = note, row.names = labels, check.names = FALSE, stringsAsFactors = FALSE)
  heading <- c("Likelihood-ratio tests of penetrance models: each against the most general fit that nests it\n",
               paste0(labels, ": ", vapply(fits, .model_label, ""),
                      ifelse(vapply(fits, `[[`, NA, "estimate_freq"), ", freq estimated", ""),
                      collapse = "\n"))
  structure(tab, heading = heading, class = c("anova", "data.frame"))
}
