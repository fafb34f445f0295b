# loglik() and score() through the library's objective: one call over all
# families, with liability classes, the ascertainment correction, twins and
# the allele frequency.

fam3 <- data.frame(famid = rep(c("A", "B"), c(5, 4)), id = c(1:5, 1:4), father = c(0, 0, 1, 1, 3, 0, 0, 1, 1),
                   mother = c(0, 0, 2, 2, 0, 0, 0, 2, 2), sex = c(1, 2, 1, 2, 0, 1, 2, 1, 2),
                   status = c(2, 1, 2, 0, 1, 1, 2, 2, 1), stringsAsFactors = FALSE)
# A child of one known parent gets an added founder; keep the families complete instead.
fam3$father[5] <- 0

.pen_names_t <- c("pen0", "pen1", "pen2")

test_that("the total ln L and score are the brute-force sum, with one or several classes", {
  cases <- list(
    list(liability = NULL, pen = c(0.1, 0.4, 0.8), p = 0.3),
    list(liability = c("m", "f", "m", "f", "m", "m", "f", "m", "f"),
         pen = rbind(m = c(0.1, 0.5, 0.9), f = c(0.05, 0.2, 0.6)), p = 0.6),
    list(liability = c(1, 2, 3, 1, 2, 3, 1, 2, 3),
         pen = rbind(`1` = c(0.1, 0.5, 0.9), `2` = c(0.05, 0.2, 0.6), `3` = c(0.3, 0.3, 0.7)), p = 0.45))
  for (case in cases) {
    ped <- fam3
    if (!is.null(case$liability)) ped$liability <- case$liability
    x <- pedpoly(ped, freq = case$p)
    pen <- if (is.matrix(case$pen)) case$pen else matrix(case$pen, 1L, dimnames = list("1", NULL))
    cls <- if (is.null(case$liability)) rep(1L, nrow(ped)) else match(as.character(case$liability), rownames(pen))
    brute <- function(pm, p) {
      sum(vapply(split(seq_len(nrow(ped)), ped$famid), function(r) {
        log(brute_class_likelihood(ped[r, ], p, pm, cls[r]))
      }, 0))
    }
    info <- paste(nrow(pen), "classes")
    expect_equal(loglik(x, case$pen), brute(pen, case$p), tolerance = 1e-12, info = info)
    g <- score(x, case$pen, with_freq = TRUE)
    num <- numeric_gradient(function(v) brute(matrix(v, nrow(pen), 3L), case$p), as.vector(pen), h = 1e-6)
    # By name: the classes of x are in their own order (sorted labels).
    num_names <- if (nrow(pen) == 1L) .pen_names_t else paste(rownames(pen), rep(.pen_names_t, each = nrow(pen)), sep = ".")
    expect_equal(unname(g[num_names]), num, tolerance = 1e-6, info = info)
    dp <- (brute(pen, case$p + 1e-6) - brute(pen, case$p - 1e-6)) / 2e-6
    expect_equal(unname(g[["freq"]]), dp, tolerance = 1e-6, info = info)
    # Another frequency than the object's.
    expect_equal(loglik(x, case$pen, freq = 0.2), brute(pen, 0.2), tolerance = 1e-12, info = info)
    d <- loglik(x, case$pen, per_family = TRUE)
    expect_equal(sum(d$loglik), loglik(x, case$pen), tolerance = 1e-12, info = info)
  }
})

test_that("penetrances are given as a triple or as a matrix with one row per class", {
  ped <- fam3
  ped$liability <- rep(c("boys", "girls"), length.out = nrow(ped))
  x <- pedpoly(ped, freq = 0.4)
  m <- rbind(boys = c(0.1, 0.5, 0.9), girls = c(0.05, 0.2, 0.6))
  ref <- loglik(x, m)
  same <- list(m[2:1, ], unname(m), `colnames<-`(m[, 3:1], c("pen2", "pen1", "pen0")),
               as.data.frame(`colnames<-`(m, c("pen0", "pen1", "pen2"))))
  for (v in same) expect_identical(loglik(x, v), ref)
  expect_identical(loglik(x, c(0.1, 0.5, 0.9)), loglik(x, rbind(boys = c(0.1, 0.5, 0.9), girls = c(0.1, 0.5, 0.9))))
  expect_named(score(x, m), c("boys.pen0", "boys.pen1", "boys.pen2", "girls.pen0", "girls.pen1", "girls.pen2"))
  bad <- list(
    list(pen = m[1, , drop = FALSE], msg = "no penetrances for liability class 'girls'"),
    list(pen = rbind(m, other = 0.5), msg = "row 'other', which is no liability class"),
    list(pen = unname(m[1, , drop = FALSE]), msg = "1 rows; the data have 2 liability classes"),
    list(pen = cbind(m, 0.5), msg = "three columns"),
    list(pen = replace(m, 1, 2), msg = "\\[0, 1\\]"))
  for (case in bad) expect_error(loglik(x, case$pen), case$msg, info = case$msg)
  # The polynomial in 3 penetrances a class gives the same numbers.
  expect_equal(loglik(x, m, method = "polynomial"), ref, tolerance = 1e-12)
  expect_equal(score(x, m, method = "polynomial"), score(x, m, method = "direct"), tolerance = 1e-10)
  # At another frequency the polynomials are built there (as the tool builds them at its --freq).
  at_other <- loglik(x, m, method = "polynomial", freq = 0.3, per_family = TRUE)
  expect_true(all(at_other$method %in% c("polynomial", "closed-form")))
  expect_equal(sum(at_other$loglik), loglik(x, m, method = "direct", freq = 0.3), tolerance = 1e-12)
  expect_equal(loglik(x, m, method = "polynomial"), ref, tolerance = 1e-12)
})

