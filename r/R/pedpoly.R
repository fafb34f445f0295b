# The pedpoly object: a family study's families, checked by the library and
# split into connected parts, and the library's analysis of those parts
# (built once, kept in the object's cache). Every rule (checks, the path of
# each part, its polynomial, the proband correction) is the library's; here
# the data frame becomes the library's rows and its answers R values.

.check_freq <- function(freq) {
  if (!is.numeric(freq) || length(freq) != 1L || is.na(freq) || freq < 0 || freq > 1) {
    stop("bad allele frequency: 'freq' must be a single number in [0, 1] (the frequency of allele 1)",
         call. = FALSE)
  }
  as.double(freq)
}

.make_part <- function(fam, rows, famid, family, label, j, type) {
  id <- fam$id[rows]
  father <- match(fam$father[rows], id, nomatch = 0L)
  mother <- match(fam$mother[rows], id, nomatch = 0L)
  status <- fam$status[rows]
  table <- cbind(id = seq_along(rows), father = father, mother = mother, sex = fam$sex[rows], status = status)
  storage.mode(table) <- "integer"
  list(label = label, famid = famid, family = family, part = j, type = type, ids = id,
       table = table, n = length(rows), phenotyped = sum(status != 0L), affected = sum(status == 2L),
       added = id[fam$added[rows]], where = fam$where[rows], input_row = fam$input_row[rows],
       liability = if (!is.null(fam$liability)) as.integer(fam$liability[rows]),
       proband = if (!is.null(fam$proband)) as.integer(fam$proband[rows]),
       twin = if (!is.null(fam$twin)) .twin_groups(fam$twin[rows]))
}

# Twin groups renumbered within a part (0: none).
.twin_groups <- function(g) ifelse(g == 0L, 0L, match(g, unique(g[g != 0L])))

.check_limit <- function(value, name, least = 0) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < least) {
    stop(sprintf("'%s' must be a single number >= %d (Inf for no limit)", name, least), call. = FALSE)
  }
  as.double(value)
}

