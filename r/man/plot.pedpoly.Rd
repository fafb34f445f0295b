\name{plot.pedpoly}
\alias{plot.pedpoly}
\alias{plot_pedigree}
\title{Pedigree Pictures}
\description{
  Draws one family as the field draws pedigrees: squares for males,
  circles for females, diamonds for unknown sex; affected filled, unknown
  status grey with a question mark; probands with an arrow; marriage lines
  (doubled between relatives), sibship lines and lines down to each child;
  monozygotic twins from one point, joined by a bar; founders added to
  complete a mating with a dashed outline. A person who cannot stand in one
  place (a mate in another generation, a third mate) is drawn again, marked
  with \code{*} and joined to the other copy by a dashed line.
}
\usage{
\method{plot}{pedpoly}(x, family = NULL, proband = NULL, twins = NULL, main = NULL, cex = 1, \dots)

plot_pedigree(ped, family = NULL, proband = NULL, twins = NULL, main = NULL, cex = 1, \dots)
}
\arguments{
  \item{x}{an object made by \code{\link{pedpoly}}.}
  \item{ped}{a pedigree data frame as taken by \code{\link{pedpoly}}; it is
    drawn as it is, so a family that \code{pedpoly()} refuses (a missing
    parent, a father coded female) can be looked at.}
  \item{family}{the family to draw: a family id, or for \code{x} also the
    label of one part (\code{"F1/2"}). May be left out when there is only
    one family.}
  \item{proband}{ids of probands, marked with an arrow.}
  \item{twins}{a vector of ids of monozygotic twins, or a list of such
    vectors, one per group.}
  \item{main}{the title; by default \code{"family F"}.}
  \item{cex}{scale of the labels.}
  \item{\dots}{further graphical parameters for
    \code{\link[graphics]{plot.window}}.}
}
\details{
  Generations, order and places are computed by the package's library (the
  same layout as \code{pedpoly draw} of the command-line tool, which writes
  it as SVG): mates side by side with founders married in beside their
  mate, children centred under their parents' marriage where there is room,
  half-sibships under the marriage they come from, few crossing lines.
  Unconnected parts of a family are drawn side by side. The picture uses
  base graphics on the current device, one page per call.
}
\value{
  Invisibly, a list of two data frames: \code{symbols} (one row per symbol
  drawn: \code{id}, \code{x}, \code{y}, \code{sex}, \code{status},
  \code{proband}, \code{added}, \code{copy} and \code{copies}) and
  \code{lines} (\code{x0}, \code{y0}, \code{x1}, \code{y1} and their
  \code{kind}). Units: adjacent symbols are 1 apart, generations 1.5, with
  \code{y} growing downwards.
}
\seealso{\code{\link{pedpoly}}, \code{\link{read_fam}}}
\examples{
ped <- data.frame(famid = "F1",
                  id = c("gf", "gm", "a", "aw", "b", "bh", "a1", "a2", "b1", "b2"),
                  father = c(0, 0, "gf", 0, "gf", 0, "a", "a", "bh", "bh"),
                  mother = c(0, 0, "gm", 0, "gm", 0, "aw", "aw", "b", "b"),
                  sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1, 2),
                  status = c(1, 2, 2, 1, 0, 1, 1, 2, 2, 1))
x <- pedpoly(ped, freq = 0.8)
plot(x, proband = "b1")

# A first-cousin marriage (a loop: pedpoly() peels it too), drawn with its double line.
cousins <- data.frame(id = c("gf", "gm", "s1", "s2", "w", "h", "c1", "c2", "k"),
                      father = c(0, 0, "gf", "gf", 0, 0, "s1", "h", "c1"),
                      mother = c(0, 0, "gm", "gm", 0, 0, "w", "s2", "c2"),
                      sex = c(1, 2, 1, 2, 2, 1, 1, 2, 1),
                      status = c(1, 1, 1, 1, 1, 1, 2, 1, 2))
plot_pedigree(cousins)
}
