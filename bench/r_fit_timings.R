# Timings of the R package on the bundled 400-family example (examples/
# simulated_families.fam, p = 0.6): one evaluation, the fit (p fixed and
# estimated), profile confint and plot(fit), on 1 and 2 threads; and, with a
# built tool, the largest differences between `pedpoly fit` and
# fit_penetrance() on the same file.
# Usage: Rscript bench/r_fit_timings.R [path/to/cli/pedpoly]
# (the package installed, or R_LIBS pointing at a library that has it)
args <- commandArgs(trailingOnly = TRUE)
library(pedpoly)
file <- "examples/simulated_families.fam"
if (!file.exists(file)) stop("run from the project's root")
for (th in c(1L, 2L)) {
  options(pedpoly.threads = th)
  x <- pedpoly(read_fam(file), freq = 0.6)
  pen <- c(0.05, 0.4, 0.85)
  build <- system.time(loglik(x, pen))[3]
  point <- system.time(for (i in 1:50) loglik(x, pen))[3] / 50
  fit <- system.time(f <- fit_penetrance(x))[3]
  fitp <- system.time(fp <- fit_penetrance(x, estimate_freq = TRUE))[3]
  ci <- system.time(confint(f, type = "profile"))[3]
  cip <- system.time(confint(fp, type = "profile"))[3]
  grDevices::pdf(NULL)
  pl <- system.time(plot(f))[3]
  plp <- system.time(plot(fp))[3]
  grDevices::dev.off()
  cat(sprintf(paste("threads %d: first loglik (compiles) %.2f s, loglik %.2f ms, fit %.2f s (p estimated %.2f s),",
                    "profile confint %.2f s (%.2f s), plot %.2f s (%.2f s)\n"),
              th, build, 1000 * point, fit, fitp, ci, cip, pl, plp))
}
if (length(args) && file.exists(args[1])) {
  x <- pedpoly(read_fam(file), freq = 0.6)
  number <- function(json, key) as.numeric(sub(".*: ", "", regmatches(json, regexpr(sprintf("\"%s\": [^,\n]*", key), json))))
  for (case in list(list(r = list(), tool = c("--freq", "0.6")),
                    list(r = list(model = "dominant"), tool = c("--freq", "0.6", "--model", "dominant")),
                    list(r = list(estimate_freq = TRUE), tool = c("--freq", "estimate")))) {
    json <- paste(system2(args[1], c("fit", file, "--format", "json", "-q", case$tool), stdout = TRUE), collapse = "\n")
    params <- sub(".*\"parameters\": \\[(.*?)\\],\\s*\"covariance\".*", "\\1", json)
    blocks <- regmatches(params, gregexpr("\\{[^{}]*\\}", params))[[1]]
    est <- vapply(blocks, number, 0, "estimate")
    se <- vapply(blocks, function(b) { v <- sub(".*\"se\": ([^,\n}]*).*", "\\1", b); if (v == "null") NA else as.numeric(v) }, 0)
    f <- do.call(fit_penetrance, c(list(x), case$r))
    cat(sprintf("%-32s ln L R %.10f, tool %.10f; largest |difference|: estimates %.1e, s.e. %.1e\n",
                paste(case$tool, collapse = " "), as.numeric(logLik(f)), number(json, "log_likelihood"),
                max(abs(f$theta - est)), max(abs(sqrt(diag(f$theta_vcov)) - se))))
  }
}
