\name{segregation_analysis}
\alias{segregation_analysis}
\alias{print.pedpoly_segregation}
\title{Segregation Analysis: the Standard Hypotheses Fitted and Tested}
\description{
  Fits, on the same families and options, the standard hypotheses of a
  segregation analysis and tests each by the likelihood ratio against the
  general model; the library's table, the one the command-line tool's
  \code{pedpoly segregation} prints.
}
\usage{
segregation_analysis(x, estimate_freq = FALSE, ascertainment = c("none", "proband"), same_as = NULL,
                     prevalence = NULL, freq = NULL, level = 0.05, n_start = 3L, control = list())

\method{print}{pedpoly_segregation}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}}; for \code{print}, the table.}
  \item{estimate_freq, ascertainment, same_as, prevalence, freq, n_start,
    control}{as in \code{\link{fit_penetrance}}: every hypothesis is
    fitted with them.}
  \item{level}{the level at which the reading rejects a hypothesis.}
  \item{digits}{significant digits of the p-values.}
  \item{\dots}{not used.}
}
\details{
  The hypotheses, in this order: \code{sporadic} (no major gene,
  \code{pen0 = pen1 = pen2}; p and tau do not enter), \code{environmental}
  (penetrances free, no transmission: \eqn{\tau_0 = \tau_1 = \tau_2 = 1 -
  p}), the Mendelian \code{dominant}, \code{recessive}, \code{additive} and
  \code{codominant} (penetrances free) models, \code{het} (\eqn{\tau_0 =
  0}, \eqn{\tau_2 = 1}, \eqn{\tau_1} free) and \code{general} (penetrances
  and the three tau free); \eqn{\tau_g} is the probability that a parent of
  genotype \eqn{g} transmits allele 2. Each is fitted from the estimates
  of the hypotheses it nests (and the rows with tau from the data's own
  starts too), so that no larger model ends below one it nests. The test
  of a row: \eqn{\chi^2 = 2(\ln L_{general} - \ln L)} on the difference of
  free parameters; where one parameter the row restricts is on a bound in
  the general fit (as \eqn{\tau_0 = 0} and \eqn{\tau_2 = 1} often are),
  the p-value is the chi-bar-square mixture \eqn{\frac12\chi^2_{df-1} +
  \frac12\chi^2_{df}} (\code{p_rule}, marked \code{*}); where several are,
  \eqn{\chi^2_{df}}, which is then conservative (\code{**}).
}
\value{
  A data frame of class \code{"pedpoly_segregation"}, a row per
  hypothesis, with columns \code{hypothesis}, \code{description},
  \code{parameters} (free parameters), \code{loglik}, \code{aic},
  \code{against}, \code{chisq}, \code{df}, \code{p}, \code{p_rule} and
  \code{converged}; attributes \code{estimates} (a matrix of every
  hypothesis's natural parameters: penetrances, \code{freq}, \code{tau0},
  \code{tau1}, \code{tau2}; \code{NA} where they do not enter),
  \code{reading} (the classic reading, one line each: Mendelian
  transmission against the general model, the environmental and sporadic
  hypotheses, the most parsimonious Mendelian model by AIC) and
  \code{status} (each fit's).
}
\seealso{\code{\link{fit_penetrance}} (\code{transmission}, \code{model = "sporadic"}) for one hypothesis,
  \code{anova} of fits for tests between them}
\examples{
x <- pedpoly(fam_example, freq = 0.8)
s <- segregation_analysis(x)
s
attr(s, "estimates")
}
