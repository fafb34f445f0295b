# The command-line tool and the R package are two front ends of one library:
# the same families, read from one file, give the same numbers through both
# (ln L, estimates, standard errors, covariances, scores, per-pedigree values)
# and the same method labels, for every model the library has: liability
# classes, probands (with a family part that has none), twins, loops and
# several mates, p estimated. The tool is the build's cli/pedpoly, named by
# PEDPOLY_TOOL (set by the build's test entry); skipped without it.

tool <- Sys.getenv("PEDPOLY_TOOL")

skip_without_tool <- function() {
  skip_if(!nzchar(tool) || !file.exists(tool), "the command-line tool is not built (PEDPOLY_TOOL)")
  skip_if_not_installed("jsonlite")
}

run_tool <- function(args) {
  out <- suppressWarnings(system2(tool, c(args, "--format", "json"), stdout = TRUE, stderr = FALSE))
  if (!is.null(attr(out, "status"))) stop(sprintf("the tool failed: pedpoly %s", paste(args, collapse = " ")))
  jsonlite::fromJSON(paste(out, collapse = "\n"), simplifyVector = FALSE)
}

num <- function(v) if (is.null(v)) NA_real_ else as.numeric(v)

write_csv <- function(ped) {
  file <- tempfile(fileext = ".csv")
  utils::write.csv(ped, file, row.names = FALSE, quote = FALSE)
  file
}

# The tool's fit against R's: every number of the fit's JSON.
expect_same_fit <- function(file, f, args, info) {
  t <- run_tool(c("fit", file, "-q", args))
  expect_true(isTRUE(t$converged), info = info)
  expect_identical(f$convergence, 0L, info = info)
  expect_equal(as.numeric(logLik(f)), t$log_likelihood, tolerance = 1e-11, info = info)
  p <- t$parameters
  expect_identical(names(f$theta), vapply(p, `[[`, "", "name"), info = info)
  expect_equal(unname(f$theta), vapply(p, function(q) num(q$estimate), 0), tolerance = 1e-9, info = info)
  expect_equal(unname(sqrt(diag(f$theta_vcov))), vapply(p, function(q) num(q$se), 0), tolerance = 1e-8, info = info)
  expect_identical(unname(f$at_bound), vapply(p, function(q) isTRUE(q$at_bound), NA), info = info)
  cov <- do.call(rbind, lapply(t$covariance, function(row) vapply(row, num, 0)))
  expect_equal(unname(f$theta_vcov), unname(cov), tolerance = 1e-8, info = info)
  # The natural parameters: every class's penetrances (and p when estimated).
  est <- t$estimates
  expect_identical(names(coef(f)), names(est), info = info)
  expect_equal(unname(coef(f)), unname(vapply(est, function(q) num(q$estimate), 0)), tolerance = 1e-9, info = info)
  expect_equal(unname(f$se), unname(vapply(est, function(q) num(q$se), 0)), tolerance = 1e-8, info = info)
  expect_identical(unname(f$relation), unname(vapply(est, `[[`, "", "relation")), info = info)
}

# The tool's evaluation at a point against R's, totals and per pedigree:
# ln L, score and the method each pedigree was evaluated by.
expect_same_eval <- function(file, x, pen, freq, args, ascertainment = "none", method = "auto", info) {
  point <- as.vector(t(pedpoly:::.pen_matrix(x, pen)))
  t <- run_tool(c("eval", file, "--freq", format(freq, digits = 17), "--pen",
                  paste(format(point, digits = 17), collapse = ","), "--per-family", args))
  ll <- loglik(x, pen, freq = freq, ascertainment = ascertainment, method = method, per_family = TRUE)
  sc <- score(x, pen, freq = freq, ascertainment = ascertainment, method = method, per_family = TRUE)
  expect_equal(sum(ll$loglik), t$log_likelihood, tolerance = 1e-12, info = info)
  expect_equal(unname(score(x, pen, freq = freq, ascertainment = ascertainment, method = method)), vapply(t$score, num, 0),
               tolerance = 1e-10, info = info)
  rows <- t$per_pedigree
  expect_identical(ll$family, vapply(rows, `[[`, "", "pedigree"), info = info)
  expect_identical(ll$method, vapply(rows, `[[`, "", "method"), info = info)
  expect_equal(ll$loglik, vapply(rows, function(r) num(r$log_likelihood), 0), tolerance = 1e-12, info = info)
  g <- as.matrix(sc[setdiff(names(sc), c("family", "loglik", "method", "bound"))])
  expect_equal(unname(g), unname(do.call(rbind, lapply(rows, function(r) vapply(r$score, num, 0)))),
               tolerance = 1e-10, info = info)
}

