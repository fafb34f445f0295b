\name{plot.pedpoly_fit}
\alias{plot.pedpoly_fit}
\title{Profile Log-Likelihoods of a Penetrance Fit}
\description{
  Draws, for each estimated parameter, the profile log-likelihood (the
  maximum over the other parameters with this one held fixed), with the
  estimate and a profile-likelihood confidence interval marked.
}
\usage{
\method{plot}{pedpoly_fit}(x, parm = NULL, level = 0.95, n_grid = 20L, \dots)
}
\arguments{
  \item{x}{a fit made by \code{\link{fit_penetrance}}.}
  \item{parm}{the coefficients to profile, by name or position; each must
    be a free parameter of the fit (not fixed, nor a combination of others
    such as the additive model's \code{pen1}). Default: one curve per free
    parameter.}
  \item{level}{the confidence level of the interval.}
  \item{n_grid}{the number of grid points per curve.}
  \item{\dots}{further graphical arguments for \code{\link[graphics]{plot}}.}
}
\details{
  One panel per parameter, in base graphics. The solid vertical line and
  the point mark the estimate and the maximum, the dotted horizontal line
  the level \code{qchisq(level, 1) / 2} below the maximum, and the dashed
  vertical lines the interval where the profile stays above it (as given by
  \code{confint(x, type = "profile")}). The curve and the interval are the
  library's profiles (refits with the parameter held, each warm-started
  from the one before), with the analytic gradient and Hessian.
}
\value{
  Invisibly, a list with one data frame per parameter: the grid
  (\code{value}) and the profile log-likelihood (\code{loglik}).
}
\seealso{\code{\link{fit_penetrance}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
fit <- fit_penetrance(x, model = "dominant")
plot(fit)
}
