# Reading a pedigree data frame into a normal form (checked in check_family.R).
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
