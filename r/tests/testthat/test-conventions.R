# Conventions of neighbouring tools: status codings and column names
# (kinship2, pedtools, PLINK), sex against parenthood, numeric ids.

# A trio with the status column given as `status` (any name and values).
trio_with <- function(status, name = "status", sex = c(1, 2, 0)) {
  d <- data.frame(famid = "T", id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 2), sex = sex)
  d[[name]] <- status
  d
}
statuses <- function(x) unname(x$families[[1]]$table[, "status"])

test_that("status columns are read in the coding they are in, or refused naming the codings", {
  ambiguous <- "status_coding = \"01\" \\(kinship2\\) or status_coding = \"plink\""
  cases <- list(
    list(status = c(0, 1, 2), name = "status", coding = "auto", want = c(0L, 1L, 2L)),
    list(status = c(1, 1, 1), name = "status", coding = "auto", want = c(1L, 1L, 1L)),
    list(status = c(-9, 1, 0), name = "status", coding = "auto", want = c(0L, 1L, 0L)),
    list(status = c(NA, 2, 2), name = "affected", coding = "auto", want = c(0L, 2L, 2L)),
    list(status = c("2", "1", ""), name = "phenotype", coding = "auto", want = c(2L, 1L, 0L)),
    # pedtools' aff: 0 unknown, 1 unaffected, 2 affected.
    list(status = c(1, 2, 0), name = "aff", coding = "auto", want = c(1L, 2L, 0L)),
    list(status = c(TRUE, FALSE, NA), name = "affected", coding = "auto", want = c(2L, 1L, 0L)),
    list(status = c(TRUE, FALSE, NA), name = "affected", coding = "01", want = c(2L, 1L, 0L)),
    # kinship2's affected: 0 unaffected, 1 affected, NA unknown.
    list(status = c(0, 1, NA), name = "affected", coding = "01", want = c(1L, 2L, 0L)),
    list(status = c(1, 1, 1), name = "affected", coding = "01", want = c(2L, 2L, 2L)),
    list(status = c(0, 1, 1), name = "status", coding = "plink", want = c(0L, 1L, 1L)),
    list(status = c(0, 1, 1), name = "affected", coding = "plink", want = c(0L, 1L, 1L)),
    # Values that do not say which coding they are in.
    list(status = c(0, 1, NA), name = "affected", coding = "auto", error = ambiguous),
    list(status = c(0, 1, 1), name = "status", coding = "auto", error = ambiguous),
    list(status = c(1, 1, NA), name = "affected", coding = "auto", error = ambiguous),
    list(status = c("0", "1", "0"), name = "pheno", coding = "auto", error = ambiguous),
    # Values outside the coding chosen.
    list(status = c(0, 1, 2), name = "affected", coding = "01",
         error = "individual '3': status '2' is not 0 \\(unaffected\\), 1 \\(affected\\), NA \\(unknown\\)"),
    list(status = c(0, 1, -9), name = "affected", coding = "01", error = "status '-9' is not 0 \\(unaffected\\)"),
    list(status = c(0, 1, 3), name = "status", coding = "plink",
         error = "status '3' is not 0/NA/-9 \\(unknown\\), 1 \\(unaffected\\), 2 \\(affected\\)"))
  for (case in cases) {
    d <- trio_with(case$status, case$name)
    info <- paste(case$name, paste(case$status, collapse = ","), case$coding)
    if (is.null(case$error)) {
      expect_identical(statuses(pedpoly(d, 0.3, status_coding = case$coding)), case$want, info = info)
    } else {
      expect_error(pedpoly(d, 0.3, status_coding = case$coding), case$error, info = info)
    }
  }
  expect_error(pedpoly(trio_with(c(0, 1, 1), "affected"), 0.3),
               "the status column 'affected' has only the values 0 and 1")
  expect_error(pedpoly(trio_with(c(0, 1, 1)), 0.3, status_coding = "kinship"), "'arg' should be one of")
})

test_that("kinship2's and pedtools' data frames give the likelihood of the PLINK coding", {
  ped <- small_families()
  pen <- c(0.1, 0.6, 0.8)
  ref <- loglik(pedpoly(ped, freq = 0.3), pen)
  # kinship2: id, dadid, momid, sex (1, 2, 3 unknown), affected 0/1/NA, famid.
  k2 <- data.frame(id = ped$id, dadid = ped$father, momid = ped$mother, sex = ped$sex,
                   affected = ifelse(ped$status == 0, NA, ped$status - 1), famid = ped$famid)
  k2$sex[k2$dadid == "0" & k2$momid == "0" & k2$sex == 1 & k2$affected %in% NA] <- 3
  expect_error(pedpoly(k2, freq = 0.3), "status_coding = \"01\"")
  expect_equal(loglik(pedpoly(k2, freq = 0.3, status_coding = "01"), pen), ref, tolerance = 1e-14)
  # pedtools: id, fid (father), mid (mother), sex, aff 0/1/2, and a family column.
  pt <- data.frame(famid = ped$famid, id = ped$id, fid = ped$father, mid = ped$mother, sex = ped$sex,
                   aff = ped$status)
  expect_equal(loglik(pedpoly(pt, freq = 0.3), pen), ref, tolerance = 1e-14)
})

