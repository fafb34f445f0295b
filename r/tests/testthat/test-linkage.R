# LINKAGE files through the library's reader, with FASTLINK's example.

fastlink <- "/usr/share/doc/fastlink/examples"

test_that("FASTLINK's example gives mlink's ln L at the data file's frequency and penetrances", {
  skip_if_not(file.exists(file.path(fastlink, "pedfile.dat")), "FASTLINK's examples are not installed")
  d <- suppressMessages(read_linkage(file.path(fastlink, "pedfile.dat"), file.path(fastlink, "datafile.dat")))
  expect_identical(names(d), c("famid", "id", "father", "mother", "sex", "status", "liability", "proband"))
  expect_equal(attr(d, "freq"), 0.9915)
  expect_equal(unname(attr(d, "penetrance")), rbind(c(1, 0.14, 0), c(0, 0.86, 0), c(1, 0, 0)))
  x <- pedpoly(d)
  expect_identical(x$classes, c("1", "2", "3"))
  # mlink: -26.271787 in all, -14.392521 and -11.879266 per pedigree.
  expect_equal(round(loglik(x), 6), -26.271787)
  expect_equal(round(loglik(x, per_family = TRUE)$loglik, 6), c(-14.392521, -11.879266))
  expect_identical(loglik(x, attr(d, "penetrance")), loglik(x))
  # read_fam with a format reads through the same reader.
  d2 <- suppressMessages(read_fam(file.path(fastlink, "pedfile.dat"), format = "linkage-post",
                                  datafile = file.path(fastlink, "datafile.dat")))
  expect_identical(d2, d)
  expect_message(read_linkage(file.path(fastlink, "pedfile.dat"), file.path(fastlink, "datafile.dat")),
                 "affection locus .* is used")
})

test_that("LINKAGE files before makeped, and CSV with liability, proband and twin columns", {
  pre <- tempfile(fileext = ".pre")
  writeLines(c("1 1 0 0 1 2", "1 2 0 0 2 1", "1 3 1 2 1 2", "1 4 1 2 2 0"), pre)
  d <- read_fam(pre, format = "linkage-pre")
  expect_identical(d$status, c(2L, 1L, 2L, 0L))
  csv <- tempfile(fileext = ".csv")
  writeLines(c("famid,id,father,mother,sex,status,liability,proband,twin",
               "F,1,0,0,1,1,1,0,", "F,2,0,0,2,2,2,0,", "F,3,1,2,1,2,1,1,a", "F,4,1,2,1,2,2,0,a"), csv)
  d <- read_fam(csv, format = "csv")
  expect_identical(d$liability, c("1", "2", "1", "2"))
  expect_identical(d$proband, c(0L, 0L, 1L, 0L))
  expect_identical(d$twin, c(NA, NA, "a", "a"))
  x <- pedpoly(d, freq = 0.3)
  pen <- rbind(`1` = c(0.1, 0.4, 0.8), `2` = c(0.2, 0.3, 0.5))
  expect_true(is.finite(loglik(x, pen, ascertainment = "proband")))
  expect_error(read_fam(tempfile(), format = "csv"), "")
})
