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

.make_part <- function(fam, rows, famid, j, n_parts, type) {
  id <- fam$id[rows]
  father <- match(fam$father[rows], id, nomatch = 0L)
  mother <- match(fam$mother[rows], id, nomatch = 0L)
  status <- fam$status[rows]
  table <- cbind(id = seq_along(rows), father = father, mother = mother,
                 sex = fam$sex[rows], status = status)
  storage.mode(table) <- "integer"
  # Loops and the largest set of individuals the peel works on together.
  shape <- if (type == "pedigree") .Call(C_pedpoly_r_structure, table) else c(0L, 1L)
  list(label = .part_label(famid, j, n_parts), famid = famid, part = j, type = type, ids = id,
       loops = shape[1L], largest_set = shape[2L],
       table = table, n = length(rows), phenotyped = sum(status != 0L),
       affected = sum(status == 2L), base = NA_integer_, coef = double(0), expo = integer(0),
       n_term = 0L, note = "", added = id[fam$added[rows]], where = fam$where[rows],
       liability = if (!is.null(fam$liability)) as.integer(fam$liability[rows]),
       proband = if (!is.null(fam$proband)) as.integer(fam$proband[rows]),
       twin = if (!is.null(fam$twin)) .twin_groups(fam$twin[rows]))
}

# Twin groups renumbered within a part (0: none).
.twin_groups <- function(g) ifelse(g == 0L, 0L, match(g, unique(g[g != 0L])))

.check_limit <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0) {
    stop(sprintf("'%s' must be a single number >= 0 (Inf for no limit)", name), call. = FALSE)
  }
  as.double(value)
}

# Fills the polynomial of one part by kavro, or records why it has none. No
# polynomial is built for more than max_phenotyped phenotyped individuals
# (its error bound almost never holds there, and building it costs more than
# peeling directly) or when it could have more than max_terms terms; the
# same limits as the command-line tool's.
.add_polynomial <- function(part, freq, base, max_phenotyped, max_terms) {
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
  if (k > max_phenotyped) {
    part$note <- sprintf("%d phenotyped individuals, more than max_phenotyped = %s: direct peeling only",
                         k, format(max_phenotyped))
    return(.check_peelable(part, freq))
  }
  if (cap > max_terms) {
    part$note <- sprintf("polynomial could have %.3g terms, more than max_terms = %.3g: direct peeling only",
                         cap, max_terms)
    return(.check_peelable(part, freq))
  }
  r <- .C(C_kavro, n = nrow(part$table), table = part$table, p = freq, base = part$base,
          coef = double(cap), expo = integer(cap), count = 0L)
  if (r$count == .too_complex) {
    part$note <- "the polynomial's estimated cost exceeds the library's budget: direct peeling only"
    return(.check_peelable(part, freq))
  }
  if (r$count < 0L) stop(.explain_refusal(part, r$count, freq), call. = FALSE)
  keep <- seq_len(r$count)
  part$coef <- r$coef[keep]
  part$expo <- r$expo[keep]
  part$n_term <- r$count
  part
}

# PEDPOLY_ERR_TOO_COMPLEX: the library would not start a peel this large.
.too_complex <- -18L

.error_message <- function(code) .Call(C_pedpoly_r_error_message, as.integer(code))

# The parts of one family (rows of the normal form np), checked, with their
# polynomials. Any problem stops with a message naming the family.
.family_parts <- function(np, rows, famid, freq, base, max_phenotyped, max_terms, one_parent, classes = NULL) {
  id <- np$id[rows]
  .check_codes(famid, id, np$status[rows], np$status_raw[rows], np$status_expected,
               np$sex[rows], np$sex_raw[rows])
  extra <- .extra_columns(np, rows, famid, classes)
  fam <- .check_family(famid, id, np$father[rows], np$mother[rows], np$sex[rows], np$status[rows],
                       np$status_raw[rows], sprintf("row %d", rows), one_parent)
  # Founders added for missing parents: class 1 (their status is unknown), no proband, no twin.
  n_added <- length(fam$id) - length(rows)
  fam$liability <- if (!is.null(extra$liability)) c(extra$liability, rep(1L, n_added))
  fam$proband <- if (!is.null(extra$proband)) c(extra$proband, integer(n_added))
  fam$twin <- if (!is.null(extra$twin)) c(extra$twin, integer(n_added))
  split_rows <- split(seq_along(fam$part), factor(fam$part, levels = unique(fam$part)))
  n_parts <- length(split_rows)
  lapply(seq_len(n_parts), function(j) {
    type <- if (names(split_rows)[j] == "0") "founders" else "pedigree"
    part <- .make_part(fam, split_rows[[j]], famid, j, n_parts, type)
    # The per-part polynomial in three penetrances serves one class without
    # twins; otherwise the library's objective builds what it needs.
    if (type == "pedigree" && (length(classes) > 1L || any(part$twin != 0L))) {
      part$note <- if (length(classes) > 1L) "liability classes: evaluated by the library's objective"
                   else "twins: evaluated by the library's objective"
      return(part)
    }
    .add_polynomial(part, freq, base, max_phenotyped, max_terms)
  })
}

