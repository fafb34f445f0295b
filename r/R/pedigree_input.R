# Reading a pedigree data frame into a normal form, and checking it.
#
# Normal form: a list of character vectors famid, id, father, mother (NA for
# a missing parent), integer vectors sex (0 unknown, 1 male, 2 female) and
# status (0 unknown, 1 unaffected, 2 affected; NA where the input value is
# not a status, reported later with the family and individual).

# Accepted column names (case-insensitive), in order of preference.
.column_names <- list(
  famid = c("famid", "family", "fam", "pedigree", "pedid", "ped"),
  id = c("id", "iid", "indid", "individual"),
  father = c("father", "fid", "dadid", "pat", "paternal"),
  mother = c("mother", "mid", "momid", "mat", "maternal"),
  sex = c("sex", "gender"),
  status = c("status", "affected", "phenotype", "pheno")
)

.find_column <- function(nms, field, exclude = character(0)) {
  lower <- tolower(nms)
  for (candidate in setdiff(.column_names[[field]], exclude)) {
    hit <- which(lower == candidate)
    if (length(hit) > 1L) {
      stop(sprintf("the pedigree has more than one column named '%s'", candidate), call. = FALSE)
    }
    if (length(hit) == 1L) return(hit)
  }
  NA_integer_
}

.as_trimmed_character <- function(v) {
  if (is.factor(v)) v <- as.character(v)
  if (is.numeric(v)) v <- ifelse(is.na(v), NA_character_, format(v, scientific = FALSE, trim = TRUE,
                                                                    drop0trailing = TRUE))
  v <- trimws(as.character(v))
  v[!is.na(v) & v == ""] <- NA_character_
  v
}

.parent_column <- function(v) {
  v <- .as_trimmed_character(v)
  v[!is.na(v) & v == "0"] <- NA_character_
  v
}

.sex_codes <- function(v) {
  s <- tolower(.as_trimmed_character(v))
  out <- integer(length(s))
  out[!is.na(s) & s %in% c("1", "m", "male")] <- 1L
  out[!is.na(s) & s %in% c("2", "f", "female")] <- 2L
  out
}

# Status as 0/1/2; values that are no status become NA. Logical columns mean
# affected (TRUE) or unaffected (FALSE); NA, 0 and -9 mean unknown.
.status_codes <- function(v) {
  if (is.logical(v)) return(ifelse(is.na(v), 0L, ifelse(v, 2L, 1L)))
  s <- .as_trimmed_character(v)
  out <- rep(NA_integer_, length(s))
  out[is.na(s)] <- 0L
  num <- suppressWarnings(as.numeric(s))
  out[!is.na(num) & num %in% c(0, -9)] <- 0L
  out[!is.na(num) & num == 1] <- 1L
  out[!is.na(num) & num == 2] <- 2L
  out
}

# The pedigree data frame in normal form, plus the raw status values for
# error messages.
.normal_pedigree <- function(ped) {
  if (!is.data.frame(ped)) stop("'ped' must be a data frame", call. = FALSE)
  if (nrow(ped) == 0L) stop("'ped' has no rows", call. = FALSE)
  nms <- names(ped)
  col <- list()
  col$famid <- .find_column(nms, "famid")
  col$id <- .find_column(nms, "id")
  # In PLINK's naming (FID, IID, PAT, MAT) 'fid' is the family, not the father.
  plink_style <- is.na(col$famid) && any(tolower(nms) == "iid") && any(tolower(nms) %in% c("pat", "mat"))
  if (plink_style) {
    col$famid <- which(tolower(nms) == "fid")[1L]
    col$father <- .find_column(nms, "father", exclude = "fid")
    col$mother <- .find_column(nms, "mother", exclude = "mid")
  } else {
    col$father <- .find_column(nms, "father")
    col$mother <- .find_column(nms, "mother")
  }
  col$sex <- .find_column(nms, "sex")
  col$status <- .find_column(nms, "status")
  for (field in c("id", "father", "mother", "status")) {
    if (is.na(col[[field]])) {
      stop(sprintf("the pedigree has no %s column (accepted names: %s)", field,
                   paste(.column_names[[field]], collapse = ", ")), call. = FALSE)
    }
  }
  n <- nrow(ped)
  famid <- if (is.na(col$famid)) rep("1", n) else .as_trimmed_character(ped[[col$famid]])
  bad <- which(is.na(famid))
  if (length(bad)) stop(sprintf("row %d has a missing family id", bad[1L]), call. = FALSE)
  id <- .as_trimmed_character(ped[[col$id]])
  bad <- which(is.na(id) | id == "0")
  if (length(bad)) {
    stop(sprintf("family '%s': row %d has a missing individual id", famid[bad[1L]], bad[1L]),
         call. = FALSE)
  }
  list(famid = famid, id = id,
       father = .parent_column(ped[[col$father]]),
       mother = .parent_column(ped[[col$mother]]),
       sex = if (is.na(col$sex)) integer(n) else .sex_codes(ped[[col$sex]]),
       status = .status_codes(ped[[col$status]]),
       status_raw = as.character(ped[[col$status]]))
}

