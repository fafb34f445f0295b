# Reading a pedigree data frame into a normal form, and checking its codes
# (the structure is checked by the library: check_family.R).
#
# Normal form: a list of character vectors famid, id, father, mother (NA for
# a missing parent), integer vectors sex (0 unknown, 1 male, 2 female) and
# status (0 unknown, 1 unaffected, 2 affected), NA where the input value is
# no code, reported later with the family and individual.

# Accepted column names (case-insensitive), in order of preference.
.column_names <- list(
  famid = c("famid", "family", "fam", "pedigree", "pedid", "ped"),
  id = c("id", "iid", "indid", "individual"),
  father = c("father", "fid", "dadid", "pat", "paternal"),
  mother = c("mother", "mid", "momid", "mat", "maternal"),
  sex = c("sex", "gender"),
  status = c("status", "affected", "aff", "phenotype", "pheno"),
  liability = c("liability", "liability_class", "class"),
  proband = c("proband", "propositus"),
  twin = c("twin", "mztwin", "twin_group")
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

# Numbers as id strings, exactly: whole numbers in full, others with the
# fewest of 15 or 17 significant digits that give the number back, so that
# distinct numbers never become one id (12345678.1 and 12345678.2) and an id
# never matches a different number (1000.0001 and 1000).
.exact_number_strings <- function(v) {
  out <- rep(NA_character_, length(v))
  ok <- !is.na(v)
  x <- v[ok]
  x[x == 0] <- 0  # no "-0"
  s <- character(length(x))
  whole <- is.finite(x) & x == round(x) & abs(x) < 2^53
  s[whole] <- sprintf("%.0f", x[whole])
  rest <- !whole
  s[rest] <- sprintf("%.15g", x[rest])
  inexact <- rest & is.finite(x) & suppressWarnings(as.numeric(s)) != x
  s[inexact] <- sprintf("%.17g", x[inexact])
  out[ok] <- s
  out
}

.as_trimmed_character <- function(v) {
  if (is.factor(v)) v <- as.character(v)
  if (is.double(v)) v <- .exact_number_strings(v)
  v <- trimws(as.character(v))
  v[!is.na(v) & v == ""] <- NA_character_
  v
}

.parent_column <- function(v) {
  v <- .as_trimmed_character(v)
  v[!is.na(v) & v == "0"] <- NA_character_
  v
}

# Sex as 0/1/2; values that are no sex code become NA, reported later with
# the family and individual. Unknown is 0, -9, NA, "" or kinship2's 3.
.sex_codes <- function(v) {
  s <- tolower(.as_trimmed_character(v))
  out <- rep(NA_integer_, length(s))
  out[is.na(s) | s %in% c("0", "-9", "3", "u", "unknown", "na")] <- 0L
  out[!is.na(s) & s %in% c("1", "m", "male")] <- 1L
  out[!is.na(s) & s %in% c("2", "f", "female")] <- 2L
  out
}

# The two codings of a status column in use. PLINK's (also LINKAGE's and
# pedtools'): 0, -9 or NA unknown, 1 unaffected, 2 affected. kinship2's
# `affected`: 0 unaffected, 1 affected, NA unknown.
.status_codings <- c(
  plink = "0/NA/-9 (unknown), 1 (unaffected), 2 (affected)",
  "01" = "0 (unaffected), 1 (affected), NA (unknown)")

# The coding of a status column under status_coding = "auto": PLINK's,
# unless the values cannot tell the two codings apart while reading them the
# wrong way would change who is affected, which is refused: values 0 and 1
# only (no 2 or -9), or kinship2's column name `affected` with values in 0
# and 1 only.
.detect_status_coding <- function(v, column) {
  if (is.logical(v)) return("plink")
  s <- unique(.as_trimmed_character(v))
  s <- s[!is.na(s)]
  num <- suppressWarnings(as.numeric(s))
  zero_one <- length(s) > 0L && all(!is.na(num) & num %in% c(0, 1))
  ambiguous <- zero_one && (all(c(0, 1) %in% num) || tolower(column) == "affected")
  if (!ambiguous) return("plink")
  stop(sprintf(paste0(
    "the status column '%s' has only the values %s, which two codings read differently: ",
    "kinship2's (%s) and PLINK's (%s). Say which it is: ",
    "status_coding = \"01\" (kinship2) or status_coding = \"plink\""),
    column, paste(sort(unique(num)), collapse = " and "), .status_codings[["01"]], .status_codings[["plink"]]),
    call. = FALSE)
}

# Status as 0/1/2 in the given coding; values that are no status become NA.
# Logical columns mean affected (TRUE), unaffected (FALSE), unknown (NA) in
# every coding.
.status_codes <- function(v, coding) {
  if (is.logical(v)) return(ifelse(is.na(v), 0L, ifelse(v, 2L, 1L)))
  s <- .as_trimmed_character(v)
  num <- suppressWarnings(as.numeric(s))
  out <- rep(NA_integer_, length(s))
  out[is.na(s)] <- 0L
  known <- !is.na(num)
  if (coding == "01") {
    out[known & num == 0] <- 1L
    out[known & num == 1] <- 2L
  } else {
    out[known & num %in% c(0, -9)] <- 0L
    out[known & num == 1] <- 1L
    out[known & num == 2] <- 2L
  }
  out
}

# The pedigree data frame in normal form, plus the raw sex and status values
# for error messages and what a status value must be.
.normal_pedigree <- function(ped, status_coding = "auto") {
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
  status_col <- ped[[col$status]]
  if (status_coding == "auto") status_coding <- .detect_status_coding(status_col, nms[col$status])
  list(famid = famid, id = id,
       father = .parent_column(ped[[col$father]]),
       mother = .parent_column(ped[[col$mother]]),
       sex = if (is.na(col$sex)) integer(n) else .sex_codes(ped[[col$sex]]),
       sex_raw = if (is.na(col$sex)) rep("0", n) else as.character(ped[[col$sex]]),
       status = .status_codes(status_col, status_coding),
       status_raw = as.character(status_col),
       status_expected = if (is.logical(status_col)) "TRUE, FALSE or NA" else .status_codings[[status_coding]],
       liability = .optional_column(ped, .find_column(nms, "liability"), "liability"),
       proband = .optional_column(ped, .find_column(nms, "proband"), "proband"),
       twin = .optional_column(ped, .find_column(nms, "twin"), "twin"))
}

# An optional column (liability class, proband flag, twin group) as given,
# or NULL when the data have none; checked per family by .extra_columns.
.optional_column <- function(ped, col, field) {
  if (is.na(col)) return(NULL)
  v <- ped[[col]]
  if (field == "liability") return(if (is.factor(v)) v else .as_trimmed_character(v))
  v
}

# The labels of the liability classes: a factor's levels that occur, in
# their order, or the sorted distinct labels (numerically when they are
# numbers); NULL without a liability column.
.class_labels <- function(v) {
  if (is.null(v)) return(NULL)
  if (is.factor(v)) return(levels(droplevels(v)))
  u <- unique(v[!is.na(v)])
  num <- suppressWarnings(as.numeric(u))
  if (!anyNA(num)) u[order(num)] else sort(u)
}

# Class (1-based), proband flag and twin group of the family's rows, each
# NULL when its column is absent; a value that is no code stops with the
# family and individual.
.extra_columns <- function(np, rows, famid, classes) {
  id <- np$id[rows]
  out <- list(liability = NULL, proband = NULL, twin = NULL)
  if (!is.null(np$liability)) {
    lab <- as.character(np$liability[rows])
    bad <- which(is.na(lab))
    if (length(bad)) .fail(famid, id[bad[1L]], "has no liability class; give every individual a class label")
    out$liability <- match(lab, classes)
  }
  if (!is.null(np$proband)) {
    # The library checks the flags (0 or 1, a proband's status known); a
    # value that is no number reaches it as -1, which it refuses.
    v <- np$proband[rows]
    flag <- if (is.logical(v)) as.integer(v) else suppressWarnings(as.integer(as.character(v)))
    out$proband <- ifelse(is.na(flag), -1L, flag)
  }
  if (!is.null(np$twin)) {
    lab <- .as_trimmed_character(np$twin[rows])
    lab[!is.na(lab) & lab == "0"] <- NA_character_
    out$twin <- ifelse(is.na(lab), 0L, match(lab, unique(lab[!is.na(lab)])))
  }
  out
}

.who <- function(fam, id) sprintf("family '%s', individual '%s'", fam, id)

.fail <- function(fam, id, what) {
  stop(.pedpoly_condition(paste0(.who(fam, id), ": ", what), family = fam, individual = id))
}

# Status and sex values that are no code, with the family and individual.
.check_codes <- function(fam, id, status, status_raw, status_expected, sex, sex_raw) {
  bad <- which(is.na(status))
  if (length(bad)) {
    .fail(fam, id[bad[1L]], sprintf("status '%s' is not %s", status_raw[bad[1L]], status_expected))
  }
  bad <- which(is.na(sex))
  if (length(bad)) {
    .fail(fam, id[bad[1L]], sprintf("sex '%s' is not 1/m (male), 2/f (female) or 0/NA (unknown)",
                                    sex_raw[bad[1L]]))
  }
}
