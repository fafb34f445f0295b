# The host contract of the shared library, exercised the way R uses it:
# dyn.load() the library and call its entries by name through .C, with the
# exact argument lists (addresses of integer and double vectors only).
#
# Usage: Rscript host_contract.R /path/to/libpedpoly.so

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: host_contract.R <path to libpedpoly.so>")
lib <- normalizePath(args[1L], mustWork = TRUE)
dll <- dyn.load(lib)
pkg <- dll[["name"]]

passed <- 0L
failed <- 0L
check <- function(what, ok) {
  ok <- isTRUE(ok)
  if (ok) {
    passed <<- passed + 1L
  } else {
    failed <<- failed + 1L
    cat("FAILED:", what, "\n")
  }
  invisible(ok)
}
# Relative closeness with an absolute floor of tol for values near 0.
near <- function(a, b, tol = 1e-10) {
  length(a) == length(b) && all(is.finite(a) == is.finite(b)) &&
    all(abs(a - b) <= tol * pmax(1, abs(b)), na.rm = TRUE)
}

# A pedigree as the n x 5 integer table (id, father, mother, aux, status).
ped_table <- function(id, father, mother, status, aux = integer(length(id))) {
  cbind(id = as.integer(id), father = as.integer(father), mother = as.integer(mother),
        aux = as.integer(aux), status = as.integer(status))
}

SENTINEL_COEF <- -99.5
SENTINEL_EXPO <- -7L

# kavro with output vectors large enough for any result of this table,
# pre-filled with sentinels so that untouched cells can be recognised.
call_kavro <- function(tab, p, B, cap = NULL) {
  n <- nrow(tab)
  k <- sum(tab[, 5] != 0)
  if (is.null(cap)) cap <- (k + 1) * (k + 2) * (k + 3) / 6 + 5
  r <- .C("kavro", n = as.integer(n), table = as.integer(tab), p = as.double(p),
          B = as.integer(B), coef = rep(SENTINEL_COEF, cap), expo = rep(SENTINEL_EXPO, cap),
          count = 0L, PACKAGE = pkg)
  m <- max(r$count, 0L)
  list(count = r$count, coef = r$coef[seq_len(m)], expo = r$expo[seq_len(m)],
       rest_coef = r$coef[-seq_len(m)], rest_expo = r$expo[-seq_len(m)],
       all_coef = r$coef, all_expo = r$expo, table = r$table)
}

call_fr <- function(pen, coef, expo, B) {
  .C("eval_fr", pen = as.double(pen), coef = as.double(coef), expo = as.integer(expo),
     base = as.integer(B), n_term = as.integer(length(coef)), result = 0, PACKAGE = pkg)$result
}

call_grr <- function(pen, coef, expo, B) {
  .C("eval_grr", pen = as.double(pen), coef = as.double(coef), expo = as.integer(expo),
     base = as.integer(B), n_term = as.integer(length(coef)), result = double(3),
     PACKAGE = pkg)$result
}

call_fr_bound <- function(pen, coef, expo, B) {
  .C("eval_fr_bound", pen = as.double(pen), coef = as.double(coef), expo = as.integer(expo),
     base = as.integer(B), n_term = as.integer(length(coef)), result = double(2),
     PACKAGE = pkg)$result
}

call_direct <- function(tab, p, pen) {
  r <- .C("eval_direct", n = nrow(tab), table = as.integer(tab), p = as.double(p),
          pen = as.double(pen), out = rep(SENTINEL_COEF, 4), code = 99L, PACKAGE = pkg)
  list(out = r$out, code = r$code)
}

call_auto <- function(tab, p, pen, coef, expo, B, tol = 1e-8) {
  r <- .C("eval_auto", n = nrow(tab), table = as.integer(tab), p = as.double(p),
          pen = as.double(pen), coef = as.double(coef), expo = as.integer(expo),
          base = as.integer(B), n_term = as.integer(length(coef)), tolerance = as.double(tol),
          out = rep(SENTINEL_COEF, 5), method = 99L, PACKAGE = pkg)
  list(out = r$out, method = r$method)
}

