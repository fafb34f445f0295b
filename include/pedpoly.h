/*
 * pedpoly: the likelihood of a pedigree under a one-locus, two-allele model,
 * as a polynomial in the three penetrances pen[0], pen[1], pen[2].
 *
 * Host entries (kavro, eval_fr, eval_grr, eval_fr_bound, eval_direct, eval_auto)
 * take only addresses of 32-bit int and double cells, as R's .C interface
 * passes them. The error codes and their messages are in pedpoly_errors.h,
 * the typed API (handles, analyses, fits) in pedpoly_api.h; both are
 * included here. The building blocks of the peel (pedpoly_blocks.h) are
 * included only by those who ask for them: their names (sum, branch,
 * penetrance, ...) are not prefixed.
 *
 * A packed exponent e = a + b*B + c*B*B stands for pen[0]^a * pen[1]^b * pen[2]^c.
 * Ordered genotypes: 1 = 1/1, 2 = paternal 1 / maternal 2, 3 = paternal 2 /
 * maternal 1, 4 = 2/2. Status: 0 unknown, 1 unaffected, 2 affected.
 */
#ifndef PEDPOLY_H
#define PEDPOLY_H

#include "pedpoly_api.h"
#include "pedpoly_errors.h"
#include "pedpoly_export.h"

/* A genotype restriction: the set of unordered genotypes a row may have, bit
 * g for genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2). 0 and 7 both mean untested;
 * any other value in 1 .. 6 restricts the row (a carrier is 1/2 or 2/2). */
#define PEDPOLY_GENOTYPE_UNTESTED 0
#define PEDPOLY_GENOTYPE_11 1
#define PEDPOLY_GENOTYPE_12 2
#define PEDPOLY_GENOTYPE_22 4
#define PEDPOLY_GENOTYPE_NONCARRIER 1
#define PEDPOLY_GENOTYPE_CARRIER 6
#define PEDPOLY_GENOTYPE_ANY 7

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host entries ------------------------------------------------------- */

/* Likelihood polynomial of one pedigree: n, n x 5 table (column-major), p, B
 * in; coefficients, exponents and term count out (a negative count is an error code). */
PEDPOLY_API void kavro(int* n, int* table, double* allele_freq, int* base,
                       double* coef_out, int* expo_out, int* n_term_out);
/* ln L of a packed polynomial at penetrances pen[0..2]. */
PEDPOLY_API void eval_fr(double* pen, double* coef, int* expo, int* base, int* n_term,
                         double* out);
/* Score (d ln L / d pen[k], k = 0..2) of a packed polynomial. */
PEDPOLY_API void eval_grr(double* pen, double* coef, int* expo, int* base, int* n_term,
                          double* out);
/* ln L as eval_fr, plus a rigorous bound on the rounding of this evaluation of
 * the coefficients given (out[0] = ln L, out[1] = bound on |L~ - L| / |L| for
 * the L those coefficients make; +inf when the sign of L is not certain). It
 * leaves out the rounding the coefficients already carry from kavro's peel,
 * which grows with the pedigree (eval_auto's out[4] covers both). */
PEDPOLY_API void eval_fr_bound(double* pen, double* coef, int* expo, int* base, int* n_term,
                               double* out);
/* ln L and its score by direct numeric peeling of the pedigree at one point
 * (loops and several mates accepted): n, table, p, pen[0..2] in; out[0] = ln L,
 * out[1..3] = score; *code = 0 or an error code. When L = 0 exactly, *code =
 * PEDPOLY_ERR_IMPOSSIBLE with out[0] = -inf and out[1..3] = 0. */
PEDPOLY_API void eval_direct(int* n, int* table, double* allele_freq, double* pen,
                             double* out, int* code);
/* ln L and score of one pedigree at pen[0..2], from its polynomial (coef, expo,
 * base, n_term as kavro returned them) while eval_fr_bound's bound stays at or
 * below *tolerance (1e-8 when tolerance is NULL), otherwise by eval_direct.
 * out[0] = ln L, out[1..3] = score, out[4] = the polynomial's bound at this point;
 * *method = 1 (polynomial), 2 (direct), the values of pedpoly_method, or a negative error code; for L = 0 exactly
 * PEDPOLY_ERR_IMPOSSIBLE with out defined (-inf, a zero score, the bound). */
PEDPOLY_API void eval_auto(int* n, int* table, double* allele_freq, double* pen, double* coef, int* expo,
                           int* base, int* n_term, double* tolerance, double* out, int* method);

/* ---- Checking a pedigree ------------------------------------------------ */

/* Checks a pedigree table by every rule kavro and eval_direct apply before
 * peeling, and names the row to blame. Nothing is peeled and no state is kept;
 * safe to call from several threads at once.
 *
 *   n            number of rows (individuals); at least 3 for a valid table.
 *   table        n x 5 ints, column-major as for kavro: ids (nonzero, unique),
 *                father ids, mother ids (0 for a founder: a father of 0 makes a
 *                founder whatever the mother cell holds), an aux column that is
 *                not read, statuses (0 unknown, 1 unaffected, 2 affected).
 *                Read only; owned by the caller. NULL only when n < 3.
 *   allele_freq  frequency of allele 1, in [0, 1].
 *   row          out: the 0-based row of the individual to blame, or -1 when
 *                no single row is (too few rows, no family, a bad frequency).
 *                For a duplicated id its second occurrence; for a cycle of
 *                ancestry a member of the cycle; for a father coded female
 *                the father. May be NULL.
 *
 * Returns PEDPOLY_OK (0) or the first failing PedpolyError, in this order:
 * row count, allele frequency, ids, per-row values, parent cells, parents
 * without a row, no family, sex against parenthood, cycles, generations.
 * Loops and parents with several mates are not errors here (kavro and
 * eval_direct refuse them while their peel does not handle them); nor is the
 * base rule, which belongs to kavro. */
PEDPOLY_API int pedpoly_check(int n, const int* table, double allele_freq, int* row);

/* pedpoly_check with the optional per-row columns. Each column is an array of
 * n ints, read only and owned by the caller; NULL means the column is absent
 * and its default applies.
 *
 *   sex          0 unknown, 1 male, 2 female (default all 0). A father coded
 *                2, a mother coded 1, or an individual who is the father of
 *                one child and the mother of another is PEDPOLY_ERR_BAD_SEX.
 *                Without the column no sex rule applies.
 *   twin         monozygotic twin group: rows sharing a nonzero value are one
 *                genotype. Members need the same parents and no two different
 *                known sexes, and a group needs two members or more
 *                (PEDPOLY_ERR_BAD_TWIN). Default all 0 (no twins).
 *   liability    liability class of each row, 0-based, below n_classes
 *                (PEDPOLY_ERR_BAD_CLASS). Default: every row in class 0.
 *   n_classes    number of liability classes, at least 1
 *                (PEDPOLY_ERR_BAD_ARGUMENT otherwise); read only when
 *                liability is given, but checked always.
 *   proband      1 for a proband, 0 otherwise; any other value, or a proband
 *                of unknown status, is PEDPOLY_ERR_BAD_PROBAND. Default none.
 *
 * n, table, allele_freq and row as for pedpoly_check; with every column NULL
 * and n_classes 1 the two functions agree. */
PEDPOLY_API int pedpoly_check_columns(int n, const int* table, const int* sex, const int* twin,
                                      const int* liability, int n_classes, const int* proband,
                                      double allele_freq, int* row);

#ifdef __cplusplus
}
#endif

#endif /* PEDPOLY_H */