.who <- function(fam, id) sprintf("family '%s', individual '%s'", fam, id)

.fail <- function(fam, id, what) stop(paste0(.who(fam, id), ": ", what), call. = FALSE)

# Root of x in the union-find parent vector uf.
.uf_find <- function(uf, x) {
  while (uf[x] != x) {
    uf[x] <- uf[uf[x]]
    x <- uf[x]
  }
  x
}

# Checks one family (rows of the normal form) and returns its connected
# parts: a list of integer vectors of row positions (within the family), in
# order of first appearance, with every individual who has neither parents
# nor children gathered into one part of type "founders".
.check_family <- function(fam, id, father, mother, status, status_raw) {
  n <- length(id)
  dup <- which(duplicated(id))
  if (length(dup)) .fail(fam, id[dup[1L]], "is listed more than once")
  bad <- which(is.na(status))
  if (length(bad)) {
    .fail(fam, id[bad[1L]], sprintf(
      "status '%s' is not 0/NA (unknown), 1 (unaffected), 2 (affected) or a logical", status_raw[bad[1L]]))
  }
  one <- which(is.na(father) != is.na(mother))
  if (length(one)) {
    i <- one[1L]
    if (is.na(mother[i])) {
      .fail(fam, id[i], sprintf("has a father ('%s') but no mother; give both parents or neither", father[i]))
    }
    .fail(fam, id[i], sprintf("has a mother ('%s') but no father; give both parents or neither", mother[i]))
  }
  has_parents <- !is.na(father)
  same <- which(has_parents & father == mother)
  if (length(same)) .fail(fam, id[same[1L]], sprintf("has '%s' as both father and mother", father[same[1L]]))
  fi <- match(father, id)
  mi <- match(mother, id)
  miss <- which(has_parents & (is.na(fi) | is.na(mi)))
  if (length(miss)) {
    i <- miss[1L]
    if (is.na(fi[i])) .fail(fam, id[i], sprintf("father '%s' is not in the family", father[i]))
    .fail(fam, id[i], sprintf("mother '%s' is not in the family", mother[i]))
  }

  # Own ancestor: settle founders, then children of settled parents; whoever
  # is left has an unsettled parent, and walking up unsettled parents must
  # come back to someone already met.
  settled <- !has_parents
  repeat {
    now <- settled | (has_parents & settled[pmax(fi, 1L)] & settled[pmax(mi, 1L)])
    if (identical(now, settled)) break
    settled <- now
  }
  if (!all(settled)) {
    i <- which(!settled)[1L]
    seen <- integer(0)
    while (!(i %in% seen)) {
      seen <- c(seen, i)
      i <- if (!settled[fi[i]]) fi[i] else mi[i]
    }
    .fail(fam, id[i], "is his or her own ancestor")
  }

  # Matings in order of first appearance, and the mates of every parent.
  kids <- which(has_parents)
  pair <- paste(fi[kids], mi[kids], sep = ":")
  first <- !duplicated(pair)
  mate_f <- fi[kids][first]
  mate_m <- mi[kids][first]
  parents <- c(mate_f, mate_m)
  mates <- c(mate_m, mate_f)
  for (p in unique(parents)) {
    with <- unique(mates[parents == p])
    if (length(with) > 1L) {
      .fail(fam, id[p], sprintf(
        "is a parent with two mates ('%s' and '%s'); a parent with children by more than one mate is not supported",
        id[with[1L]], id[with[2L]]))
    }
  }

  # Individuals and matings form a forest exactly when there is no loop: join
  # each mating to its parents and children and stop at the first join
  # within one tree.
  mating_of <- match(pair, unique(pair))
  uf <- seq_len(n + length(mate_f))
  join <- function(a, b, who) {
    ra <- .uf_find(uf, a)
    rb <- .uf_find(uf, b)
    if (ra == rb) {
      .fail(fam, id[who], paste(
        "closes a loop in the pedigree (relatives with a child together, or another cycle);",
        "pedigrees with loops are not supported"))
    }
    uf[ra] <<- rb
  }
  for (k in seq_along(mate_f)) {
    join(mate_f[k], n + k, mate_f[k])
    join(mate_m[k], n + k, mate_m[k])
    for (c in kids[mating_of == k]) join(c, n + k, c)
  }
  root <- vapply(seq_len(n), function(i) .uf_find(uf, i), 0L)
  is_parent <- seq_len(n) %in% parents
  lone <- !has_parents & !is_parent
  key <- ifelse(lone, 0L, root)
  parts <- split(seq_len(n), factor(key, levels = unique(key)))
  types <- ifelse(names(parts) == "0", "founders", "pedigree")
  names(parts) <- NULL
  list(parts = parts, types = types)
}
