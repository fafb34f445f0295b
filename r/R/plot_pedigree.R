# Pedigree pictures in base graphics. Where each symbol and line goes comes
# from the library's layout (.Call pedpoly_layout); this file only draws.

# Rows of one family ready for the layout: parents as 1-based rows. Parents
# named but not listed, and the missing mate of a person with one parent,
# become added founders.
.drawing_rows <- function(fam, id, father, mother, sex, status, proband = NULL, twins = NULL, genotype = NULL,
                          carrier = NULL) {
  n <- length(id)
  dup <- which(duplicated(id))
  if (length(dup)) .fail(fam, id[dup[1L]], "is listed more than once")
  labels <- id
  sex <- as.integer(sex)
  status <- as.integer(status)
  added <- integer(n)
  add <- function(label, s) {
    labels <<- c(labels, label)
    sex <<- c(sex, s)
    status <<- c(status, 0L)
    added <<- c(added, 1L)
    length(labels)
  }
  fi <- integer(n)
  mi <- integer(n)
  for (i in seq_len(n)) {
    if (is.na(father[i]) && is.na(mother[i])) next
    # A parent left out is named after the child, so that every symbol has a label.
    row_of <- function(p, s) {
      if (is.na(p)) return(add(paste0(id[i], if (s == 1L) "'s father" else "'s mother"), s))
      k <- match(p, labels)
      if (is.na(k)) add(p, s) else k
    }
    fi[i] <- row_of(father[i], 1L)
    mi[i] <- row_of(mother[i], 2L)
  }
  total <- length(labels)
  fi <- c(fi, integer(total - n))
  mi <- c(mi, integer(total - n))
  pro <- integer(total)
  if (length(proband)) {
    k <- match(as.character(proband), id)
    if (anyNA(k)) stop(sprintf("'proband': no individual '%s' in family '%s'", proband[is.na(k)][1L], fam),
                       call. = FALSE)
    pro[k] <- 1L
  }
  twin <- integer(total)
  if (!is.null(twins)) {
    if (!is.list(twins)) twins <- list(twins)
    for (g in seq_along(twins)) {
      k <- match(as.character(twins[[g]]), id)
      if (length(k) < 2L) stop("each element of 'twins' needs two or more ids", call. = FALSE)
      if (anyNA(k)) stop(sprintf("'twins': no individual '%s' in family '%s'",
                                 twins[[g]][is.na(k)][1L], fam), call. = FALSE)
      twin[k] <- g
    }
  }
  # Added founders are untested and have no probability to print.
  list(label = labels, father = as.integer(fi), mother = as.integer(mi), sex = sex, status = status,
       proband = pro, twin = as.integer(twin), added = as.integer(added),
       genotype = if (!is.null(genotype)) c(as.integer(genotype), integer(total - n)),
       carrier = if (!is.null(carrier)) c(as.double(carrier), rep(NA_real_, total - n)))
}

.layout <- function(fam, rows) {
  lay <- .Call(C_pedpoly_r_layout, rows$father, rows$mother, rows$sex, rows$status, rows$proband, rows$twin,
               rows$added, rows$genotype, rows$carrier)
  if (!is.null(lay$error)) {
    who <- if (lay$error_row > 0L) sprintf("individual '%s' ", rows$label[lay$error_row]) else ""
    stop(sprintf("cannot draw family '%s': %s%s", fam, who, lay$error), call. = FALSE)
  }
  lay
}

