\name{pedpoly-package}
\alias{pedpoly-package}
\docType{package}
\title{Pedigree Likelihoods as Polynomials in the Penetrances}
\description{
  Under a one-locus, two-allele model the likelihood of a pedigree is a
  polynomial in the three penetrances (the probabilities of being affected
  for genotypes 1/1, 1/2 and 2/2). \pkg{pedpoly} computes that polynomial
  once per pedigree with the compiled peeling library, then evaluates the
  log-likelihood and its score at any penetrances in a single pass over the
  terms. Where the polynomial's rigorous bound on the relative error of its
  evaluation exceeds \eqn{10^{-8}}, the likelihood is computed instead by
  direct numeric peeling.
}
\details{
  The workflow:
  \enumerate{
    \item read or build a pedigree data frame (\code{\link{read_fam}},
      \code{\link{simulate_families}}, or your own);
    \item \code{\link{pedpoly}} checks it and builds one polynomial per
      connected part of each family;
    \item \code{\link{loglik}} and \code{\link{score}} evaluate the
      log-likelihood and its gradient;
    \item \code{\link{fit_penetrance}} maximises the likelihood, and
      \code{\link{plot.pedpoly_fit}} draws the profile log-likelihoods.
  }
  Genotypes are counted in copies of allele 2: \code{freq} is the frequency
  of allele 1, and the penetrances \code{pen0}, \code{pen1}, \code{pen2} are
  those of genotypes 1/1, 1/2 and 2/2.
}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
x
loglik(x, c(0.05, 0.5, 0.9))
fit <- fit_penetrance(x, model = "dominant", n_start = 2)
fit
}
\keyword{package}