test_that("one class: every model, p fixed or estimated, fits and evaluates alike", {
  skip_without_tool()
  sim <- simulate_families(80, freq = 0.6, pen = c(0.05, 0.4, 0.85), seed = 5, p_unknown = 0.1)
  file <- write_csv(sim[c("famid", "id", "father", "mother", "sex", "status")])
  x <- pedpoly(utils::read.csv(file), freq = 0.6)
  cases <- list(
    list(r = list(), tool = c("--freq", "0.6")),
    list(r = list(model = "dominant"), tool = c("--freq", "0.6", "--model", "dominant")),
    list(r = list(model = "recessive", fixed = c(pen0 = 0.05)),
         tool = c("--freq", "0.6", "--model", "recessive", "--fix", "pen0=0.05")),
    list(r = list(model = "additive"), tool = c("--freq", "0.6", "--model", "additive")),
    list(r = list(estimate_freq = TRUE), tool = c("--freq", "estimate")),
    list(r = list(model = "dominant", estimate_freq = TRUE), tool = c("--freq", "estimate", "--model", "dominant")))
  for (case in cases) {
    info <- paste(case$tool, collapse = " ")
    f <- do.call(fit_penetrance, c(list(x), case$r))
    expect_same_fit(file, f, case$tool, info)
    # The score at the estimate, through both.
    expect_same_eval(file, x, f$penetrance, f$freq, character(0), info = paste("eval at the fit of", info))
  }
  expect_same_eval(file, x, c(0.1, 0.5, 0.9), 0.6, c("--method", "direct"), method = "direct", info = "direct")
})

test_that("liability classes and probands, with family parts that have none, fit and evaluate alike", {
  skip_without_tool()
  ped <- simulate_nuclear(120, freq = 0.6, pen = rbind(c(0.05, 0.4, 0.8), c(0.02, 0.3, 0.6)), kids = 3L, seed = 3L,
                          ascertain = TRUE, class_of = function(sex) sex)
  ped$liability <- ped$cls
  ped$cls <- NULL
  # Some families have a second nuclear family, with no proband, not linked
  # to the first, and some have individuals linked to nobody: those parts
  # are independent of the ascertainment and stay unconditioned.
  extra <- do.call(rbind, lapply(paste0("F", 1:12), function(f) {
    data.frame(famid = f, id = 101:103, father = c(0, 0, 101), mother = c(0, 0, 102), sex = c(1, 2, 2),
               status = c(1, 2, 2), proband = 0L, liability = c(1L, 2L, 2L))
  }))
  lone <- do.call(rbind, lapply(paste0("F", 20:25), function(f) {
    data.frame(famid = f, id = 201:202, father = 0, mother = 0, sex = c(1, 2), status = c(2, 1), proband = 0L,
               liability = c(1L, 2L))
  }))
  ped <- rbind(ped, extra, lone)
  ped <- ped[order(ped$famid), ]
  file <- write_csv(ped)
  x <- pedpoly(utils::read.csv(file), freq = 0.6)
  expect_true(all(c("F1/1", "F1/2", "F20", "F20/unlinked") %in% names(x$families)))
  cases <- list(
    list(r = list(ascertainment = "proband"), tool = c("--freq", "0.6", "--ascertainment", "proband")),
    list(r = list(), tool = c("--freq", "0.6")),
    list(r = list(ascertainment = "proband", model = c(`2` = "dominant")),
         tool = c("--freq", "0.6", "--ascertainment", "proband", "--model", "free,2=dominant")),
    list(r = list(ascertainment = "proband", same_as = c(`2` = "1")),
         tool = c("--freq", "0.6", "--ascertainment", "proband", "--same", "2=1")),
    list(r = list(ascertainment = "proband", estimate_freq = TRUE),
         tool = c("--freq", "estimate", "--ascertainment", "proband")))
  for (case in cases) {
    info <- paste(case$tool, collapse = " ")
    f <- do.call(fit_penetrance, c(list(x), case$r))
    expect_same_fit(file, f, case$tool, info)
  }
  pen <- rbind(`1` = c(0.05, 0.4, 0.8), `2` = c(0.02, 0.3, 0.6))
  for (a in c("proband", "none")) {
    expect_same_eval(file, x, pen, 0.6, c("--ascertainment", a), ascertainment = a, info = a)
  }
  # A family with no proband at all is refused by both.
  none <- ped
  none$proband[none$famid == "F7"] <- 0L
  file2 <- write_csv(none)
  status <- suppressWarnings(system2(tool, c("fit", file2, "--freq", "0.6", "--ascertainment", "proband", "-q"),
                                     stdout = FALSE, stderr = FALSE))
  expect_false(identical(status, 0L))
  e <- tryCatch(fit_penetrance(pedpoly(utils::read.csv(file2), freq = 0.6), ascertainment = "proband"),
                pedpoly_error = function(e) e)
  expect_identical(e$code_name, "PEDPOLY_ERR_NO_PROBAND")
  expect_identical(e$family, "F7")
})

