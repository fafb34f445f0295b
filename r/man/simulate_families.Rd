\name{simulate_families}
\alias{simulate_families}
\title{Simulate Families with Phenotypes}
\description{
  Random loop-free families with genotypes drawn under Hardy-Weinberg
  proportions and Mendelian transmission, and affection status drawn from
  the penetrances.
}
\usage{
simulate_families(n, freq, pen, seed = NULL, type = c("mixed", "nuclear", "extended"),
                  offspring = 1:4, p_unknown = 0, famid_prefix = "F", tau = NULL)
}
\arguments{
  \item{n}{the number of families.}
  \item{freq}{the frequency of allele 1.}
  \item{pen}{the penetrances of genotypes 1/1, 1/2 and 2/2.}
  \item{seed}{\code{NULL}, or a seed passed to \code{\link{set.seed}} first
    (this resets the session's random number stream).}
  \item{type}{\code{"nuclear"}: two founders and their children;
    \code{"extended"}: three generations, in which at least one child of the
    founder couple has a founder mate and children; \code{"mixed"}: either,
    with probability 1/2 each.}
  \item{offspring}{the possible sizes of a sibship, drawn uniformly.}
  \item{p_unknown}{the probability that an individual's status is set to
    unknown.}
  \item{famid_prefix}{the prefix of the family ids.}
  \item{tau}{\code{NULL} (Mendelian transmission, the draws of every seed
    as before), or \code{c(tau0, tau1, tau2)}: a parent with 0, 1 or 2
    copies of allele 2 transmits it with these probabilities.}
}
\details{
  Every parent has one mate, so the families have no loops and are within
  what \code{\link{pedpoly}} handles.
}
\value{
  A data frame with columns \code{famid}, \code{id}, \code{father},
  \code{mother} (0 for founders), \code{sex} (1 male, 2 female),
  \code{status} (0 unknown, 1 unaffected, 2 affected) and \code{genotype},
  the simulated number of copies of allele 2 (ignored by
  \code{\link{pedpoly}}).
}
\examples{
d <- simulate_families(5, freq = 0.7, pen = c(0.1, 0.5, 0.9), seed = 1)
head(d)
table(d$genotype, d$status)
}
