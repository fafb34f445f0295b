\name{pedpoly}
\alias{pedpoly}
\alias{print.pedpoly}
\alias{summary.pedpoly}
\alias{print.summary.pedpoly}
\alias{length.pedpoly}
\alias{[.pedpoly}
\title{Likelihood Polynomials of a Set of Pedigrees}
\description{
  Checks a pedigree data frame and computes, for every connected part of
  every family, the likelihood of its phenotypes as a polynomial in the three
  penetrances.
}
\usage{
pedpoly(ped, freq, base = NULL, on_error = c("stop", "skip"),
        status_coding = c("auto", "plink", "01"), max_phenotyped = 60,
        max_terms = getOption("pedpoly.max_terms", 5e6), one_parent = c("add", "refuse"))

\method{print}{pedpoly}(x, \dots)
\method{summary}{pedpoly}(object, \dots)
\method{print}{summary.pedpoly}(x, max = 20L, \dots)
\method{length}{pedpoly}(x)
\method{[}{pedpoly}(x, i)
}
\arguments{
  \item{ped}{a data frame with one row per individual and columns
    \code{famid} (optional; also \code{family} or \code{ped}), \code{id},
    \code{father} (or \code{fid}, \code{dadid}), \code{mother} (or
    \code{mid}, \code{momid}), \code{sex} (optional: 1 or \code{"m"} male, 2
    or \code{"f"} female; 0, \code{-9}, \code{NA} or kinship2's 3 unknown)
    and \code{status} (or \code{affected}, pedtools' \code{aff},
    \code{phenotype}). Column names are matched without regard to case; with
    PLINK's names (\code{FID}, \code{IID}, \code{PAT}, \code{MAT})
    \code{FID} is the family, otherwise (as in pedtools) \code{fid} and
    \code{mid} are the father and mother. Ids may be numbers or character
    strings and are local to a family; numbers are converted exactly (whole
    numbers in full, others with 15 or, where needed, 17 significant digits),
    so 12345678.1 and 12345678.2 are two ids and 1000.0001 is not 1000. A
    missing parent is \code{0}, \code{"0"}, \code{NA} or \code{""}; an
    individual with one known parent gets an added founder as the other
    (see \code{one_parent}). For the status see
    \code{status_coding}; a logical column means affected (\code{TRUE}),
    unaffected (\code{FALSE}) or unknown (\code{NA}). Optional columns:
    \code{liability} (or \code{class}): each individual's liability class,
    any labels (a factor's levels keep their order, other labels are
    sorted); \code{proband}: 0 or 1, a proband must have a known status
    (for \code{ascertainment = "proband"} in \code{\link{loglik}} and
    \code{\link{fit_penetrance}}); \code{twin}: a monozygotic twin group
    label (0, \code{NA} or \code{""} for none), twins sharing one
    genotype. Other columns are ignored.}
  \item{freq}{the frequency of allele 1, a number in [0, 1]; may be left
    out for data read with a LINKAGE data file (\code{\link{read_linkage}}),
    whose frequency is then used.}
  \item{base}{\code{NULL} or the base \eqn{B} of the packed exponents
    \eqn{a + bB + cB^2} of the terms \eqn{pen_0^a pen_1^b pen_2^c}. By
    default each part uses the smallest base that decodes, \eqn{k + 1} for
    \eqn{k} phenotyped individuals. A given base must exceed \eqn{k} in every
    part and keep \eqn{(k + 1) B^2 \le 2^{31}}.}
  \item{on_error}{\code{"stop"} (the default) stops at the first family
    with a problem; \code{"skip"} leaves out every family with a problem,
    warns once with their number, their individuals and the first three
    messages, and lists them all in the element \code{skipped}. Problems of
    the table as a whole (a missing column, a missing family or individual
    id, a status column whose coding is not clear) stop in either case.}
  \item{status_coding}{how the status column is coded. \code{"plink"}
    (PLINK, LINKAGE, pedtools): \code{0}, \code{-9} or \code{NA} unknown,
    \code{1} unaffected, \code{2} affected. \code{"01"} (kinship2's
    \code{affected}): \code{0} unaffected, \code{1} affected, \code{NA}
    unknown. \code{"auto"} (the default) reads PLINK's coding, but refuses,
    with a message naming both codings and this argument, a column that
    could be either: values 0 and 1 only (no 2 or -9), or a column named
    \code{affected} with values in 0 and 1 only.}
  \item{max_phenotyped, max_terms}{limits on the polynomials built, as in
    the command-line tool: a part with more than \code{max_phenotyped}
    phenotyped individuals, or whose polynomial could have more than
    \code{max_terms} terms, gets no polynomial and is evaluated by direct
    peeling only. \code{Inf} lifts a limit.}
  \item{one_parent}{what to do with a child who has one known parent:
    \code{"add"} (the default) adds a founder of unknown status as the
    other parent, one per known parent, so that a sibship with one listed
    parent stays a sibship; \code{"refuse"} stops with a message naming
    the child.}
  \item{x, object}{an object of class \code{"pedpoly"} (for
    \code{print.summary.pedpoly}, its summary).}
  \item{max}{the number of parts listed.}
  \item{i}{parts to keep: positions, a logical vector, or family labels or
    family ids.}
  \item{\dots}{not used.}
}
\details{
  The pedigree is checked before anything is computed, by the same checker
  as the command-line tool's; the first problem found stops \code{pedpoly}
  (or, with \code{on_error = "skip"}, skips the family) with the message
  the tool prints for it: it names the row, the family and the individual,
  and says how to fix it. Problems are a missing individual id, a
  duplicated id, a status or sex that is no code, a father coded female or
  a mother coded male (or one individual as the father of one child and the
  mother of another), one parent only (with \code{one_parent = "refuse"}),
  the same individual as father and mother, a parent who has no row in the
  family, an individual who is his or her own ancestor, a parent with
  children by two mates, and a loop (for example a marriage between
  relatives). Pedigrees with loops, or with a parent who has two mates, are
  outside what the peeling library handles for now.

  A founder added for a missing parent is labelled \code{"+mate_of_"}
  followed by the known parent's id; it is listed in the \code{added}
  entry of its part and counted by \code{print}.

  Each family, and within it each set of individuals connected through
  parent-child links, becomes one part with its own polynomial. Individuals
  without parents and without children in the family (singletons) are
  gathered into one part of type \code{"founders"}; its likelihood is the
  product over them of \eqn{p^2 f(pen_0) + 2pq f(pen_1) + q^2 f(pen_2)}, with
  \eqn{f} the penetrance (affected) or one minus it (unaffected), and is
  evaluated analytically. Nobody is left out.

  The polynomial of a part with \eqn{k} phenotyped individuals has at most
  \eqn{(k+1)(k+2)(k+3)/6} terms. No polynomial is built for a part with
  more than \code{max_phenotyped} phenotyped individuals (its error bound
  almost never holds there, and building it costs more than peeling
  directly), whose term bound exceeds \code{max_terms}, whose \eqn{k} is
  too large for 32-bit packed exponents, or whose peel the library
  estimates beyond its budget; such parts are evaluated by direct peeling
  only (see \code{\link{loglik}}), and their \code{note} says why.
}
\value{
  \code{pedpoly} returns an object of class \code{"pedpoly"}: a list with
  \item{families}{one entry per part, named by its label (the family id, with
    \code{"/j"} added when a family has several parts), each a list with
    \code{label}, \code{famid}, \code{part}, \code{type} (\code{"pedigree"}
    or \code{"founders"}), \code{ids} (the individuals' ids in the input),
    \code{table} (the integer table: local id, father, mother, sex, status),
    \code{n}, \code{phenotyped}, \code{affected}, \code{base}, the
    polynomial's \code{coef}, \code{expo} and \code{n_term}, a
    \code{note}, \code{added} (the ids of founders added for missing
    parents), \code{where} (the input row of each individual), and
    \code{liability} (class numbers into \code{classes}), \code{proband}
    and \code{twin} when the data have those columns.}
  \item{freq}{the allele frequency.}
  \item{classes}{the labels of the liability classes (\code{NULL}: one
    class).}
  \item{penetrance}{the LINKAGE data file's penetrances, one row per class
    (\code{NULL} otherwise).}
  \item{cache}{an environment holding the library's compiled objective
    (built on first use, rebuilt after the object is saved and loaded).}
  \item{base}{the \code{base} argument.}
  \item{skipped}{a data frame of the families left out by \code{on_error =
    "skip"} (no rows otherwise): \code{famid}, \code{individuals} and the
    \code{message} of the family's first problem.}
  \code{length} gives the number of parts, \code{[} a \code{"pedpoly"}
  object with the selected parts, and \code{summary} a table of the parts.
}
\seealso{\code{\link{loglik}}, \code{\link{fit_penetrance}}, \code{\link{read_fam}}}
\examples{
trio <- data.frame(id = c("dad", "mum", "kid"), father = c(0, 0, "dad"),
                   mother = c(0, 0, "mum"), status = c(2, 0, 0))
p <- pedpoly(trio, freq = 0.25, base = 10)
p$families[[1]][c("coef", "expo")]

x <- pedpoly(fam_example, freq = 0.8)
x
length(x)
summary(x[1:5])

## Problems are reported with the family and the individual:
bad <- data.frame(famid = "A", id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 1),
                  status = 1)
try(pedpoly(bad, freq = 0.5))
both <- rbind(data.frame(famid = "ok", trio), bad)
z <- suppressWarnings(pedpoly(both, freq = 0.5, on_error = "skip"))
z$skipped

## kinship2's coding of affected (0 unaffected, 1 affected) must be named:
k2 <- data.frame(id = 1:3, dadid = c(0, 0, 1), momid = c(0, 0, 2),
                 sex = c(1, 2, 1), affected = c(1, 0, 1))
try(pedpoly(k2, freq = 0.5))
pedpoly(k2, freq = 0.5, status_coding = "01")
}