test_that("method = 'polynomial' with three classes is the brute-force sum, each part on its polynomial", {
  ped <- fam3
  ped$liability <- c(1, 2, 3, 1, 2, 3, 1, 2, 3)
  x <- pedpoly(ped, freq = 0.45)
  pen <- rbind(`1` = c(0.1, 0.5, 0.9), `2` = c(0.05, 0.2, 0.6), `3` = c(0.3, 0.3, 0.7))
  cls <- ped$liability
  want <- vapply(split(seq_len(nrow(ped)), ped$famid), function(r) {
    log(brute_class_likelihood(ped[r, ], 0.45, pen, cls[r]))
  }, 0)
  d <- loglik(x, pen, per_family = TRUE, method = "polynomial")
  expect_equal(sum(d$loglik), sum(want), tolerance = 1e-12)
  # Family A's unlinked individual is its own part, in closed form.
  expect_identical(d$method, c("polynomial", "closed-form", "polynomial"))
  expect_true(all(d$bound[d$method == "polynomial"] <= 1e-8))
  expect_equal(score(x, pen, method = "polynomial"), score(x, pen, method = "direct"), tolerance = 1e-10)
})

test_that("the ascertainment correction is ln L minus ln L of the probands' phenotypes", {
  ped <- fam3
  ped$proband <- c(1, 0, 0, 0, 0, 0, 1, 1, 0)
  x <- pedpoly(ped, freq = 0.3)
  pen <- c(0.1, 0.4, 0.8)
  pm <- matrix(pen, 1L)
  cls <- rep(1L, nrow(ped))
  expected <- sum(vapply(split(seq_len(nrow(ped)), ped$famid), function(r) {
    f <- ped[r, ]
    log(brute_class_likelihood(f, 0.3, pm, cls[r])) -
      log(brute_class_likelihood(f, 0.3, pm, cls[r], only = f$proband == 1))
  }, 0))
  expect_equal(loglik(x, pen, ascertainment = "proband"), expected, tolerance = 1e-12)
  d <- loglik(x, pen, ascertainment = "proband", per_family = TRUE)
  expect_equal(sum(d$loglik), expected, tolerance = 1e-12)
  expect_false(isTRUE(all.equal(loglik(x, pen), expected)))
  # The corrected likelihood from the polynomials: the pedigree's less its probands'.
  expect_equal(loglik(x, pen, ascertainment = "proband", method = "polynomial"), expected, tolerance = 1e-12)
  expect_equal(score(x, pen, ascertainment = "proband", method = "polynomial"),
               score(x, pen, ascertainment = "proband", method = "direct"), tolerance = 1e-10)
  # A family without a proband is refused by the library, naming it; bad
  # proband values name the individual and the row.
  ped$proband[7:8] <- 0
  e <- tryCatch(loglik(pedpoly(ped, 0.3), pen, ascertainment = "proband"), pedpoly_error = function(e) e)
  expect_identical(e$code_name, "PEDPOLY_ERR_NO_PROBAND")
  expect_identical(e$family, "B")
  expect_match(conditionMessage(e), "family 'B': ascertainment correction needs a proband in every family")
  ped$proband[1] <- 2
  expect_error(pedpoly(ped, 0.3), "row 1: family 'A', individual '1' has proband flag '2': use 0 or 1",
               class = "pedpoly_error")
  ped$proband[1] <- 1
  ped$status[1] <- 0
  expect_error(pedpoly(ped, 0.3), "family 'A', individual '1' is a proband of unknown status", class = "pedpoly_error")
})

