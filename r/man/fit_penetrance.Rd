\name{fit_penetrance}
\alias{fit_penetrance}
\alias{print.pedpoly_fit}
\alias{summary.pedpoly_fit}
\alias{print.summary.pedpoly_fit}
\alias{coef.pedpoly_fit}
\alias{vcov.pedpoly_fit}
\alias{logLik.pedpoly_fit}
\alias{nobs.pedpoly_fit}
\alias{confint.pedpoly_fit}
\title{Maximum-Likelihood Estimation of the Penetrances}
\description{
  Maximises the likelihood of a \code{"pedpoly"} object over the
  penetrances of a genetic model, with the analytic score, from several
  starting points.
}
\usage{
fit_penetrance(x, start = NULL, model = c("free", "dominant", "recessive", "additive"),
               fixed = NULL, method = c("auto", "polynomial", "direct"), n_start = 4L, \dots)

\method{print}{pedpoly_fit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{pedpoly_fit}(object, level = 0.95, \dots)
\method{print}{summary.pedpoly_fit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{coef}{pedpoly_fit}(object, \dots)
\method{vcov}{pedpoly_fit}(object, \dots)
\method{logLik}{pedpoly_fit}(object, \dots)
\method{nobs}{pedpoly_fit}(object, \dots)
\method{confint}{pedpoly_fit}(object, parm, level = 0.95, type = c("wald", "profile"), \dots)
}
\arguments{
  \item{x}{for \code{fit_penetrance}, an object made by
    \code{\link{pedpoly}}; for the methods, a fit or its summary.}
  \item{object}{a fit made by \code{fit_penetrance}.}
  \item{start}{\code{NULL}, or a first starting point: three penetrances
    (named \code{pen0}, \code{pen1}, \code{pen2} or in that order), or one
    value per estimated parameter.}
  \item{model}{\code{"free"}: three penetrances; \code{"dominant"} (allele 2
    dominant): \code{pen1 = pen2}; \code{"recessive"}: \code{pen0 = pen1};
    \code{"additive"}: \code{pen1 = (pen0 + pen2) / 2}. The restricted
    models have the parameters \code{pen0} and \code{pen2}.}
  \item{fixed}{\code{NULL} or a named vector of penetrances held at given
    values, e.g. \code{c(pen0 = 0.01)}. In the dominant (recessive) model
    fixing \code{pen1} fixes \code{pen2} (\code{pen0}).}
  \item{method}{how the likelihood is evaluated; see \code{\link{loglik}}.}
  \item{n_start}{the number of starting points. After \code{start} come
    penetrances rising around the proportion affected, then points of a
    Halton sequence; the best maximum is kept.}
  \item{\dots}{for \code{fit_penetrance}, elements of the \code{control}
    list of \code{\link[stats]{optim}} (e.g. \code{maxit}, \code{factr});
    for the methods, not used.}
  \item{digits}{significant digits printed.}
  \item{parm}{parameters, by name or position (default all).}
  \item{level}{the confidence level.}
  \item{type}{\code{"wald"}: estimate plus or minus a normal quantile times
    the standard error, cut to [0, 1]; \code{"profile"}: the values at which
    the profile log-likelihood is \code{qchisq(level, 1) / 2} below its
    maximum.}
}
\details{
  The likelihood is maximised with \code{optim(method = "L-BFGS-B")} within
  \eqn{[10^{-6}, 1 - 10^{-6}]}, using the analytic score. The covariance
  matrix is the inverse of the observed information, minus the symmetrised
  numerical Jacobian (central differences) of the analytic score at the
  estimate, taken over the estimates that are not at a bound; estimates at a
  bound have no standard error. The log-likelihood can have several local
  maxima (with random ascertainment the data identify the penetrances of the
  two homozygotes only weakly), hence the several starts.
}
\value{
  An object of class \code{"pedpoly_fit"}, a list with
  \item{coefficients}{the estimated parameters.}
  \item{vcov, information}{their covariance matrix and observed information.}
  \item{penetrance}{the three penetrances at the estimate.}
  \item{fixed}{the fixed parameters.}
  \item{model, method}{the model and the evaluation method.}
  \item{loglik}{the maximum, an object of class \code{"logLik"} with
    \code{df} (number of estimated parameters) and \code{nobs} (number of
    phenotyped individuals).}
  \item{score}{the score at the estimate.}
  \item{methods_used}{how many parts were evaluated by each method at the
    estimate.}
  \item{at_bound}{which estimates are at a bound of [0, 1].}
  \item{convergence, message, counts}{from \code{optim} for the best start.}
  \item{starts}{the starting points, the maximum reached from each and its
    convergence code.}
  \item{nobs, n_families, map, data, call}{the number of phenotyped
    individuals and of families, the parameter map, the data and the call.}
}
\seealso{\code{\link{plot.pedpoly_fit}}, \code{\link{loglik}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
fit <- fit_penetrance(x, n_start = 3)
fit
summary(fit)
confint(fit)
dom <- fit_penetrance(x, model = "dominant", fixed = c(pen0 = 0.05), n_start = 2)
coef(dom)
AIC(fit, dom)
}
