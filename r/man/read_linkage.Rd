\name{read_linkage}
\alias{read_linkage}
\title{Read LINKAGE Pedigree and Data Files}
\description{
  Reads LINKAGE pedigree files, before makeped (pedigree, individual,
  father, mother, sex, then the loci) or after it (with the pointer columns
  and the proband column), with a LINKAGE data file that says where the
  affection locus is, its allele frequencies, its liability classes and
  their penetrances. The reader is the library's, the one the command-line
  tool uses.
}
\usage{
read_linkage(pedfile, datafile = NULL, format = c("detect", "linkage-pre", "linkage-post"),
             status_coding = c("auto", "plink", "01", "logical"))
}
\arguments{
  \item{pedfile}{one or more pedigree files (\code{"-"}: standard input).}
  \item{datafile}{\code{NULL} or the LINKAGE data file. Without it the
    status is the first locus column and there is no liability class.}
  \item{format}{the layout: detected from the content (pointer columns and
    the data file), or given.}
  \item{status_coding}{how the affection column is coded; see
    \code{\link{read_fam}}.}
}
\details{
  Of a data file with several loci the (first) affection locus is used and
  the others are ignored, with a message saying so. Its liability classes
  are labelled \code{"1"}, \code{"2"}, ... in the data file's order.
}
\value{
  A data frame with columns \code{famid}, \code{id}, \code{father},
  \code{mother} (\code{"0"} for none), \code{sex}, \code{status}, and
  \code{liability} (with several classes), \code{proband} (after makeped,
  when a proband is marked) and \code{twin} when the file has them. With a
  data file, the attributes \code{freq} (the frequency of allele 1),
  \code{penetrance} (one row per class: \code{pen0}, \code{pen1},
  \code{pen2} of genotypes 1/1, 1/2, 2/2) and \code{liability_classes};
  \code{\link{pedpoly}} takes the frequency from there when none is given,
  and \code{\link{loglik}} the penetrances.
}
\seealso{\code{\link{read_fam}}, \code{\link{pedpoly}}}
\examples{
pedfile <- "/usr/share/doc/fastlink/examples/pedfile.dat"
datafile <- "/usr/share/doc/fastlink/examples/datafile.dat"
if (file.exists(pedfile) && file.exists(datafile)) {
  d <- read_linkage(pedfile, datafile)
  x <- pedpoly(d)
  loglik(x)                    # FASTLINK's mlink: -26.271787
  loglik(x, per_family = TRUE)
}
}