# Draws a layout on a new page.
.draw_layout <- function(lay, labels, main, cex = 1, ...) {
  s <- lay$symbols
  l <- lay$lines
  h <- lay$symbol_size / 2
  b <- lay$bounds
  legend <- c(if (any(s$status == 0L)) "grey with ?: status unknown",
              if (any(s$added == 1L)) "dashed outline: founder added to complete a mating",
              if (any(s$copies > 1L)) "* and dashed line: one person drawn twice",
              if (any(s$mark != "")) "+/- under a symbol: tested genotype (+ a copy of allele 2, - of allele 1)",
              if (any(s$carrier != "")) "P(+): probability of carrying allele 2, given the family")
  op <- par(mar = c(0.5 + length(legend), 0.5, if (is.null(main)) 0.5 else 2.5, 0.5))
  on.exit(par(op))
  plot.new()
  # y grows downwards, as in the layout; room for the labels below. Small
  # pedigrees get a wider window, so that their symbols do not fill the page.
  xlim <- c(b[1] - 0.6, b[2] + 0.6)
  ylim <- c(b[3] - 0.1, b[4] + 0.55)
  widen <- function(lim, least) lim + c(-1, 1) * max(0, least - diff(lim)) / 2
  xlim <- widen(xlim, 5)
  ylim <- widen(ylim, 3)
  plot.window(xlim = xlim, ylim = rev(ylim), asp = 1, ...)
  if (!is.null(main)) title(main = main)
  # Labels about a fifth of a symbol spacing high, within reason.
  inch_per_unit <- par("pin")[1] / diff(par("usr")[1:2])
  cex_label <- cex * min(1, max(0.45, 0.22 * inch_per_unit / par("csi")))

  repeat_link <- l$kind == "repeat_link"
  segments(l$x0, l$y0, l$x1, l$y1, lty = ifelse(repeat_link, 2L, 1L),
           col = ifelse(repeat_link, "grey45", "black"), lwd = ifelse(repeat_link, 1, 1.5))

  fill <- ifelse(s$status == 2L, "black", ifelse(s$status == 1L, "white", "grey80"))
  lty <- ifelse(s$added == 1L, 2L, 1L)
  male <- s$sex == 1L
  if (any(male)) {
    rect(s$x[male] - h, s$y[male] - h, s$x[male] + h, s$y[male] + h, col = fill[male], border = "black",
         lty = lty[male], lwd = 1.5)
  }
  angle <- seq(0, 2 * pi, length.out = 61L)
  for (i in which(s$sex == 2L)) {
    polygon(s$x[i] + h * cos(angle), s$y[i] + h * sin(angle), col = fill[i], border = "black", lty = lty[i],
            lwd = 1.5)
  }
  d <- h * 1.25
  for (i in which(s$sex != 1L & s$sex != 2L)) {
    polygon(s$x[i] + c(0, d, 0, -d), s$y[i] + c(-d, 0, d, 0), col = fill[i], border = "black", lty = lty[i],
            lwd = 1.5)
  }
  unknown <- s$status == 0L
  if (any(unknown)) text(s$x[unknown], s$y[unknown], "?", cex = 1.3 * cex_label)
  pro <- s$proband == 1L
  if (any(pro)) {
    # The tip on the symbol's edge: a square's corner, a circle's or a
    # diamond's lower left side.
    edge <- h * ifelse(s$sex[pro] == 1L, 1.05, ifelse(s$sex[pro] == 2L, 0.74, 0.66))
    arrows(s$x[pro] - edge - 0.4, s$y[pro] + edge + 0.4, s$x[pro] - edge, s$y[pro] + edge,
           length = 0.08, lwd = 2)
  }
  label <- labels[s$row]
  repeated <- s$copies > 1L
  label[repeated] <- paste0(label[repeated], "*")
  # Long ids get a smaller font, so that neighbours' labels stay apart.
  width <- strwidth(label, cex = cex_label)
  cex_each <- ifelse(width > 0.95, cex_label * 0.95 / pmax(width, 1e-9), cex_label)
  text(s$x, s$y + h + 0.08, label, adj = c(0.5, 1), cex = cex_each, font = ifelse(repeated, 3L, 1L))
  # The tested genotype, then the carrier probability, each a line lower.
  line <- 1.6 * strheight("M", cex = cex_label)
  below <- s$y + h + 0.08 + line
  if (any(s$mark != "")) {
    text(s$x, below, s$mark, adj = c(0.5, 1), cex = cex_label)
    below <- below + line
  }
  if (any(s$carrier != "")) text(s$x, below, s$carrier, adj = c(0.5, 1), cex = 0.9 * cex_label, col = "grey20")
  for (k in seq_along(legend)) mtext(legend[k], side = 1, line = k - 1 - 0.2, adj = 0, cex = 0.95, col = "grey25")
  invisible(NULL)
}