test_that("monozygotic twins share one genotype", {
  ped <- data.frame(famid = "T", id = 1:4, father = c(0, 0, 1, 1), mother = c(0, 0, 2, 2),
                    sex = c(1, 2, 1, 1), status = c(1, 1, 2, 2), twin = c(0, 0, "a", "a"))
  x <- pedpoly(ped, freq = 0.3)
  pen <- c(0.1, 0.4, 0.8)
  p <- 0.3
  prior <- c(p^2, 2 * p * (1 - p), (1 - p)^2)
  un <- 1 - pen
  # Parents unaffected, both twins affected with the one genotype they share.
  trans <- function(gf, gm) {
    h <- function(g) c(1, 0.5, 0)[g]
    a <- h(gf)
    b <- h(gm)
    c(a * b, a * (1 - b) + (1 - a) * b, (1 - a) * (1 - b))
  }
  L <- 0
  for (gf in 1:3) for (gm in 1:3) L <- L + prior[gf] * un[gf] * prior[gm] * un[gm] * sum(trans(gf, gm) * pen^2)
  expect_equal(loglik(x, pen), log(L), tolerance = 1e-12)
  # The polynomial path (the general peel's polynomial) gives the same.
  expect_equal(loglik(x, pen, method = "polynomial"), log(L), tolerance = 1e-12)
  # Not the likelihood of two ordinary sibs.
  ped$twin <- 0
  expect_false(isTRUE(all.equal(loglik(pedpoly(ped, 0.3), pen), log(L))))
})

test_that("what the library refuses when compiling is reported with the family and individual", {
  ped <- data.frame(famid = "T", id = c("d", "m", "a", "b"), father = c(0, 0, "d", "d"), mother = c(0, 0, "m", "m"),
                    sex = c(1, 2, 1, 2), status = c(1, 1, 2, 2), twin = c(0, 0, "g", "g"))
  e <- tryCatch(pedpoly(ped, freq = 0.3), pedpoly_error = function(e) e)
  expect_match(conditionMessage(e), "family 'T', individual 'b' is in twin group 1 with 'a', but one is male and the other female")
  expect_identical(e$code_name, "PEDPOLY_ERR_BAD_TWIN")
  expect_identical(c(e$family, e$individual), c("T", "b"))
  expect_identical(e$row, 4L)
})

test_that("the compiled objective is cached per object and rebuilt after a reload", {
  x <- pedpoly(fam3, freq = 0.3)
  pen <- c(0.1, 0.4, 0.8)
  v <- loglik(x, pen)
  key <- pedpoly:::.analysis_key(pedpoly:::.analysis_options(x))
  ptr <- get(key, envir = x$cache)
  expect_identical(loglik(x, pen), v)
  expect_identical(get(key, envir = x$cache), ptr)
  file <- tempfile(fileext = ".rds")
  saveRDS(x, file)
  y <- readRDS(file)
  expect_identical(loglik(y, pen), v)
  f1 <- fit_penetrance(x)
  f2 <- fit_penetrance(y)
  expect_identical(coef(f1), coef(f2))
})

test_that("a forced polynomial with classes warns where its bound fails, and auto peels directly there", {
  # Two generations of large sibships, 13 phenotyped over three classes.
  id <- as.character(1:37)
  father <- c(0, 0, rep(1, 5), rep(0, 30))
  mother <- c(0, 0, rep(2, 5), rep(0, 30))
  sex <- c(1, 2, 1, 2, 1, 2, 1, rep(0, 30))
  nid <- 8
  for (c in 3:7) {
    sp <- nid
    sex[sp] <- if (sex[c] == 1) 2 else 1
    kids <- (sp + 1):(sp + 5)
    father[kids] <- if (sex[c] == 1) c else sp
    mother[kids] <- if (sex[c] == 1) sp else c
    sex[kids] <- rep(c(1, 2), length.out = 5)
    nid <- sp + 6
  }
  i <- seq_along(id) - 1
  status <- ifelse(i >= 12 & i %% 2 == 0, 1, 0)
  status[c(15, 21, 31)] <- 2
  ped <- data.frame(famid = "F", id = id, father = father, mother = mother, sex = sex, status = status,
                    liability = 1 + i %% 3)
  x <- pedpoly(ped, freq = 0.2)
  pen <- c(0.1, 0.4, 0.8)
  expect_warning(forced <- loglik(x, pen, method = "polynomial"), "error bound exceeds")
  auto <- expect_silent(loglik(x, pen))
  expect_equal(forced, auto, tolerance = 1e-6)
  expect_equal(auto, loglik(x, pen, method = "direct"), tolerance = 1e-12)
})
