test_that("the bundled PLINK file reads back as the bundled data frame", {
  path <- system.file("extdata", "fam_example.fam", package = "pedpoly")
  ped <- read_fam(path)
  expect_identical(names(ped), c("famid", "id", "father", "mother", "sex", "status"))
  expect_identical(nrow(ped), nrow(fam_example))
  expect_identical(ped$famid, fam_example$famid)
  expect_identical(ped$id, as.character(fam_example$id))
  expect_identical(ped$father, as.character(fam_example$father))
  expect_identical(ped$status, as.integer(fam_example$status))
  expect_identical(ped$sex, as.integer(fam_example$sex))
  pen <- c(0.05, 0.5, 0.9)
  expect_equal(loglik(pedpoly(ped, 0.8), pen), loglik(pedpoly(fam_example, 0.8), pen))
})

test_that("comments, -9 codes, blank lines and character ids are handled", {
  path <- tempfile(fileext = ".fam")
  on.exit(unlink(path))
  writeLines(c("# a comment line", "fam1 dad -9 0 1 2", "fam1  mum 0 -9 2 -9   # trailing comment", "",
               "fam1\tkid\tdad\tmum\t0\t1", "fam2 x 0 0 2 0"), path)
  ped <- read_fam(path)
  expect_identical(ped$id, c("dad", "mum", "kid", "x"))
  expect_identical(ped$father, c("0", "0", "dad", "0"))
  expect_identical(ped$mother, c("0", "0", "mum", "0"))
  expect_identical(ped$sex, c(1L, 2L, 0L, 2L))
  expect_identical(ped$status, c(2L, 0L, 1L, 0L))
  x <- pedpoly(ped, 0.5)
  expect_identical(names(x$families), c("fam1", "fam2"))
})

test_that("malformed files are reported", {
  path <- tempfile(fileext = ".fam")
  on.exit(unlink(path))
  writeLines(c("f 1 0 0 1 2", "f 2 0 0 2 1 extra"), path)
  expect_error(read_fam(path), "record 2 .* has 7 fields")
  writeLines(c("f 1 0 0 1 2", "f 2 0 0 2 3.7"), path)
  expect_error(read_fam(path), "family 'f', individual '2': phenotype '3.7'")
  expect_error(read_fam(file.path(tempdir(), "no-such-file.fam")), "does not exist")
  writeLines("# nothing but a comment", path)
  expect_identical(nrow(read_fam(path)), 0L)
})

test_that("sex codes are those of the command-line tool, and others are refused", {
  path <- tempfile(fileext = ".fam")
  on.exit(unlink(path))
  cases <- list(
    list(sex = c("1", "2", "0"), want = c(1L, 2L, 0L)),
    list(sex = c("M", "f", "-9"), want = c(1L, 2L, 0L)),
    list(sex = c("m", "F", "NA"), want = c(1L, 2L, 0L)),
    list(sex = c("1", "2", "x"), error = "family 'f', individual 'k': sex 'x' is not 1 \\(male\\), 2 \\(female\\)"),
    list(sex = c("1", "3", "0"), error = "individual 'm': sex '3' is not"),
    list(sex = c("male", "2", "0"), error = "individual 'd': sex 'male' is not"))
  for (case in cases) {
    writeLines(sprintf("f %s %s %s %s 2", c("d", "m", "k"), c("0", "0", "d"), c("0", "0", "m"), case$sex), path)
    if (is.null(case$error)) {
      expect_identical(read_fam(path)$sex, case$want)
    } else {
      expect_error(read_fam(path), case$error)
    }
  }
})

test_that("a header line is recognised and skipped", {
  path <- tempfile(fileext = ".fam")
  on.exit(unlink(path))
  for (header in c("FID IID PAT MAT SEX PHENOTYPE", "famid id father mother sex status",
                   "# comment", "fam ind dad mum gender affected")) {
    writeLines(c(header, "f d 0 0 1 2", "f m 0 0 2 1", "f k d m 0 2"), path)
    ped <- read_fam(path)
    expect_identical(ped$id, c("d", "m", "k"), info = header)
    expect_identical(ped$status, c(2L, 1L, 2L), info = header)
  }
  # A header is only a first line: the same words later are an error.
  writeLines(c("f d 0 0 1 2", "FID IID PAT MAT SEX PHENOTYPE"), path)
  expect_error(read_fam(path), "sex 'SEX' is not")
})
