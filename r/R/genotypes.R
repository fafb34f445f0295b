# Tested relatives: each person's posterior genotype probabilities given
# the whole family (with a fit's delta-method errors), and the
# co-segregation Bayes factor. Both are the library's
# (pedpoly_analysis_posteriors, _posterior_errors, _cosegregation); here
# their numbers become data frames.

# The words of a part's results ("" untested), as the library says them.
.genotype_words <- function(restriction, n) {
  if (is.null(restriction)) return(rep("", n))
  words <- .Call(C_pedpoly_r_genotypes, character(0))$names
  words[restriction + 1L]
}

carrier_probabilities <- function(x, pen, freq = NULL) {
  covariance <- NULL
  if (inherits(x, "pedpoly_fit")) {
    fit <- x
    x <- fit$data
    point <- fit$engine$x
    covariance <- fit$engine$natural_covariance
    covariance[is.nan(covariance)] <- NA_real_
  } else {
    .check_pedpoly(x)
    if (missing(pen) || is.null(pen)) pen <- .default_pen(x)
    point <- .natural_point(x, pen, freq)
  }
  ptr <- .analysis(x, freq = point[length(point)])
  parts <- lapply(seq_along(x$families), function(i) {
    part <- x$families[[i]]
    r <- .Call(C_pedpoly_r_posteriors, ptr, i, as.double(point), covariance)
    if (r$code != 0L) stop(.code_condition(x, r$code, i))
    status <- part$table[, "status"]
    d <- data.frame(family = rep(part$famid, part$n), id = part$ids, status = status,
                    genotype = .genotype_words(part$genotype, part$n),
                    p_11 = r$p[, 1L], p_12 = r$p[, 2L], p_22 = r$p[, 3L], carrier = r$p[, 2L] + r$p[, 3L],
                    risk = ifelse(status == 0L, r$risk, NA_real_), stringsAsFactors = FALSE)
    if (!is.null(covariance)) {
      d$p_11_se <- r$p_se[, 1L]
      d$p_12_se <- r$p_se[, 2L]
      d$p_22_se <- r$p_se[, 3L]
      d$carrier_se <- r$p_se[, 1L]  # P(carrier) = 1 - P(1/1)
      d$risk_se <- ifelse(status == 0L, r$risk_se, NA_real_)
    }
    d
  })
  out <- do.call(rbind, parts)
  rownames(out) <- NULL
  out
}

cosegregation <- function(x, pen, freq = NULL) {
  .check_pedpoly(x)
  if (missing(pen) || is.null(pen)) pen <- .default_pen(x)
  point <- .natural_point(x, pen, freq)
  if (!length(x$families)) stop("the object has no families", call. = FALSE)
  ptr <- .analysis(x, freq = point[length(point)])
  r <- .Call(C_pedpoly_r_cosegregation, ptr, as.double(point))
  if (r$code != 0L) {
    stop(.code_condition(x, r$code, r$part, r$row,
                         what = "the co-segregation Bayes factor (it corrects for the proband tested because affected)"))
  }
  v <- r$values
  colnames(v) <- c("log10_bf", "log10_uncorrected", "log10_correction", "ln_joint", "ln_phenotypes", "ln_genotypes",
                   "ln_proband_joint", "ln_proband_genotypes", "probands", "tested")
  # A family's parts multiply: their logarithms add.
  famid <- vapply(x$families, `[[`, "", "famid")
  sums <- rowsum(v, factor(famid, levels = unique(famid)), reorder = FALSE)
  table <- function(s, family) {
    data.frame(family = family, probands = as.integer(s[, "probands"]), tested = as.integer(s[, "tested"]),
               bf = 10^s[, "log10_bf"], log10_bf = s[, "log10_bf"], log10_uncorrected = s[, "log10_uncorrected"],
               log10_correction = s[, "log10_correction"], stringsAsFactors = FALSE)
  }
  out <- table(sums, rownames(sums))
  rownames(out) <- NULL
  structure(out, combined = table(matrix(colSums(v), nrow = 1L, dimnames = list(NULL, colnames(v))), NA_character_),
            class = c("pedpoly_cosegregation", "data.frame"))
}

print.pedpoly_cosegregation <- function(x, ...) {
  cat("Co-segregation Bayes factor (Thompson, Easton and Goldgar 2003), corrected for the probands' testing\n\n")
  print(as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE), ...)
  all <- attr(x, "combined")
  cat(sprintf("\nall families: BF %s (log10 %s)\n", format(all$bf), format(all$log10_bf)))
  cat("Thresholds in use for such odds (Tavtigian et al. 2018): supporting 2.08, moderate 4.33, strong 18.7,",
      "very strong 350 for pathogenicity, their reciprocals for a benign variant.\n")
  invisible(x)
}
