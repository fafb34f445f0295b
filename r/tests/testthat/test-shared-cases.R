# The malformed pedigrees of malformed_pedigrees.csv (the same file as the
# tool's tests read: tests/data/malformed_pedigrees.csv) through pedpoly():
# each names the individual the checker blames, in the words the tool prints,
# with the input row in front.

shared <- read.csv(test_path("malformed_pedigrees.csv"), colClasses = "character", na.strings = character(0))

test_that("the shared table has its cases", {
  expect_gte(length(unique(shared$case)), 10L)
})

for (what in unique(shared$case)) {
  rows <- shared[shared$case == what, ]
  ped <- rows[, c("famid", "id", "father", "mother", "sex", "status")]
  first <- rows[1L, ]
  test_that(sprintf("shared case: %s", what), {
    if (first$message == "") {
      x <- pedpoly(ped, 0.3, one_parent = first$one_parent)
      added <- unname(unlist(lapply(x$families, `[[`, "added")))
      expect_identical(added, first$blamed)
    } else {
      err <- tryCatch(pedpoly(ped, 0.3, one_parent = first$one_parent), error = conditionMessage)
      expect_type(err, "character")
      expect_match(err, sprintf("individual '%s'", first$blamed), fixed = TRUE)
      # "row k: " then the tool's words exactly.
      expect_match(err, "^row [0-9]+: ")
      expect_identical(sub("^row [0-9]+: ", "", err), first$message)
    }
  })
}
