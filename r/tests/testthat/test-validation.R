# Every problem stops pedpoly() with the library's message: it names the row,
# the family and the individual, and says how to fix it (the tool prints the
# same words; test-shared-cases.R compares the two on one table of cases).

fam <- function(id, father, mother, status = 1, famid = "A") {
  data.frame(famid = famid, id = id, father = father, mother = mother, status = status,
             stringsAsFactors = FALSE)
}
good <- fam(1:4, c(0, 0, 1, 1), c(0, 0, 2, 2))

test_that("a duplicated id is reported", {
  ped <- rbind(good, fam(3, 1, 2))
  expect_error(pedpoly(ped, 0.5), "row 5: family 'A', individual '3' is listed twice \\(first at row 3\\): remove one")
  # The same id in two families is no duplicate.
  expect_silent(pedpoly(rbind(good, fam(1:3, c(0, 0, 1), c(0, 0, 2), famid = "B")), 0.5))
})

# Status values are read in the column's coding, so their problems are told
# in the coding's words (test-conventions.R); the library sees valid codes.
test_that("a bad status is reported with its value", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 3, 2)), 0.5),
               "family 'A', individual '2': status '3' is not 0/NA")
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c("1", "2", "yes")), 0.5),
               "family 'A', individual '3': status 'yes'")
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 1.5, 2)), 0.5),
               "individual '2': status '1.5'")
})

test_that("one parent only is completed by an added founder, or refused on request", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 0)), 0.5, one_parent = "refuse"),
               "family 'A', individual '3' names father '1' but no mother: give both parents or neither")
  expect_error(pedpoly(fam(1:3, c(0, 0, NA), c(0, 0, 2)), 0.5, one_parent = "refuse"),
               "family 'A', individual '3' names mother '2' but no father")
  expect_error(pedpoly(fam(1:3, c(0, 0, NA), c(0, 0, 2)), 0.5, one_parent = "maybe"), "should be one of")
  # By default the missing father is added, once for both children of '2'.
  x <- pedpoly(fam(1:4, c(0, 0, NA, NA), c(0, 0, 2, 2), c(1, 2, 2, 1)), 0.5)
  ped <- x$families[["A"]]  # "A/unlinked" is founder 1 alone
  expect_identical(ped$added, "+mate_of_2")
  expect_identical(ped$ids, c("2", "3", "4", "+mate_of_2"))
  expect_identical(unname(ped$table[, "father"]), c(0L, 4L, 4L, 0L))
  expect_identical(unname(ped$table[, "sex"]), c(0L, 0L, 0L, 1L))
  expect_identical(ped$where, c("row 2", "row 3", "row 4", "added by pedpoly"))
  expect_output(print(x), "1 founder added for children with one known parent")
  # The added founder carries no phenotype: the likelihood is the nuclear family's.
  full <- pedpoly(fam(c(1:4, 9), c(0, 0, 9, 9, 0), c(0, 0, 2, 2, 0), c(1, 2, 2, 1, 0)), 0.5)
  expect_equal(loglik(x, c(0.1, 0.5, 0.8)), loglik(full, c(0.1, 0.5, 0.8)))
})

test_that("a father coded female is reported with the child", {
  ped <- fam(1:3, c(0, 0, 1), c(0, 0, 2))
  ped$sex <- c(2, 2, 1)
  expect_error(pedpoly(ped, 0.5),
               "row 1: family 'A', individual '1' is coded female but is the father of '3': correct the sex")
  ped$sex <- c(0, 0, 1)
  expect_silent(pedpoly(ped, 0.5))
})

test_that("the same individual as both parents is reported", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 1)), 0.5),
               "family 'A', individual '3' names '1' as both father and mother")
})

test_that("a parent missing from the family is reported", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 9), c(0, 0, 2)), 0.5),
               "row 3: family 'A', individual '3' names father '9', who has no row: add a founder row for '9'")
  expect_error(pedpoly(fam(c("a", "b", "c"), c(0, 0, "a"), c(0, 0, "z")), 0.5),
               "family 'A', individual 'c' names mother 'z', who has no row")
  # A parent in another family does not count.
  ped <- rbind(fam(1:2, 0, 0, famid = "A"), fam(3, 1, 2, famid = "B"))
  expect_error(pedpoly(ped, 0.5), "family 'B', individual '3' names father '1', who has no row")
})

test_that("an individual who is his own ancestor is reported", {
  ped <- fam(1:5, c(0, 0, 1, 3, 4), c(0, 0, 2, 2, 2))
  ped$father[3] <- 5
  expect_error(pedpoly(ped, 0.5), "individual '[345]' is its own ancestor \\('[345]' -> '[345]' -> '[345]' -> '[345]'")
  expect_error(pedpoly(fam(1:3, c(0, 0, 3), c(0, 0, 2)), 0.5),
               "family 'A', individual '3' names itself as its father")
})

