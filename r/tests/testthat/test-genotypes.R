# Tested relatives: a genotype column read by the library's rule, every
# person's carrier probabilities and the co-segregation Bayes factor against
# the exhaustive genotype sum, a fit's errors, and bad input named.

genotype_bits <- c("1/1" = 1L, "1/2" = 2L, "2/2" = 4L, carrier = 6L)

# Cousins marry (a loop): 1 x 2 -> 3, 4; 3 x 5 -> 7; 6 x 4 -> 8; 7 x 8 -> 9.
cousins <- function() {
  data.frame(famid = "L", id = 1:9, father = c(0, 0, 1, 1, 0, 0, 3, 6, 7), mother = c(0, 0, 2, 2, 0, 0, 5, 4, 8),
             sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1), status = c(2, 1, 2, 0, 1, 0, 2, 1, 2),
             proband = c(0, 0, 0, 0, 0, 0, 0, 0, 1),
             genotype = c("carrier", NA, "1/2", "", NA, NA, NA, "noncarrier", "1/2"), stringsAsFactors = FALSE)
}

allowed_of <- function(ped) {
  g <- ifelse(is.na(ped$genotype) | ped$genotype == "", NA, ped$genotype)
  g[!is.na(g) & g == "noncarrier"] <- "1/1"
  ifelse(is.na(g), 0L, genotype_bits[g])
}

test_that("carrier probabilities are the genotype sum's posteriors, on a loop", {
  ped <- cousins()
  pen <- c(0.05, 0.5, 0.9)
  p <- 0.8
  cp <- carrier_probabilities(pedpoly(ped, freq = p), pen = pen)
  expect_equal(names(cp), c("family", "id", "status", "genotype", "p_11", "p_12", "p_22", "carrier", "risk"))
  allowed <- allowed_of(ped)
  total <- brute_likelihood(ped, p, pen, allowed = allowed)
  for (i in seq_len(nrow(ped))) {
    post <- vapply(1:3, function(g) {
      a <- allowed
      if (a[i] != 0 && bitwAnd(a[i], 2^(g - 1)) == 0) return(0)
      a[i] <- 2^(g - 1)
      brute_likelihood(ped, p, pen, allowed = a) / total
    }, 0)
    expect_equal(unname(unlist(cp[i, c("p_11", "p_12", "p_22")])), post, tolerance = 1e-10)
    if (ped$status[i] == 0) expect_equal(cp$risk[i], sum(post * pen), tolerance = 1e-10) else expect_true(is.na(cp$risk[i]))
  }
  expect_equal(cp$genotype, c("carrier", "", "1/2", "", "", "", "", "1/1", "1/2"))
  expect_equal(cp$carrier, cp$p_12 + cp$p_22)
})

test_that("the Bayes factor is the genotype sum's five likelihoods", {
  ped <- cousins()
  pen <- c(0.05, 0.5, 0.9)
  p <- 0.8
  allowed <- allowed_of(ped)
  pro <- ped$proband == 1
  none <- rep(FALSE, nrow(ped))
  joint <- brute_likelihood(ped, p, pen, allowed = allowed)
  lp <- brute_likelihood(ped, p, pen)
  lg <- brute_likelihood(ped, p, pen, only = none, allowed = allowed)
  lpro <- brute_likelihood(ped, p, pen, allowed = ifelse(pro, allowed, 0L))
  lgpro <- brute_likelihood(ped, p, pen, only = none, allowed = ifelse(pro, allowed, 0L))
  cs <- cosegregation(pedpoly(ped, freq = p), pen = pen)
  expect_s3_class(cs, "pedpoly_cosegregation")
  expect_equal(cs$bf, joint * lgpro / (lg * lpro), tolerance = 1e-10)
  expect_equal(cs$log10_uncorrected, log10(joint / (lp * lg)), tolerance = 1e-10)
  expect_equal(cs$log10_correction, log10(lp * lgpro / lpro), tolerance = 1e-10)
  expect_equal(attr(cs, "combined")$bf, cs$bf)
  expect_output(print(cs), "Tavtigian")
  # Two families multiply.
  two <- rbind(ped, transform(ped, famid = "M"))
  both <- cosegregation(pedpoly(two, freq = p), pen = pen)
  expect_equal(both$family, c("L", "M"))
  expect_equal(attr(both, "combined")$log10_bf, 2 * cs$log10_bf, tolerance = 1e-12)
})

