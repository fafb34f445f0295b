\name{read_fam}
\alias{read_fam}
\title{Read a PLINK or LINKAGE Pedigree File}
\description{
  Reads a pedigree file with six whitespace-separated columns (family,
  individual, father, mother, sex, phenotype) into the data frame that
  \code{\link{pedpoly}} takes.
}
\usage{
read_fam(path, format = c("plink", "detect", "linkage-pre", "linkage-post", "csv"), datafile = NULL,
         status_coding = c("auto", "plink", "01", "logical"), genotype_locus = NULL, risk_allele = NULL)
}
\arguments{
  \item{path}{the file name (with a \code{format} other than
    \code{"plink"}, one or more file names, \code{"-"} for standard
    input).}
  \item{format}{\code{"plink"} (the default): six columns, read as below.
    Any other value, or a \code{datafile}, reads through the library's
    reader, as \code{\link{read_linkage}} does: \code{"detect"} (from the
    name, a header line and the content), LINKAGE files before or after
    makeped, or CSV with a header naming the columns (famid, id, father,
    mother, sex, status, and optionally liability, proband, twin).}
  \item{datafile}{\code{NULL} or a LINKAGE data file (see
    \code{\link{read_linkage}}).}
  \item{genotype_locus, risk_allele}{a PLINK \code{.ped} file's tested
    genotype: the pair of columns of locus \code{genotype_locus} (1 for
    the first pair), the allele \code{risk_allele} (as the file writes it)
    counting as allele 2 and every other as allele 1; \code{0 0} untested.
    Read by the library's reader, as \code{pedpoly eval --genotype-locus N
    --risk-allele A}; the result is a \code{genotype} column. A CSV file's
    \code{genotype} column is read without them.}
  \item{status_coding}{for the library's reader: \code{"auto"} (PLINK's
    numbers or TRUE/FALSE; a column of only 0 and 1 is refused as
    ambiguous), \code{"plink"} (1 unaffected, 2 affected, 0 or -9
    missing), \code{"01"} (kinship2's 0 unaffected, 1 affected) or
    \code{"logical"}.}
}
\details{
  Text after \code{#} is a comment; blank lines are skipped, and so is a
  first line that is a header (its sex or phenotype field a column name such
  as \code{SEX} or \code{PHENOTYPE}). Ids are read as character strings. A
  father or mother of \code{0} or \code{-9} is missing. Sex is \code{1} or
  \code{m} male, \code{2} or \code{f} female, \code{0}, \code{-9} or
  \code{NA} unknown, as the command-line tool reads it; any other value is
  an error that names the family and the individual. Phenotype 1
  is unaffected, 2 affected, 0 or -9 missing; any other value (a
  quantitative phenotype) is an error that names the family and the
  individual, as is a record without exactly six fields.

  Through the library's reader the problems of all records are reported
  together, each with its file and line.
}
\value{
  A data frame with character columns \code{famid}, \code{id},
  \code{father}, \code{mother} (\code{"0"} for a missing parent) and integer
  columns \code{sex} and \code{status} (0 unknown, 1 unaffected, 2
  affected); from the library's reader, also \code{liability},
  \code{proband} and \code{twin} when the file has them, and the data
  file's attributes (see \code{\link{read_linkage}}).
}
\seealso{\code{\link{pedpoly}}}
\examples{
path <- system.file("extdata", "fam_example.fam", package = "pedpoly")
ped <- read_fam(path)
head(ped)
x <- pedpoly(ped, freq = 0.8)
x
}