# What plot() returns: the placed symbols and the lines, as data frames.
.layout_result <- function(lay, labels) {
  s <- lay$symbols
  list(symbols = data.frame(id = labels[s$row], x = s$x, y = s$y, sex = s$sex, status = s$status,
                            proband = s$proband == 1L, added = s$added == 1L, copy = s$copy,
                            copies = s$copies, mark = s$mark, carrier = s$carrier, stringsAsFactors = FALSE),
       lines = as.data.frame(lay$lines, stringsAsFactors = FALSE))
}

.choose_family <- function(famids, family, what) {
  fams <- unique(famids)
  if (is.null(family)) {
    if (length(fams) == 1L) return(fams)
    stop(sprintf("%s holds %d families (%s%s): choose one with family = ", what, length(fams),
                 paste(utils::head(fams, 5L), collapse = ", "), if (length(fams) > 5L) ", ..." else ""),
         call. = FALSE)
  }
  if (length(family) != 1L) stop("'family' must be one family id", call. = FALSE)
  family <- as.character(family)
  if (!family %in% fams) stop(sprintf("no family '%s' in %s", family, what), call. = FALSE)
  family
}

plot.pedpoly <- function(x, family = NULL, proband = NULL, twins = NULL, main = NULL, cex = 1, carriers = NULL, ...) {
  .check_pedpoly(x)
  parts <- x$families
  if (!is.null(family) && length(family) == 1L && as.character(family) %in% names(parts)) {
    # A part's label ("F1/2") draws that part alone.
    chosen <- parts[as.character(family)]
    fam <- as.character(family)
  } else {
    fam <- .choose_family(vapply(parts, `[[`, "", "famid"), family, "the object")
    chosen <- parts[vapply(parts, `[[`, "", "famid") == fam]
  }
  id <- unlist(lapply(chosen, `[[`, "ids"), use.names = FALSE)
  parent_ids <- function(col) {
    unlist(lapply(chosen, function(p) {
      k <- p$table[, col]
      ifelse(k > 0L, p$ids[pmax(k, 1L)], NA_character_)
    }), use.names = FALSE)
  }
  sex <- unlist(lapply(chosen, function(p) p$table[, "sex"]), use.names = FALSE)
  status <- unlist(lapply(chosen, function(p) p$table[, "status"]), use.names = FALSE)
  genotype <- unlist(lapply(chosen, function(p) if (is.null(p$genotype)) integer(p$n) else p$genotype), use.names = FALSE)
  # carriers: penetrances (at the object's frequency) or a fit: each
  # person's P(carrier) under its label.
  carrier <- NULL
  if (!is.null(carriers)) {
    cp <- if (inherits(carriers, "pedpoly_fit")) carrier_probabilities(carriers) else carrier_probabilities(x, carriers)
    keys <- paste(cp$family, cp$id, sep = "\r")
    carrier <- cp$carrier[match(paste(fam, id, sep = "\r"), keys)]
  }
  rows <- .drawing_rows(fam, id, parent_ids("father"), parent_ids("mother"), sex, status, proband, twins,
                        if (any(genotype != 0L)) genotype, carrier)
  lay <- .layout(fam, rows)
  .draw_layout(lay, rows$label, if (is.null(main)) paste("family", fam) else main, cex = cex, ...)
  invisible(.layout_result(lay, rows$label))
}

plot_pedigree <- function(ped, family = NULL, proband = NULL, twins = NULL, main = NULL, cex = 1, ...) {
  np <- .normal_pedigree(ped)
  fam <- .choose_family(np$famid, family, "the pedigree")
  rows <- which(np$famid == fam)
  status <- np$status[rows]
  bad <- which(is.na(status))
  if (length(bad)) {
    .fail(fam, np$id[rows][bad[1L]], sprintf("status '%s' is not 0/NA (unknown), 1 (unaffected) or 2 (affected)",
                                             np$status_raw[rows][bad[1L]]))
  }
  d <- .drawing_rows(fam, np$id[rows], np$father[rows], np$mother[rows], np$sex[rows], status, proband, twins)
  lay <- .layout(fam, d)
  .draw_layout(lay, d$label, if (is.null(main)) paste("family", fam) else main, cex = cex, ...)
  invisible(.layout_result(lay, d$label))
}
