\name{loglik}
\alias{loglik}
\alias{score}
\alias{print.pedpoly_families}
\title{Log-Likelihood and Score at Given Penetrances}
\description{
  The log-likelihood of all families of a \code{"pedpoly"} object, and its
  gradient with respect to the three penetrances, at one point.
}
\usage{
loglik(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"))
score(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"))

\method{print}{pedpoly_families}(x, n = 10L, \dots)
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}} (for the print method,
    the data frame of per-family details).}
  \item{pen}{the penetrances of genotypes 1/1, 1/2 and 2/2, three numbers in
    [0, 1]. Unnamed, they are taken in that order; named, the names say
    which is which, in any order: \code{c(pen2 = 0.9, pen0 = 0.1, pen1 =
    0.5)} is \code{c(0.1, 0.5, 0.9)}. Names other than \code{pen0},
    \code{pen1} and \code{pen2}, repeated names, or names on some values
    only are an error.}
  \item{per_family}{if \code{TRUE}, a data frame of per-part details
    instead of the total.}
  \item{method}{\code{"polynomial"} evaluates the polynomials;
    \code{"direct"} peels each pedigree numerically at \code{pen};
    \code{"auto"} (the default) uses, per part and point, the polynomial
    while its rigorous bound on the relative error of the likelihood is at
    most \eqn{10^{-8}}, and direct peeling otherwise.}
  \item{n}{the number of rows printed (\code{Inf} for all).}
  \item{\dots}{passed to \code{print.data.frame}.}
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
  \code{loglik}: the total log-likelihood, a single number. \code{score}:
  the total score, a numeric vector named \code{pen0}, \code{pen1},
  \code{pen2}. Neither carries attributes.

  With \code{per_family = TRUE}, a data frame (of class
  \code{"pedpoly_families"}, whose print method shows the first \code{n}
  rows) with one row per part: \code{family} (the part's label),
  \code{loglik}, for \code{score} the score columns \code{pen0},
  \code{pen1}, \code{pen2}, then \code{method} (\code{"polynomial"},
  \code{"direct"} or \code{"analytic"}) and \code{bound}: the
  polynomial's rigorous bound on the relative error of the part's
  likelihood at \code{pen} (with \code{"auto"} and \code{"polynomial"};
  \code{Inf} for a part without polynomial under \code{"auto"}), \code{NA}
  for direct peeling and for unrelated individuals. The totals are the sums
  of its columns.
}
\seealso{\code{\link{pedpoly}}, \code{\link{fit_penetrance}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
pen <- c(0.05, 0.5, 0.9)
loglik(x, pen, method = "polynomial")
loglik(x, pen, method = "direct")
score(x, pen)
loglik(x, c(pen2 = 0.9, pen0 = 0.05, pen1 = 0.5))  # the same point
d <- loglik(x, pen, per_family = TRUE)
d
table(d$method)
}
