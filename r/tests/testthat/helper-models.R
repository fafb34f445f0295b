# Independent references for liability classes and ascertainment, and small
# simulators of families with known penetrances.

# The genotype sum with one penetrance triple per liability class (pen: a
# matrix, one row per class; class: the row of each individual), `only` the
# individuals whose phenotypes count (see brute_likelihood in helper-oracles.R).
brute_class_likelihood <- function(fam, p, pen, class, only = NULL) brute_likelihood(fam, p, pen, class, only)

# Nuclear families: two parents and `kids` children, genotypes under
# Hardy-Weinberg and Mendel, each individual affected with the penetrance of
# its genotype in its class (class_of(sex) gives the row of pen). With
# `ascertain`, each family's proband is a child chosen at random, and only
# families whose proband is affected are kept (selection on the proband's
# phenotype alone, which the correction conditions on).
simulate_nuclear <- function(n, freq, pen, kids = 3L, seed = 1L, ascertain = FALSE,
                             class_of = function(sex) rep(1L, length(sex))) {
  set.seed(seed)
  pen <- if (is.matrix(pen)) pen else matrix(pen, 1L)
  out <- list()
  k <- 0L
  while (k < n) {
    allele <- function(m) ifelse(stats::runif(m) < freq, 1L, 2L)
    fa <- allele(2)
    mo <- allele(2)
    kid_a <- vapply(seq_len(kids), function(i) fa[sample(2, 1)], 0L)
    kid_b <- vapply(seq_len(kids), function(i) mo[sample(2, 1)], 0L)
    g <- c(sum(fa == 2L), sum(mo == 2L), (kid_a == 2L) + (kid_b == 2L)) + 1L
    sex <- c(1L, 2L, sample(1:2, kids, replace = TRUE))
    cls <- class_of(sex)
    aff <- stats::runif(kids + 2L) < pen[cbind(cls, g)]
    proband <- integer(kids + 2L)
    if (ascertain) {
      pick <- 2L + sample(kids, 1L)
      if (!aff[pick]) next
      proband[pick] <- 1L
    }
    k <- k + 1L
    out[[k]] <- data.frame(famid = paste0("F", k), id = seq_len(kids + 2L), father = c(0L, 0L, rep(1L, kids)),
                           mother = c(0L, 0L, rep(2L, kids)), sex = sex, status = ifelse(aff, 2L, 1L),
                           proband = proband, cls = cls)
  }
  do.call(rbind, out)
}