# Likelihood by brute force: the sum over every assignment of ordered
# genotypes (1 = 1/1, 2 = paternal 1 / maternal 2, 3 = paternal 2 / maternal 1,
# 4 = 2/2) of founder priors, Mendelian transmissions and status factors.
brute_likelihood <- function(tab, p, pen) {
  q <- 1 - p
  n <- nrow(tab)
  prior <- c(p * p, p * q, p * q, q * q)
  pat <- c(1, 1, 2, 2)
  mat <- c(1, 2, 1, 2)
  cls <- c(1, 2, 2, 3)
  G <- as.matrix(expand.grid(rep(list(1:4), n)))
  w <- rep(1, nrow(G))
  fi <- match(tab[, 2], tab[, 1])
  mi <- match(tab[, 3], tab[, 1])
  for (i in seq_len(n)) {
    g <- G[, i]
    if (tab[i, 2] == 0) {
      w <- w * prior[g]
    } else {
      gf <- G[, fi[i]]
      gm <- G[, mi[i]]
      w <- w * ((pat[gf] == pat[g]) + (mat[gf] == pat[g])) / 2 *
        ((pat[gm] == mat[g]) + (mat[gm] == mat[g])) / 2
    }
    pe <- pen[cls[g]]
    if (tab[i, 5] == 2) w <- w * pe
    if (tab[i, 5] == 1) w <- w * (1 - pe)
  }
  sum(w)
}

brute_score <- function(tab, p, pen, h = 1e-6) {
  vapply(1:3, function(k) {
    up <- pen; up[k] <- up[k] + h
    dn <- pen; dn[k] <- dn[k] - h
    (log(brute_likelihood(tab, p, up)) - log(brute_likelihood(tab, p, dn))) / (2 * h)
  }, 0)
}

# ---- Trio worked examples -------------------------------------------------
trio <- function(status) ped_table(1:3, c(0, 0, 1), c(0, 0, 2), status)
for (case in list(list(name = "father affected", status = c(2, 0, 0)),
                  list(name = "child affected", status = c(0, 0, 2)))) {
  r <- call_kavro(trio(case$status), 0.25, 10)
  check(paste("trio,", case$name, ": three terms"), r$count == 3L)
  check(paste("trio,", case$name, ": exponents 1, 10, 100"), identical(r$expo, c(1L, 10L, 100L)))
  check(paste("trio,", case$name, ": coefficients 0.0625, 0.375, 0.5625"),
        near(r$coef, c(0.0625, 0.375, 0.5625), 1e-14))
  check(paste("trio,", case$name, ": cells past the count untouched"),
        all(r$rest_coef == SENTINEL_COEF) && all(r$rest_expo == SENTINEL_EXPO))
  check(paste("trio,", case$name, ": input table unchanged"),
        identical(r$table, as.integer(trio(case$status))))
}
r <- call_kavro(trio(c(0, 0, 0)), 0.25, 10)
check("trio without phenotypes: one term 1 at exponent 0",
      r$count == 1L && r$expo == 0L && near(r$coef, 1, 1e-14))
r1 <- call_kavro(trio(c(2, 1, 2)), 0.3, 4)
r2 <- call_kavro(ped_table(1:3, c(0, 0, 1), c(0, 0, 2), c(2, 1, 2), aux = c(-5, 77, 123456)), 0.3, 4)
check("aux column is carried, not read", identical(r1[c("count", "coef", "expo")],
                                                   r2[c("count", "coef", "expo")]))
check("trio with two affected and one unaffected matches brute force",
      near(exp(call_fr(c(0.2, 0.5, 0.7), r1$coef, r1$expo, 4)),
           brute_likelihood(trio(c(2, 1, 2)), 0.3, c(0.2, 0.5, 0.7)), 1e-12))