test_that("a fit's carrier probabilities carry delta-method errors", {
  set.seed(5)
  fam <- simulate_families(40, freq = 0.8, pen = c(0.05, 0.5, 0.9))
  fam$genotype <- ifelse(runif(nrow(fam)) < 0.3, c("1/1", "1/2", "2/2")[fam$true_genotype + 1L], NA)
  x <- pedpoly(fam, freq = 0.8)
  fit <- fit_penetrance(x)
  with <- carrier_probabilities(fit)
  plain <- carrier_probabilities(x, pen = fit$penetrance)
  expect_equal(with$p_12, plain$p_12)
  expect_true(all(c("p_11_se", "p_12_se", "p_22_se", "carrier_se", "risk_se") %in% names(with)))
  expect_equal(with$carrier_se, with$p_11_se)
  tested <- !is.na(fam$genotype)
  expect_true(all(with$p_11_se[!tested] >= 0))
  expect_true(any(with$p_11_se[!tested] > 0))
})

test_that("bad genotypes and probands are named with the family and individual", {
  ped <- cousins()
  bad <- ped
  bad$genotype[3] <- "1/3"
  expect_error(pedpoly(bad, freq = 0.8), "family 'L', individual '3': genotype '1/3'")
  conflict <- ped
  conflict$genotype[c(1, 2, 3)] <- c("1/1", "1/1", "2/2")
  expect_error(pedpoly(conflict, freq = 0.8), "family 'L'", class = "pedpoly_error")
  unaffected <- ped
  unaffected$status[9] <- 1
  expect_error(cosegregation(pedpoly(unaffected, freq = 0.8), pen = c(0.05, 0.5, 0.9)),
               "individual '9'", class = "pedpoly_error")
  no_proband <- ped
  no_proband$proband <- 0
  expect_error(cosegregation(pedpoly(no_proband, freq = 0.8), pen = c(0.05, 0.5, 0.9)),
               "family 'L'.*proband", class = "pedpoly_error")
})

test_that("pictures mark the tested and print each person's carrier probability", {
  x <- pedpoly(cousins(), freq = 0.8)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  r <- plot(x)
  s <- r$symbols
  expect_equal(s$mark[match(c("1", "3", "8", "2"), s$id)], c("+/?", "+/-", "-/-", ""))
  expect_true(all(s$carrier == ""))
  pen <- c(0.05, 0.5, 0.9)
  s <- plot(x, carriers = pen)$symbols
  cp <- carrier_probabilities(x, pen = pen)
  expect_equal(s$carrier[match("3", s$id)], "P(+) 100%")
  expect_equal(s$carrier[match("8", s$id)], "P(+) 0%")
  expect_equal(s$carrier[match("2", s$id)], sprintf("P(+) %d%%", round(100 * cp$carrier[cp$id == "2"])))
})

test_that("files give genotypes by the tool's reader: a CSV column and a .ped locus", {
  dir <- tempfile()
  dir.create(dir)
  ped <- file.path(dir, "t.ped")
  writeLines(c("T f 0 0 1 1 C C A A", "T m 0 0 2 2 C G A A", "T c f m 1 2 0 0 A A"), ped)
  d <- read_fam(ped, genotype_locus = 1, risk_allele = "G")
  expect_equal(d$genotype, c("1/1", "1/2", NA))
  csv <- file.path(dir, "t.csv")
  writeLines(c("famid,id,father,mother,sex,status,genotype", "T,f,0,0,1,1,1/1", "T,m,0,0,2,2,carrier", "T,c,f,m,1,2,"),
             csv)
  expect_equal(read_fam(csv, format = "csv")$genotype, c("1/1", "carrier", NA))
  # The trio by hand: the father p^2 (1 - pen0), the mother 2pq pen1, the child half 1/1, half 1/2.
  p <- 0.7
  pen <- c(0.05, 0.4, 0.85)
  want <- log(p^2 * (1 - pen[1]) * 2 * p * (1 - p) * pen[2] * 0.5 * (pen[1] + pen[2]))
  expect_equal(loglik(pedpoly(d, freq = p), pen = pen), want, tolerance = 1e-12)
  expect_error(read_fam(ped, genotype_locus = 1), "go together")
})