test_that("half-sibships and loops are analysed exactly", {
  pen <- c(0.1, 0.45, 0.8)
  cases <- list(
    # A father with children by two mothers.
    half_sibs = fam(1:5, c(0, 0, 1, 0, 1), c(0, 0, 2, 0, 4), status = c(1, 2, 2, 1, 2)),
    # First cousins with a child.
    first_cousins = fam(1:9, c(0, 0, 1, 1, 0, 0, 3, 6, 7), c(0, 0, 2, 2, 0, 0, 5, 4, 8),
                        status = c(1, 0, 2, 1, 0, 1, 2, 0, 2)),
    # A brother and sister with a child.
    siblings = fam(1:5, c(0, 0, 1, 1, 3), c(0, 0, 2, 2, 4), status = c(2, 1, 1, 2, 2)))
  for (name in names(cases)) {
    ped <- cases[[name]]
    for (method in c("polynomial", "direct"))
      expect_equal(loglik(pedpoly(ped, 0.3), pen, method = method), brute_loglik(ped, 0.3, pen),
                   tolerance = 1e-12, info = paste(name, method))
  }
})

test_that("the first family with a problem is named", {
  ped <- rbind(good, fam(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 1, 7), famid = "fam-2"))
  expect_error(pedpoly(ped, 0.5), "family 'fam-2', individual '3'")
})

test_that("missing ids, family ids and columns are reported", {
  expect_error(pedpoly(fam(c(1, NA, 3), c(0, 0, 1), c(0, 0, 2)), 0.5),
               "family 'A': row 2 has a missing individual id")
  expect_error(pedpoly(fam(c(1, 0, 3), c(0, 0, 1), c(0, 0, 2)), 0.5), "row 2 has a missing individual id")
  ped <- good
  ped$famid[2] <- NA
  expect_error(pedpoly(ped, 0.5), "row 2 has a missing family id")
  expect_error(pedpoly(good[, -5], 0.5), "no status column")
  expect_error(pedpoly(good[, c("famid", "id", "mother", "status")], 0.5), "no father column")
  expect_error(pedpoly(as.matrix(good), 0.5), "must be a data frame")
  expect_error(pedpoly(good[0, ], 0.5), "no rows")
})

test_that("a bad allele frequency is reported", {
  for (freq in list(-0.1, 1.5, NA_real_, c(0.2, 0.3), "0.5")) {
    expect_error(pedpoly(good, freq), "bad allele frequency")
  }
  expect_silent(pedpoly(good, 0))
  expect_silent(pedpoly(good, 1))
})

test_that("a base that does not decode the polynomial's exponents is the library's refusal, with the family", {
  x <- pedpoly(fam(1:4, c(0, 0, 1, 1), c(0, 0, 2, 2), c(2, 1, 2, 1)), 0.5)
  for (b in c(4, 30000)) {
    e <- tryCatch(polynomial(x, "A", base = b), pedpoly_error = function(e) e)
    expect_identical(e$code_name, "PEDPOLY_ERR_BAD_BASE", info = b)
    expect_match(conditionMessage(e), "^family 'A': the exponent base must exceed", info = b)
  }
  expect_error(polynomial(x, "A", base = 2.5), "positive whole number")
  expect_identical(attr(polynomial(x, "A", base = 5), "base"), 5L)
})

test_that("bad penetrances are reported", {
  x <- pedpoly(good, 0.5)
  expect_error(loglik(x, c(0.1, 0.2)), "three penetrances")
  expect_error(loglik(x, c(0.1, 1.2, 0.5)), "three penetrances")
  expect_error(score(x, c(NA, 0.2, 0.5)), "three penetrances")
  expect_error(loglik(list(), c(0.1, 0.2, 0.3)), "made by pedpoly")
})

test_that("each part reports its loops and largest peeling set", {
  cousins <- fam(1:9, c(0, 0, 1, 1, 0, 0, 3, 6, 7), c(0, 0, 2, 2, 0, 0, 5, 4, 8),
                 status = c(1, 0, 2, 1, 0, 1, 2, 0, 2))
  trio <- fam(1:3, c(0, 0, 1), c(0, 0, 2), status = c(1, 2, 2), famid = "T")
  x <- pedpoly(rbind(cousins, trio), 0.3)
  t <- summary(x)$table
  expect_identical(t$loops, c(1L, 0L))
  expect_true(t$largest_set[1] >= 3L && t$largest_set[2] <= 3L)
  expect_output(print(x), "1 part with loops; largest peeling set")
})

test_that("a forced polynomial past its error bound warns; auto does not", {
  x <- pedpoly(read_fam(system.file("extdata", "fam_example.fam", package = "pedpoly")), 0.6)
  pen <- c(0.05, 0.4, 0.85)
  parts_failing <- sum(loglik(x, pen, per_family = TRUE, method = "polynomial")$bound > 1e-8, na.rm = TRUE)
  if (parts_failing > 0) {
    expect_warning(loglik(x, pen, method = "polynomial"), "error bound exceeds")
  }
  expect_silent(loglik(x, pen))
})
