\name{residuals.pedpoly_fit}
\alias{residuals.pedpoly_fit}
\alias{fitted.pedpoly_fit}
\alias{predict.pedpoly_fit}
\alias{simulate.pedpoly_fit}
\alias{tidy.pedpoly_fit}
\alias{glance.pedpoly_fit}
\title{Residuals, Predictions, Simulation and Tidy Tables of a Penetrance Fit}
\description{
  Per-family observed and expected numbers of affected individuals under a
  fit, data sets drawn under it for a parametric bootstrap, and the fit as
  data frames in the shape of broom's \code{tidy} and \code{glance}.
}
\usage{
\method{residuals}{pedpoly_fit}(object, type = c("response", "pearson"), \dots)
\method{fitted}{pedpoly_fit}(object, \dots)
\method{predict}{pedpoly_fit}(object, newdata = NULL, type = c("affected"), \dots)
\method{simulate}{pedpoly_fit}(object, nsim = 1, seed = NULL, max_tries = 10000L, \dots)
tidy.pedpoly_fit(x, conf.int = FALSE, conf.level = 0.95, conf.method = c("profile", "wald"), \dots)
glance.pedpoly_fit(x, \dots)
}
\arguments{
  \item{object, x}{a fit made by \code{\link{fit_penetrance}}.}
  \item{type}{for \code{residuals}: \code{"response"}, observed minus
    expected affected; \code{"pearson"}, that divided by
    \eqn{\sqrt{n p (1 - p)}} with \eqn{n} the phenotyped and \eqn{p} the
    expected proportion. For \code{predict}: \code{"affected"}, the only
    prediction a penetrance fit makes.}
  \item{newdata}{\code{NULL} (the fit's families) or a \code{"pedpoly"}
    object with the fit's liability classes.}
  \item{nsim}{the number of data sets.}
  \item{seed}{\code{NULL} or a seed for \code{set.seed}.}
  \item{max_tries}{under \code{ascertainment = "proband"}, the most draws
    of one family before its probands' phenotypes come out as observed.}
  \item{conf.int, conf.level, conf.method}{whether \code{tidy} adds an
    interval, its level, and its method (as in
    \code{\link{confint.pedpoly_fit}}).}
  \item{\dots}{not used.}
}
\details{
  Every individual's genotype is Hardy-Weinberg distributed at the fitted
  allele frequency (founders by the model, everyone else by Mendel), so the
  expected number of affected among a family's phenotyped individuals is
  the sum of \eqn{p^2 pen_0 + 2pq\,pen_1 + q^2 pen_2} over them, each with
  the penetrances of their class. Under \code{ascertainment = "proband"}
  the expectation given the probands' phenotypes would need every
  individual's genotype distribution given theirs, which is not computed:
  \code{residuals}, \code{fitted} and \code{predict} are then an error that
  says so (\code{simulate} works).

  \code{simulate} drops genotypes down each family (founders
  Hardy-Weinberg, one allele from each parent, one genotype a twin group)
  and draws each phenotyped individual's status with the penetrance of its
  genotype and class; who is phenotyped stays as in the data. Under
  \code{ascertainment = "proband"} a family is drawn again until its
  probands' phenotypes are the observed ones, so that the rest of the
  family is drawn given them, as the correction conditions.

  \code{tidy.pedpoly_fit} and \code{glance.pedpoly_fit} are plain
  functions; when broom (or generics) is loaded they are also its
  \code{tidy()} and \code{glance()} methods, without a dependency on it.
}
\value{
  \code{residuals} and \code{fitted}: a numeric vector named by family
  part. \code{predict}: a data frame with \code{family},
  \code{phenotyped}, \code{observed} and \code{expected}.
  \code{simulate}: a data frame with one status column per simulation
  (\code{sim_1}, ...; 0 unknown, 1 unaffected, 2 affected) and one row per
  individual (named \code{family:id}), with attributes \code{seed} (the
  random number state before it) and \code{pedigree} (the families as a
  data frame, added founders included, to put a column into and refit).
  \code{tidy}: one row per coefficient (\code{term}, \code{estimate},
  \code{std.error}, \code{relation}, and \code{conf.low}, \code{conf.high}).
  \code{glance}: one row (\code{logLik}, \code{AIC}, \code{BIC}, \code{df},
  \code{nobs}, \code{families}, \code{converged}, \code{model},
  \code{estimate_freq}, \code{ascertainment}).
}
\seealso{\code{\link{fit_penetrance}}}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
fit <- fit_penetrance(x, model = "dominant")
head(residuals(fit))
head(predict(fit))
tidy.pedpoly_fit(fit, conf.int = TRUE)
glance.pedpoly_fit(fit)

## A small parametric bootstrap of pen0.
sims <- simulate(fit, nsim = 3, seed = 1)
ped <- attr(sims, "pedigree")
boot <- vapply(sims, function(status) {
  ped$status <- status
  coef(fit_penetrance(pedpoly(ped, freq = 0.8), model = "dominant"))[["pen0"]]
}, 0)
boot
}
