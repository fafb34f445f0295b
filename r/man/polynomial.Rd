\name{polynomial}
\alias{polynomial}
\title{The Likelihood Polynomial of One Family}
\description{
  The likelihood of one part of a family as the library builds it: an exact
  polynomial in the penetrances (of every liability class), at the
  object's allele frequency, twins sharing one genotype.
}
\usage{
polynomial(x, family, base = NULL)
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}}.}
  \item{family}{the label of one part (\code{"F1"}, \code{"F1/2"}); may be
    left out when the object has one part.}
  \item{base}{\code{NULL} or the base \eqn{B} of the packed exponents in
    the attribute \code{expo}. By default the smallest that decodes,
    \eqn{k + 1} for \eqn{k} phenotyped individuals; a given base must
    exceed \eqn{k} and keep \eqn{(k + 1) B^2 \le 2^{31}} (otherwise a
    \code{pedpoly_error}).}
}
\details{
  The terms are kavro's (the library's host entry) for one class without
  twins, and the general peel's otherwise; individuals linked to nobody
  give the expanded product of their Hardy-Weinberg terms. A polynomial
  with more terms than the object's \code{max_terms} is refused with a
  \code{pedpoly_error} of code name \code{"PEDPOLY_ERR_TOO_COMPLEX"}.
}
\value{
  A data frame with one row per term: \code{coef} and the exponents
  \code{pen0}, \code{pen1}, \code{pen2} (\code{<class>.pen0}, ... with
  several classes) of \eqn{coef \cdot pen_0^a pen_1^b pen_2^c}, with
  attributes \code{base}, \code{expo} (the packed exponents \eqn{a + bB +
  cB^2}, one per class and term), \code{freq} and \code{family}.
}
\seealso{\code{\link{pedpoly}}, \code{\link{loglik}}}
\examples{
trio <- data.frame(id = c("dad", "mum", "kid"), father = c(0, 0, "dad"),
                   mother = c(0, 0, "mum"), status = c(2, 0, 0))
polynomial(pedpoly(trio, freq = 0.25))
x <- pedpoly(fam_example, freq = 0.8)
head(polynomial(x, names(x$families)[1]))
}
