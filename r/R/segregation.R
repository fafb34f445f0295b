# Segregation analysis: the library's table of the standard hypotheses
# (the tool's `pedpoly segregation`), fitted on one analysis with tau, each
# tested by the likelihood ratio against the general model.

.p_rules <- c("", "chi-square", "chi-bar-square 1/2:1/2", "chi-square (conservative)")

segregation_analysis <- function(x, estimate_freq = FALSE, ascertainment = c("none", "proband"), same_as = NULL,
                                 prevalence = NULL, freq = NULL, level = 0.05, n_start = 3L, control = list()) {
  .check_pedpoly(x)
  ascertainment <- match.arg(ascertainment)
  estimate_freq <- .check_flag(estimate_freq, "estimate_freq")
  level <- .check_level(level)
  # The base model: classes, ties, prevalences and p; each hypothesis sets its own restrictions and transmission.
  setup <- .model_spec(x, "free", NULL, same_as, estimate_freq, freq, "mendelian", prevalence)
  .compiled_model(setup)
  options <- .engine_options(n_start, control)
  ptr <- .analysis(x, ascertainment, "auto", estimate_freq, use = "fit", freq = setup$freq, transmission = TRUE)
  r <- .Call(C_pedpoly_r_segregation, ptr, setup, options, level)
  if (r$code != 0L) stop(.code_condition(x, r$code))
  nat <- .natural_names(x, tau = TRUE)
  rows <- r$rows
  num <- function(k) vapply(rows, function(h) as.numeric(h[[k]]), 0)
  names <- vapply(rows, `[[`, "", "name")
  against <- vapply(rows, `[[`, 0L, "against")
  p <- num("p")
  p[is.nan(p)] <- NA_real_
  chisq <- ifelse(is.na(against), NA_real_, num("chisq"))
  rule <- .p_rules[vapply(rows, `[[`, 0L, "rule") + 1L]
  tab <- data.frame(hypothesis = names, description = vapply(rows, `[[`, "", "description"),
                    parameters = vapply(rows, `[[`, 0L, "parameters"), loglik = num("loglik"), aic = num("aic"),
                    against = names[against], chisq = chisq,
                    df = ifelse(is.na(against), NA_integer_, vapply(rows, `[[`, 0L, "df")),
                    p = p, p_rule = ifelse(is.na(against), NA_character_, rule),
                    converged = vapply(rows, `[[`, NA, "converged"), stringsAsFactors = FALSE)
  estimates <- t(vapply(rows, function(h) {
    v <- h$x
    v[is.nan(v)] <- NA_real_
    v
  }, numeric(length(nat))))
  dimnames(estimates) <- list(names, nat)
  if (!estimate_freq) estimates[, "freq"] <- ifelse(is.na(estimates[, "freq"]), NA_real_, setup$freq)
  structure(tab, estimates = estimates, reading = r$reading, level = level, estimate_freq = estimate_freq,
            freq = setup$freq, ascertainment = ascertainment,
            status = stats::setNames(vapply(rows, `[[`, "", "status"), names),
            class = c("pedpoly_segregation", "data.frame"))
}

print.pedpoly_segregation <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("Segregation analysis: %s%s\n\n",
              if (isTRUE(attr(x, "estimate_freq"))) "allele frequency estimated"
              else sprintf("allele 1 frequency %s", format(attr(x, "freq"))),
              if (identical(attr(x, "ascertainment"), "proband")) ", conditioned on the probands" else ""))
  d <- as.data.frame(unclass(x)[c("hypothesis", "parameters", "loglik", "aic", "chisq", "df", "p", "against")],
                     stringsAsFactors = FALSE)
  rule <- unclass(x)$p_rule
  mark <- ifelse(is.na(rule), "", ifelse(rule == .p_rules[3L], "*", ifelse(rule == .p_rules[4L], "**", "")))
  d$p <- ifelse(is.na(d$p), "", paste0(format.pval(d$p, digits = digits), mark))
  d$against[is.na(d$against)] <- ""
  d$chisq <- ifelse(is.na(d$chisq), "", format(round(d$chisq, 4L), nsmall = 4L))
  d$df <- ifelse(is.na(d$df), "", as.character(d$df))
  d$loglik <- format(d$loglik, nsmall = 4L, digits = digits + 4L)
  d$aic <- format(d$aic, nsmall = 2L, digits = digits + 4L)
  print(d, row.names = FALSE, right = TRUE)
  if (any(mark == "*")) cat("\n*  one parameter the hypothesis restricts is on a bound in the larger model:",
                            "p from the chi-bar-square mixture 1/2 chi2(df-1) + 1/2 chi2(df)\n")
  if (any(mark == "**")) cat(if (!any(mark == "*")) "\n", "** several are: p from chi2(df), conservative\n", sep = "")
  cat("\n", paste0(attr(x, "reading"), collapse = "\n"), "\n", sep = "")
  bad <- !unclass(x)$converged
  if (any(bad)) cat(sprintf("\nnot converged: %s\n", paste(unclass(x)$hypothesis[bad], collapse = ", ")))
  invisible(x)
}
