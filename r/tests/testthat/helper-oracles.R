# Independent references for the tests.

# Likelihood of one family (a data frame with id, father, mother, status;
# 0 for missing parents, status 0/1/2) by brute force: the sum over every
# assignment of ordered genotypes (1 = 1/1, 2 = paternal 1 / maternal 2,
# 3 = paternal 2 / maternal 1, 4 = 2/2) of founder priors, Mendelian
# transmissions and status factors. `pen` is one penetrance triple, or a
# matrix of one row per liability class with `class` the row of each
# individual. `only`, when given, keeps the phenotypes of those individuals
# alone (the others unknown), as the probands' likelihood of the
# ascertainment correction needs. `allowed`, when given, is each
# individual's tested genotypes (bit 1 for 1/1, 2 for 1/2, 4 for 2/2; 0
# untested): the others' assignments count 0.
brute_likelihood <- function(fam, p, pen, class = NULL, only = NULL, allowed = NULL) {
  pen <- if (is.matrix(pen)) pen else matrix(pen, 1L)
  if (is.null(class)) class <- rep(1L, nrow(fam))
  q <- 1 - p
  id <- as.character(fam$id)
  fi <- match(as.character(fam$father), id)
  mi <- match(as.character(fam$mother), id)
  status <- fam$status
  if (!is.null(only)) status[!only] <- 0
  n <- length(id)
  prior <- c(p * p, p * q, p * q, q * q)
  pat <- c(1, 1, 2, 2)
  mat <- c(1, 2, 1, 2)
  geno <- c(1, 2, 2, 3)
  G <- as.matrix(expand.grid(rep(list(1:4), n)))
  w <- rep(1, nrow(G))
  for (i in seq_len(n)) {
    g <- G[, i]
    if (is.na(fi[i])) {
      w <- w * prior[g]
    } else {
      gf <- G[, fi[i]]
      gm <- G[, mi[i]]
      w <- w * ((pat[gf] == pat[g]) + (mat[gf] == pat[g])) / 2 *
        ((pat[gm] == mat[g]) + (mat[gm] == mat[g])) / 2
    }
    if (!is.null(allowed) && allowed[i] != 0) w <- w * (bitwAnd(allowed[i], 2^(geno[g] - 1)) != 0)
    pe <- pen[class[i], geno[g]]
    if (status[i] == 2) w <- w * pe
    if (status[i] == 1) w <- w * (1 - pe)
  }
  sum(w)
}

brute_loglik <- function(ped, p, pen) {
  sum(vapply(split(ped, factor(ped$famid, levels = unique(ped$famid))),
             function(f) log(brute_likelihood(f, p, pen)), 0))
}

# Central-difference gradient of a function of the penetrances.
numeric_gradient <- function(f, pen, h = 1e-6) {
  vapply(seq_along(pen), function(k) {
    up <- pen
    up[k] <- up[k] + h
    dn <- pen
    dn[k] <- dn[k] - h
    (f(up) - f(dn)) / (2 * h)
  }, 0)
}

# Small families with branches, several parts, singletons, unknown statuses.
small_families <- function() {
  data.frame(
    famid = c(rep("A", 8), rep("B", 3), rep("C", 7), rep("D", 2)),
    id = c(1:8, 1:3, c("g1", "g2", "s", "k1", "k2", "x", "y"), c("u", "v")),
    father = c(c(0, 0, 1, 1, 0, 3, 0, 4), c(0, 0, 1), c(0, 0, 0, "g1", "g1", 0, 0), c(0, 0)),
    mother = c(c(0, 0, 2, 2, 0, 5, 0, 7), c(0, 0, 2), c(0, 0, 0, "g2", "g2", 0, 0), c(0, 0)),
    sex = c(c(1, 2, 1, 1, 2, 1, 2, 2), c(1, 2, 2), c(1, 2, 1, 1, 2, 1, 2), c(1, 2)),
    status = c(c(2, 1, 0, 2, 1, 2, 0, 1), c(1, 2, 2), c(2, 1, 2, 0, 2, 1, 1), c(2, 0)),
    stringsAsFactors = FALSE)
}

# The registered routines, called the raw way.
raw_kavro <- function(table, p, base) {
  k <- sum(table[, 5] != 0)
  cap <- (k + 1) * (k + 2) * (k + 3) / 6
  r <- .C("kavro", nrow(table), as.integer(table), as.double(p), as.integer(base),
          coef = double(cap), expo = integer(cap), count = 0L, PACKAGE = "pedpoly")
  list(coef = r$coef[seq_len(r$count)], expo = r$expo[seq_len(r$count)], count = r$count)
}

raw_fr <- function(pen, coef, expo, base) {
  .C("eval_fr", as.double(pen), as.double(coef), as.integer(expo), as.integer(base),
     length(coef), result = 0, PACKAGE = "pedpoly")$result
}

raw_grr <- function(pen, coef, expo, base) {
  .C("eval_grr", as.double(pen), as.double(coef), as.integer(expo), as.integer(base),
     length(coef), result = double(3), PACKAGE = "pedpoly")$result
}
