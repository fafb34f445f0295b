# PLINK / LINKAGE pedigree files: six whitespace-separated columns (family,
# individual, father, mother, sex, phenotype), 0 or -9 for missing values,
# '#' starting a comment, and an optional header line (PLINK's FID IID PAT
# MAT SEX PHENOTYPE or the like) that is recognised and skipped.

# A first record is a header when its sex and phenotype fields are column
# names rather than codes.
.is_header <- function(fields) {
  tolower(fields[5L]) %in% c("sex", "gender") ||
    tolower(fields[6L]) %in% c("phenotype", "pheno", "status", "affected", "aff", "trait")
}

read_fam <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("'path' must be a single file name", call. = FALSE)
  }
  if (!file.exists(path)) stop(sprintf("file '%s' does not exist", path), call. = FALSE)
  fields <- count.fields(path, comment.char = "#", quote = "", blank.lines.skip = TRUE)
  cols <- c("famid", "id", "father", "mother", "sex", "status")
  if (length(fields) == 0L) {
    empty <- as.data.frame(stats::setNames(rep(list(character(0)), 6L), cols), stringsAsFactors = FALSE)
    empty$sex <- integer(0)
    empty$status <- integer(0)
    return(empty)
  }
  bad <- which(fields != 6L)
  if (length(bad)) {
    stop(sprintf(paste("record %d of '%s' has %d fields; a pedigree file has 6 (family, individual,",
                       "father, mother, sex, phenotype)"), bad[1L], path, fields[bad[1L]]), call. = FALSE)
  }
  d <- read.table(path, header = FALSE, col.names = cols, colClasses = "character",
                  comment.char = "#", quote = "", strip.white = TRUE, blank.lines.skip = TRUE,
                  na.strings = character(0), stringsAsFactors = FALSE)
  if (.is_header(unlist(d[1L, ]))) d <- d[-1L, , drop = FALSE]
  for (parent in c("father", "mother")) d[[parent]][d[[parent]] %in% c("0", "-9")] <- "0"
  # The command-line tool's sex codes: anything else is refused, not read as unknown.
  sex <- tolower(d$sex)
  sex_raw <- d$sex
  d$sex <- ifelse(sex %in% c("1", "m"), 1L, ifelse(sex %in% c("2", "f"), 2L,
                  ifelse(sex %in% c("0", "-9", "na"), 0L, NA_integer_)))
  bad <- which(is.na(d$sex))
  if (length(bad)) {
    i <- bad[1L]
    stop(sprintf("family '%s', individual '%s': sex '%s' is not 1 (male), 2 (female) or 0/-9 (unknown)",
                 d$famid[i], d$id[i], sex_raw[i]), call. = FALSE)
  }
  pheno <- d$status
  status <- ifelse(pheno == "1", 1L, ifelse(pheno == "2", 2L, ifelse(pheno %in% c("0", "-9"), 0L, NA_integer_)))
  bad <- which(is.na(status))
  if (length(bad)) {
    i <- bad[1L]
    stop(sprintf(paste("family '%s', individual '%s': phenotype '%s' is not 1 (unaffected), 2 (affected)",
                       "or 0/-9 (missing); quantitative phenotypes are not supported"),
                 d$famid[i], d$id[i], pheno[i]), call. = FALSE)
  }
  d$status <- status
  rownames(d) <- NULL
  d
}
