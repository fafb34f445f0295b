# The pedpoly object: one likelihood polynomial per connected part of each
# family, with what direct peeling needs (the integer table and the allele
# frequency).

.check_freq <- function(freq) {
  if (!is.numeric(freq) || length(freq) != 1L || is.na(freq) || freq < 0 || freq > 1) {
    stop("bad allele frequency: 'freq' must be a single number in [0, 1] (the frequency of allele 1)",
         call. = FALSE)
  }
  as.double(freq)
}

.check_base <- function(base) {
  if (is.null(base)) return(NULL)
  if (!is.numeric(base) || length(base) != 1L || !is.finite(base) || base != round(base) ||
      base < 1 || base > 2^31 - 1) {
    stop("'base' must be NULL or a single positive whole number", call. = FALSE)
  }
  as.integer(base)
}

.part_label <- function(famid, j, n_parts) if (n_parts == 1L) famid else paste0(famid, "/", j)

# One part: rows `rows` of a family as .check_family returned it.
.make_part <- function(fam, rows, famid, j, n_parts, type, where) {
  id <- fam$id[rows]
  father <- match(fam$father[rows], id, nomatch = 0L)
  mother <- match(fam$mother[rows], id, nomatch = 0L)
  status <- fam$status[rows]
  table <- cbind(id = seq_along(rows), father = father, mother = mother,
                 sex = fam$sex[rows], status = status)
  storage.mode(table) <- "integer"
  list(label = .part_label(famid, j, n_parts), famid = famid, part = j, type = type, ids = id,
       table = table, n = length(rows), phenotyped = sum(status != 0L),
       affected = sum(status == 2L), base = NA_integer_, coef = double(0), expo = integer(0),
       n_term = 0L, note = "", added = id[fam$added[rows]], where = where[rows])
}

# Fills the polynomial of one part by kavro, or records why it has none.
.add_polynomial <- function(part, freq, base) {
  if (part$type == "founders") {
    part$note <- "unrelated individuals: likelihood evaluated analytically"
    return(part)
  }
  k <- part$phenotyped
  b <- if (is.null(base)) k + 1L else base
  fits <- b > k && .base_fits(k, b)
  if (!is.null(base)) {
    if (b <= k) {
      stop(sprintf(paste("family '%s': base %d is too small for this family's %d phenotyped",
                         "individuals; it must be at least %d"), part$label, b, k, k + 1L), call. = FALSE)
    }
    if (!fits) {
      stop(sprintf("family '%s': base %d is too large: (k + 1) * base^2 must not exceed 2^31 (k = %d)",
                   part$label, b, k), call. = FALSE)
    }
  }
  part$base <- as.integer(b)
  cap <- .max_terms(k)
  if (!fits) {
    part$note <- "too many phenotyped individuals for packed exponents: direct peeling only"
    return(.check_peelable(part, freq))
  }
  if (cap > getOption("pedpoly.max_terms", 5e6)) {
    part$note <- sprintf("polynomial could have %.3g terms, above option pedpoly.max_terms: direct peeling only", cap)
    return(.check_peelable(part, freq))
  }
  r <- .C(C_kavro, n = nrow(part$table), table = part$table, p = freq, base = part$base,
          coef = double(cap), expo = integer(cap), count = 0L)
  if (r$count < 0L) stop(.explain_refusal(part, r$count, freq), call. = FALSE)
  keep <- seq_len(r$count)
  part$coef <- r$coef[keep]
  part$expo <- r$expo[keep]
  part$n_term <- r$count
  part
}

.error_message <- function(code) .Call(C_pedpoly_error_message, as.integer(code))

pedpoly <- function(ped, freq, base = NULL, one_parent = c("add", "refuse")) {
  freq <- .check_freq(freq)
  base <- .check_base(base)
  one_parent <- match.arg(one_parent)
  np <- .normal_pedigree(ped)
  parts <- list()
  for (famid in unique(np$famid)) {
    rows <- which(np$famid == famid)
    fam <- .check_family(famid, np$id[rows], np$father[rows], np$mother[rows], np$sex[rows], np$status[rows],
                         np$status_raw[rows], sprintf("row %d", rows), one_parent)
    where <- c(sprintf("row %d", rows), rep("added by pedpoly", length(fam$id) - length(rows)))
    key <- fam$part
    split_rows <- split(seq_along(key), factor(key, levels = unique(key)))
    n_parts <- length(split_rows)
    for (j in seq_len(n_parts)) {
      type <- if (names(split_rows)[j] == "0") "founders" else "pedigree"
      parts[[length(parts) + 1L]] <- .make_part(fam, split_rows[[j]], famid, j, n_parts, type, where)
    }
  }
  parts <- lapply(parts, .add_polynomial, freq = freq, base = base)
  names(parts) <- vapply(parts, `[[`, "", "label")
  structure(list(families = parts, freq = freq, base = base), class = "pedpoly")
}

