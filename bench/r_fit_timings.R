# R's time per likelihood point beside the tool's, on the same data and
# threads: the bundled 400-family example (examples/simulated_families.fam,
# p = 0.6), fits with p fixed and estimated (each point: ln L, gradient and
# Hessian), and a lone ln L with its score; then the R-only conveniences
# (profile confint, plot). Each figure is the median of `reps` runs; the
# analyses are built before the clock starts, as the tool reports its fit
# time apart from its build.
# Usage: Rscript bench/r_fit_timings.R path/to/cli/pedpoly [reps]
# (run from the project's root, with the package installed or R_LIBS
# pointing at a library that has it)
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(pedpoly))
file <- "examples/simulated_families.fam"
if (!file.exists(file)) stop("run from the project's root")
tool <- if (length(args)) args[1] else ""
reps <- if (length(args) > 1L) as.integer(args[2]) else 5L
have_tool <- nzchar(tool) && file.exists(tool) && requireNamespace("jsonlite", quietly = TRUE)

tool_fit <- function(freq, threads) {
  runs <- replicate(reps, {
    out <- system2(tool, c("fit", file, "--freq", freq, "--threads", threads, "--format", "json", "-q"), stdout = TRUE)
    j <- jsonlite::fromJSON(paste(out, collapse = "\n"))
    c(j$timing$fit_s / j$points_evaluated, j$timing$fit_s)
  })
  apply(runs, 1L, stats::median)
}

# R: seconds per point of a fit (its evaluations), the fit's own time.
r_fit <- function(x, ...) {
  args <- c(list(x), list(...))
  do.call(fit_penetrance, args)  # builds the fit's analysis
  runs <- vapply(seq_len(reps), function(i) {
    t <- system.time(f <- do.call(fit_penetrance, args))[["elapsed"]]
    c(t / f$evaluations, t)
  }, c(0, 0))
  apply(runs, 1L, stats::median)
}

cat(sprintf("pedpoly R package %s; %s\n", utils::packageVersion("pedpoly"), R.version.string))
for (th in c(1L, 2L)) {
  options(pedpoly.threads = th)
  build <- system.time(x <- pedpoly(read_fam(file), freq = 0.6))[["elapsed"]]
  pen <- c(0.05, 0.4, 0.85)
  point <- stats::median(replicate(reps, system.time(for (i in 1:50) loglik(x, pen))[["elapsed"]] / 50))
  fixed <- r_fit(x)
  estimated <- r_fit(x, estimate_freq = TRUE)
  cat(sprintf("threads %d: pedpoly() %.3f s (reads, checks, builds the analysis); loglik %.3f ms\n", th, build,
              1000 * point))
  cat(sprintf("  R    fit p fixed     %.3f ms a point (%.3f s)   p estimated %.3f ms a point (%.3f s)\n",
              1000 * fixed[1], fixed[2], 1000 * estimated[1], estimated[2]))
  if (have_tool) {
    tf <- tool_fit("0.6", th)
    te <- tool_fit("estimate", th)
    cat(sprintf("  tool fit p fixed     %.3f ms a point (%.3f s)   p estimated %.3f ms a point (%.3f s)\n",
                1000 * tf[1], tf[2], 1000 * te[1], te[2]))
    cat(sprintf("  R / tool per point: p fixed %.2f, p estimated %.2f\n", fixed[1] / tf[1], estimated[1] / te[1]))
  }
}
options(pedpoly.threads = 2L)
x <- pedpoly(read_fam(file), freq = 0.6)
f <- fit_penetrance(x)
grDevices::pdf(NULL)
cat(sprintf("profile confint %.2f s, plot(fit) %.2f s\n", system.time(confint(f))[["elapsed"]],
            system.time(plot(f))[["elapsed"]]))
invisible(grDevices::dev.off())
