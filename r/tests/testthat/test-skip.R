# pedpoly(on_error = "skip"): families with a problem are left out, counted
# and listed with the message each would have stopped with.

trio <- function(famid, id = c("d", "m", "k"), father = c(0, 0, "d"), mother = c(0, 0, "m"),
                 sex = c(1, 2, 0), status = c(2, 1, 2)) {
  data.frame(famid = famid, id = id, father = father, mother = mother, sex = sex, status = status,
             stringsAsFactors = FALSE)
}

# One bad family per kind of problem, with the message it gives.
bad_families <- list(
  list(ped = trio("dup", id = c("d", "m", "d"), father = c(0, 0, 0), mother = c(0, 0, 0)),
       message = "family 'dup', individual 'd' is listed twice"),
  list(ped = trio("absent", father = c(0, 0, "x")),
       message = "family 'absent', individual 'k' names father 'x', who has no row"),
  list(ped = trio("female-father", sex = c(2, 2, 0)),
       message = "family 'female-father', individual 'd' is coded female but is the father of 'k'"),
  list(ped = trio("status", status = c(2, 1, 7)),
       message = "family 'status', individual 'k': status '7' is not"),
  list(ped = trio("own-parent", father = c(0, 0, "k")),
       message = "family 'own-parent', individual 'k' names itself as its father"),
  list(ped = data.frame(famid = "cycle", id = 1:5, father = c(0, 0, 5, 1, 3), mother = c(0, 0, 2, 2, 4),
                        sex = c(1, 2, 1, 2, 1), status = 2),
       message = "family 'cycle', individual '[35]' is its own ancestor"))
good <- rbind(trio("g1"), trio("g2", status = c(1, 1, 2)))

test_that("each kind of bad family is skipped and listed with its message", {
  for (case in bad_families) {
    ped <- rbind(good[1:3, ], case$ped, good[4:6, ])
    expect_error(pedpoly(ped, 0.3), case$message)
    expect_warning(x <- pedpoly(ped, 0.3, on_error = "skip"), "skipped 1 of 3 families \\(. individuals\\)")
    expect_identical(names(x$families), c("g1", "g2"))
    expect_identical(x$skipped$famid, case$ped$famid[1L])
    expect_identical(x$skipped$individuals, nrow(case$ped))
    expect_match(x$skipped$message, case$message)
    expect_identical(loglik(x, c(0.1, 0.5, 0.9)), loglik(pedpoly(good, 0.3), c(0.1, 0.5, 0.9)))
  }
})

test_that("the warning counts all skipped families and shows the first three", {
  ped <- do.call(rbind, c(list(good), lapply(bad_families, `[[`, "ped")))
  w <- NULL
  x <- withCallingHandlers(pedpoly(ped, 0.3, on_error = "skip"), warning = function(c) {
    w <<- conditionMessage(c)
    invokeRestart("muffleWarning")
  })
  expect_match(w, "skipped 6 of 8 families \\(20 individuals\\)")
  for (case in bad_families[1:3]) expect_match(w, case$message)
  expect_match(w, "and 3 more")
  expect_false(grepl("family 'status'", w))
  expect_match(w, "\\$skipped")
  expect_identical(x$skipped$famid, vapply(bad_families, function(b) b$ped$famid[1L], ""))
  for (i in seq_along(bad_families)) expect_match(x$skipped$message[i], bad_families[[i]]$message)
  expect_output(print(x), "6 families skipped with problems")
  expect_identical(length(x), 2L)
})

test_that("without problems nothing is skipped, and skipping everything leaves an empty object", {
  expect_silent(x <- pedpoly(good, 0.3, on_error = "skip"))
  expect_identical(nrow(x$skipped), 0L)
  expect_identical(nrow(pedpoly(good, 0.3)$skipped), 0L)
  expect_warning(y <- pedpoly(bad_families[[1]]$ped, 0.3, on_error = "skip"), "skipped 1 of 1 family")
  expect_identical(length(y), 0L)
  expect_identical(loglik(y, c(0.1, 0.5, 0.9)), 0)
})

test_that("a family the checker refuses is skipped with its condition's message", {
  twins <- trio("twins", status = c(2, 1, 2))
  twins <- rbind(twins, transform(twins[3, ], id = "k2", sex = 2))
  twins$twin <- c(0, 0, "g", "g")
  twins$sex[3] <- 1
  small <- trio("small", status = c(2, 0, 0))
  small$twin <- 0
  ped <- rbind(small, twins)
  expect_error(pedpoly(ped, 0.3), "family 'twins'", class = "pedpoly_error")
  expect_warning(x <- pedpoly(ped, 0.3, on_error = "skip"), "family 'twins', individual 'k2'")
  expect_identical(names(x$families), "small")
  expect_identical(x$skipped$famid, "twins")
})

test_that("problems of the whole table still stop, and on_error is checked", {
  ped <- good
  ped$status <- NULL
  expect_error(pedpoly(ped, 0.3, on_error = "skip"), "no status column")
  expect_error(pedpoly(good, 0.3, on_error = "ignore"), "'arg' should be one of")
})