test_that("sex is checked against parenthood, with unknown sex allowed", {
  cases <- list(
    list(sex = c(1, 2, 0)),
    list(sex = c(0, 0, 0)),
    list(sex = c(0, 2, 1)),
    list(sex = c("m", "f", "F")),
    list(sex = c("male", "female", NA)),
    list(sex = c(1, 2, 3)),  # kinship2's unknown
    list(sex = c(-9, 2, 2)),
    list(sex = c(2, 2, 0), error = "individual '1' is coded female but is the father of '3': correct the sex"),
    list(sex = c("f", 0, 0), error = "individual '1' is coded female but is the father of '3'"),
    list(sex = c(1, 1, 0), error = "individual '2' is coded male but is the mother of '3': correct the sex"),
    list(sex = c(0, "m", 0), error = "individual '2' is coded male but is the mother of '3'"),
    list(sex = c(2, 1, 0), error = "individual '1' is coded female but is the father of '3'"),
    list(sex = c(1, 2, "x"), error = "individual '3': sex 'x' is not 1/m \\(male\\), 2/f \\(female\\)"),
    list(sex = c(1, 4, 0), error = "individual '2': sex '4' is not"))
  for (case in cases) {
    d <- trio_with(c(2, 1, 2), sex = case$sex)
    info <- paste(case$sex, collapse = ",")
    if (is.null(case$error)) {
      expect_silent(pedpoly(d, 0.3))
    } else {
      expect_error(pedpoly(d, 0.3), paste0("family 'T', ", case$error), info = info)
    }
  }
  # A family without a sex column has nothing to check.
  d <- trio_with(c(2, 1, 2))
  d$sex <- NULL
  expect_silent(pedpoly(d, 0.3))
})

test_that("numeric ids are converted exactly", {
  ped <- function(id, father, mother, famid = "F") {
    data.frame(famid = famid, id = id, father = father, mother = mother, status = 2)
  }
  fine <- list(
    list(id = c(12345678.1, 12345678.2, 12345678.3), father = c(0, 0, 12345678.1),
         mother = c(0, 0, 12345678.2), ids = c("12345678.1", "12345678.2", "12345678.3")),
    list(id = c(123456789012, 123456789013, 3), father = c(0, 0, 123456789012),
         mother = c(0, 0, 123456789013), ids = c("123456789012", "123456789013", "3")),
    list(id = c(2^53 + 2, 1e-20, 7), father = c(0, 0, 2^53 + 2), mother = c(0, 0, 1e-20),
         ids = c("9007199254740994", "1e-20", "7")),
    list(id = c(0.1 + 0.2, 0.3, 5), father = c(0, 0, 0.1 + 0.2), mother = c(0, 0, 0.3),
         ids = c("0.30000000000000004", "0.3", "5")),
    list(id = c(1L, 2L, 3L), father = c(0L, 0L, 1L), mother = c(0L, 0L, 2L), ids = c("1", "2", "3")),
    list(id = c("007", "7", "x"), father = c(0, 0, "007"), mother = c(0, 0, "7"), ids = c("007", "7", "x")),
    list(id = c(-0, 1, 2), father = c(0, 0, 1), mother = c(0, 0, 2), error = "row 1 has a missing individual id"),
    list(id = c(1000, 2000, 3000), father = c(0, 0, 1000.0001), mother = c(0, 0, 2000),
         error = "individual '3000' names father '1000.0001', who has no row"),
    list(id = c(0.3, 2, 3), father = c(0, 0, 0.1 + 0.2), mother = c(0, 0, 2),
         error = "individual '3' names father '0.30000000000000004', who has no row"),
    list(id = c(12345678.1, 12345678.2, 12345678.1 + 1e-8), father = c(0, 0, 12345678.1),
         mother = c(0, 0, 12345678.2), ids = c("12345678.1", "12345678.2", sprintf("%.17g", 12345678.1 + 1e-8))))
  for (case in fine) {
    d <- ped(case$id, case$father, case$mother)
    info <- paste(case$id, collapse = ", ")
    if (is.null(case$error)) {
      x <- pedpoly(d, 0.3)
      expect_identical(x$families[[1]]$ids, case$ids, info = info)
      expect_identical(unname(x$families[[1]]$table[3, c("father", "mother")]), c(1L, 2L), info = info)
    } else {
      expect_error(pedpoly(d, 0.3), case$error, info = info)
    }
  }
  # Family ids too: close numbers are different families.
  d <- rbind(ped(1:3, c(0, 0, 1), c(0, 0, 2), famid = 1.5), ped(1:3, c(0, 0, 1), c(0, 0, 2), famid = 1.5000001))
  expect_identical(names(pedpoly(d, 0.3)$families), c("1.5", "1.5000001"))
})
