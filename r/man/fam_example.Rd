\name{fam_example}
\alias{fam_example}
\docType{data}
\title{Simulated Example Families}
\description{
  Forty simulated nuclear and larger families of 3 to 12 people (316
  individuals), for examples.
}
\usage{fam_example}
\format{
  A data frame with columns \code{famid}, \code{id}, \code{father},
  \code{mother}, \code{sex} and \code{status} (0 unknown, 1 unaffected, 2
  affected), as taken by \code{\link{pedpoly}}.
}
\source{
  \code{simulate_families(40, freq = 0.8, pen = c(0.05, 0.5, 0.9), seed =
  2024, p_unknown = 0.1, size = c(3, 12))} without its \code{genotype}
  column. The same
  families are in the PLINK file
  \code{system.file("extdata", "fam_example.fam", package = "pedpoly")},
  with missing phenotypes written as -9.
}
\examples{
str(fam_example)
x <- pedpoly(fam_example, freq = 0.8)
x
}
\keyword{datasets}
