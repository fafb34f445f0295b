# Checking a family with the library's checker. The rules, the completion of
# children with one known parent and the wording of every problem are the
# library's (the command-line tool prints the same messages); here the family
# is only turned into the library's integer table and back.

# One family of the normal form: ids are local, `rows` are the rows of the
# input data frame. Stops with a pedpoly_error carrying the library's message
# on the first problem; otherwise returns the family completed by the
# founders added for missing parents (unless one_parent is "refuse"):
# list(id, father, mother, sex, status, added, part, where, input_row), part
# 1.. for connected parts and 0 for an individual linked to nobody. Status
# and sex values are valid codes here (.check_codes has seen them, with the
# coding's words). Twin groups and proband flags (NULL: none) are checked too.
.check_family <- function(famid, id, father, mother, sex, status, status_raw, rows, one_parent, twin = NULL,
                          proband = NULL) {
  # Host ids: a row's is the position of the first row with its id (so a
  # duplicated id reaches the checker as one); parents without a row follow.
  extra <- setdiff(unique(c(father, mother)), c(id, NA_character_))
  labels <- c(id, extra)
  host_id <- function(v) ifelse(is.na(v), 0L, match(v, labels))
  table <- cbind(match(id, id), host_id(father), host_id(mother), 0L, ifelse(is.na(status), -1L, status))
  storage.mode(table) <- "integer"
  raw <- ifelse(is.na(status_raw), "NA", as.character(status_raw))
  where <- sprintf("row %d", rows)
  r <- .Call(C_pedpoly_r_check_family, table, as.integer(sex), as.character(labels), where, raw,
             as.character(famid), one_parent, if (!is.null(twin)) as.integer(twin),
             if (!is.null(proband)) as.integer(proband))
  if (r$code != 0L) {
    stop(.pedpoly_condition(r$message, code = r$code, family = famid, row = rows[r$row],
                            individual = id[r$row]))
  }
  r$where <- c(where, rep("added by pedpoly", length(r$id) - length(where)))
  r$input_row <- c(rows, rep(NA_integer_, length(r$id) - length(rows)))
  r
}