# The parts of one family (rows of the normal form np), checked by the
# library; a problem stops with a pedpoly_error naming the family and the
# individual. `family` numbers the family (0-based) for the library's
# proband rule.
.family_parts <- function(np, rows, famid, family, one_parent, classes) {
  id <- np$id[rows]
  .check_codes(famid, id, np$status[rows], np$status_raw[rows], np$status_expected,
               np$sex[rows], np$sex_raw[rows])
  extra <- .extra_columns(np, rows, famid, classes)
  fam <- .check_family(famid, id, np$father[rows], np$mother[rows], np$sex[rows], np$status[rows],
                       np$status_raw[rows], rows, one_parent, extra$twin, extra$proband)
  # Founders added for missing parents: class 1 (their status is unknown), no proband, no twin.
  n_added <- length(fam$id) - length(rows)
  fam$liability <- if (!is.null(extra$liability)) c(extra$liability, rep(1L, n_added))
  fam$proband <- if (!is.null(extra$proband)) c(extra$proband, integer(n_added))
  fam$twin <- if (!is.null(extra$twin)) c(extra$twin, integer(n_added))
  split_rows <- split(seq_along(fam$part), factor(fam$part, levels = unique(fam$part)))
  n_parts <- length(split_rows)
  lapply(seq_len(n_parts), function(j) {
    type <- if (names(split_rows)[j] == "0") "founders" else "pedigree"
    .make_part(fam, split_rows[[j]], famid, family, fam$labels[j], j, type)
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

pedpoly <- function(ped, freq, on_error = c("stop", "skip"), status_coding = c("auto", "plink", "01"),
                    max_phenotyped = 60, max_terms = getOption("pedpoly.max_terms", 5e6),
                    one_parent = c("add", "refuse")) {
  if (missing(freq)) {
    freq <- attr(ped, "freq")
    if (is.null(freq)) stop("give the allele frequency 'freq' (the frequency of allele 1)", call. = FALSE)
  }
  freq <- .check_freq(freq)
  on_error <- match.arg(on_error)
  status_coding <- match.arg(status_coding)
  one_parent <- match.arg(one_parent)
  max_phenotyped <- .check_limit(max_phenotyped, "max_phenotyped")
  max_terms <- .check_limit(max_terms, "max_terms", 1)
  np <- .normal_pedigree(ped, status_coding)
  classes <- .class_labels(np$liability)
  # A LINKAGE data file's classes, all of them, in its order.
  if (!is.null(attr(ped, "liability_classes"))) classes <- union(attr(ped, "liability_classes"), classes)
  by_family <- split(seq_along(np$famid), factor(np$famid, levels = unique(np$famid)))
  build <- function(rows, famid, family) .family_parts(np, rows, famid, family, one_parent, classes)
  if (on_error == "skip") {
    # A family's result is its parts, or the condition of its first problem.
    build <- function(rows, famid, family) {
      tryCatch(.family_parts(np, rows, famid, family, one_parent, classes), error = function(e) e)
    }
  }
  built <- Map(build, by_family, names(by_family), seq_along(by_family) - 1L)
  failed <- vapply(built, inherits, NA, "condition")
  x <- structure(list(families = list(), freq = freq, skipped = NULL, classes = classes,
                      penetrance = attr(ped, "penetrance"), limits = list(max_phenotyped = max_phenotyped,
                                                                          max_terms = max_terms),
                      cache = new.env(parent = emptyenv())), class = "pedpoly")
  parts <- unlist(unname(built[!failed]), recursive = FALSE)
  x$families <- if (is.null(parts)) list() else stats::setNames(parts, vapply(parts, `[[`, "", "label"))
  skipped <- .skip_frame(names(by_family)[failed], lengths(by_family)[failed], built[failed])
  # The library's analysis of the parts: what each part's path is, and the
  # problems only the library sees (a peel over its budget, a class out of range).
  plan <- NULL
  while (length(x$families)) {
    r <- .build_analysis(x, .analysis_options(x))
    if (r$code == 0L) {
      assign(.analysis_key(.analysis_options(x)), structure(r$handle, freq = x$freq), envir = x$cache)
      plan <- r$plan
      break
    }
    bad <- which(r$codes != 0L)
    if (on_error != "skip" || !length(bad)) stop(.code_condition(x, r$code, r$part, r$row))
    # Each refused family once, with the condition of its first refused part.
    famid <- vapply(x$families, `[[`, "", "famid")
    first <- bad[!duplicated(famid[bad])]
    conditions <- lapply(first, function(i) .code_condition(x, r$codes[i], i, if (identical(i, r$part)) r$row else NA))
    sizes <- vapply(famid[first], function(f) sum(vapply(x$families[famid == f], `[[`, 0L, "n")), 0L)
    skipped <- rbind(skipped, .skip_frame(famid[first], sizes, conditions))
    x$families <- x$families[!(famid %in% famid[first])]
    x$cache <- new.env(parent = emptyenv())
  }
  if (!is.null(plan)) {
    for (i in seq_along(x$families)) {
      x$families[[i]][c("method", "terms", "loops", "largest_set", "note")] <-
        list(plan$method[i], as.integer(plan$terms[i]), plan$loops[i], plan$largest_set[i], plan$reason[i])
    }
  }
  x$skipped <- skipped
  if (nrow(skipped)) .warn_skipped(skipped, length(by_family))
  x
}

.skip_frame <- function(famid, individuals, conditions) {
  data.frame(famid = as.character(famid), individuals = as.integer(individuals),
             message = vapply(conditions, conditionMessage, ""), row.names = NULL, stringsAsFactors = FALSE)
}

.check_pedpoly <- function(x) {
  if (!inherits(x, "pedpoly")) stop("'x' must be an object made by pedpoly()", call. = FALSE)
  invisible(x)
}

.part_table <- function(x) {
  f <- x$families
  field <- function(name, type) unname(vapply(f, function(p) if (is.null(p[[name]])) NA else p[[name]], type))
  data.frame(family = field("label", ""), famid = field("famid", ""), type = field("type", ""),
             individuals = as.integer(field("n", 0)), phenotyped = as.integer(field("phenotyped", 0)),
             affected = as.integer(field("affected", 0)), method = field("method", ""),
             terms = as.integer(field("terms", 0)), loops = as.integer(field("loops", 0)),
             largest_set = as.integer(field("largest_set", 0)), note = field("note", ""),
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
  # The analyses belong to the parts they were built from.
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
  cat(sprintf("allele 1 frequency %s\n", format(x$freq)))
  poly <- t$method == "polynomial"
  if (any(poly)) {
    terms <- t$terms[poly]
    cat(sprintf("polynomials: %d, with %s to %s terms (median %s)\n", length(terms),
                format(min(terms), big.mark = ","), format(max(terms), big.mark = ","),
                format(stats::median(terms), big.mark = ",")))
  }
  ped <- t$type == "pedigree"
  if (any(ped)) {
    loopy <- sum(t$loops[ped] > 0L)
    widest <- which(ped)[which.max(t$largest_set[ped])]
    cat(sprintf("%d %s with loops; largest peeling set %d individuals (%s)\n", loopy,
                if (loopy == 1L) "part" else "parts", t$largest_set[widest], t$family[widest]))
  }
  if (any(t$type == "founders")) {
    cat(sprintf("%d %s of unrelated individuals (likelihood in closed form)\n",
                sum(t$type == "founders"), if (sum(t$type == "founders") == 1L) "part" else "parts"))
  }
  added <- unlist(lapply(x$families, `[[`, "added"))
  if (length(added)) {
    cat(sprintf("%d %s added for children with one known parent (each part's 'added')\n", length(added),
                if (length(added) == 1L) "founder" else "founders"))
  }
  none <- sum(t$method == "direct")
  if (none) cat(sprintf("%d %s without a polynomial (direct peeling only; summary() says why)\n", none,
                        if (none == 1L) "part" else "parts"))
  n_skipped <- NROW(x$skipped)
  if (n_skipped) cat(sprintf("%d %s skipped with problems (listed in $skipped)\n", n_skipped,
                             if (n_skipped == 1L) "family" else "families"))
  invisible(x)
}

summary.pedpoly <- function(object, ...) {
  structure(list(table = .part_table(object), freq = object$freq), class = "summary.pedpoly")
}

print.summary.pedpoly <- function(x, max = 20L, ...) {
  t <- x$table
  n_fam <- length(unique(t$famid))
  cat(sprintf("pedpoly: %d %s of %d %s; allele 1 frequency %s\n", nrow(t),
              if (nrow(t) == 1L) "part" else "parts", n_fam, if (n_fam == 1L) "family" else "families",
              format(x$freq)))
  shown <- t[seq_len(min(nrow(t), max)), c("family", "type", "individuals", "phenotyped", "affected",
                                            "method", "terms", "loops"), drop = FALSE]
  print(shown, row.names = FALSE)
  if (nrow(t) > max) cat(sprintf("... %d more parts\n", nrow(t) - max))
  notes <- t[t$type == "pedigree" & t$note != "", c("family", "note"), drop = FALSE]
  if (nrow(notes)) {
    cat("notes:\n")
    for (i in seq_len(min(nrow(notes), max))) cat(sprintf("  %s: %s\n", notes$family[i], notes$note[i]))
    if (nrow(notes) > max) cat(sprintf("  ... %d more (summary(x)$table has them all)\n", nrow(notes) - max))
  }
  invisible(x)
}

as.data.frame.pedpoly <- function(x, row.names = NULL, optional = FALSE, ...) .part_table(x)

# The likelihood polynomial of a family (one part), from the library:
# its terms as a data frame (coef, then the exponents of pen0, pen1, pen2,
# per class with several), and the packed form kavro returns in attributes.
polynomial <- function(x, family, base = NULL) {
  .check_pedpoly(x)
  if (missing(family)) {
    if (length(x$families) != 1L) stop("name the 'family' (part label) whose polynomial you want", call. = FALSE)
    family <- names(x$families)[1L]
  }
  if (!is.character(family) || length(family) != 1L || !(family %in% names(x$families))) {
    stop(sprintf("'family' must be one part label of the object (%s)",
                 paste(utils::head(names(x$families), 5L), collapse = ", ")), call. = FALSE)
  }
  if (!is.null(base) && (!is.numeric(base) || length(base) != 1L || !is.finite(base) || base != round(base) ||
                         base < 1 || base > 2^31 - 1)) {
    stop("'base' must be NULL or a single positive whole number", call. = FALSE)
  }
  part <- x$families[[family]]
  cls <- .classes(x)
  r <- .Call(C_pedpoly_r_polynomial, part, length(cls), x$freq, as.integer(if (is.null(base)) 0L else base),
             x$limits$max_terms)
  if (r$code != 0L) stop(.code_condition(x, r$code, match(family, names(x$families)), r$row))
  b <- r$base
  e <- matrix(r$expo, ncol = r$classes, byrow = TRUE)
  cols <- list(coef = r$coef)
  for (c in seq_len(r$classes)) {
    prefix <- if (r$classes == 1L) "" else paste0(cls[c], ".")
    cols[[paste0(prefix, "pen0")]] <- as.integer(e[, c] %% b)
    cols[[paste0(prefix, "pen1")]] <- as.integer((e[, c] %/% b) %% b)
    cols[[paste0(prefix, "pen2")]] <- as.integer(e[, c] %/% (b * b))
  }
  d <- as.data.frame(cols, check.names = FALSE)
  structure(d, base = b, expo = r$expo, freq = x$freq, family = family)
}