# ---- eval_fr / eval_grr worked examples -----------------------------------
wc <- c(2, 3, 4, 5)
we <- c(0L, 11L, 13L, 120L)
check("eval_fr worked example is ln 3.277", near(call_fr(c(0.1, 0.5, 0.9), wc, we, 10), log(3.277), 1e-13))
check("eval_fr worked example is 1.186928", abs(call_fr(c(0.1, 0.5, 0.9), wc, we, 10) - 1.186928) < 1e-6)
check("eval_grr worked example at (0.1, 0.5, 0.9)",
      near(call_grr(c(0.1, 0.5, 0.9), wc, we, 10), c(1.56, 4.804, 1.25) / 3.277, 1e-13) &&
        all(abs(call_grr(c(0.1, 0.5, 0.9), wc, we, 10) - c(0.476045, 1.465975, 0.381446)) < 1e-6))
check("eval_grr worked example at (0, 0.5, 0.9) is (0.48, 1.44, 0.4)",
      near(call_grr(c(0, 0.5, 0.9), wc, we, 10), c(0.48, 1.44, 0.4), 1e-13))
check("eval_fr of no terms is -Inf", identical(call_fr(c(0.1, 0.5, 0.9), double(0), integer(0), 10), -Inf))
check("eval_fr of the one-term polynomial 1 is 0 at zero penetrances",
      identical(call_fr(c(0, 0, 0), 1, 0L, 10), 0))
check("eval_grr of one term is (a/pen0, b/pen1, c/pen2)",
      near(call_grr(c(0.2, 0.4, 0.8), 3, 3L + 2L * 10L + 1L * 100L, 10), c(3 / 0.2, 2 / 0.4, 1 / 0.8), 1e-13))
b <- call_fr_bound(c(0.1, 0.5, 0.9), wc, we, 10)
check("eval_fr_bound gives ln L and a small bound on a positive polynomial",
      near(b[1], log(3.277), 1e-13) && b[2] >= 0 && b[2] < 1e-12)

# ---- A pedigree with branches against brute force ------------------------
branchy <- ped_table(1:8, c(0, 0, 1, 1, 0, 3, 0, 4), c(0, 0, 2, 2, 0, 5, 0, 7),
                     c(2, 1, 0, 2, 1, 2, 0, 1))
points <- list(c(0.1, 0.5, 0.9), c(0.02, 0.3, 0.95), c(0.5, 0.5, 0.5), c(0.7, 0.2, 0.05))
for (p in c(0.25, 0.6)) {
  r <- call_kavro(branchy, p, 7)
  check(sprintf("branch pedigree (p = %g): a polynomial with sorted exponents", p),
        r$count > 0L && !is.unsorted(r$expo, strictly = TRUE) && all(r$expo >= 0L))
  check(sprintf("branch pedigree (p = %g): no exact zero coefficients", p), all(r$coef != 0))
  for (pen in points) {
    bl <- brute_likelihood(branchy, p, pen)
    tag <- sprintf("branch pedigree (p = %g) at (%s)", p, paste(pen, collapse = ", "))
    check(paste(tag, ": eval_fr equals the brute-force log-likelihood"),
          near(call_fr(pen, r$coef, r$expo, 7), log(bl), 1e-11))
    check(paste(tag, ": eval_grr equals the brute-force score"),
          near(call_grr(pen, r$coef, r$expo, 7), brute_score(branchy, p, pen), 1e-6))
    d <- call_direct(branchy, p, pen)
    check(paste(tag, ": eval_direct equals the polynomial"),
          d$code == 0L && near(d$out, c(call_fr(pen, r$coef, r$expo, 7),
                                        call_grr(pen, r$coef, r$expo, 7)), 1e-10))
    a <- call_auto(branchy, p, pen, r$coef, r$expo, 7)
    check(paste(tag, ": eval_auto uses the polynomial"),
          a$method == 1L && a$out[5] <= 1e-8 && near(a$out[1:4], d$out, 1e-10))
  }
  # Rows in another order: same polynomial up to rounding.
  perm <- c(8, 3, 6, 1, 5, 2, 7, 4)
  rp <- call_kavro(branchy[perm, ], p, 7)
  check(sprintf("branch pedigree (p = %g): row order does not change the likelihood", p),
        all(vapply(points, function(pen) near(call_fr(pen, rp$coef, rp$expo, 7),
                                              call_fr(pen, r$coef, r$expo, 7), 1e-12), TRUE)))
}
# A larger base packs the same polynomial differently but evaluates the same.
r7 <- call_kavro(branchy, 0.4, 7)
r50 <- call_kavro(branchy, 0.4, 50)
check("base 7 and base 50 give the same number of terms and the same values",
      r7$count == r50$count && near(call_fr(points[[2]], r7$coef, r7$expo, 7),
                                    call_fr(points[[2]], r50$coef, r50$expo, 50), 1e-13))
