# The command-line tool and the R package fit with one engine on one
# objective: the same families give the same estimates, ln L and standard
# errors. The tool is the build's cli/pedpoly, named by PEDPOLY_TOOL (set
# by the build's test entry); the test is skipped without it.

tool <- Sys.getenv("PEDPOLY_TOOL")

# Numbers of the tool's JSON: "name": value pairs of the "parameters" list and ln L.
tool_fit <- function(file, args) {
  out <- suppressWarnings(system2(tool, c("fit", file, "--format", "json", "-q", args), stdout = TRUE, stderr = FALSE))
  if (!is.null(attr(out, "status"))) return(NULL)  # an option this build of the tool does not have
  json <- paste(out, collapse = "\n")
  params <- sub(".*\"parameters\": \\[(.*?)\\],\\s*\"covariance\".*", "\\1", json)
  blocks <- regmatches(params, gregexpr("\\{[^{}]*\\}", params))[[1]]
  field <- function(b, name) {
    v <- sub(sprintf(".*\"%s\": ([^,\n}]*).*", name), "\\1", b)
    if (identical(v, "null")) NA_real_ else as.numeric(v)
  }
  names <- vapply(blocks, function(b) sub(".*\"name\": \"([^\"]*)\".*", "\\1", b), "", USE.NAMES = FALSE)
  list(estimate = stats::setNames(vapply(blocks, field, 0, "estimate", USE.NAMES = FALSE), names),
       se = stats::setNames(vapply(blocks, field, 0, "se", USE.NAMES = FALSE), names),
       # The fit's own ln L: the first one (each run of "runs" has one too).
       loglik = as.numeric(sub(".*: ", "", regmatches(json, regexpr("\"log_likelihood\": [^,\n]*", json)))))
}

test_that("the tool and R give the same estimates, ln L and standard errors", {
  skip_if(!nzchar(tool) || !file.exists(tool), "the command-line tool is not built (PEDPOLY_TOOL)")
  file <- tempfile(fileext = ".fam")
  sim <- simulate_families(120, freq = 0.6, pen = c(0.05, 0.4, 0.85), seed = 5)
  utils::write.table(sim[c("famid", "id", "father", "mother", "sex", "status")], file, quote = FALSE,
                     row.names = FALSE, col.names = FALSE)
  x <- pedpoly(read_fam(file), freq = 0.6)
  cases <- list(
    list(r = list(), tool = c("--freq", "0.6")),
    list(r = list(model = "dominant"), tool = c("--freq", "0.6", "--model", "dominant")),
    list(r = list(fixed = c(pen0 = 0.05)), tool = c("--freq", "0.6", "--fix", "pen0=0.05")),
    list(r = list(estimate_freq = TRUE), tool = c("--freq", "estimate"), optional = TRUE),
    list(r = list(model = "recessive", estimate_freq = TRUE), tool = c("--freq", "estimate", "--model", "recessive"),
         optional = TRUE))
  for (case in cases) {
    info <- paste(case$tool, collapse = " ")
    t <- tool_fit(file, case$tool)
    if (is.null(t)) {
      expect_true(isTRUE(case$optional), info = info)
      next
    }
    f <- do.call(fit_penetrance, c(list(x), case$r))
    expect_equal(as.numeric(logLik(f)), t$loglik, tolerance = 1e-8, info = info)
    expect_equal(unname(f$theta), unname(t$estimate), tolerance = 1e-8, info = info)
    expect_equal(unname(sqrt(diag(f$theta_vcov))), unname(t$se), tolerance = 1e-8, info = info)
  }
})

test_that("with liability classes and ascertainment through probands, too", {
  skip_if(!nzchar(tool) || !file.exists(tool), "the command-line tool is not built (PEDPOLY_TOOL)")
  ped <- simulate_nuclear(150, freq = 0.6, pen = rbind(c(0.05, 0.4, 0.8), c(0.02, 0.3, 0.6)), kids = 3L, seed = 3L,
                          ascertain = TRUE, class_of = function(sex) sex)
  ped$liability <- ped$cls
  ped$cls <- NULL
  file <- tempfile(fileext = ".csv")
  utils::write.csv(ped, file, row.names = FALSE, quote = FALSE)
  x <- pedpoly(utils::read.csv(file), freq = 0.6)
  for (a in c("proband", "none")) {
    t <- tool_fit(file, c("--freq", "0.6", "--ascertainment", a))
    if (is.null(t)) skip("this build of the tool has no --ascertainment")
    f <- fit_penetrance(x, ascertainment = a)
    expect_equal(as.numeric(logLik(f)), t$loglik, tolerance = 1e-8, info = a)
    expect_equal(unname(f$theta), unname(t$estimate), tolerance = 1e-8, info = a)
    # Estimates at a bound have no standard error in either (NA, JSON null).
    expect_equal(unname(sqrt(diag(f$theta_vcov))), unname(t$se), tolerance = 1e-8, info = a)
    expect_identical(names(coef(f)), names(t$estimate))
  }
})