# One warning for all skipped families: how many, and the first few messages.
.warn_skipped <- function(skipped, n_families, shown = 3L) {
  first <- utils::head(skipped$message, shown)
  more <- nrow(skipped) - length(first)
  warning(sprintf("pedpoly: skipped %d of %d %s (%d %s) with problems:\n  %s%s\nall of them are in $skipped",
                  nrow(skipped), n_families, if (n_families == 1L) "family" else "families",
                  sum(skipped$individuals), if (sum(skipped$individuals) == 1L) "individual" else "individuals",
                  paste(first, collapse = "\n  "),
                  if (more > 0L) sprintf("\n  ... and %d more", more) else ""), call. = FALSE)
}

pedpoly <- function(ped, freq, base = NULL, on_error = c("stop", "skip"),
                    status_coding = c("auto", "plink", "01"), max_phenotyped = 60,
                    max_terms = getOption("pedpoly.max_terms", 5e6), one_parent = c("add", "refuse")) {
  if (missing(freq)) {
    freq <- attr(ped, "freq")
    if (is.null(freq)) stop("give the allele frequency 'freq' (the frequency of allele 1)", call. = FALSE)
  }
  freq <- .check_freq(freq)
  base <- .check_base(base)
  on_error <- match.arg(on_error)
  status_coding <- match.arg(status_coding)
  one_parent <- match.arg(one_parent)
  max_phenotyped <- .check_limit(max_phenotyped, "max_phenotyped")
  max_terms <- .check_limit(max_terms, "max_terms")
  np <- .normal_pedigree(ped, status_coding)
  classes <- .class_labels(np$liability)
  # A LINKAGE data file's classes, all of them, in its order.
  if (!is.null(attr(ped, "liability_classes"))) classes <- union(attr(ped, "liability_classes"), classes)
  by_family <- split(seq_along(np$famid), factor(np$famid, levels = unique(np$famid)))
  build <- function(rows, famid) .family_parts(np, rows, famid, freq, base, max_phenotyped, max_terms, one_parent, classes)
  if (on_error == "skip") {
    # A family's result is its parts, or the message of its first problem.
    build <- function(rows, famid) {
      tryCatch(.family_parts(np, rows, famid, freq, base, max_phenotyped, max_terms, one_parent, classes),
               error = function(e) conditionMessage(e))
    }
  }
  built <- Map(build, by_family, names(by_family))
  failed <- vapply(built, is.character, NA)
  skipped <- data.frame(famid = names(by_family)[failed],
                        individuals = lengths(by_family)[failed],
                        message = as.character(unlist(built[failed], use.names = FALSE)),
                        row.names = NULL, stringsAsFactors = FALSE)
  parts <- unlist(unname(built[!failed]), recursive = FALSE)
  if (is.null(parts)) parts <- list()
  names(parts) <- vapply(parts, `[[`, "", "label")
  if (nrow(skipped)) .warn_skipped(skipped, length(by_family))
  structure(list(families = parts, freq = freq, base = base, skipped = skipped, classes = classes,
                 penetrance = attr(ped, "penetrance"),
                 cache = new.env(parent = emptyenv())), class = "pedpoly")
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
             loops = as.integer(num("loops")),
             largest_set = as.integer(num("largest_set")),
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
  # The compiled objective belongs to the families it was built from.
  x$cache <- new.env(parent = emptyenv())
  x
}

print.pedpoly <- function(x, ...) {
  t <- .part_table(x)
  n_fam <- length(unique(t$famid))
  cat(sprintf("pedpoly: %d %s in %d %s, %d individuals (%d phenotyped, %d affected)\n",
              n_fam, if (n_fam == 1L) "family" else "families",
              nrow(t), if (nrow(t) == 1L) "part" else "parts",
              sum(t$individuals), sum(t$phenotyped), sum(t$affected)))
  if (length(x$classes) > 1L) {
    cat(sprintf("%d liability classes: %s\n", length(x$classes), paste(x$classes, collapse = ", ")))
  }
  probands <- sum(vapply(x$families, function(p) sum(p$proband == 1L), 0L))
  if (probands > 0L) cat(sprintf("%d %s (for ascertainment = \"proband\")\n", probands,
                                 if (probands == 1L) "proband" else "probands"))
  cat(sprintf("allele 1 frequency %s; base %s\n", format(x$freq),
              if (is.null(x$base)) "per part (phenotyped + 1)" else x$base))
  ped <- t$type == "pedigree" & t$terms > 0L
  if (any(ped, na.rm = TRUE)) {
    terms <- t$terms[which(ped)]
    cat(sprintf("polynomials: %d, with %s to %s terms (median %s)\n", length(terms),
                format(min(terms), big.mark = ","), format(max(terms), big.mark = ","),
                format(stats::median(terms), big.mark = ",")))
  }
  if (any(!is.na(t$largest_set))) {
    loopy <- sum(t$loops > 0L, na.rm = TRUE)
    widest <- which.max(t$largest_set)
    cat(sprintf("%d %s with loops; largest peeling set %d individuals (%s)\n", loopy,
                if (loopy == 1L) "part" else "parts", t$largest_set[widest], t$family[widest]))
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
  if (none) cat(sprintf("%d %s without a polynomial (direct peeling only; summary() says why)\n", none,
                        if (none == 1L) "part" else "parts"))
  n_skipped <- NROW(x$skipped)
  if (n_skipped) cat(sprintf("%d %s skipped with problems (listed in $skipped)\n", n_skipped,
                             if (n_skipped == 1L) "family" else "families"))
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