check("auto evaluation with a zero tolerance falls back to direct peeling",
      call_auto(branchy, 0.4, points[[1]], r7$coef, r7$expo, 7, tol = 0)$method == 2L)
check("auto evaluation without a polynomial peels directly",
      call_auto(branchy, 0.4, points[[1]], double(0), integer(0), 7)$method == 2L)

# ---- Bad pedigrees: negative term count, outputs untouched ---------------
bad_cases <- list(
  list(name = "duplicate id", code = -4L,
       tab = ped_table(c(1, 2, 2, 3), c(0, 0, 0, 1), c(0, 0, 0, 2), c(1, 2, 0, 2))),
  list(name = "missing parent", code = -5L,
       tab = ped_table(1:3, c(0, 0, 1), c(0, 0, 9), c(1, 1, 2))),
  list(name = "one parent", code = -6L,
       tab = ped_table(1:3, c(0, 0, 1), c(0, 0, 0), c(1, 1, 2))),
  list(name = "own ancestor", code = -8L,
       tab = ped_table(1:4, c(4, 0, 0, 1), c(2, 0, 0, 3), c(1, 1, 2, 2))),
  list(name = "status 3", code = -9L,
       tab = ped_table(1:3, c(0, 0, 1), c(0, 0, 2), c(1, 3, 2))),
  list(name = "too few rows", code = -1L,
       tab = ped_table(1:2, c(0, 0), c(0, 0), c(1, 2))),
  list(name = "no parents", code = -2L,
       tab = ped_table(1:3, c(0, 0, 0), c(0, 0, 0), c(1, 2, 1)))
)
for (case in bad_cases) {
  r <- call_kavro(case$tab, 0.3, 10, cap = 50)
  check(paste("bad pedigree,", case$name, ": error code", case$code), identical(r$count, case$code))
  check(paste("bad pedigree,", case$name, ": outputs untouched"),
        all(r$all_coef == SENTINEL_COEF) && all(r$all_expo == SENTINEL_EXPO))
  d <- call_direct(case$tab, 0.3, c(0.1, 0.5, 0.9))
  check(paste("bad pedigree,", case$name, ": eval_direct reports the same code, out untouched"),
        d$code == case$code && all(d$out == SENTINEL_COEF))
}
# A loop (a sib mating) is peeled by the general peel: a polynomial comes back.
r <- call_kavro(ped_table(1:5, c(0, 0, 1, 1, 3), c(0, 0, 2, 2, 4), c(0, 2, 1, 2, 2)), 0.3, 10, cap = 50)
check("a loop gets its polynomial", r$count > 0 && all(diff(r$expo) > 0))
r <- call_kavro(trio(c(2, 2, 2)), 0.3, 3, cap = 50)
check("base not above the phenotyped count is refused", r$count == -11L && all(r$all_coef == SENTINEL_COEF))
r <- call_kavro(trio(c(2, 2, 2)), 1.5, 10, cap = 50)
check("allele frequency 1.5 is refused", r$count == -10L && all(r$all_coef == SENTINEL_COEF))
d <- call_direct(trio(c(2, 1, 0)), 0.3, c(0.1, 1.2, 0.9))
check("eval_direct refuses a penetrance of 1.2", d$code == -14L && all(d$out == SENTINEL_COEF))

dyn.unload(lib)
cat(sprintf("%d passed, %d failed\n", passed, failed))
if (failed > 0L) quit(status = 1L)