test_that("twins, loops and parents with two mates fit and evaluate alike", {
  skip_without_tool()
  set.seed(8)
  # Grandparents; their son and daughter marry outside; the cousins marry
  # (a loop) and have monozygotic twins; the daughter's husband has a child
  # by a second wife (two mates).
  one <- function(f) {
    d <- data.frame(famid = f,
                    id = c("g1", "g2", "s1", "s2", "w", "h", "c1", "c2", "k1", "k2", "h2", "z"),
                    father = c(0, 0, "g1", "g1", 0, 0, "s1", "h", "c1", "c1", 0, "h"),
                    mother = c(0, 0, "g2", "g2", 0, 0, "w", "s2", "c2", "c2", 0, "h2"),
                    sex = c(1, 2, 1, 2, 2, 1, 1, 2, 2, 2, 2, 1),
                    status = sample(c(0, 1, 1, 2), 12, replace = TRUE),
                    twin = c(rep("0", 8), "t", "t", "0", "0"), stringsAsFactors = FALSE)
    d$status[9:10] <- d$status[9]
    d
  }
  ped <- do.call(rbind, lapply(sprintf("L%02d", 1:30), one))
  file <- write_csv(ped)
  x <- pedpoly(utils::read.csv(file, colClasses = c(twin = "character")), freq = 0.7)
  expect_true(all(summary(x)$table$loops > 0L))
  for (case in list(list(r = list(), tool = c("--freq", "0.7")),
                    list(r = list(model = "dominant"), tool = c("--freq", "0.7", "--model", "dominant")),
                    list(r = list(estimate_freq = TRUE), tool = c("--freq", "estimate")))) {
    info <- paste(case$tool, collapse = " ")
    f <- do.call(fit_penetrance, c(list(x), case$r))
    expect_same_fit(file, f, case$tool, info)
  }
  expect_same_eval(file, x, c(0.1, 0.5, 0.9), 0.7, character(0), info = "auto")
  expect_same_eval(file, x, c(0.1, 0.5, 0.9), 0.7, c("--method", "direct"), method = "direct", info = "direct")
})

test_that("the tool and R simulate the same families for the same options and seed", {
  skip_without_tool()
  table_file <- tempfile(fileext = ".txt")
  writeLines(c("from,rate", "0,0", "20,0.002", "50,0.006"), table_file)
  param <- c(scale0 = 90, scale1 = 60, scale2 = 45, shape = 4, beta.sexfemale = 0.5, beta.z = 0.3)
  cases <- list(
    list(tool = c("--pen", "0.05,0.4,0.85", "--size", "3-20", "--missing", "0.1", "--nuclear", "0.5"),
         r = list(pen = c(0.05, 0.4, 0.85), size = c(3, 20), p_unknown = 0.1, nuclear = 0.5)),
    list(tool = c("--pen", "0.05,0.4,0.85", "--tau", "0.1,0.6,0.95"),
         r = list(pen = c(0.05, 0.4, 0.85), tau = c(0.1, 0.6, 0.95))),
    list(tool = c("--pen", "0.05,0.4,0.85,0.1,0.3,0.6", "--class-shares", "1,2"),
         r = list(pen = rbind(c(0.05, 0.4, 0.85), c(0.1, 0.3, 0.6)), class_shares = c(1, 2))),
    list(tool = c("--onset", "weibull", "--param", paste(names(param), param, sep = "=", collapse = ","),
                  "--censor-ages", "30-85", "--missing", "0.05"),
         r = list(onset = "weibull", param = param, censor_ages = c(30, 85), p_unknown = 0.05)),
    list(tool = c("--onset", "incidence", "--incidence", table_file, "--param", "hr1=1,hr2=2"),
         r = list(onset = "incidence", incidence = table_file, param = c(hr1 = 1, hr2 = 2))))
  for (case in cases) {
    info <- paste(case$tool, collapse = " ")
    out <- tempfile()
    status <- system2(tool, c("simulate", "-n", "40", "--freq", "0.6", "--seed", "11", case$tool, "-o", out),
                      stdout = FALSE, stderr = FALSE)
    expect_identical(status, 0L, info = info)
    r <- do.call(simulate_families, c(list(40, freq = 0.6, seed = 11), case$r))
    csv <- !is.null(case$r$onset) || is.matrix(case$r$pen)
    # The tool's file read back by the library's reader (a .fam) or as CSV.
    t <- if (csv) utils::read.csv(out, stringsAsFactors = FALSE) else read_fam(out)
    expect_identical(t$famid, r$famid, info = info)
    for (col in c("id", "father", "mother", "sex", "status")) {
      expect_identical(as.integer(t[[col]]), as.integer(r[[col]]), info = paste(info, col))
    }
    if (is.matrix(case$r$pen)) expect_identical(as.integer(t$liability), r$liability, info = info)
    if (!is.null(case$r$onset)) {
      expect_equal(t$age, r$age, tolerance = 1e-5, info = info)  # the tool prints 6 digits
      if ("z" %in% names(r)) expect_equal(t$z, r$z, tolerance = 1e-3, info = info)
    }
  }
})
