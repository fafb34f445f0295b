\name{fit_penetrance}
\alias{fit_penetrance}
\alias{print.pedpoly_fit}
\alias{summary.pedpoly_fit}
\alias{print.summary.pedpoly_fit}
\alias{coef.pedpoly_fit}
\alias{coef.summary.pedpoly_fit}
\alias{vcov.pedpoly_fit}
\alias{logLik.pedpoly_fit}
\alias{nobs.pedpoly_fit}
\alias{confint.pedpoly_fit}
\alias{anova.pedpoly_fit}
\alias{as.data.frame.pedpoly_fit}
\alias{as.data.frame.summary.pedpoly_fit}
\title{Maximum-Likelihood Estimation of the Penetrances and the Allele Frequency}
\description{
  Maximises the likelihood of a \code{"pedpoly"} object over the
  penetrances of a genetic model (one triple per liability class), and the
  allele frequency when asked, with or without correction for the
  ascertainment through probands. The fit is the library's fitting engine,
  the same one the command-line tool's \code{pedpoly fit} runs: on the same
  families and options the two give the same estimates, log-likelihood and
  standard errors.
}
\usage{
fit_penetrance(x, model = c("free", "dominant", "recessive", "additive"), fixed = NULL,
               estimate_freq = FALSE, ascertainment = c("none", "proband"), same_as = NULL,
               freq = NULL, n_start = 3L, control = list(), \dots)

\method{print}{pedpoly_fit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{summary}{pedpoly_fit}(object, level = 0.95, ci = c("wald", "profile"), \dots)
\method{print}{summary.pedpoly_fit}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{coef}{pedpoly_fit}(object, \dots)
\method{coef}{summary.pedpoly_fit}(object, \dots)
\method{vcov}{pedpoly_fit}(object, \dots)
\method{logLik}{pedpoly_fit}(object, \dots)
\method{nobs}{pedpoly_fit}(object, \dots)
\method{confint}{pedpoly_fit}(object, parm, level = 0.95, method = c("profile", "wald"), \dots)
\method{anova}{pedpoly_fit}(object, \dots)
\method{as.data.frame}{pedpoly_fit}(x, row.names = NULL, optional = FALSE, level = 0.95,
              method = c("wald", "profile"), \dots)
\method{as.data.frame}{summary.pedpoly_fit}(x, row.names = NULL, optional = FALSE, \dots)
}
\arguments{
  \item{x}{for \code{fit_penetrance}, an object made by
    \code{\link{pedpoly}}; for the methods, a fit or its summary.}
  \item{object}{a fit made by \code{fit_penetrance} (for \code{coef}, also
    its summary); for \code{anova}, the first of the fits to compare.}
  \item{model}{the restriction of every class: \code{"free"} (three
    penetrances), \code{"dominant"} (allele 2 dominant: \code{pen1 = pen2}),
    \code{"recessive"} (\code{pen0 = pen1}) or \code{"additive"}
    (\code{pen1 = (pen0 + pen2) / 2}); or one per class, named by class,
    e.g. \code{c(boys = "dominant")} (classes not named are free).}
  \item{fixed}{\code{NULL} or a named vector of penetrances held at given
    values: \code{c(pen0 = 0.01)} holds \code{pen0} of every class,
    \code{c(boys.pen0 = 0.01)} that of class \code{boys} only.}
  \item{estimate_freq}{\code{TRUE} or \code{FALSE} (anything else is an
    error): if \code{TRUE}, the frequency of allele 1 is estimated with the
    penetrances (its score is analytic, its standard error from the same
    observed information).}
  \item{ascertainment}{\code{"none"}: the families are a random sample;
    \code{"proband"}: each family was sampled through its probands (the
    \code{proband} column of the data), and contributes its likelihood
    conditional on the probands' phenotypes, \eqn{\ln L(\mathrm{all}) -
    \ln L(\mathrm{probands})}. A family without a proband is then an error
    naming it; a part of a family without a proband, separated in the data
    from the probands' part, is independent of the ascertainment and
    contributes its likelihood unconditioned (the library's rule, the
    tool's too).}
  \item{same_as}{\code{NULL} or a named character vector tying classes
    together: \code{c(girls = "boys")} gives class \code{girls} the
    penetrances of class \code{boys}.}
  \item{freq}{the allele frequency when it is not estimated (default: the
    object's).}
  \item{n_start}{the first starting points: the penetrances whose
    prevalence and parent-child and sib covariances of affection match the
    data's, the risk raised by one allele and then by the other (and with
    the other sign of dominance), then ramps along the genotypes. More starts
    (corners, Halton points) run only where these reach different optima.
    A whole number from 1 to 1000, the library's most.}
  \item{control}{a named list of options of the engine:
    \code{max_starts} (all starts when the first disagree, default 12),
    \code{max_iterations} (Newton iterations per start, default 100),
    \code{tolerance} (the Newton decrement of the polished optimum,
    default 1e-16) and \code{accept_tolerance} (the largest final
    decrement still reported as converged, default 1e-6). Other entries
    are ignored with a warning; values out of range are the library's
    error.}
  \item{\dots}{for \code{fit_penetrance}, nothing (an unknown argument is
    an error); for \code{anova}, further fits; for the other methods, not
    used.}
  \item{digits}{significant digits printed.}
  \item{parm}{coefficients, by name or position (default all).}
  \item{level}{the confidence level.}
  \item{method, ci}{\code{"profile"} (the default of \code{confint}): the
    values at which the profile log-likelihood is \code{qchisq(level, 1) /
    2} below its maximum (1.92 for 95\%), found by the library with
    warm-started refits to \eqn{10^{-7}} in the value; an end where the
    likelihood stays above that cut-off up to 0 or 1 is that bound. A
    coefficient that is a combination of free parameters (an additive
    model's \code{pen1}) has none (\code{NA}). \code{"wald"}: estimate
    plus or minus a normal quantile times the standard error, cut to [0,
    1]. \code{summary} and \code{as.data.frame} show Wald intervals unless
    asked (profiles cost refits).}
  \item{row.names, optional}{not used (as in \code{as.data.frame}).}
}
\details{
  The engine is a projected Newton method with an active set on the
  analytic gradient and Hessian of the log-likelihood (the library's
  compiled direct peel), within \eqn{[10^{-6}, 1 - 10^{-6}]}; it converges
  onto a bound as well as inside, and reports convergence only on a finite
  log-likelihood with a vanishing Newton decrement. Standard errors come
  from the observed information at the estimate; an estimate at a bound,
  a fixed coefficient and one that depends on them have none (\code{NA}).
  \code{vcov} is \code{NA} only in the rows and columns of those
  coefficients; the block of the others is the inverse of the observed
  information restricted to the free parameters inside their bounds.

  A fit can be interrupted (Ctrl-C, or a time limit): the library's engine
  asks R between its evaluations of the likelihood, stops, and the fit
  ends with a \code{pedpoly_error} of code name
  \code{"PEDPOLY_ERR_INTERRUPTED"}; so do profiles.

  The coefficients are the penetrances of every class, named \code{pen0},
  \code{pen1}, \code{pen2} with one class and \code{<class>.pen0}, ... with
  several, followed by \code{freq} when it is estimated. Restricted, tied
  and fixed coefficients are listed too (the summary's \code{Model} column
  says how each follows the free parameters); the degrees of freedom of
  \code{logLik} count the free parameters only.

  \code{anova(fit1, fit2, ...)} orders the fits by their degrees of freedom
  and tests each against the one before by the likelihood ratio (chi-square
  with the difference of the degrees of freedom). The fits must be nested
  models of the same families with the same ascertainment.

  The library's analysis is kept with the \code{"pedpoly"} object (and
  rebuilt after the object is saved and loaded again); evaluations use
  \code{getOption("pedpoly.threads")} threads (default 2), with the same
  result whatever their number.
}
\value{
  An object of class \code{"pedpoly_fit"}, a list with
  \item{coefficients, se, vcov}{the coefficients, their standard errors and
    covariance matrix.}
  \item{theta, theta_vcov, information, score, at_bound}{the free
    parameters (named as the tool names them, e.g. \code{pen1=pen2}), their
    covariance, observed information, score and whether each is at a bound.}
  \item{penetrance, freq}{the penetrances at the estimate (a triple, or a
    matrix with one row per class) and the allele frequency.}
  \item{relation}{how each coefficient follows the free parameters.}
  \item{loglik}{the maximum, an object of class \code{"logLik"} with
    \code{df} (free parameters) and \code{nobs} (phenotyped individuals).}
  \item{convergence, message, evaluations, starts_at_best}{0 when
    converged, the engine's status, the objective evaluations and the runs
    that reached the best optimum.}
  \item{engine, setup, model, classes, ascertainment, estimate_freq, data,
    call}{the engine's result and model, and what was fitted.}
  \code{summary()} has the coefficient table (\code{coef(summary(fit))}:
  estimate, standard error, interval); \code{as.data.frame()} of a fit
  or a summary gives it as a data frame with columns \code{parameter},
  \code{estimate}, \code{std.error}, \code{lower}, \code{upper},
  \code{model}. \code{anova()} returns an \code{"anova"} data frame.
}
\seealso{\code{\link{profile.pedpoly_fit}} and \code{\link{plot.pedpoly_fit}} for profiles,
  \code{\link{residuals.pedpoly_fit}} for residuals, predictions, simulation and tidy tables,
  \code{\link{loglik}}, \code{\link{read_linkage}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
fit <- fit_penetrance(x)
fit
summary(fit)
coef(summary(fit))
confint(fit)                  # profile likelihood
confint(fit, method = "wald")
vcov(fit)
dom <- fit_penetrance(x, model = "dominant")
withp <- fit_penetrance(x, estimate_freq = TRUE)
anova(dom, fit, withp)
AIC(fit, dom)
as.data.frame(withp)
}
