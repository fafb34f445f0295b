\name{loglik}
\alias{loglik}
\alias{score}
\title{Log-Likelihood and Score at Given Penetrances}
\description{
  The log-likelihood of all families of a \code{"pedpoly"} object, and its
  gradient with respect to the three penetrances, at one point.
}
\usage{
loglik(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"))
score(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"))
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}}.}
  \item{pen}{the penetrances of genotypes 1/1, 1/2 and 2/2, three numbers in
    [0, 1].}
  \item{per_family}{if \code{TRUE}, one value (one row of the score) per
    part instead of the total.}
  \item{method}{\code{"polynomial"} evaluates the polynomials;
    \code{"direct"} peels each pedigree numerically at \code{pen};
    \code{"auto"} (the default) uses, per part and point, the polynomial
    while its rigorous bound on the relative error of the likelihood is at
    most \eqn{10^{-8}}, and direct peeling otherwise.}
}
\details{
  Evaluating a polynomial sums terms of both signs, and for large pedigrees
  cancellation can lose all accuracy; the bound computed with each
  evaluation says how much. \code{"auto"} therefore gives the speed of the
  polynomial where it is accurate and the accuracy of direct peeling
  elsewhere. Parts of unrelated individuals are always evaluated
  analytically (method \code{"analytic"}).
}
\value{
  \code{loglik}: the total log-likelihood, or with \code{per_family = TRUE}
  a named vector with one value per part. \code{score}: the named gradient
  (\code{pen0}, \code{pen1}, \code{pen2}), or a matrix with one row per
  part. Both carry an attribute \code{"method"} giving, per part, the method
  used (\code{"polynomial"}, \code{"direct"} or \code{"analytic"}), and with
  \code{method = "auto"} an attribute \code{"bound"}: the polynomial's error
  bound per part at \code{pen} (\code{Inf} for a part without polynomial,
  \code{NA} for unrelated individuals).
}
\seealso{\code{\link{pedpoly}}, \code{\link{fit_penetrance}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
pen <- c(0.05, 0.5, 0.9)
loglik(x, pen, method = "polynomial")
loglik(x, pen, method = "direct")
score(x, pen)
head(loglik(x, pen, per_family = TRUE))
table(attr(loglik(x, pen), "method"))
}
