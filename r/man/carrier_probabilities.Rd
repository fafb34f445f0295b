\name{carrier_probabilities}
\alias{carrier_probabilities}
\alias{cosegregation}
\alias{print.pedpoly_cosegregation}
\title{Carrier Probabilities and the Co-segregation Bayes Factor}
\description{
  For families with relatives tested at a variant (a \code{genotype}
  column: \code{1/1}, \code{1/2}, \code{2/2}, \code{0}, \code{1}, \code{2}
  copies of allele 2, \code{carrier}, \code{noncarrier}; empty or
  \code{NA} untested), each person's posterior genotype probabilities given
  every phenotype and genotype of the family, and the co-segregation Bayes
  factor of Thompson, Easton and Goldgar (2003).
}
\usage{
carrier_probabilities(x, pen, freq = NULL)
cosegregation(x, pen, freq = NULL)

\method{print}{pedpoly_cosegregation}(x, \dots)
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}}; for
    \code{carrier_probabilities} also a fit of \code{\link{fit_penetrance}},
    whose estimate is used and whose covariance gives the standard errors.}
  \item{pen}{the penetrances, as for \code{\link{loglik}}.}
  \item{freq}{the frequency of allele 1 (default: the object's).}
  \item{\dots}{passed to \code{print}.}
}
\details{
  \code{carrier_probabilities} gives one row per person: \code{family},
  \code{id}, \code{status} (0 unknown, 1 unaffected, 2 affected),
  \code{genotype} (the tested result, \code{""} untested), \code{p_11},
  \code{p_12}, \code{p_22}, \code{carrier} (\code{p_12 + p_22}) and
  \code{risk}, the probability that a person of unknown status is affected
  (\code{NA} for a known status). From a fit it adds \code{p_11_se},
  \code{p_12_se}, \code{p_22_se}, \code{carrier_se} and \code{risk_se}:
  delta-method standard errors from the covariance of the fit's natural
  parameters, each probability's derivatives taken by the library as
  central differences of step 1e-4.

  \code{cosegregation} gives per family (the product over its parts) the
  Bayes factor L(P, G | causal) / (L(P) L(G)) times the correction for the
  proband tested because affected, L(P) L(G_pro) / L(P, G_pro | causal),
  where P are the phenotypes, G the genotype results and G_pro the
  probands'; \code{attr(, "combined")} is the product over the families.
  Every family needs a proband (the \code{proband} column), affected and
  tested a carrier; otherwise a condition of class \code{pedpoly_error}
  names the family and individual. The print method states the odds
  thresholds of Tavtigian et al. (2018) beside the numbers, not a verdict.
}
\value{
  A data frame; for \code{cosegregation} of class
  \code{"pedpoly_cosegregation"} with columns \code{family},
  \code{probands}, \code{tested}, \code{bf}, \code{log10_bf},
  \code{log10_uncorrected} and \code{log10_correction}.
}
\examples{
ped <- data.frame(famid = "N", id = c("f", "m", "c", "d"), father = c(0, 0, "f", "f"),
                  mother = c(0, 0, "m", "m"), sex = c(1, 2, 1, 2), status = c(1, 2, 2, 2),
                  proband = c(0, 0, 1, 0), genotype = c(NA, "1/2", "1/2", NA))
x <- pedpoly(ped, freq = 0.8)
carrier_probabilities(x, pen = c(0.05, 0.5, 0.9))
cosegregation(x, pen = c(0.05, 0.5, 0.9))
}
