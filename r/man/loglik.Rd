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
loglik(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
       ascertainment = c("none", "proband"), freq = NULL)
score(x, pen, per_family = FALSE, method = c("auto", "polynomial", "direct"),
      ascertainment = c("none", "proband"), freq = NULL, with_freq = FALSE)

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
    only are an error. With liability classes, a matrix with one row per
    class and the columns \code{pen0}, \code{pen1}, \code{pen2} (or
    unnamed columns in that order); its rows are named by the class labels
    (in any order), or unnamed in the order of \code{x$classes}. A triple
    serves every class. Missing: the penetrances of the LINKAGE data file
    the data were read with (\code{\link{read_linkage}}).}
  \item{ascertainment}{\code{"none"}, or \code{"proband"}: each family
    contributes its log-likelihood conditional on its probands' phenotypes,
    \eqn{\ln L(\mathrm{all}) - \ln L(\mathrm{probands})}, and its score
    likewise (see \code{\link{fit_penetrance}}).}
  \item{freq}{the frequency of allele 1 (default: the object's).}
  \item{with_freq}{if \code{TRUE}, the score includes the derivative with
    respect to the allele frequency (named \code{freq}).}
  \item{per_family}{if \code{TRUE}, a data frame of per-part details
    instead of the total.}
  \item{method}{\code{"auto"} (the default) is the library's path rule,
    the one the command-line tool follows: per part, its polynomial (built
    at the object's allele frequency) where that is the cheaper path and
    while its rigorous bound on the relative error of the likelihood is
    within the library's tolerance, the compiled direct peel otherwise.
    \code{"polynomial"} forces every part's polynomial (with a warning
    where its bound exceeds the tolerance; at another \code{freq} than
    the object's the parts are peeled directly, as their polynomials are
    built at that one). \code{"direct"} peels each part numerically.}
  \item{n}{the number of rows printed (\code{Inf} for all).}
  \item{\dots}{passed to \code{print.data.frame}.}
}
\details{
  Evaluating a polynomial sums terms of both signs, and for large pedigrees
  cancellation can lose all accuracy; the bound computed with each
  evaluation says how much. \code{"auto"} therefore gives the speed of the
  polynomial where it is accurate and the accuracy of direct peeling
  elsewhere. Parts of unrelated individuals are always evaluated in closed
  form (method \code{"closed-form"}).

  Every value is one evaluation of the library's analysis of the object
  (kept with it, one per set of options), the one
  \code{\link{fit_penetrance}} maximises and the command-line tool's
  \code{pedpoly eval} prints: the per-family table is the tool's
  \code{--per-family} output, number for number and label for label.
  Under \code{ascertainment = "proband"} a family is conditioned on its
  probands' phenotypes: it must have a proband (otherwise a
  \code{pedpoly_error} with code name \code{"PEDPOLY_ERR_NO_PROBAND"}
  names it), and a part of it without a proband, separated in the data
  from the probands' part, is independent of the ascertainment and
  contributes its likelihood unconditioned. Where the likelihood is 0 the
  value is \code{-Inf}.
}
\value{
  \code{loglik}: the total log-likelihood, a single number. \code{score}:
  the total score, a numeric vector named \code{pen0}, \code{pen1},
  \code{pen2} (\code{<class>.pen0}, ... with several classes; then
  \code{freq} with \code{with_freq = TRUE}). Neither carries attributes.

  With \code{per_family = TRUE}, a data frame (of class
  \code{"pedpoly_families"}, whose print method shows the first \code{n}
  rows) with one row per part: \code{family} (the part's label),
  \code{loglik}, for \code{score} the score columns \code{pen0},
  \code{pen1}, \code{pen2}, then \code{method} (the path used at
  \code{pen}: \code{"polynomial"}, \code{"direct"} or
  \code{"closed-form"}) and \code{bound}: the polynomial's rigorous bound
  on the relative error of the part's likelihood at \code{pen} where the
  polynomial was used, \code{NA} elsewhere. The totals are the sums of its
  columns.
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

# Two liability classes, one triple each, rows named by class.
ped <- fam_example
ped$liability <- ifelse(ped$sex == 1, "male", "female")
y <- pedpoly(ped, freq = 0.8)
loglik(y, rbind(male = c(0.05, 0.5, 0.9), female = c(0.02, 0.3, 0.7)))
}
