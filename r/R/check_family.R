# Checking a family with the library's checker. The rules, the completion of
# children with one known parent and the wording of every problem are the
# library's (the command-line tool prints the same messages); here the family
# is only turned into the library's integer table and back.

# One family of the normal form: ids are local, `where` says where each row
# came from ("row 12"). Stops with the library's message on the first problem;
# otherwise returns the family completed by the founders added for missing
# parents (unless one_parent is "refuse"): list(id, father, mother, sex,
# status, added, part, where), part 1.. for connected parts and 0 for an
# individual linked to nobody. Status and sex values are valid codes here
# (.check_codes has seen them, with the coding's words).
.check_family <- function(famid, id, father, mother, sex, status, status_raw, where, one_parent) {
  # Host ids: a row's is the position of the first row with its id (so a
  # duplicated id reaches the checker as one); parents without a row follow.
  extra <- setdiff(unique(c(father, mother)), c(id, NA_character_))
  labels <- c(id, extra)
  host_id <- function(v) ifelse(is.na(v), 0L, match(v, labels))
  table <- cbind(match(id, id), host_id(father), host_id(mother), 0L, ifelse(is.na(status), -1L, status))
  storage.mode(table) <- "integer"
  raw <- ifelse(is.na(status_raw), "NA", as.character(status_raw))
  r <- .Call(C_pedpoly_r_check_family, table, as.integer(sex), as.character(labels), as.character(where), raw,
             as.character(famid), one_parent)
  if (r$code != 0L) stop(r$message, call. = FALSE)
  r$where <- c(where, rep("added by pedpoly", length(r$id) - length(where)))
  r
}

# The library's message for a code kavro or eval_direct returned on a part.
.explain_refusal <- function(part, code, freq) {
  .Call(C_pedpoly_r_explain_refusal, part$table, as.character(part$ids), as.character(part$where),
        as.character(part$famid), as.integer(code), as.double(freq))
}

# The most terms the polynomial of k phenotyped individuals can have, and
# whether base b decodes its packed exponents: the library's rules.
.max_terms <- function(k) .Call(C_pedpoly_r_max_terms, as.integer(k))
.base_fits <- function(k, b) .Call(C_pedpoly_r_base_fits, as.integer(k), as.integer(b))

# The peel's own refusals (a loop, a parent with two mates) for a part that
# gets no polynomial: eval_direct at any point says whether it would peel.
.check_peelable <- function(part, freq) {
  r <- .C(C_eval_direct, n = nrow(part$table), table = part$table, p = freq, pen = c(0.5, 0.5, 0.5),
          out = double(4), code = 0L)
  if (r$code < 0L) stop(.explain_refusal(part, r$code, freq), call. = FALSE)
  invisible(part)
}
