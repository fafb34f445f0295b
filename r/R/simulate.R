# Random loop-free families: nuclear families (two founders and their
# children) and three-generation families (founder couple, their children,
# some of whom have a founder mate and children of their own). Founders'
# genotypes are drawn under Hardy-Weinberg proportions, children's by
# Mendelian transmission (or by tau: a parent with g copies of allele 2
# passes it with probability tau[g + 1]), and affection status from the
# penetrances.

simulate_families <- function(n, freq, pen, seed = NULL, type = c("mixed", "nuclear", "extended"),
                              offspring = 1:4, p_unknown = 0, famid_prefix = "F", tau = NULL) {
  type <- match.arg(type)
  if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n < 1 || n != round(n)) {
    stop("'n' must be a positive whole number of families", call. = FALSE)
  }
  freq <- .check_freq(freq)
  pen <- .check_pen(pen)
  tau <- .check_tau(tau)
  if (!is.numeric(offspring) || !length(offspring) || any(offspring < 1 | offspring != round(offspring))) {
    stop("'offspring' must be positive whole numbers (the possible sibship sizes)", call. = FALSE)
  }
  if (!is.numeric(p_unknown) || length(p_unknown) != 1L || is.na(p_unknown) || p_unknown < 0 ||
      p_unknown > 1) {
    stop("'p_unknown' must be a single probability", call. = FALSE)
  }
  if (!is.null(seed)) set.seed(seed)
  draw <- function(k) if (length(offspring) == 1L) rep(offspring, k) else sample(offspring, k, replace = TRUE)
  width <- nchar(as.character(n))
  fams <- vector("list", n)
  for (f in seq_len(n)) {
    extended <- switch(type, nuclear = FALSE, extended = TRUE, mixed = runif(1) < 0.5)
    # Each individual: father, mother (row numbers, 0 for founders), sex, and
    # the number of copies of allele 2 from each parent.
    father <- c(0L, 0L)
    mother <- c(0L, 0L)
    sex <- c(1L, 2L)
    pat <- as.integer(runif(2) >= freq)
    mat <- as.integer(runif(2) >= freq)
    add_child <- function(fa, mo) {
      father <<- c(father, fa)
      mother <<- c(mother, mo)
      sex <<- c(sex, sample(1:2, 1L))
      # Without tau the draws are those of Mendelian transmission as it always was (the same families for a seed).
      transmit <- function(parent) {
        if (is.null(tau)) return(if (runif(1) < 0.5) pat[parent] else mat[parent])
        as.integer(runif(1) < tau[pat[parent] + mat[parent] + 1L])
      }
      from_father <- transmit(fa)
      from_mother <- transmit(mo)
      pat <<- c(pat, from_father)
      mat <<- c(mat, from_mother)
      length(father)
    }
    add_founder <- function(s) {
      father <<- c(father, 0L)
      mother <<- c(mother, 0L)
      sex <<- c(sex, s)
      pat <<- c(pat, as.integer(runif(1) >= freq))
      mat <<- c(mat, as.integer(runif(1) >= freq))
      length(father)
    }
    children <- vapply(seq_len(draw(1L)), function(i) add_child(1L, 2L), 0L)
    if (extended) {
      # At least one child founds a family of its own.
      founding <- children[runif(length(children)) < 0.6]
      if (!length(founding)) founding <- children[1L]
      for (c in founding) {
        mate <- add_founder(3L - sex[c])
        fa <- if (sex[c] == 1L) c else mate
        mo <- if (sex[c] == 1L) mate else c
        for (i in seq_len(draw(1L))) add_child(fa, mo)
      }
    }
    copies <- pat + mat
    affected <- runif(length(copies)) < pen[copies + 1L]
    status <- ifelse(affected, 2L, 1L)
    status[runif(length(status)) < p_unknown] <- 0L
    fams[[f]] <- data.frame(famid = sprintf("%s%0*d", famid_prefix, width, f),
                            id = seq_along(father), father = father, mother = mother, sex = sex,
                            status = status, genotype = copies, stringsAsFactors = FALSE)
  }
  out <- do.call(rbind, fams)
  rownames(out) <- NULL
  out
}
