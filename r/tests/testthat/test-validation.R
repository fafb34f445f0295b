# Every problem stops pedpoly() with a message naming the family and the
# individual.

fam <- function(id, father, mother, status = 1, famid = "A") {
  data.frame(famid = famid, id = id, father = father, mother = mother, status = status,
             stringsAsFactors = FALSE)
}
good <- fam(1:4, c(0, 0, 1, 1), c(0, 0, 2, 2))

test_that("a duplicated id is reported", {
  ped <- rbind(good, fam(3, 1, 2))
  expect_error(pedpoly(ped, 0.5), "family 'A', individual '3': is listed more than once")
  # The same id in two families is no duplicate.
  expect_silent(pedpoly(rbind(good, fam(1:3, c(0, 0, 1), c(0, 0, 2), famid = "B")), 0.5))
})

test_that("a bad status is reported with its value", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 3, 2)), 0.5),
               "family 'A', individual '2': status '3' is not 0/NA")
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c("1", "2", "yes")), 0.5),
               "family 'A', individual '3': status 'yes'")
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 1.5, 2)), 0.5),
               "individual '2': status '1.5'")
})

test_that("one parent only is reported, for a father or a mother", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 0)), 0.5),
               "family 'A', individual '3': has a father \\('1'\\) but no mother")
  expect_error(pedpoly(fam(1:3, c(0, 0, NA), c(0, 0, 2)), 0.5),
               "family 'A', individual '3': has a mother \\('2'\\) but no father")
})

test_that("the same individual as both parents is reported", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 1), c(0, 0, 1)), 0.5),
               "family 'A', individual '3': has '1' as both father and mother")
})

test_that("a parent missing from the family is reported", {
  expect_error(pedpoly(fam(1:3, c(0, 0, 9), c(0, 0, 2)), 0.5),
               "family 'A', individual '3': father '9' is not in the family")
  expect_error(pedpoly(fam(c("a", "b", "c"), c(0, 0, "a"), c(0, 0, "z")), 0.5),
               "family 'A', individual 'c': mother 'z' is not in the family")
  # A parent in another family does not count.
  ped <- rbind(fam(1:2, 0, 0, famid = "A"), fam(3, 1, 2, famid = "B"))
  expect_error(pedpoly(ped, 0.5), "family 'B', individual '3': father '1' is not in the family")
})

test_that("an individual who is his own ancestor is reported", {
  ped <- fam(1:5, c(0, 0, 1, 3, 4), c(0, 0, 2, 2, 2))
  ped$father[3] <- 5
  expect_error(pedpoly(ped, 0.5), "individual '[345]': is his or her own ancestor")
  expect_error(pedpoly(fam(1:3, c(0, 0, 3), c(0, 0, 2)), 0.5),
               "family 'A', individual '3': is his or her own ancestor")
})

test_that("a parent with two mates is reported", {
  ped <- fam(1:5, c(0, 0, 1, 0, 1), c(0, 0, 2, 0, 4))
  expect_error(pedpoly(ped, 0.5), "family 'A', individual '1': is a parent with two mates \\('2' and '4'\\)")
})

test_that("a loop is reported", {
  # First cousins with a child.
  ped <- fam(1:9, c(0, 0, 1, 1, 0, 0, 3, 6, 7), c(0, 0, 2, 2, 0, 0, 5, 4, 8))
  expect_error(pedpoly(ped, 0.5), "family 'A', individual '8': closes a loop")
  # A brother and sister with a child.
  expect_error(pedpoly(fam(1:5, c(0, 0, 1, 1, 3), c(0, 0, 2, 2, 4)), 0.5),
               "family 'A', individual '4': closes a loop")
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

test_that("a base that does not decode is reported with the family", {
  ped <- fam(1:4, c(0, 0, 1, 1), c(0, 0, 2, 2), c(2, 1, 2, 1))
  expect_error(pedpoly(ped, 0.5, base = 4), "family 'A': base 4 is too small .* at least 5")
  expect_error(pedpoly(ped, 0.5, base = 30000), "family 'A': base 30000 is too large")
  expect_error(pedpoly(ped, 0.5, base = 2.5), "positive whole number")
  expect_silent(pedpoly(ped, 0.5, base = 5))
})

test_that("bad penetrances are reported", {
  x <- pedpoly(good, 0.5)
  expect_error(loglik(x, c(0.1, 0.2)), "three penetrances")
  expect_error(loglik(x, c(0.1, 1.2, 0.5)), "three penetrances")
  expect_error(score(x, c(NA, 0.2, 0.5)), "three penetrances")
  expect_error(loglik(list(), c(0.1, 0.2, 0.3)), "made by pedpoly")
})
