\name{simulate_families}
\alias{simulate_families}
\title{Simulate Families with Phenotypes}
\description{
  Random loop-free families with genotypes drawn under Hardy-Weinberg
  proportions and Mendelian transmission, and affection status drawn from
  the penetrances of each person's liability class, or from an age-of-onset
  model with censoring. The library's simulator, the one the command-line
  tool's \code{pedpoly simulate} draws with: the same options and seed give
  the same families through both.
}
\usage{
simulate_families(n, freq, pen = NULL, seed = NULL, size = c(4, 30), p_unknown = 0,
                  nuclear = 0.3, class_shares = NULL, tau = NULL, onset = NULL, param = NULL,
                  shape = c("shared", "genotype"), incidence = NULL,
                  censor_ages = c(20, 90))
}
\arguments{
  \item{n}{the number of families (at most 10,000,000).}
  \item{freq}{the frequency of allele 1.}
  \item{pen}{the penetrances of genotypes 1/1, 1/2 and 2/2, or a matrix of
    three columns with one row a liability class: each person's class is
    then drawn (with the odds \code{class_shares}) and given in the column
    \code{liability} (1, 2, ...). \code{NULL} with an onset model.}
  \item{seed}{a whole number: the library's seed (the tool's \code{--seed});
    \code{NULL} draws one from R's random number stream, so that
    \code{\link{set.seed}} before the call makes it reproducible too.}
  \item{size}{the smallest and largest number of people in a family (one
    number: all of that size), at least 3; each family's size is drawn
    uniformly in between (the tool's \code{--size}).}
  \item{p_unknown}{the probability that an individual's status is set to
    unknown (the tool's \code{--missing}).}
  \item{nuclear}{the share of the families of at most 12 people kept
    nuclear: a couple and their children (the tool's \code{--nuclear}). The
    others grow from the founder couple and their first children by further
    children, married-in spouses with children of their own, and parents
    above founders.}
  \item{class_shares}{with several classes, the odds of each (default
    equal; the tool's \code{--class-shares}).}
  \item{tau}{\code{NULL} (Mendel's), or the probabilities that a parent of
    genotype 1/1, 1/2 and 2/2 passes allele 2 to a child (the tool's
    \code{--tau}).}
  \item{onset}{\code{NULL}, or \code{"weibull"} or \code{"incidence"}: each
    person's onset age is drawn from its genotype's curve and its age last
    seen uniformly from \code{censor_ages}; it is affected at its onset when
    that comes first, else unaffected at the age last seen (the column
    \code{age}).}
  \item{param}{with \code{onset}, every parameter of the model by name, in
    the user's units: \code{scale0}, \code{scale1}, \code{scale2} and
    \code{shape} (or \code{shape0} .. \code{shape2} with \code{shape =
    "genotype"}) for \code{"weibull"}; \code{hr1} and \code{hr2} (log hazard
    ratios) for \code{"incidence"}; \code{beta.sexfemale} multiplies the
    women's hazard by \eqn{e^B}, \code{beta.NAME} that of a standard normal
    covariate \code{NAME} given as a column.}
  \item{shape}{\code{"weibull"}: one shape (\code{"shared"}) or one a
    genotype.}
  \item{incidence}{\code{"incidence"}: the table of age bands and yearly
    rates, a data frame with columns \code{from}, \code{rate} (and
    optionally \code{to}), or a file the tool's \code{--incidence} reads.}
  \item{censor_ages}{the youngest and oldest age last seen.}
}
\details{
  Every parent has one mate, so the families have no loops and are within
  what \code{\link{pedpoly}} handles. Family ids are \code{FAM} and the
  family's number, zero-padded; individuals are numbered 1, 2, ... within
  a family in the order they were made (a parent added above a founder
  comes after its child). Options out of range stop with the library's
  reason as a \code{pedpoly_error}.
}
\value{
  A data frame with columns \code{famid}, \code{id}, \code{father},
  \code{mother} (0 for founders), \code{sex} (1 male, 2 female),
  \code{status} (0 unknown, 1 unaffected, 2 affected), then
  \code{liability} with several classes, \code{age} (NA for an unknown
  status) and the covariates under an onset model, and \code{genotype},
  the simulated number of copies of allele 2 (ignored by
  \code{\link{pedpoly}}).
}
\seealso{\code{\link{simulate.pedpoly_fit}} for data sets drawn under a fit
  on the fit's own families.}
\examples{
d <- simulate_families(5, freq = 0.7, pen = c(0.1, 0.5, 0.9), seed = 1)
head(d)
table(d$genotype, d$status)
two <- simulate_families(20, freq = 0.7, pen = rbind(c(0.05, 0.3, 0.6), c(0.1, 0.5, 0.9)), seed = 2)
table(two$liability)
ages <- simulate_families(10, freq = 0.7, onset = "weibull",
                          param = c(scale0 = 90, scale1 = 60, scale2 = 45, shape = 4), seed = 3)
head(ages)
}
