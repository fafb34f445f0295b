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

read_fam <- function(path, format = c("plink", "detect", "linkage-pre", "linkage-post", "csv"), datafile = NULL,
                     status_coding = c("auto", "plink", "01", "logical"), genotype_locus = NULL, risk_allele = NULL) {
  format <- match.arg(format)
  if (format != "plink" || !is.null(datafile) || !is.null(genotype_locus)) {
    return(.read_with_library(path, if (format == "plink") "detect" else format, datafile, match.arg(status_coding),
                              genotype_locus, risk_allele))
  }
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

# The library's readers (the tool's): a data frame with famid, id, father,
# mother ("0" for none), sex, status, and liability, proband, twin and
# genotype (the tested result in the readers' words) when the file has them
# (a .ped file's genotype: the pair of columns of genotype_locus, its
# risk_allele allele 2); with a LINKAGE data file, its allele frequency and the
# penetrances of its liability classes as attributes, used by pedpoly() and
# loglik() when none are given.
.read_with_library <- function(path, format, datafile, status_coding, genotype_locus = NULL, risk_allele = NULL) {
  if (!is.character(path) || !length(path) || anyNA(path)) stop("'path' must name pedigree files", call. = FALSE)
  if (is.null(genotype_locus) != is.null(risk_allele)) {
    stop("'genotype_locus' and 'risk_allele' go together: the .ped locus whose pairs are read, and its allele that is ",
         "allele 2", call. = FALSE)
  }
  if (!is.null(genotype_locus) && (!is.numeric(genotype_locus) || length(genotype_locus) != 1L ||
                                   is.na(genotype_locus) || genotype_locus < 1 || genotype_locus != round(genotype_locus))) {
    stop("'genotype_locus' must be a whole number >= 1 (1 for the first genotype pair)", call. = FALSE)
  }
  if (!is.null(risk_allele) && (!is.character(risk_allele) || length(risk_allele) != 1L || is.na(risk_allele) ||
                                risk_allele == "")) {
    stop("'risk_allele' must be one allele as the file writes it, e.g. \"2\" or \"T\"", call. = FALSE)
  }
  if (!is.null(datafile) && (!is.character(datafile) || length(datafile) != 1L || is.na(datafile))) {
    stop("'datafile' must be a single file name", call. = FALSE)
  }
  r <- tryCatch(.Call(C_pedpoly_r_read_pedigrees, path.expand(path), if (is.null(datafile)) "" else path.expand(datafile),
                      format, status_coding, if (is.null(genotype_locus)) 0L else as.integer(genotype_locus),
                      if (is.null(risk_allele)) "" else risk_allele),
                error = function(e) stop(conditionMessage(e), call. = FALSE))
  for (note in r$notes) message(note)
  rows <- r$rows
  parent <- function(v) ifelse(v == "", "0", v)
  d <- data.frame(famid = rows$famid, id = rows$id, father = parent(rows$father), mother = parent(rows$mother),
                  sex = rows$sex, status = rows$status, stringsAsFactors = FALSE)
  n_classes <- nrow(r$penetrance)
  if (any(rows$liability > 0L) || n_classes > 1L) {
    d$liability <- as.character(pmax(rows$liability, 1L))
  }
  if (any(rows$proband != 0L)) d$proband <- rows$proband
  if (any(rows$twin != "")) d$twin <- ifelse(rows$twin == "", NA_character_, rows$twin)
  if (any(rows$genotype != 0L)) {
    words <- .Call(C_pedpoly_r_genotypes, character(0))$names
    d$genotype <- ifelse(rows$genotype == 0L, NA_character_, words[rows$genotype + 1L])
  }
  if (!is.na(r$freq)) {
    pen <- r$penetrance
    dimnames(pen) <- list(as.character(seq_len(n_classes)), .pen_names)
    attr(d, "freq") <- r$freq
    attr(d, "penetrance") <- pen
    if (n_classes > 1L) attr(d, "liability_classes") <- rownames(pen)
  }
  d
}

read_linkage <- function(pedfile, datafile = NULL, format = c("detect", "linkage-pre", "linkage-post"),
                         status_coding = c("auto", "plink", "01", "logical")) {
  .read_with_library(pedfile, match.arg(format), datafile, match.arg(status_coding))
}
