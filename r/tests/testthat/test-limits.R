# What pedpoly() will build: no polynomial above the phenotyped or term
# limits (the tool's defaults), and family checks that stay right on
# pedigrees of many thousands.

# A sibship of n children of one couple; `phenotyped` of them affected.
sibship <- function(n, phenotyped) {
  data.frame(famid = "S", id = seq_len(n + 2), father = c(0, 0, rep(1, n)), mother = c(0, 0, rep(2, n)),
             sex = c(1, 2, rep(0, n)), status = c(0, 0, rep(2, phenotyped), rep(0, n - phenotyped)))
}

test_that("polynomials are built only within the library's phenotyped and term limits", {
  # The library's reasons: more phenotyped than its automatic limit (the
  # polynomial is still built when forced), or more possible terms than the
  # term limit (refused when forced).
  cases <- list(
    list(ped = sibship(70, 61), args = list(), built = FALSE, note = "61 phenotyped individuals", forced = TRUE),
    list(ped = sibship(10, 8), args = list(), built = TRUE),
    list(ped = sibship(10, 8), args = list(max_phenotyped = 7), built = FALSE, note = "above 7", forced = TRUE),
    list(ped = sibship(10, 8), args = list(max_phenotyped = 8), built = TRUE),
    list(ped = sibship(10, 8), args = list(max_terms = 164), built = FALSE, note = "could have 165 terms",
         forced = FALSE),
    list(ped = sibship(10, 8), args = list(max_terms = 165), built = TRUE),
    list(ped = sibship(10, 8), args = list(max_phenotyped = Inf, max_terms = Inf), built = TRUE))
  pen <- c(0.1, 0.5, 0.9)
  for (case in cases) {
    x <- do.call(pedpoly, c(list(case$ped, 0.3), case$args))
    part <- x$families[["S"]]
    info <- paste(names(case$args), unlist(case$args), collapse = " ")
    direct <- loglik(x, pen, method = "direct")
    expect_equal(loglik(x, pen), direct, tolerance = 1e-12, info = info)
    if (case$built) {
      # Within the limits: a polynomial, or direct peeling where the library finds that cheaper.
      expect_true(part$method == "polynomial" || grepl("cheaper", part$note), info = info)
      expect_equal(loglik(x, pen, method = "polynomial"), direct, tolerance = 1e-10, info = info)
    } else {
      expect_identical(part$method, "direct", info = info)
      expect_match(part$note, case$note, info = info)
      expect_match(part$note, "evaluated directly", info = info)
      expect_identical(loglik(x, pen, per_family = TRUE)$method, "direct", info = info)
      if (case$forced) {
        expect_true(is.finite(suppressWarnings(loglik(x, pen, method = "polynomial"))), info = info)
      } else {
        e <- tryCatch(loglik(x, pen, method = "polynomial"), pedpoly_error = function(e) e)
        expect_s3_class(e, "pedpoly_error")
        expect_identical(e$code_name, "PEDPOLY_ERR_TOO_COMPLEX", info = info)
        expect_identical(e$family, "S", info = info)
      }
    }
  }
  for (bad in list(-1, NA, "60", c(1, 2))) {
    expect_error(pedpoly(sibship(3, 2), 0.3, max_phenotyped = bad), "'max_phenotyped' must be a single number")
    expect_error(pedpoly(sibship(3, 2), 0.3, max_terms = bad), "'max_terms' must be a single number")
  }
  expect_error(pedpoly(sibship(3, 2), 0.3, max_terms = 0), "'max_terms' must be a single number >= 1")
})

# A family of `gens` generations: each generation's first child marries a
# founder and has `kids` children.
chain <- function(gens, kids = 2) {
  n <- 2 + gens * (kids + 1)
  id <- seq_len(n)
  father <- mother <- integer(n)
  sex <- c(1L, 2L, integer(n - 2))
  f <- 1L
  m <- 2L
  at <- 3L
  for (g in seq_len(gens)) {
    ch <- at:(at + kids - 1L)
    father[ch] <- f
    mother[ch] <- m
    spouse <- at + kids
    at <- spouse + 1L
    f <- ch[1L]
    m <- spouse
  }
  data.frame(famid = "C", id = id, father = father, mother = mother, status = 0)
}

test_that("the family checks find each problem in a pedigree of thousands", {
  # Just under the library's limit of 1000 generations (a longer line is
  # refused, as the last case shows).
  gens <- 990
  base <- chain(gens)
  n <- nrow(base)
  no_poly <- function(d) pedpoly(d, 0.3, max_terms = 1)
  # Loop-free: one part with everybody but the last spouse, who is alone.
  x <- no_poly(base)
  expect_identical(vapply(x$families, `[[`, 0L, "n"), c("C" = n - 1L, "C/unlinked" = 1L))
  cases <- list(
    # The top couple's father is the deepest child: everybody on the path is
    # his own ancestor.
    list(edit = function(d) { d$father[1] <- n - 2L; d$mother[1] <- n - 1L; d$father[2] <- 0; d },
         error = "is its own ancestor"),
    list(edit = function(d) rbind(d, d[n, ]), error = sprintf("individual '%d' is listed twice", n)),
    list(edit = function(d) chain(1000), error = "descends through more than 1000 generations"))
  for (case in cases) expect_error(no_poly(case$edit(base)), case$error)
  # A loop at the bottom (the last child has a child with his sister) and a
  # man deep in the chain with a child by a second woman are peeled.
  accepted <- list(
    function(d) rbind(d, data.frame(famid = "C", id = n + 1L, father = n - 2L, mother = n - 1L, status = 0)),
    function(d) rbind(d, data.frame(famid = "C", id = n + 1:2, father = c(0L, 999L), mother = c(0L, n + 1L),
                                    status = 0)))
  for (edit in accepted) expect_true(is.finite(loglik(no_poly(edit(base)), c(0.1, 0.5, 0.9))))
  # Two chains in one family are two parts; in two families, two families.
  second <- chain(gens)
  second$id <- second$id + n
  second$father[second$father > 0] <- second$father[second$father > 0] + n
  second$mother[second$mother > 0] <- second$mother[second$mother > 0] + n
  both <- no_poly(rbind(base, second))
  expect_identical(names(both$families), c("C/1", "C/unlinked", "C/2"))
  # The two lone spouses are one part, placed where the first of them is.
  expect_identical(unname(vapply(both$families, `[[`, 0L, "n")), c(n - 1L, 2L, n - 1L))
  second$famid <- "D"
  apart <- no_poly(rbind(base, second))
  expect_identical(names(apart$families), c("C", "C/unlinked", "D", "D/unlinked"))
})

test_that("evaluation threads are never more than the cores", {
  # options(pedpoly.threads = 1e5) once asked the library for as many threads.
  cores <- max(1L, parallel::detectCores(), na.rm = TRUE)
  old <- options(pedpoly.threads = 1e5)
  on.exit(options(old))
  expect_identical(pedpoly:::.threads(), as.integer(cores))
  x <- pedpoly(sibship(3, 2), 0.3)
  options(pedpoly.threads = 1)
  one <- loglik(pedpoly(sibship(3, 2), 0.3), c(0.1, 0.5, 0.9))
  options(pedpoly.threads = 1e5)
  expect_identical(loglik(x, c(0.1, 0.5, 0.9)), one)
})
