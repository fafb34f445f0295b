\name{read_fam}
\alias{read_fam}
\title{Read a PLINK or LINKAGE Pedigree File}
\description{
  Reads a pedigree file with six whitespace-separated columns (family,
  individual, father, mother, sex, phenotype) into the data frame that
  \code{\link{pedpoly}} takes.
}
\usage{
read_fam(path)
}
\arguments{
  \item{path}{the file name.}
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
}
\value{
  A data frame with character columns \code{famid}, \code{id},
  \code{father}, \code{mother} (\code{"0"} for a missing parent) and integer
  columns \code{sex} and \code{status} (0 unknown, 1 unaffected, 2
  affected).
}
\seealso{\code{\link{pedpoly}}}
\examples{
path <- system.file("extdata", "fam_example.fam", package = "pedpoly")
ped <- read_fam(path)
head(ped)
x <- pedpoly(ped, freq = 0.8)
x
}
