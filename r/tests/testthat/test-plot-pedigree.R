# Pedigree pictures: each structure renders to a PNG without a warning, and
# the layout behind it keeps its promises.

structures <- list(
  trio = data.frame(id = c("f", "m", "c"), father = c(0, 0, "f"), mother = c(0, 0, "m"),
                    sex = c(1, 2, 1), status = c(1, 1, 2)),
  three_generations = data.frame(
    id = c("gf", "gm", "a", "aw", "b", "bh", "a1", "a2", "b1", "b2", "b3"),
    father = c(0, 0, "gf", 0, "gf", 0, "a", "a", "bh", "bh", "bh"),
    mother = c(0, 0, "gm", 0, "gm", 0, "aw", "aw", "b", "b", "b"),
    sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1, 2, 1), status = c(1, 2, 2, 1, 0, 1, 1, 2, 2, 1, 0)),
  half_sibs = data.frame(
    id = c("p", "w1", "w2", "c1", "c2", "c3", "c4"),
    father = c(0, 0, 0, "p", "p", "p", "p"), mother = c(0, 0, 0, "w1", "w1", "w2", "w2"),
    sex = c(1, 2, 2, 1, 2, 1, 2), status = c(2, 1, 1, 2, 1, 1, 2)),
  twins = data.frame(id = c("f", "m", "t1", "t2", "s"), father = c(0, 0, "f", "f", "f"),
                     mother = c(0, 0, "m", "m", "m"), sex = c(1, 2, 1, 1, 0), status = c(1, 1, 2, 2, 1)),
  first_cousins = data.frame(
    id = c("gf", "gm", "s1", "s2", "w", "h", "c1", "c2", "k"),
    father = c(0, 0, "gf", "gf", 0, 0, "s1", "h", "c1"), mother = c(0, 0, "gm", "gm", 0, 0, "w", "s2", "c2"),
    sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1), status = c(1, 1, 1, 1, 1, 1, 2, 1, 2)),
  marriage_loop = data.frame(
    id = c("f1", "m1", "f2", "m2", "b1", "b2", "s1", "s2", "k1", "k2"),
    father = c(0, 0, 0, 0, "f1", "f1", "f2", "f2", "b1", "b2"),
    mother = c(0, 0, 0, 0, "m1", "m1", "m2", "m2", "s1", "s2"),
    sex = c(1, 2, 1, 2, 1, 1, 2, 2, 1, 2), status = c(1, 1, 1, 1, 1, 2, 1, 1, 2, 1)),
  father_and_daughter = data.frame(id = c("f", "m", "d", "k"), father = c(0, 0, "f", "f"),
                                   mother = c(0, 0, "m", "d"), sex = c(1, 2, 2, 1), status = c(1, 1, 1, 2)),
  missing_parent = data.frame(id = c("c", "e"), father = c("dad", 0), mother = c(0, 0),
                              sex = c(1, 1), status = c(2, 1))
)

# Renders to a PNG file; returns what plot gave and the file.
render <- function(draw) {
  path <- tempfile(fileext = ".png")
  grDevices::png(path, width = 640, height = 480)
  res <- tryCatch(draw(), finally = grDevices::dev.off())
  list(result = res, path = path)
}

expect_png <- function(path) {
  expect_true(file.exists(path))
  expect_gt(file.size(path), 1000)
  expect_identical(readBin(path, "raw", 8L), as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))
}

test_that("every structure renders to PNG without warnings, every person drawn", {
  twins <- list(twins = c("t1", "t2"))
  for (name in names(structures)) {
    ped <- structures[[name]]
    extra <- if (name == "twins") list(twins = c("t1", "t2"), proband = "t1") else list()
    out <- NULL
    expect_silent(out <- render(function() do.call(plot_pedigree, c(list(ped), extra))))
    expect_png(out$path)
    s <- out$result$symbols
    expect_true(all(as.character(ped$id) %in% s$id), info = name)
    # No two symbols of one generation overlap.
    for (y in unique(s$y)) {
      xs <- sort(s$x[s$y == y])
      if (length(xs) > 1L) expect_true(all(diff(xs) >= 1 - 1e-9), info = name)
    }
    # Children below their parents.
    kids <- which(ped$father != "0" & ped$father %in% ped$id)
    for (k in kids) {
      yk <- s$y[s$id == ped$id[k] & s$copy == 0L]
      expect_gt(yk, s$y[s$id == ped$father[k] & s$copy == 0L])
    }
    unlink(out$path)
  }
})

test_that("loops, repeats, twins and added founders are marked", {
  kinds <- function(name, ...) {
    out <- render(function() plot_pedigree(structures[[name]], ...))
    unlink(out$path)
    out$result
  }
  expect_true("consanguineous_marriage" %in% kinds("first_cousins")$lines$kind)
  fd <- kinds("father_and_daughter")
  expect_identical(sum(fd$symbols$id == "f"), 2L)
  expect_true(all(fd$symbols$copies[fd$symbols$id == "f"] == 2L))
  expect_true("repeat_link" %in% fd$lines$kind)
  expect_true("twin_bar" %in% kinds("twins", twins = c("t1", "t2"))$lines$kind)
  mp <- kinds("missing_parent")
  expect_identical(sort(mp$symbols$id[mp$symbols$added]), c("c's mother", "dad"))
  expect_identical(nrow(kinds("marriage_loop")$symbols), 10L)
})

test_that("plot() of a pedpoly object draws the chosen family", {
  ped <- rbind(cbind(famid = "A", structures$trio), cbind(famid = "B", structures$three_generations))
  x <- pedpoly(ped, freq = 0.8)
  out <- NULL
  expect_silent(out <- render(function() plot(x, family = "B", proband = "b1")))
  expect_png(out$path)
  expect_setequal(out$result$symbols$id, structures$three_generations$id)
  expect_identical(out$result$symbols$proband[out$result$symbols$id == "b1"], TRUE)
  # The same family gives the same picture from the data frame.
  same <- render(function() plot_pedigree(ped, family = "B", proband = "b1"))
  expect_equal(same$result, out$result)
  one <- render(function() plot(x["A"]))
  expect_identical(nrow(one$result$symbols), 3L)
  unlink(c(out$path, same$path, one$path))
})

test_that("bad choices are refused with a message", {
  ped <- rbind(cbind(famid = "A", structures$trio), cbind(famid = "B", structures$trio))
  x <- pedpoly(ped, freq = 0.8)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plot(x), "2 families \\(A, B\\): choose one with family")
  expect_error(plot(x, family = "Z"), "no family 'Z'")
  expect_error(plot(x, family = "A", proband = "q"), "'proband': no individual 'q'")
  expect_error(plot(x, family = "A", twins = "c"), "two or more ids")
  cyc <- data.frame(id = c("a", "b", "c"), father = c("b", "a", 0), mother = c("c", "c", 0),
                    sex = c(1, 1, 2), status = c(1, 1, 1))
  expect_error(plot_pedigree(cyc), "cannot draw family '1': individual 'a' is his or her own ancestor")
})
