\name{pedpoly}
\alias{pedpoly}
\alias{print.pedpoly}
\alias{summary.pedpoly}
\alias{print.summary.pedpoly}
\alias{length.pedpoly}
\alias{[.pedpoly}
\alias{as.data.frame.pedpoly}
\alias{pedpoly_error}
\title{A Family Study Checked and Prepared by the Library}
\description{
  Checks a pedigree data frame with the library's checker, splits every
  family into its connected parts and prepares the library's analysis of
  them: for each part the likelihood of its phenotypes as a polynomial in
  the penetrances where that is the cheaper accurate path, its compiled
  direct peel otherwise, a closed form for individuals linked to nobody.
}
\usage{
pedpoly(ped, freq, on_error = c("stop", "skip"),
        status_coding = c("auto", "plink", "01"), max_phenotyped = 60,
        max_terms = getOption("pedpoly.max_terms", 5e6), one_parent = c("add", "refuse"))

\method{print}{pedpoly}(x, \dots)
\method{summary}{pedpoly}(object, \dots)
\method{print}{summary.pedpoly}(x, max = 20L, \dots)
\method{length}{pedpoly}(x)
\method{[}{pedpoly}(x, i)
\method{as.data.frame}{pedpoly}(x, row.names = NULL, optional = FALSE, \dots)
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
  \item{max_phenotyped, max_terms}{the library's limits on the polynomials
    built (its \code{auto_max_phenotyped} and \code{max_terms} options, as
    in the command-line tool): under \code{method = "auto"} a part with
    more than \code{max_phenotyped} phenotyped individuals, or whose
    polynomial could have more than \code{max_terms} terms, gets no
    polynomial and is evaluated by direct peeling. A forced polynomial
    (\code{method = "polynomial"}) is built above \code{max_phenotyped}
    but refused above \code{max_terms}. \code{Inf} lifts a limit;
    \code{max_terms} is at least 1.}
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
  \item{row.names, optional}{not used (as in \code{as.data.frame}).}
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
  family, an individual who is his or her own ancestor, twins of different
  parents or sexes, and a proband flag other than 0 or 1 or on an
  individual of unknown status. Pedigrees with loops (a marriage between
  relatives, a marriage loop, many loops) and parents with several mates
  are taken: the library's general peel evaluates them.

  Every problem is an R condition of class \code{"pedpoly_error"} (and
  \code{"error"}), whose message is the library's own words and whose
  fields a program can read: \code{code} (the library's error code, a
  negative integer), \code{code_name} (its name in the C header, e.g.
  \code{"PEDPOLY_ERR_LOOP"}), \code{family}, \code{part} (the part's
  label, when the problem is one part's), \code{row} (the row of
  \code{ped}) and \code{individual}; the ones that do not apply are
  \code{NA}. Catch them with \code{tryCatch(..., pedpoly_error = function(e) ...)}.

  A founder added for a missing parent is labelled \code{"+mate_of_"}
  followed by the known parent's id; it is listed in the \code{added}
  entry of its part and counted by \code{print}.

  Each family, and within it each set of individuals connected through
  parent-child links (or twin groups), becomes one part. Individuals
  without parents and without children in the family (singletons) are
  gathered into one part of type \code{"founders"}, whose likelihood the
  library evaluates in closed form (method \code{"closed-form"}). Nobody is
  left out.

  Which path evaluates each part is the library's rule, the one the
  command-line tool follows: the polynomial (built once at \code{freq})
  where it is the cheaper path and its rigorous error bound holds, the
  compiled direct peel otherwise; \code{summary()} lists each part's
  method, terms and loops, and a \code{note} that says why a part has no
  polynomial. \code{\link{polynomial}} gives a part's polynomial itself.
  The analysis is built here (so that the library's refusals, a peel
  beyond its budget for example, are reported at once) and kept in the
  object, with one more for each other set of options used later
  (ascertainment, forced method, estimated frequency, another fixed
  frequency, fits). Building an analysis can be interrupted (Ctrl-C): the
  library asks R after each pedigree it builds, and stops with a
  \code{pedpoly_error} of code name \code{"PEDPOLY_ERR_INTERRUPTED"}.
}
\value{
  \code{pedpoly} returns an object of class \code{"pedpoly"}: a list with
  \item{families}{one entry per part, named by its label (the family id, with
    \code{"/j"} added when a family has several parts), each a list with
    \code{label}, \code{famid}, \code{part}, \code{type} (\code{"pedigree"}
    or \code{"founders"}), \code{ids} (the individuals' ids in the input),
    \code{table} (the integer table: local id, father, mother, sex, status),
    \code{n}, \code{phenotyped}, \code{affected}, the library's
    \code{method} for it, the \code{terms} of its polynomial (0: none),
    its \code{loops} and \code{largest_set} (the most individuals its peel
    handles at once), a \code{note}, \code{added} (the ids of founders
    added for missing parents), \code{where} and \code{input_row} (the
    input row of each individual), \code{family} (the family's number), and
    \code{liability} (class numbers into \code{classes}), \code{proband}
    and \code{twin} when the data have those columns.}
  \item{freq}{the allele frequency.}
  \item{classes}{the labels of the liability classes (\code{NULL}: one
    class).}
  \item{penetrance}{the LINKAGE data file's penetrances, one row per class
    (\code{NULL} otherwise).}
  \item{limits}{\code{max_phenotyped} and \code{max_terms}.}
  \item{cache}{an environment holding the library's analyses (rebuilt
    after the object is saved and loaded).}
  \item{skipped}{a data frame of the families left out by \code{on_error =
    "skip"} (no rows otherwise): \code{famid}, \code{individuals} and the
    \code{message} of the family's first problem.}
  \code{length} gives the number of parts, \code{[} a \code{"pedpoly"}
  object with the selected parts, and \code{summary} (and
  \code{as.data.frame}) a table of the parts.
}
\seealso{\code{\link{loglik}}, \code{\link{fit_penetrance}}, \code{\link{polynomial}},
  \code{\link{read_fam}}}
\examples{
trio <- data.frame(id = c("dad", "mum", "kid"), father = c(0, 0, "dad"),
                   mother = c(0, 0, "mum"), status = c(2, 0, 0))
p <- pedpoly(trio, freq = 0.25)
polynomial(p)

x <- pedpoly(fam_example, freq = 0.8)
x
length(x)
summary(x[1:5])

## Problems are reported with the family and the individual:
bad <- data.frame(famid = "A", id = 1:3, father = c(0, 0, 1), mother = c(0, 0, 1),
                  status = 1)
try(pedpoly(bad, freq = 0.5))
e <- tryCatch(pedpoly(bad, freq = 0.5), pedpoly_error = function(e) e)
e[c("code_name", "family", "row", "individual")]
both <- rbind(data.frame(famid = "ok", trio), bad)
z <- suppressWarnings(pedpoly(both, freq = 0.5, on_error = "skip"))
z$skipped

## kinship2's coding of affected (0 unaffected, 1 affected) must be named:
k2 <- data.frame(id = 1:3, dadid = c(0, 0, 1), momid = c(0, 0, 2),
                 sex = c(1, 2, 1), affected = c(1, 0, 1))
try(pedpoly(k2, freq = 0.5))
pedpoly(k2, freq = 0.5, status_coding = "01")

## A first-cousin marriage (a loop) is peeled like any other pedigree:
cousins <- data.frame(id = c("gf", "gm", "s1", "s2", "w", "h", "c1", "c2", "k"),
                      father = c(0, 0, "gf", "gf", 0, 0, "s1", "h", "c1"),
                      mother = c(0, 0, "gm", "gm", 0, 0, "w", "s2", "c2"),
                      sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1), status = c(0, 0, 1, 1, 0, 0, 1, 2, 2))
summary(pedpoly(cousins, freq = 0.9))
}
