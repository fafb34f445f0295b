\name{plot.pedpoly_fit}
\alias{plot.pedpoly_fit}
\alias{profile.pedpoly_fit}
\alias{print.pedpoly_profile}
\alias{confint.pedpoly_profile}
\alias{plot.pedpoly_profile}
\title{Profile Log-Likelihoods of a Penetrance Fit}
\description{
  Draws, for each estimated parameter, the profile log-likelihood (the
  maximum over the other parameters with this one held fixed), with the
  estimate and a profile-likelihood confidence interval marked.
}
\usage{
\method{plot}{pedpoly_fit}(x, parm = NULL, level = 0.95, n_grid = 20L, \dots)

\method{profile}{pedpoly_fit}(fitted, which = NULL, level = 0.95, n_grid = 20L, \dots)
\method{print}{pedpoly_profile}(x, \dots)
\method{confint}{pedpoly_profile}(object, parm, level = 0.95, \dots)
\method{plot}{pedpoly_profile}(x, level = attr(x, "level"), \dots)
}
\arguments{
  \item{x, fitted}{a fit made by \code{\link{fit_penetrance}} (for the
    methods of \code{"pedpoly_profile"}, a profile).}
  \item{object}{a profile made by \code{profile()}.}
  \item{parm, which}{the coefficients to profile, by name or position; each must
    be a free parameter of the fit (not fixed, nor a combination of others
    such as the additive model's \code{pen1}). Default: one curve per free
    parameter.}
  \item{level}{the confidence level of the interval.}
  \item{n_grid}{the number of grid points per curve, at least 3.}
  \item{\dots}{further graphical arguments for \code{\link[graphics]{plot}}.}
}
\details{
  One panel per parameter, in base graphics. The solid vertical line and
  the point mark the estimate and the maximum, the dotted horizontal line
  the level \code{qchisq(level, 1) / 2} below the maximum, and the dashed
  vertical lines the interval where the profile stays above it (as given by
  \code{confint(x)}). The curve and the interval are the
  library's profiles (refits with the parameter held, each warm-started
  from the one before), with the analytic gradient and Hessian.
}
\value{
  \code{profile()} returns an object of class \code{"pedpoly_profile"}: a
  list with one data frame per parameter, the grid (\code{value}, spanning
  the interval at \code{level} and a quarter of its width on each side,
  within the parameter's bounds, with the estimate and the interval's ends
  among its points) and the profile log-likelihood there (\code{loglik}),
  with attributes \code{estimate}, \code{maximum} (the fit's ln L),
  \code{level} and \code{bounds}. \code{confint()} of it interpolates
  each end on the curve (the bound where the curve stays above the
  cut-off); \code{confint()} of the fit finds the ends themselves, to
  \eqn{10^{-7}}. \code{plot()} of either draws the curves; for the fit it
  returns the list of data frames invisibly.
}
\seealso{\code{\link{fit_penetrance}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
fit <- fit_penetrance(x, model = "dominant")
plot(fit)
pr <- profile(fit, n_grid = 10)
confint(pr)
confint(fit)
}