.check_pedpoly <- function(x) {
  if (!inherits(x, "pedpoly")) stop("'x' must be an object made by pedpoly()", call. = FALSE)
  invisible(x)
}

.part_table <- function(x) {
  f <- x$families
  num <- function(field) vapply(f, function(p) as.numeric(p[[field]]), 0)
  data.frame(family = vapply(f, `[[`, "", "label"),
             famid = vapply(f, `[[`, "", "famid"),
             type = vapply(f, `[[`, "", "type"),
             individuals = as.integer(num("n")),
             phenotyped = as.integer(num("phenotyped")),
             affected = as.integer(num("affected")),
             base = as.integer(num("base")),
             terms = ifelse(vapply(f, `[[`, "", "type") == "founders", NA_integer_, as.integer(num("n_term"))),
             note = vapply(f, `[[`, "", "note"),
             row.names = NULL, stringsAsFactors = FALSE)
}

length.pedpoly <- function(x) length(x$families)

`[.pedpoly` <- function(x, i) {
  labels <- names(x$families)
  if (missing(i)) return(x)
  if (is.character(i)) {
    famids <- vapply(x$families, `[[`, "", "famid")
    unknown <- setdiff(i, c(labels, famids))
    if (length(unknown)) stop(sprintf("no family '%s' in the object", unknown[1L]), call. = FALSE)
    idx <- which(labels %in% i | famids %in% i)
  } else {
    idx <- seq_along(labels)[i]
    if (anyNA(idx)) stop("subscript out of bounds", call. = FALSE)
  }
  x$families <- x$families[idx]
  x
}

print.pedpoly <- function(x, ...) {
  t <- .part_table(x)
  n_fam <- length(unique(t$famid))
  cat(sprintf("pedpoly: %d %s in %d %s, %d individuals (%d phenotyped, %d affected)\n",
              n_fam, if (n_fam == 1L) "family" else "families",
              nrow(t), if (nrow(t) == 1L) "part" else "parts",
              sum(t$individuals), sum(t$phenotyped), sum(t$affected)))
  cat(sprintf("allele 1 frequency %s; base %s\n", format(x$freq),
              if (is.null(x$base)) "per part (phenotyped + 1)" else x$base))
  ped <- t$type == "pedigree" & t$terms > 0L
  if (any(ped, na.rm = TRUE)) {
    terms <- t$terms[which(ped)]
    cat(sprintf("polynomials: %d, with %s to %s terms (median %s)\n", length(terms),
                format(min(terms), big.mark = ","), format(max(terms), big.mark = ","),
                format(stats::median(terms), big.mark = ",")))
  }
  if (any(t$type == "founders")) {
    cat(sprintf("%d %s of unrelated individuals (likelihood evaluated analytically)\n",
                sum(t$type == "founders"), if (sum(t$type == "founders") == 1L) "part" else "parts"))
  }
  added <- unlist(lapply(x$families, `[[`, "added"))
  if (length(added)) {
    cat(sprintf("%d %s added for children with one known parent (each part's 'added')\n", length(added),
                if (length(added) == 1L) "founder" else "founders"))
  }
  none <- sum(t$type == "pedigree" & t$terms == 0L, na.rm = TRUE)
  if (none) cat(sprintf("%d %s without a polynomial (direct peeling only)\n", none,
                        if (none == 1L) "part" else "parts"))
  invisible(x)
}

summary.pedpoly <- function(object, ...) {
  structure(list(table = .part_table(object), freq = object$freq, base = object$base),
            class = "summary.pedpoly")
}

print.summary.pedpoly <- function(x, max = 20L, ...) {
  t <- x$table
  n_fam <- length(unique(t$famid))
  cat(sprintf("pedpoly: %d %s of %d %s; allele 1 frequency %s\n", nrow(t),
              if (nrow(t) == 1L) "part" else "parts", n_fam, if (n_fam == 1L) "family" else "families",
              format(x$freq)))
  shown <- t[seq_len(min(nrow(t), max)), c("family", "type", "individuals", "phenotyped", "affected",
                                            "base", "terms"), drop = FALSE]
  print(shown, row.names = FALSE)
  if (nrow(t) > max) cat(sprintf("... %d more parts\n", nrow(t) - max))
  notes <- t[t$type == "pedigree" & t$note != "", c("family", "note"), drop = FALSE]
  if (nrow(notes)) {
    cat("notes:\n")
    for (i in seq_len(nrow(notes))) cat(sprintf("  %s: %s\n", notes$family[i], notes$note[i]))
  }
  invisible(x)
}
