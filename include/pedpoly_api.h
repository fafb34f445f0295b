/*
 * pedpoly typed API: opaque handles with create/free pairs for C and C++
 * users. Every function returns 0 (PEDPOLY_OK) or a negative PedpolyError
 * code (pedpoly_strerror gives its message) and writes its results through
 * pointers; on an error nothing is written except where a parameter says so.
 * A NULL handle, or NULL for a pointer the text does not allow to be NULL, is
 * PEDPOLY_ERR_BAD_ARGUMENT. Inputs are borrowed (read during the call, still
 * the caller's); a handle a function creates is the caller's until its free.
 * Memory running out is PEDPOLY_ERR_NO_MEMORY, never an exception.
 * Handles are not shared between threads while one of them modifies it
 * (evaluating or fitting an analysis modifies it); distinct handles may be
 * used on distinct threads at the same time.
 *
 * Conventions
 *   pen       penetrances, 3 per liability class, class-major:
 *             pen[3*c + g] = P(affected | genotype g, class c), g = 0 (1/1),
 *             1 (1/2), 2 (2/2); each in [0, 1].
 *   p         allele frequency of allele 1 (genotype 1/1 has prior p^2), in [0, 1].
 *   ln L      natural logarithm of the likelihood of the phenotypes.
 *   score     d ln L / d pen[j] (and d ln L / d p where p is estimated).
 *   hessian   d2 ln L / dx_i dx_j, row-major, for the same variables.
 *
 * Include this header, or pedpoly.h (which includes it with the host
 * entries).
 */
#ifndef PEDPOLY_API_H
#define PEDPOLY_API_H

#include "pedpoly_errors.h"
#include "pedpoly_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a likelihood is evaluated. */
typedef enum pedpoly_method {
    PEDPOLY_METHOD_AUTO = 0,       /* the cheaper accurate path, per pedigree and point */
    PEDPOLY_METHOD_POLYNOMIAL = 1, /* the likelihood polynomial, with its error bound */
    PEDPOLY_METHOD_DIRECT = 2,     /* numeric peeling */
    PEDPOLY_METHOD_CLOSED_FORM = 3 /* reported only, never an option: individuals with no parent-child
                                      link (pedpoly_analysis_add_unlinked), a product of founder terms */
} pedpoly_method;

/* The word for a method in reports: "auto", "polynomial", "direct" or
 * "closed-form"; "?" for a value that is none. Static storage. */
PEDPOLY_API const char* pedpoly_method_name(pedpoly_method method);

/* The chromosome of the trait locus. X-linked: a male carries one allele
 * (genotype 1/1 or 2/2 in his class's pen0 or pen2), a founder male has it
 * with probability p (allele 1) or 1 - p, a founder female is in
 * Hardy-Weinberg proportions; a mother passes one of hers to every child,
 * a father his to his daughters only (allele 2 with probability tau0 or
 * tau2 for his genotype: what he has at Mendelian tau, a founder's draw at
 * tau0 = tau1 = tau2 = 1 - p). Every person's sex must be known (a father
 * is male and a mother female by parenthood): PEDPOLY_ERR_UNKNOWN_SEX. */
typedef enum pedpoly_chromosome {
    PEDPOLY_CHROMOSOME_AUTOSOMAL = 0,
    PEDPOLY_CHROMOSOME_X = 1
} pedpoly_chromosome;

/* ---- Pedigrees ------------------------------------------------------------ */

/* A checked pedigree, built once and read by everything else. */
typedef struct pedpoly_pedigree pedpoly_pedigree;

/* One pedigree's rows, as parallel arrays of n cells each (borrowed: read
 * during pedpoly_pedigree_create only). Optional columns may be NULL. */
typedef struct pedpoly_pedigree_columns {
    int n;                  /* number of rows, >= 3 */
    const int* id;          /* nonzero, unique */
    const int* father;      /* father's id; 0 makes the row a founder */
    const int* mother;      /* mother's id; must be nonzero when father is */
    const int* status;      /* 0 unknown, 1 unaffected, 2 affected */
    const int* sex;         /* NULL, or 0 unknown, 1 male, 2 female (checked against parenthood) */
    const int* twin;        /* NULL, or monozygotic twin group (0 none; same nonzero value: one genotype) */
    const int* liability;   /* NULL (every row in class 0), or the class 0 .. n_classes - 1 */
    int n_classes;          /* number of liability classes, >= 1 (1 when liability is NULL) */
    const int* proband;     /* NULL, or 0/1 proband flags (a proband must have a known status) */
    const int* genotype;    /* NULL (nobody tested), or each row's allowed genotypes: bit g for genotype g
                               (0 = 1/1, 1 = 1/2, 2 = 2/2), the PEDPOLY_GENOTYPE_* values of pedpoly.h;
                               0 or 7 untested, outside 0 .. 7 PEDPOLY_ERR_BAD_GENOTYPE. Twins share the
                               intersection of their restrictions. Every likelihood of the pedigree is then
                               of its phenotypes and genotypes. */
} pedpoly_pedigree_columns;

/* What a pedigree is made of. */
typedef struct pedpoly_pedigree_info {
    int rows;               /* rows given */
    int rows_in_part;       /* rows connected to the first family: only they contribute */
    int phenotyped;         /* rows with status 1 or 2 */
    int probands;           /* probands in the part */
    int n_classes;
    int max_mates;          /* most mates of one parent */
    int has_twins;          /* 1 when a twin group is in the part */
    long long loops;        /* independent loops of the part */
    long long term_bound;   /* most terms its polynomial can have */
} pedpoly_pedigree_info;

/* Checks setup and builds the pedigree into *out (free with
 * pedpoly_pedigree_free). On an error *out is NULL and *row (when row is not
 * NULL) is the 0-based row to blame, -1 when no single row is.
 * PEDPOLY_ERR_MENDELIAN: genotypes that no Mendelian inheritance gives (twins
 * without a common genotype, a parent and child, a trio, or a larger set);
 * *row is the first row of the set pedpoly_pedigree_genotype_conflict names. */
PEDPOLY_API int pedpoly_pedigree_create(const pedpoly_pedigree_columns* setup, pedpoly_pedigree** out, int* row);
/* The individuals whose genotypes conflict: checks setup as
 * pedpoly_pedigree_create does and returns its code. For
 * PEDPOLY_ERR_MENDELIAN, *count (not NULL) is the size of the smallest set
 * found of tested rows whose restrictions alone cannot be inherited together
 * (no member can be left out), and its first min(*count, capacity) 0-based
 * rows, ascending, are written to rows (may be NULL when capacity is 0);
 * otherwise *count is 0. */
PEDPOLY_API int pedpoly_pedigree_genotype_conflict(const pedpoly_pedigree_columns* setup, int* rows, int capacity,
                                                   int* count);
/* Frees a pedigree; NULL is allowed. */
PEDPOLY_API void pedpoly_pedigree_free(pedpoly_pedigree* pedigree);
/* Fills *info. */
PEDPOLY_API int pedpoly_pedigree_describe(const pedpoly_pedigree* pedigree, pedpoly_pedigree_info* info);

/* ---- Likelihood polynomials ------------------------------------------------ */

/* The likelihood of one pedigree as an exact polynomial in the penetrances
 * of its liability classes (3 * n_classes variables pen[3*c + g]), at a
 * fixed allele frequency. */
typedef struct pedpoly_polynomial pedpoly_polynomial;

/* Builds the polynomial of `pedigree` at allele frequency p into *out (free
 * with pedpoly_polynomial_free): one pedigree's likelihood with its twins
 * (a twin group has one genotype) and its liability classes (each row's
 * status factor in its own class's penetrances). PEDPOLY_ERR_TOO_COMPLEX
 * when its term bound (pedpoly_pedigree_info.term_bound) exceeds max_terms
 * (0: the default of 5,000,000), or, for a pedigree with twins or several
 * classes, when the general peel's plan exceeds its budget;
 * PEDPOLY_ERR_NO_MEMORY when memory runs out. The pedigree may be freed
 * afterwards. */
PEDPOLY_API int pedpoly_polynomial_create(const pedpoly_pedigree* pedigree, double p, long long max_terms,
                              pedpoly_polynomial** out);
/* The polynomial of n individuals linked to nobody (as
 * pedpoly_analysis_add_unlinked takes them, one class) at allele frequency
 * p into *out: the product over the phenotyped of w.pen (affected) or
 * 1 - w.pen (unaffected), w the Hardy-Weinberg weights, expanded. status (n
 * cells, borrowed): 0 unknown, 1 unaffected, 2 affected
 * (PEDPOLY_ERR_BAD_STATUS otherwise); n >= 1. max_terms as for
 * pedpoly_polynomial_create. Its evaluation's bound is +inf: the
 * expansion's rounding is not certified (an analysis evaluates these
 * individuals in closed form instead). */
PEDPOLY_API int pedpoly_polynomial_create_unlinked(int n, const int* status, double p, long long max_terms,
                                                   pedpoly_polynomial** out);
/* The same in n_classes liability classes (>= 1, else
 * PEDPOLY_ERR_BAD_ARGUMENT): liability (n cells, borrowed; NULL puts every
 * one in class 0) is each individual's 0-based class
 * (PEDPOLY_ERR_BAD_CLASS outside 0 .. n_classes - 1), whose penetrances its
 * factor uses. The term bound is that of the phenotyped count of each
 * class. With n_classes = 1 it is pedpoly_polynomial_create_unlinked. */
PEDPOLY_API int pedpoly_polynomial_create_unlinked_classes(int n, const int* status, const int* liability,
                                                           int n_classes, double p, long long max_terms,
                                                           pedpoly_polynomial** out);
/* Frees a polynomial; NULL is allowed. */
PEDPOLY_API void pedpoly_polynomial_free(pedpoly_polynomial* polynomial);
/* Number of terms (*n_term >= 1) and the allele frequency it was built at. */
PEDPOLY_API int pedpoly_polynomial_size(const pedpoly_polynomial* polynomial, int* n_term, double* p);
/* Its number of liability classes into *n_classes (not NULL): 1, or the
 * pedigree's class count; pen, score, hessian and expo below have that many
 * times 3 (and 9, and 1) cells. */
PEDPOLY_API int pedpoly_polynomial_classes(const pedpoly_polynomial* polynomial, int* n_classes);
/* Copies the terms, packed with base B as kavro packs them (e = a + b*B +
 * c*B^2 stands for pen0^a pen1^b pen2^c, ascending); capacity is the room
 * of coef and expo in terms. With C = n_classes > 1, expo holds C packed
 * exponents a term: expo[C*i + c] is class c's a + b*B + d*B^2 for
 * pen[3c]^a pen[3c+1]^b pen[3c+2]^d (so expo needs C * capacity cells),
 * terms ascending from the last class's exponent to the first's.
 * PEDPOLY_ERR_BAD_BASE when B is not above the phenotyped count or (k+1)*B^2
 * exceeds 2^31; PEDPOLY_ERR_BAD_ARGUMENT when capacity is smaller than the
 * number of terms. */
PEDPOLY_API int pedpoly_polynomial_terms(const pedpoly_polynomial* polynomial, int base, double* coef, int* expo, int capacity);

/* ln L and its derivatives at one point, from the polynomial in one pass.
 * pen has 3 * n_classes values (pedpoly_polynomial_classes); score (3 *
 * n_classes cells) and hessian ((3 * n_classes)^2 cells, row-major) may be
 * NULL; bound
 * receives a rigorous bound on the relative error of L, covering both the
 * rounding of the pedigree's peel into coefficients and the evaluation
 * (+inf when nothing can be certified), and may be NULL. PEDPOLY_ERR_BAD_PENETRANCE for a
 * penetrance outside [0, 1]. */
PEDPOLY_API int pedpoly_polynomial_evaluate(const pedpoly_polynomial* polynomial, const double* pen, double* loglik,
                                double* score, double* hessian, double* bound);

/* ---- Compiled direct evaluators -------------------------------------------- */

/* One pedigree planned once for direct numeric peeling, then evaluated at any
 * number of points: ln L with its gradient and Hessian in
 * x = (pen[3*c + g] for every class c, then p), m = 3 * n_classes + 1 values
 * (then tau0, tau1, tau2: m = 3 * n_classes + 4, for an evaluator made with
 * transmission = 1 by pedpoly_evaluator_create_inheritance).
 * Accurate at every representable x: only nonnegative numbers are added and
 * every factor carries its own binary exponent. One evaluator must not be
 * used from two threads at once. */
typedef struct pedpoly_evaluator pedpoly_evaluator;

/* Plans the peel of `pedigree` into *out (free with pedpoly_evaluator_free).
 * max_work limits the plan's estimated multiply-adds a point (0: the default
 * of 2e10); PEDPOLY_ERR_TOO_COMPLEX above it. The pedigree may be freed
 * afterwards. */
PEDPOLY_API int pedpoly_evaluator_create(const pedpoly_pedigree* pedigree, double max_work, pedpoly_evaluator** out);
/* The same under another inheritance: transmission 1 makes tau0, tau1,
 * tau2 (the probabilities that a parent of genotype 1/1, 1/2, 2/2
 * transmits allele 2; Mendelian: 0, 1/2, 1) parameters after p, 0 keeps
 * them Mendelian; chromosome AUTOSOMAL or X (see pedpoly_chromosome).
 * PEDPOLY_ERR_BAD_ARGUMENT for another transmission or chromosome value,
 * PEDPOLY_ERR_UNKNOWN_SEX under X for a person of unknown sex. */
PEDPOLY_API int pedpoly_evaluator_create_inheritance(const pedpoly_pedigree* pedigree, double max_work,
                                                     int transmission, pedpoly_chromosome chromosome,
                                                     pedpoly_evaluator** out);
/* Frees an evaluator; NULL is allowed. */
PEDPOLY_API void pedpoly_evaluator_free(pedpoly_evaluator* evaluator);
/* Number of natural parameters m, and the plan's largest set of people
 * peeled together (its cost grows as 3 to that power). */
PEDPOLY_API int pedpoly_evaluator_size(const pedpoly_evaluator* evaluator, int* params, int* largest_set);

/* ln L at x (m values). gradient (m cells) and hessian (m*m, row-major) may
 * be NULL; the Hessian costs about three times the gradient. probands_only
 * = 1 gives ln L of the probands' phenotypes alone (ascertainment
 * correction subtracts it; PEDPOLY_ERR_NO_PROBAND without probands).
 * PEDPOLY_ERR_BAD_PENETRANCE / PEDPOLY_ERR_BAD_FREQUENCY /
 * PEDPOLY_ERR_BAD_TRANSMISSION for x outside [0, 1] (nothing written). PEDPOLY_ERR_IMPOSSIBLE when L = 0 exactly: *loglik
 * = -inf and the derivatives asked for are 0. */
PEDPOLY_API int pedpoly_evaluator_evaluate(pedpoly_evaluator* evaluator, const double* x, int probands_only,
                                           double* loglik, double* gradient, double* hessian);

/* ---- Analyses: a set of pedigrees under one set of options ---------------- */

/* The pedigrees of one analysis, the options they are evaluated with, and
 * (once prepared) every pedigree's chosen path: its likelihood polynomial or
 * its compiled direct peel. Totals are summed in a fixed order, so they are
 * the same, bit for bit, whatever the number of threads. */
typedef struct pedpoly_analysis pedpoly_analysis;

/* Ascertainment correction. */
typedef enum pedpoly_ascertainment {
    PEDPOLY_ASCERTAINMENT_NONE = 0,   /* ln L of all phenotypes */
    PEDPOLY_ASCERTAINMENT_PROBAND = 1 /* ln L(all) - ln L(probands' phenotypes), per pedigree */
} pedpoly_ascertainment;

/* Options of an analysis. Fill with pedpoly_analysis_options_default, then
 * change the fields wanted; the struct is copied by pedpoly_analysis_create. */
typedef struct pedpoly_analysis_options {
    pedpoly_method method;          /* default AUTO: the polynomial while its bound holds, else direct.
                                       POLYNOMIAL forces it (one class, p fixed, no correction, no twins):
                                       points whose bound exceeds tolerance are flagged inaccurate */
    double tolerance;               /* largest relative error of L accepted from a polynomial; default 1e-8; > 0 */
    long long max_terms;            /* largest polynomial built, in terms (12 bytes a term); default 5,000,000; >= 1 */
    int auto_max_phenotyped;        /* under AUTO, no polynomial above this many phenotyped people; default 60; >= 0 */
    pedpoly_ascertainment ascertainment; /* default NONE; PROBAND needs a proband in every family
                                            (pedpoly_analysis_set_family) */
    int estimate_freq;              /* 0 (default): p is fixed at freq and polynomials may be built there;
                                       1: p is estimated, every pedigree is peeled directly */
    double freq;                    /* frequency of allele 1 when fixed, in [0, 1]; default 0.5 */
    int threads;                    /* evaluation threads, >= 1 (1 default: the caller's thread only) */
    double max_work;                /* plan budget: most multiply-adds a point of one pedigree's direct
                                       peel; default 2e10; > 0 (PEDPOLY_ERR_TOO_COMPLEX above it) */
    int transmission;               /* 0 (default): Mendelian transmission; 1: tau0, tau1, tau2 (the
                                       probabilities that a parent of genotype 1/1, 1/2, 2/2 transmits
                                       allele 2) follow p in x, which then has 3 * n_classes + 4 values;
                                       every pedigree is then peeled directly */
    pedpoly_chromosome chromosome;  /* default AUTOSOMAL; X: X-linked (pedpoly_chromosome); its
                                       polynomials are the general peel's (X tables as constants);
                                       every person's sex must be known */
    int derivatives;                /* what evaluations will ask: 2 (default) the Hessian too, 1 the score
                                       alone (a Hessian asked is then PEDPOLY_ERR_BAD_ARGUMENT). The plan
                                       budget (max_work, and 4e9 bytes of memory a pedigree) counts the
                                       memory of this order's workspaces */
    /* NULL (default), or asked on the preparing thread after each pedigree
     * it builds: a nonzero answer stops preparing with
     * PEDPOLY_ERR_INTERRUPTED (the analysis stays unprepared; a later call
     * starts again). Fits stop through pedpoly_fit_options.interrupt. */
    int (*interrupt)(void* context);
    void* interrupt_context;        /* passed to interrupt untouched */
} pedpoly_analysis_options;

/* Writes the defaults above into *options (NULL: nothing happens). */
PEDPOLY_API void pedpoly_analysis_options_default(pedpoly_analysis_options* options);

/* Creates an empty analysis of pedigrees with n_classes liability classes
 * (>= 1; PEDPOLY_ERR_BAD_CLASS above PEDPOLY_MAX_CLASSES) into *out (free
 * with pedpoly_analysis_free). options NULL: the defaults.
 * PEDPOLY_ERR_BAD_ARGUMENT for an option out of its range
 * (PEDPOLY_ERR_BAD_FREQUENCY for freq); *out is NULL on an error. */
PEDPOLY_API int pedpoly_analysis_create(int n_classes, const pedpoly_analysis_options* options,
                                        pedpoly_analysis** out);
/* Frees an analysis; NULL is allowed. */
PEDPOLY_API void pedpoly_analysis_free(pedpoly_analysis* analysis);
/* Appends a copy of `pedigree` (the handle stays the caller's and may be
 * freed afterwards). PEDPOLY_ERR_BAD_CLASS when its class count is not the
 * analysis's. Pedigrees are numbered 0, 1, ... in the order added.
 * PEDPOLY_ERR_UNKNOWN_SEX under X for a person of unknown sex
 * (pedpoly_analysis_add_columns names the row). */
PEDPOLY_API int pedpoly_analysis_add_pedigree(pedpoly_analysis* analysis, const pedpoly_pedigree* pedigree);
/* Checks and appends the pedigree of `setup` (borrowed, read during the
 * call). On an error nothing is added and *row (row may be NULL) is the
 * 0-based row to blame, -1 when no single row is, as for
 * pedpoly_pedigree_create. */
PEDPOLY_API int pedpoly_analysis_add_columns(pedpoly_analysis* analysis, const pedpoly_pedigree_columns* setup, int* row);
/* Chooses every pedigree's path and compiles it (polynomials built, direct
 * peels planned). Evaluation and fitting prepare an analysis that is not
 * prepared, so calling this is needed only to learn which pedigree fails:
 * on an error *failed (may be NULL) is its index (-1 when none is to blame),
 * e.g. PEDPOLY_ERR_NO_PROBAND for a pedigree without a proband under
 * PROBAND ascertainment, PEDPOLY_ERR_TOO_COMPLEX over max_work or
 * PEDPOLY_ERR_BAD_ARGUMENT for no pedigree at all. */
PEDPOLY_API int pedpoly_analysis_prepare(pedpoly_analysis* analysis, int* failed);
/* Number of pedigrees and of natural parameters m = 3 * n_classes + 1, or
 * 3 * n_classes + 4 with transmission (the length of x below); either
 * pointer may be NULL. */
PEDPOLY_API int pedpoly_analysis_size(const pedpoly_analysis* analysis, int* n_pedigrees, int* params);

/* Total ln L at x = (pen[3*c + g] for each class c, then p, then tau0..tau2
 * with transmission), m values: the sum
 * over pedigrees (each corrected under PROBAND ascertainment). gradient (m
 * cells), hessian (m*m, row-major) and accurate (1, or 0 when a forced
 * polynomial exceeded the tolerance or a derivative is beyond the doubles)
 * may be NULL. The gradient in p is exact on direct paths; a pedigree on its
 * polynomial contributes 0 to it (its p is fixed), so estimate p with
 * estimate_freq = 1. PEDPOLY_ERR_BAD_PENETRANCE / PEDPOLY_ERR_BAD_FREQUENCY
 * for x outside [0, 1] (nothing written). PEDPOLY_ERR_IMPOSSIBLE when L = 0
 * in some pedigree: *loglik = -inf, derivatives 0. *failed (may be NULL)
 * receives the index of the first pedigree whose evaluation failed (L = 0,
 * memory ran out, ...), -1 when none did or the failure was no one
 * pedigree's. */
PEDPOLY_API int pedpoly_analysis_evaluate(pedpoly_analysis* analysis, const double* x, double* loglik,
                                          double* gradient, double* hessian, int* accurate, int* failed);

/* The pedigree whose evaluation failed at the analysis's last point, as
 * *failed of pedpoly_analysis_evaluate gives it, whoever took that point
 * (pedpoly_analysis_evaluate, pedpoly_fit, pedpoly_standard_errors, a
 * profile): so that the caller of a fit that stopped with a code (see
 * pedpoly_fit_result_summary) can name the pedigree. *pedigree (not NULL):
 * its index, or -1 when the last point was evaluated, no point was, or the
 * failure was no one pedigree's. */
PEDPOLY_API int pedpoly_analysis_failed_pedigree(const pedpoly_analysis* analysis, int* pedigree);

/* One pedigree of an analysis at one point. */
typedef struct pedpoly_pedigree_value {
    double loglik;          /* its ln L (corrected under PROBAND ascertainment); -inf when L = 0 */
    pedpoly_method method;  /* the path used here: POLYNOMIAL, DIRECT or (unlinked individuals) CLOSED_FORM */
    double bound;           /* the polynomial's bound on the relative error of L here; +inf when none */
    int accurate;           /* 1, or 0 as for pedpoly_analysis_evaluate */
    int code;               /* 0 or PEDPOLY_ERR_IMPOSSIBLE */
} pedpoly_pedigree_value;

/* Pedigree `index` (0-based) alone at x (m values): *value (not NULL), its
 * gradient (m cells, may be NULL) and Hessian (m*m row-major, may be NULL;
 * from the pedigree's direct peel whatever its path, planned at the first
 * such call and kept; not for unlinked individuals, for which asking for it
 * is PEDPOLY_ERR_BAD_ARGUMENT). Returns value->code, or
 * PEDPOLY_ERR_BAD_ARGUMENT for an index out of range, or a point error
 * (nothing written). */
PEDPOLY_API int pedpoly_analysis_evaluate_pedigree(pedpoly_analysis* analysis, int index, const double* x,
                                                   pedpoly_pedigree_value* value, double* gradient,
                                                   double* hessian);

/* Posterior genotype probabilities of every row of member `index` (0-based)
 * at x (m values): probabilities[3*r + g] = P(row r has genotype g | all its
 * pedigree's phenotypes and genotypes), g = 0 (1/1), 1 (1/2), 2 (2/2), for
 * rows r in the order given (twins share their group's; a row outside the
 * pedigree's part, and each unlinked individual, from its own prior,
 * phenotype and restriction). The same under PROBAND ascertainment: the
 * correction does not change them. risk (may be NULL): risk[r] = P(row r is
 * affected | the data): sum_g P(g) pen[3*c + g] for an unknown status, 1 or
 * 0 for a known one. From the pedigree's own direct peel, one forward and
 * one backward pass (planned at the first call and kept). capacity: the
 * rows probabilities (3 cells each) and risk have room for; *n_rows (not
 * NULL) receives the member's row count, and PEDPOLY_ERR_BAD_ARGUMENT when
 * it exceeds capacity (nothing else written). PEDPOLY_ERR_BAD_PENETRANCE /
 * PEDPOLY_ERR_BAD_FREQUENCY for x outside [0, 1]; PEDPOLY_ERR_IMPOSSIBLE
 * when L = 0 at x. */
PEDPOLY_API int pedpoly_analysis_posteriors(pedpoly_analysis* analysis, int index, const double* x, int capacity,
                                            double* probabilities, double* risk, int* n_rows);

/* pedpoly_analysis_posteriors at x (m values) with the standard error of
 * every value by the delta method: se = sqrt(d' V d), V the covariance of
 * the natural parameters (m x m, row-major; a fit's from
 * pedpoly_fit_result_natural_covariance), d the value's derivatives in
 * the natural parameters that have a positive variance in V, taken by
 * finite differences of the posteriors (central, step 1e-4; one-sided of
 * second order, step 1e-4, within 1e-4 of an end of [0, 1]). Every se NaN
 * when V holds a NaN (a singular information); 0 for a known status's
 * risk. probabilities and probabilities_se: 3 cells a row (not NULL); risk
 * and risk_se: one a row (either may be NULL). capacity and n_rows as for
 * pedpoly_analysis_posteriors, and its codes. Costs 1 + 2j posterior
 * passes, j the natural parameters with a variance. An onset model's
 * risk, which needs each person's age, is not this function's. */
PEDPOLY_API int pedpoly_analysis_posterior_errors(pedpoly_analysis* analysis, int index, const double* x,
                                                  const double* covariance, int capacity, double* probabilities,
                                                  double* probabilities_se, double* risk, double* risk_se,
                                                  int* n_rows);

/* The co-segregation Bayes factor of one member (Thompson, Easton and
 * Goldgar 2003): the variant causal (allele 2 the disease allele, with the
 * penetrances of x) against the variant unrelated to the disease (the same
 * penetrance model at an unlinked locus), corrected for the probands having
 * been tested because affected. P: the phenotypes; G: every genotype
 * result; G_pro: the probands'. Natural logarithms of the five likelihoods,
 * and log10 of the factors; a likelihood of 0 is -inf. */
typedef struct pedpoly_cosegregation {
    double log10_bf;             /* log10 BF = log10 L(P, G | causal) L(G_pro) / (L(G) L(P, G_pro | causal)) */
    double log10_uncorrected;    /* log10 L(P, G | causal) / (L(P) L(G)) */
    double log10_correction;     /* log10 L(P) L(G_pro) / L(P, G_pro | causal); 0 without a proband */
    double ln_joint;             /* ln L(P, G | causal) */
    double ln_phenotypes;        /* ln L(P), the penetrance model at an unlinked locus */
    double ln_genotypes;         /* ln L(G): the results' Mendelian inheritance, founders in Hardy-Weinberg at p */
    double ln_proband_joint;     /* ln L(P, G_pro | causal) (0 without a proband) */
    double ln_proband_genotypes; /* ln L(G_pro) (0 without a proband) */
    int probands;                /* probands in the member */
    int tested;                  /* rows with a genotype result */
} pedpoly_cosegregation;

/* The Bayes factor of every member at x (m values) into out[0 .. members - 1]
 * (capacity: the cells out has; fewer than the members is
 * PEDPOLY_ERR_BAD_ARGUMENT). The families of pedpoly_analysis_set_family
 * (a member without one is its own) each need a proband in some member
 * (PEDPOLY_ERR_NO_PROBAND, *failed its first member), and every proband
 * must be affected and tested a carrier, a result without 1/1
 * (PEDPOLY_ERR_PROBAND_NOT_CARRIER, *failed the member and *row the
 * proband's row). Data the causal model cannot give (an affected 1/1 with
 * pen0 = 0) have BF 0, log10 -inf, and PEDPOLY_OK; phenotypes no genotype
 * gives, or probands' data the causal model cannot give, are
 * PEDPOLY_ERR_IMPOSSIBLE (*failed the member). The analysis's ascertainment
 * option plays no part (the factor has its own correction). failed and row
 * (may be NULL): -1 when none. Each member costs five direct peels (closed
 * forms for unlinked individuals). */
PEDPOLY_API int pedpoly_analysis_cosegregation(pedpoly_analysis* analysis, const double* x, int capacity,
                                               pedpoly_cosegregation* out, int* failed, int* row);

/* What preparing chose for one pedigree of an analysis. */
typedef struct pedpoly_pedigree_plan {
    pedpoly_method method;  /* POLYNOMIAL: built and used while its bound holds (else the direct peel); DIRECT;
                               CLOSED_FORM for unlinked individuals */
    const char* reason;     /* why no polynomial was built ("" when one was); owned by the analysis,
                               valid until it is freed or a pedigree is added */
    long long term_bound;   /* most terms its polynomial can have */
    int terms;              /* terms of the built polynomial, 0 when none */
    double work;            /* the direct plan's estimated multiply-adds a point */
    int largest_set;        /* people of the plan's largest table (its cost grows as 3 to that power) */
    int conditioned;        /* 1 when its ln L is conditioned on its probands (PROBAND ascertainment and a
                               proband in it); 0 otherwise */
} pedpoly_pedigree_plan;

/* Says that pedigree `index` (0-based) is a connected part of family
 * `family` (a number >= 0 shared by the family's parts; -1, the default:
 * a family of its own). Under PROBAND ascertainment a family is conditioned
 * on its probands: a family with no proband in any part is refused
 * (PEDPOLY_ERR_NO_PROBAND, in each of its pedigrees), and a part without a
 * proband of a family that has one is independent of the ascertainment
 * event, so it contributes its likelihood unconditioned
 * (pedpoly_pedigree_plan.conditioned = 0). Without correction the family
 * changes nothing. PEDPOLY_ERR_BAD_ARGUMENT for an index out of range or
 * family < -1. The analysis is prepared again at its next use. */
PEDPOLY_API int pedpoly_analysis_set_family(pedpoly_analysis* analysis, int index, long long family);

/* The plan of pedigree `index` (0-based; the analysis is prepared first if
 * it is not) into *plan (not NULL). PEDPOLY_ERR_BAD_ARGUMENT for an index
 * out of range, or what preparing returned. */
PEDPOLY_API int pedpoly_analysis_plan(pedpoly_analysis* analysis, int index, pedpoly_pedigree_plan* plan);

/* Pedigree evaluations so far by the path used, over every point evaluated
 * in totals and fits (not pedpoly_analysis_evaluate_pedigree); either
 * pointer may be NULL. An analysis not yet prepared has done none. */
PEDPOLY_API int pedpoly_analysis_counts(const pedpoly_analysis* analysis, long long* polynomial, long long* direct);

/* Appends a member of n individuals linked to nobody (no parents, no
 * children in the data): each is an independent founder, L = the product
 * over the phenotyped of sum_g w_g pen[3*c + g] (affected) or of
 * w_g (1 - pen[3*c + g]) (unaffected), w the Hardy-Weinberg weights at p.
 * Evaluated in closed form (PEDPOLY_METHOD_CLOSED_FORM in plans and
 * values); numbered with the pedigrees, in the order added. status (n
 * cells): 0 unknown, 1 unaffected, 2 affected. liability (NULL: every one
 * in class 0) is the 0-based class, below the analysis's class count.
 * proband (NULL: none) 0/1 flags. All borrowed, read during the call.
 * n >= 1. On an error nothing is added and *row (row may be NULL) is the
 * 0-based individual to blame: PEDPOLY_ERR_BAD_STATUS, PEDPOLY_ERR_BAD_CLASS,
 * PEDPOLY_ERR_BAD_PROBAND (a flag not 0/1, or a proband of unknown status). */
PEDPOLY_API int pedpoly_analysis_add_unlinked(pedpoly_analysis* analysis, int n, const int* status,
                                              const int* liability, const int* proband, int* row);
/* The same with each one's sex (n cells: 1 male, 2 female, 0 unknown;
 * NULL: all unknown), which an X-linked analysis needs: a male's weights
 * are (p, 0, 1 - p). PEDPOLY_ERR_BAD_SEX for a value outside 0-2,
 * PEDPOLY_ERR_UNKNOWN_SEX for an unknown sex under X (*row the one). */
PEDPOLY_API int pedpoly_analysis_add_unlinked_sex(pedpoly_analysis* analysis, int n, const int* status,
                                                  const int* liability, const int* proband, const int* sex,
                                                  int* row);
/* pedpoly_analysis_add_unlinked_sex with genotype restrictions: genotype (n
 * cells, borrowed; NULL: nobody tested) as pedpoly_pedigree_columns.genotype.
 * A tested individual's factor sums over its allowed genotypes only (of
 * unknown status, it contributes the Hardy-Weinberg weight of its
 * genotypes). PEDPOLY_ERR_BAD_GENOTYPE for a value outside 0 .. 7. */
PEDPOLY_API int pedpoly_analysis_add_unlinked_genotypes(pedpoly_analysis* analysis, int n, const int* status,
                                                        const int* liability, const int* proband, const int* sex,
                                                        const int* genotype, int* row);

/* Sets the global number of the analysis's first block (default 0). Totals
 * are sums of blocks of 64 consecutive pedigrees, added block after block;
 * an analysis holding one process's share of a larger set (pedigrees
 * 64*first_block onwards) numbers its blocks as that set does, so that
 * blocks gathered from every process and added in global order give the
 * whole set's total bit for bit. first_block >= 0. The analysis is prepared
 * again at its next use. */
PEDPOLY_API int pedpoly_analysis_set_first_block(pedpoly_analysis* analysis, long long first_block);

/* Ends a block of the fixed-order sum after the members added so far: from
 * the first call on, the blocks are the runs of members between the calls
 * (one may be empty), and the members after the last call one more block,
 * in place of blocks of 64. A caller that ends its blocks at boundaries it
 * can name without the members (every 64 families of a file, whatever
 * each family becomes) gives every process's share of a set whole blocks
 * with the set's numbering. The analysis is prepared again at its next use. */
PEDPOLY_API int pedpoly_analysis_end_block(pedpoly_analysis* analysis);

/* Removes the pedigrees i with drop[i] != 0 (drop: n cells, n = the
 * pedigrees added; borrowed, read during the call), e.g. those that
 * pedpoly_analysis_prepare_each refused; the others keep their order, and
 * blocks ended by pedpoly_analysis_end_block keep their places among them
 * (a block may become empty). The analysis is prepared again at its next use. */
PEDPOLY_API int pedpoly_analysis_drop(pedpoly_analysis* analysis, const int* drop);

/* Like pedpoly_analysis_prepare, but every pedigree is tried: codes (n
 * cells, n = the pedigrees added; may be NULL) receives each one's code (0
 * when it compiled). Returns 0 when all compiled, else the first failing
 * code (the analysis is then not prepared; a later call tries again). */
PEDPOLY_API int pedpoly_analysis_prepare_each(pedpoly_analysis* analysis, int* codes);

/* Number of blocks the analysis holds (*n_blocks, may be NULL) and the
 * global number of its first (*first_block, may be NULL); prepares it first.
 * Returns what preparing returned. */
PEDPOLY_API int pedpoly_analysis_blocks(pedpoly_analysis* analysis, long long* n_blocks, long long* first_block);

/* Block `local` (0-based, below n_blocks) alone at x (m values): its ln L
 * (-inf when L = 0 in one of its pedigrees), gradient (m cells, may be
 * NULL), Hessian (m*m row-major, may be NULL: not computed) and accurate
 * (may be NULL), the same numbers pedpoly_analysis_evaluate adds. Returns 0,
 * PEDPOLY_ERR_IMPOSSIBLE (values written as for pedpoly_analysis_evaluate),
 * a point error (PEDPOLY_ERR_BAD_PENETRANCE, ..., nothing written), or
 * PEDPOLY_ERR_BAD_ARGUMENT for a block out of range. Counted in
 * pedpoly_analysis_counts. */
PEDPOLY_API int pedpoly_analysis_evaluate_block(pedpoly_analysis* analysis, long long local, const double* x,
                                                double* loglik, double* gradient, double* hessian, int* accurate);

/* Every block of the analysis at x (m values) at once, by the analysis's
 * threads: block b's ln L in loglik[b], its gradient in gradient[b*m ..]
 * (n_blocks*m cells), its Hessian in hessian[b*m*m ..] (n_blocks*m*m cells,
 * row-major; NULL: not computed), its code in codes[b] (0 or
 * PEDPOLY_ERR_IMPOSSIBLE, with ln L -inf and zero derivatives) and accurate
 * in accurate[b] (may be NULL), n_blocks as pedpoly_analysis_blocks gives
 * it: the numbers pedpoly_analysis_evaluate_block gives one by one. Returns
 * 0, a point error (nothing written), what preparing returned, or
 * PEDPOLY_ERR_NO_MEMORY. Counted in pedpoly_analysis_counts. */
PEDPOLY_API int pedpoly_analysis_evaluate_blocks(pedpoly_analysis* analysis, const double* x, double* loglik,
                                                 double* gradient, double* hessian, int* codes, int* accurate);

/* What pedigree `index` (0-based) of an analysis is made of, as for
 * pedpoly_pedigree_describe; for unlinked individuals rows = rows_in_part =
 * n, loops 0, term_bound that of their phenotyped count. No preparing. */
PEDPOLY_API int pedpoly_analysis_describe(const pedpoly_analysis* analysis, int index, pedpoly_pedigree_info* info);

/* The cost of a pedigree's direct peel as its plan estimates it, judged
 * against the analysis's budget: for a pedigree refused with
 * PEDPOLY_ERR_TOO_COMPLEX, what it would have needed (then a lower bound,
 * whose largest set is the one refused). */
typedef struct pedpoly_peel_estimate {
    double work;            /* multiply-adds a point */
    double peak_bytes;      /* bytes of the tables alive at once, at their peak */
    double max_work;        /* the budget it is judged against: multiply-adds (the analysis's max_work) */
    double max_bytes;       /* and bytes (the library's memory budget, 4e9) */
    long long loops;        /* independent loops of the pedigree */
    int largest_set;        /* people in the plan's largest set (its cost grows as 3 to that power) */
    int n_largest_rows;     /* rows of that set; see largest_rows below */
    int within_budget;      /* 1 when the plan fits the budget, 0 when it would be refused */
} pedpoly_peel_estimate;

/* Plans pedigree `index` (0-based) again and fills *estimate (not NULL);
 * costs about what preparing it did. largest_rows (capacity cells, may be
 * NULL) receives the 0-based rows of its largest set, at most capacity of
 * them (n_largest_rows says how many there are). Unlinked individuals: all
 * zero, within_budget 1. PEDPOLY_ERR_BAD_ARGUMENT for an index out of range,
 * PEDPOLY_ERR_NO_MEMORY. */
PEDPOLY_API int pedpoly_analysis_estimate(const pedpoly_analysis* analysis, int index, pedpoly_peel_estimate* estimate,
                                          int* largest_rows, int capacity);

/* The term limit of an analysis against pedigree `index` (0-based; no
 * preparing): *term_bound (may be NULL) receives the most terms its
 * polynomial can have (as pedpoly_analysis_describe gives it) and
 * *max_terms (may be NULL) the analysis's limit (options.max_terms).
 * Returns PEDPOLY_ERR_TOO_COMPLEX when that limit is what refuses the
 * pedigree: its polynomial is forced (PEDPOLY_METHOD_POLYNOMIAL) and its
 * term bound exceeds the limit, so preparing refuses it with that code
 * even when its direct plan fits the budget (pedpoly_analysis_estimate).
 * Returns 0 when the limit does not refuse it (another method, which
 * evaluates directly instead; a bound within the limit; unlinked
 * individuals, evaluated in closed form), PEDPOLY_ERR_BAD_ARGUMENT for an
 * index out of range. */
PEDPOLY_API int pedpoly_analysis_term_limit(const pedpoly_analysis* analysis, int index, long long* term_bound,
                                            long long* max_terms);

/* The rows of pedigree `index` (0-based) that no genotype explains at x (m
 * values): each alone has an affection status its own penetrances give
 * with probability 0. For the pedigree pedpoly_analysis_evaluate named in
 * *failed: an empty list means their combination is impossible, not one of
 * them. rows (capacity cells, may be NULL) receives at most capacity rows,
 * *n_rows (not NULL) how many there are. Prepares the analysis first. */
PEDPOLY_API int pedpoly_analysis_unexplained(pedpoly_analysis* analysis, int index, const double* x, int* rows,
                                             int capacity, int* n_rows);

/* Pedigree evaluations so far by the path used, as pedpoly_analysis_counts,
 * with counts[m] for each pedpoly_method m below capacity (counts[0], AUTO,
 * is 0; counts[PEDPOLY_METHOD_CLOSED_FORM] the unlinked individuals). */
PEDPOLY_API int pedpoly_analysis_counts_by_method(const pedpoly_analysis* analysis, long long* counts, int capacity);

/* ---- Models: what is estimated -------------------------------------------- */

/* The genetic model of a fit: per class a restriction, fixed penetrances and
 * ties to another class, and the allele frequency fixed or estimated. */
typedef struct pedpoly_model pedpoly_model;

typedef enum pedpoly_restriction {
    PEDPOLY_RESTRICTION_FREE = 0,      /* pen0, pen1, pen2 each free */
    PEDPOLY_RESTRICTION_DOMINANT = 1,  /* pen1 = pen2 */
    PEDPOLY_RESTRICTION_RECESSIVE = 2, /* pen0 = pen1 */
    PEDPOLY_RESTRICTION_ADDITIVE = 3,  /* pen1 = (pen0 + pen2) / 2 */
    PEDPOLY_RESTRICTION_SPORADIC = 4   /* pen0 = pen1 = pen2: no major gene in this class. With every class
                                          sporadic, p and tau do not enter: they are held (p at the model's
                                          frequency, tau Mendelian) and reported as not applicable (NaN) */
} pedpoly_restriction;

/* How parents transmit allele 2: tau_g is the probability that a parent of
 * genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2) transmits it. Models other than
 * MENDELIAN need an analysis whose likelihood has transmission parameters
 * (natural parameters x = (pen, p, tau0, tau1, tau2)). */
typedef enum pedpoly_transmission {
    PEDPOLY_TRANSMISSION_MENDELIAN = 0, /* tau = (0, 1/2, 1), not parameters (default) */
    PEDPOLY_TRANSMISSION_NONE = 1,      /* environmental: tau0 = tau1 = tau2 = 1 - p */
    PEDPOLY_TRANSMISSION_EQUAL = 2,     /* tau0 = tau1 = tau2 = tau, one parameter "tau" */
    PEDPOLY_TRANSMISSION_FREE = 3,      /* tau0, tau1, tau2 each in [0, 1] */
    PEDPOLY_TRANSMISSION_HET = 4        /* tau0 = 0, tau2 = 1, tau1 free */
} pedpoly_transmission;

/* A model of n_classes classes (>= 1), each free and untied, p fixed at 0.5,
 * into *out (free with pedpoly_model_free). */
PEDPOLY_API int pedpoly_model_create(int n_classes, pedpoly_model** out);
/* Frees a model; NULL is allowed. */
PEDPOLY_API void pedpoly_model_free(pedpoly_model* model);
/* The restriction of class cls (0-based). */
PEDPOLY_API int pedpoly_model_set_restriction(pedpoly_model* model, int cls, pedpoly_restriction restriction);
/* Fixes pen[genotype] (0, 1, 2) of class cls at value in [0, 1]; NaN frees it again. */
PEDPOLY_API int pedpoly_model_fix_penetrance(pedpoly_model* model, int cls, int genotype, double value);
/* Class cls shares the three penetrances of class same_as (another class);
 * -1 unties it. */
PEDPOLY_API int pedpoly_model_tie(pedpoly_model* model, int cls, int same_as);

/* Classes that model ties in all three penetrances (pedpoly_model_tie, or
 * the same fixed values) become one class of the analysis's objective: the
 * individuals are relabelled before it is built, so that evaluating costs
 * what the merged classes cost, with the ln L, score and estimates of the
 * classes kept apart in any fit of a model that ties them. Points must then
 * give a tied class its first class's penetrances (else
 * PEDPOLY_ERR_BAD_ARGUMENT), and a tied class's entries of a gradient or
 * Hessian are 0 (its first class's carry the merged class's). model NULL:
 * each class its own again. model must have the analysis's classes
 * (PEDPOLY_ERR_BAD_CLASS) and compile (PEDPOLY_ERR_BAD_ARGUMENT). The
 * analysis is prepared again at its next use when the merging changes. */
PEDPOLY_API int pedpoly_analysis_merge_tied(pedpoly_analysis* analysis, const pedpoly_model* model);
/* The transmission model (default MENDELIAN); PEDPOLY_ERR_BAD_ARGUMENT for a
 * value outside the enum. */
PEDPOLY_API int pedpoly_model_set_transmission(pedpoly_model* model, pedpoly_transmission transmission);
/* Keeps the population prevalence of class cls at K, p^2 pen0 + 2p(1-p)
 * pen1 + (1-p)^2 pen2 = K (one parameter fewer): the fit solves it for the
 * penetrance weighing most, and for another when that one comes to rest
 * at its bound; its standard error is the delta method's. K in (0, 1);
 * NaN removes it; anything else is PEDPOLY_ERR_BAD_ARGUMENT (the model
 * unchanged). A K the class's fixed penetrances cannot give makes the model
 * fail to compile, with the reason in pedpoly_model_check. Classes tied by
 * pedpoly_model_tie share one prevalence. */
PEDPOLY_API int pedpoly_model_set_prevalence(pedpoly_model* model, int cls, double prevalence);
/* Label of class cls in parameter names ("<label>.pen0"; default "class<cls+1>",
 * used only with several classes). Copied; NULL or "" restores the default. */
PEDPOLY_API int pedpoly_model_set_label(pedpoly_model* model, int cls, const char* label);
/* estimate = 0: p fixed at value (in [0, 1]); 1: p estimated (value ignored). */
PEDPOLY_API int pedpoly_model_set_frequency(pedpoly_model* model, int estimate, double value);
/* Distance eps kept from 0 and 1 by every penetrance that varies and by an
 * estimated p: the parameters' box is [eps, 1 - eps]. Default 1e-6; in
 * (0, 0.1), PEDPOLY_ERR_BAD_ARGUMENT otherwise. */
PEDPOLY_API int pedpoly_model_set_margin(pedpoly_model* model, double eps);
/* Checks the model as a fit compiles it. On PEDPOLY_ERR_BAD_ARGUMENT (a
 * contradiction or a value out of range) the reason is copied into message
 * (capacity bytes, NUL-terminated, truncated; message may be NULL). */
PEDPOLY_API int pedpoly_model_check(const pedpoly_model* model, char* message, int capacity);

/* The model compiled: k estimated parameters theta and m natural ones x
 * (3 * n_classes + 1, and tau0, tau1, tau2 after them with a transmission
 * model other than MENDELIAN), with x = offset + A theta. A fit compiles
 * the model again for its analysis's natural parameters (a MENDELIAN model
 * holds tau at (0, 1/2, 1) on an analysis with tau). With a prevalence and
 * p estimated, x is not affine in theta: A then has a column for each
 * penetrance a prevalence solves for (pedpoly_fit_result_natural gives x
 * at an estimate). Every setter above compiles the model again, so these
 * read the model as it is now.
 * PEDPOLY_ERR_BAD_ARGUMENT while the model does not compile (see
 * pedpoly_model_check). Either pointer may be NULL. */
PEDPOLY_API int pedpoly_model_size(const pedpoly_model* model, int* n_params, int* n_natural);
/* Copies the map and the box of theta: offset (m cells), a (m*k, row-major:
 * a[i*k + j] = d x_i / d theta_j), lower and upper (k cells each: every
 * penetrance that varies, and an estimated p, stays in [eps, 1 - eps]).
 * Any pointer may be NULL. */
PEDPOLY_API int pedpoly_model_map(const pedpoly_model* model, double* offset, double* a, double* lower,
                                  double* upper);
/* Name of parameter j as pedpoly_fit_result_name gives it (natural = 1:
 * natural parameter j). *name is owned by the model, valid until it is
 * changed or freed. */
PEDPOLY_API int pedpoly_model_name(const pedpoly_model* model, int j, int natural, const char** name);
/* How natural parameter i follows theta, as pedpoly_fit_result_relation
 * gives it (owned by the model as names are); *fixed (may be NULL) 1 when
 * it does not depend on theta. */
PEDPOLY_API int pedpoly_model_relation(const pedpoly_model* model, int i, const char** relation, int* fixed);

/* ---- Fits ----------------------------------------------------------------- */

/* Options of the optimiser (projected Newton with an active set, several
 * starts). Fill with pedpoly_fit_options_default. */
/* Most starting points a fit takes (pedpoly_fit_options.max_starts). */
#define PEDPOLY_MAX_STARTS 1000

typedef struct pedpoly_fit_options {
    int first_starts;         /* starts tried first (the data's moments, then ramps); default 3; >= 1 */
    int max_starts;           /* all starts when the first disagree; default 12; >= first_starts and
                                 <= PEDPOLY_MAX_STARTS */
    int max_iterations;       /* Newton iterations per start; default 100; >= 1 */
    double tolerance;         /* Newton decrement (in ln L) of the polished optimum; default 1e-16; >= 0 */
    double accept_tolerance;  /* largest final decrement still reported converged; default 1e-6; >= 0 */
    /* Called after each run (from a start, then the polish) with the runs
     * done and the number expected so far, on the calling thread; default
     * NULL (none). context is passed through untouched. */
    void (*on_run)(void* context, int done, int expected);
    /* Asked before every evaluation of the likelihood (between points,
     * starts and the refits of profiles made from this fit), on the calling
     * thread; a nonzero answer stops the work: the fit returns PEDPOLY_OK
     * with converged = 0 and code PEDPOLY_ERR_INTERRUPTED in
     * pedpoly_fit_result_summary, a profile returns PEDPOLY_ERR_INTERRUPTED.
     * Default NULL (never asked). */
    int (*interrupt)(void* context);
    void* context;            /* passed to on_run and interrupt untouched */
} pedpoly_fit_options;

/* Writes the defaults above into *options (NULL: nothing happens). */
PEDPOLY_API void pedpoly_fit_options_default(pedpoly_fit_options* options);

/* The outcome of a fit (or of standard errors at a point): k estimated
 * parameters theta, m = 3 * n_classes + 1 natural parameters x. Strings it
 * gives are owned by it and live until pedpoly_fit_result_free. */
typedef struct pedpoly_fit_result pedpoly_fit_result;

/* Maximises ln L of `analysis` over `model` (both only read; they may be
 * freed afterwards) into *out (free with pedpoly_fit_result_free). options
 * NULL: the defaults. The model's class count must be the analysis's
 * (PEDPOLY_ERR_BAD_CLASS). A fit that did not converge still returns
 * PEDPOLY_OK with converged = 0 and its status; a code is returned when the
 * model is bad (PEDPOLY_ERR_BAD_ARGUMENT, see pedpoly_model_check), the
 * analysis cannot be prepared, or memory runs out. */
PEDPOLY_API int pedpoly_fit(pedpoly_analysis* analysis, const pedpoly_model* model,
                            const pedpoly_fit_options* options, pedpoly_fit_result** out);
/* ln L, score and standard errors of `model` at theta (k values, inside the
 * parameters' bounds, see pedpoly_fit_result_bounds of any result of the
 * model) with no search, into *out. n_theta must be k
 * (PEDPOLY_ERR_BAD_ARGUMENT otherwise, and for theta outside the bounds). */
PEDPOLY_API int pedpoly_standard_errors(pedpoly_analysis* analysis, const pedpoly_model* model, const double* theta,
                                        int n_theta, pedpoly_fit_result** out);
/* Frees a result; NULL is allowed. */
PEDPOLY_API void pedpoly_fit_result_free(pedpoly_fit_result* result);
/* k (estimated parameters) and m (natural parameters); either may be NULL. */
PEDPOLY_API int pedpoly_fit_result_size(const pedpoly_fit_result* result, int* n_params, int* n_natural);
/* Name of parameter j (0 <= j < k): "pen1", "pen1=pen2", "boys.pen0",
 * "freq", ...; natural = 1 names natural parameter j (0 <= j < m) instead.
 * *name is owned by the result. */
PEDPOLY_API int pedpoly_fit_result_name(const pedpoly_fit_result* result, int j, int natural, const char** name);
/* Copies k values each: estimates, standard errors (NaN at a bound or with
 * singular information), at-bound flags (-1 lower, +1 upper, 0 inside).
 * Any pointer may be NULL. */
PEDPOLY_API int pedpoly_fit_result_estimates(const pedpoly_fit_result* result, double* theta, double* se,
                                             int* at_bound);
/* Box bounds of the parameters (k values each; either may be NULL). */
PEDPOLY_API int pedpoly_fit_result_bounds(const pedpoly_fit_result* result, double* lower, double* upper);
/* Copies the k x k covariance (row-major; rows and columns of parameters at
 * a bound are NaN); all NaN and *singular = 1 (singular may be NULL) when
 * the information is singular. */
PEDPOLY_API int pedpoly_fit_result_covariance(const pedpoly_fit_result* result, double* covariance, int* singular);
/* Copies the m x m covariance of the natural parameters x = offset + A theta
 * (row-major): A C A', the parameters at a bound held (they add nothing),
 * fixed ones 0; all NaN and *singular = 1 (singular may be NULL) when the
 * information is singular. For pedpoly_analysis_posterior_errors. */
PEDPOLY_API int pedpoly_fit_result_natural_covariance(const pedpoly_fit_result* result, double* covariance,
                                                      int* singular);
/* Copies the m natural parameters at the estimate and their standard errors
 * (NaN when fixed or depending on a parameter at a bound); both NaN for a
 * parameter that does not enter (p and tau when every class is sporadic);
 * either may be NULL. */
PEDPOLY_API int pedpoly_fit_result_natural(const pedpoly_fit_result* result, double* x, double* se_x);
/* ln L at the estimate, converged (1/0), objective evaluations, and the
 * code that stopped the fit (0 when none); any pointer may be NULL. */
PEDPOLY_API int pedpoly_fit_result_summary(const pedpoly_fit_result* result, double* loglik, int* converged,
                                           int* evaluations, int* code);
/* The score d ln L / d theta at the estimate (k cells, may be NULL) and the
 * Newton decrement there, the gain of ln L a further step predicts (may be
 * NULL). */
PEDPOLY_API int pedpoly_fit_result_score(const pedpoly_fit_result* result, double* score, double* decrement);
/* The fit's status in words (owned by the result): how the search ended,
 * and, where the information is not positive definite, why (a flat
 * direction, named by its parameters: no standard errors; or a direction
 * along which ln L still rises: not converged). */
PEDPOLY_API int pedpoly_fit_result_status(const pedpoly_fit_result* result, const char** status);

/* How natural parameter i (0 <= i < m) follows the estimated ones:
 * *relation (may be NULL; owned by the result) is e.g. "pen2",
 * "0.5*pen0 + 0.5*pen2", "0.4 - pen0", "1 - freq", "fixed", "not
 * applicable" or "from the prevalence 0.01"; *fixed (may be NULL) 1
 * when it does not depend on them; *at_bound (may be NULL) 1 when it
 * depends on a parameter at a bound. */
PEDPOLY_API int pedpoly_fit_result_relation(const pedpoly_fit_result* result, int i, const char** relation,
                                            int* fixed, int* at_bound);
/* How the fit's starts went, any pointer may be NULL: *starts_at_best, the
 * runs from starts that reached the best optimum; *best_other, the highest
 * ln L of the other runs (-inf when none); *score_in_se, the largest
 * |score_j| * se_j over the parameters inside their bounds (NaN when the
 * information is singular); *accurate, 0 when the objective flagged its
 * value at the estimate as inaccurate (a forced polynomial past its
 * tolerance); *information_singular, 1 when the observed information is
 * not positive definite there (no standard errors). */
PEDPOLY_API int pedpoly_fit_result_quality(const pedpoly_fit_result* result, int* starts_at_best, double* best_other,
                                           double* score_in_se, int* accurate, int* information_singular);
/* Runs of the optimiser: *n_runs (may be NULL) all of them, *n_starts (may
 * be NULL) those from a start; the run after them, when n_runs > n_starts,
 * is the polish of the best. */
PEDPOLY_API int pedpoly_fit_result_runs(const pedpoly_fit_result* result, int* n_runs, int* n_starts);
/* Run r (0 <= r < n_runs): its start and end (k cells each, may be NULL),
 * ln L at its end, objective evaluations, and status in words (owned by the
 * result); any pointer may be NULL. */
PEDPOLY_API int pedpoly_fit_result_run(const pedpoly_fit_result* result, int r, double* start, double* end,
                                       double* loglik, int* evaluations, const char** status);

/* ---- Segregation analysis: the standard hypotheses ------------------------- */

/* The table of the standard hypotheses fitted on one analysis with the same
 * options, in this order (pedpoly_hypotheses_row i):
 *   0 sporadic       no major gene: pen0 = pen1 = pen2 in every class
 *   1 environmental  penetrances free, no transmission (tau = 1 - p)
 *   2 dominant       Mendelian, pen1 = pen2
 *   3 recessive      Mendelian, pen0 = pen1
 *   4 additive       Mendelian, pen1 = (pen0 + pen2) / 2
 *   5 codominant     Mendelian, penetrances free
 *   6 het            penetrances free, tau0 = 0, tau2 = 1, tau1 free
 *   7 general        penetrances free, tau0, tau1, tau2 free
 * Rows 1, 6 and 7 need an analysis with transmission parameters; without,
 * they are not fitted and the others are tested against row 5. Each fit
 * starts from the estimates of the models it nests, and a larger model
 * that still ends below one it nests is fitted again from there. */
typedef struct pedpoly_hypotheses pedpoly_hypotheses;

/* How a row's p-value is taken. */
typedef enum pedpoly_p_rule {
    PEDPOLY_P_NONE = 0,         /* no test: the larger model itself, a row not fitted, or a larger fit
                                   that ended below this one (p NaN) */
    PEDPOLY_P_CHI_SQUARE = 1,   /* chi-square on df */
    PEDPOLY_P_CHI_BAR = 2,      /* one parameter this row restricts sits on a bound in the larger model:
                                   the chi-bar-square mixture 1/2 chi2(df - 1) + 1/2 chi2(df) */
    PEDPOLY_P_CONSERVATIVE = 3  /* several do: chi-square on df, which is then conservative */
} pedpoly_p_rule;

/* One row of the table; its strings are owned by the table. */
typedef struct pedpoly_hypothesis {
    const char* name;          /* "sporadic", "environmental", ..., "general" */
    const char* description;   /* e.g. "Mendelian, pen1 = pen2" */
    int fitted;                /* 1, or 0 for a row the analysis has no transmission parameters for */
    int converged;             /* the fit's convergence (0 when not fitted) */
    const char* status;        /* the fit's status ("" when not fitted) */
    int parameters;            /* free parameters k */
    double loglik;             /* ln L at the estimate */
    double aic;                /* -2 ln L + 2 k */
    int against;               /* the row it is tested against, -1 for none */
    double chisq;              /* 2 (ln L of that row - ln L) */
    int df;                    /* the difference of their parameters */
    double p;                  /* the p-value (NaN without a test) */
    int tested_on_bound;       /* parameters this row restricts that sit on a bound in the larger model */
    pedpoly_p_rule rule;       /* how p was taken */
} pedpoly_hypothesis;

/* Fits the hypotheses on `analysis` (prepared first) into *out (free with
 * pedpoly_hypotheses_free). `base` gives the classes (labels, ties,
 * prevalences), the allele frequency (fixed or estimated) and the margin;
 * its restrictions, fixed penetrances and transmission model are ignored,
 * each hypothesis setting its own. options NULL: the defaults. level in
 * (0, 1) (e.g. 0.05) is what the reading rejects below. Returns
 * PEDPOLY_ERR_BAD_CLASS when base's classes are not the analysis's,
 * PEDPOLY_ERR_BAD_ARGUMENT for a model that does not compile (see
 * pedpoly_model_check), p estimated on an analysis whose polynomials hold
 * it fixed, or a level outside (0, 1); what preparing returned; or the
 * objective's error that stopped a fit (then no table). */
PEDPOLY_API int pedpoly_segregation(pedpoly_analysis* analysis, const pedpoly_model* base,
                                    const pedpoly_fit_options* options, double level, pedpoly_hypotheses** out);
/* Frees a table; NULL is allowed. */
PEDPOLY_API void pedpoly_hypotheses_free(pedpoly_hypotheses* table);
/* Number of rows (8) and of lines of the reading; either may be NULL. */
PEDPOLY_API int pedpoly_hypotheses_size(const pedpoly_hypotheses* table, int* n_rows, int* n_lines);
/* Row i (0 <= i < n_rows) into *row (not NULL). */
PEDPOLY_API int pedpoly_hypotheses_row(const pedpoly_hypotheses* table, int i, pedpoly_hypothesis* row);
/* The fit of row i, owned by the table (read it with the pedpoly_fit_result
 * functions; never free it); PEDPOLY_ERR_BAD_ARGUMENT for a row not fitted. */
PEDPOLY_API int pedpoly_hypotheses_fit(const pedpoly_hypotheses* table, int i, const pedpoly_fit_result** fit);
/* Line `line` of the classic reading (owned by the table): Mendelian
 * transmission against the general model, the environmental and sporadic
 * hypotheses, the most parsimonious Mendelian model by AIC; each line says
 * rejected or not at the level, with chi-square, df and p. */
PEDPOLY_API int pedpoly_hypotheses_reading(const pedpoly_hypotheses* table, int line, const char** text);

/* ---- Objectives the caller supplies -------------------------------------- */

/* Affection counts of a set of pedigrees, from which a fit takes its first
 * starting points (the penetrances whose prevalence and parent-child and
 * full-sib covariances of affection match the data's). Counts of several
 * sets add up field by field to the counts of their union. */
typedef struct pedpoly_affection_counts {
    long long phenotyped, affected;                /* individuals with status 1 or 2, and with 2 */
    long long parent_child, parent_child_affected; /* parent-child pairs both phenotyped, and both affected */
    long long sibs, sibs_affected;                 /* full-sib pairs likewise */
    long long probands;                            /* probands left out (PROBAND ascertainment), else 0 */
} pedpoly_affection_counts;

/* The counts of an analysis's pedigrees (probands left out under PROBAND
 * ascertainment) into *counts (not NULL); prepares it first and returns what
 * preparing returned. */
PEDPOLY_API int pedpoly_analysis_affection_counts(pedpoly_analysis* analysis, pedpoly_affection_counts* counts);

/* ln L of a set of pedigrees computed by the caller (e.g. gathered from
 * several processes, each evaluating its share with
 * pedpoly_analysis_evaluate_block), for the fitting engine. */
typedef struct pedpoly_objective {
    int n_classes;  /* liability classes, >= 1. x has the m natural parameters of the model fitted
                       (pedpoly_model_size): 3 * n_classes + 1 with penetrances, n_params + 1 with an
                       onset model (pedpoly_model_set_onset) */
    /* Writes ln L at x (m values) into *loglik, d ln L / dx into gradient
     * (m cells, always asked) and, when want_hessian is 1, the Hessian into
     * hessian (m*m, row-major, zeros on entry; when 0 it is NULL: a Hessian
     * with a cell that is not finite is taken as none at that point, and the
     * engine steps on the gradient alone); *accurate starts at 1 and may be
     * set to 0. Returns 0, PEDPOLY_ERR_IMPOSSIBLE when L = 0 there (the
     * engine steps back), or another code, which stops the fit. Called on
     * the thread that called the fit. */
    int (*evaluate)(void* context, const double* x, int want_hessian, double* loglik, double* gradient,
                    double* hessian, int* accurate);
    void* context;  /* passed through untouched */
    /* NULL, or the data's affection counts (read during the fit): the fit
     * then starts where pedpoly_fit on an analysis of the same data starts,
     * e.g. the sum of every share's pedpoly_analysis_affection_counts. */
    const pedpoly_affection_counts* counts;
} pedpoly_objective;

/* pedpoly_fit on the caller's objective (read during the call) instead of
 * an analysis: the same engine, starts and result. PEDPOLY_ERR_BAD_CLASS
 * when the model's class count is not objective->n_classes;
 * PEDPOLY_ERR_BAD_ARGUMENT for a NULL evaluate or a bad model or options. */
PEDPOLY_API int pedpoly_fit_objective(const pedpoly_objective* objective, const pedpoly_model* model,
                                      const pedpoly_fit_options* options, pedpoly_fit_result** out);
/* pedpoly_standard_errors on the caller's objective. */
PEDPOLY_API int pedpoly_standard_errors_objective(const pedpoly_objective* objective, const pedpoly_model* model,
                                                  const double* theta, int n_theta, pedpoly_fit_result** out);

/* Profile ln L of parameter j of `fit` (a converged fit of this analysis:
 * its model is kept in the result) at n_values values (each inside j's
 * bounds), written to loglik (n_values cells; NaN where a refit failed).
 * PEDPOLY_ERR_INTERRUPTED (nothing written) when the fit's interrupt check
 * (pedpoly_fit_options) asked to stop; pedpoly_profile_interval likewise. */
PEDPOLY_API int pedpoly_profile_loglik(pedpoly_analysis* analysis, const pedpoly_fit_result* fit, int j,
                                       const double* values, int n_values, double* loglik);
/* Profile-likelihood interval of parameter j of `fit`: where the profile ln
 * L falls `drop` below the maximum (1.920729 for 95%; > 0). An end that
 * reaches j's bound first is the bound with *_is_bound = 1. Any output
 * pointer may be NULL. PEDPOLY_ERR_BAD_ARGUMENT for a bad j, drop or a fit
 * that did not converge. */
PEDPOLY_API int pedpoly_profile_interval(pedpoly_analysis* analysis, const pedpoly_fit_result* fit, int j,
                                         double drop, double* lower, double* upper, int* lower_is_bound,
                                         int* upper_is_bound);

/* ---- Onset models: penetrance by age, per person ------------------------- */

/* A per-person penetrance model: each phenotyped person's factor at each
 * genotype from its own ages and covariates. Curves per liability class and
 * genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2), eta = sum_j beta_j (x_j - c_j) the
 * covariates' effect (c_j: the reference person's value of covariate j):
 *   WEIBULL     cumulative hazard H_g(t) = (t / scale_g)^shape_g exp(eta);
 *   INCIDENCE   H_g(t) = Lambda0(t) exp(hr_g + eta): Lambda0 the cumulative
 *               hazard of a table of age bands with yearly rates (constant
 *               within a band), hr_0 = 0, hr1 and hr2 log hazard ratios;
 *   PENETRANCE  logit P(affected) = logit(pen_g) + eta, no age.
 * Under an age curve S = exp(-H), and a person contributes: affected with
 * onset at t, the density h(t) S(t); unaffected last seen at t, S(t);
 * affected without an onset age but with an age at exam t, 1 - S(t);
 * affected with no age at all, 1 (the curves reach 1); unknown status, 1.
 *
 * Parameters, in this order per class, then one coefficient a covariate
 * shared by the classes: WEIBULL scale0, scale1, scale2, then shape (one a
 * class) or shape0, shape1, shape2; INCIDENCE hr1, hr2; PENETRANCE pen0,
 * pen1, pen2; then beta.<name>. With several classes the curves' are named
 * "<label>.scale0", .... The natural parameters phi a model's functions
 * read are the optimiser's: ln scale, ln shape, hr, logit pen, beta (on
 * which fixed values and the genotype restrictions are linear); the user's
 * values are their transforms (pedpoly_onset_reported). The dominant,
 * recessive and additive restrictions of a model (pedpoly_model_set_onset)
 * tie the genotypes' curves: dominant, 1/2's curve is 2/2's; recessive,
 * 1/2's is 1/1's; additive, 1/2's components halfway between 1/1's and
 * 2/2's in phi: each allele 2 multiplies the hazard by the same factor at
 * every age (WEIBULL, a shared shape only: its ln scale halfway; INCIDENCE:
 * hr1 = hr2 / 2), or adds the same log odds (PENETRANCE). */
typedef struct pedpoly_onset pedpoly_onset;

typedef enum pedpoly_curve {
    PEDPOLY_CURVE_PENETRANCE = 0, /* logistic penetrances with covariates, no age */
    PEDPOLY_CURVE_WEIBULL = 1,
    PEDPOLY_CURVE_INCIDENCE = 2
} pedpoly_curve;

/* What an onset model is made of. Fill with pedpoly_onset_setup_default;
 * every array is borrowed (read during pedpoly_onset_create). */
typedef struct pedpoly_onset_setup {
    pedpoly_curve curve;              /* default WEIBULL */
    int shape_per_genotype;           /* WEIBULL: 0 (default) one shape a class, 1 shape0..shape2 */
    int n_classes;                    /* liability classes, >= 1 (default 1) */
    const char* const* class_labels;  /* n_classes labels, distinct (NULL: "class1", ...); used when n_classes > 1 */
    int n_bands;                      /* INCIDENCE: bands of the table, >= 1 */
    const double* band_from;          /* n_bands first ages (years), the first 0, increasing */
    const double* band_to;            /* NULL (a band ends where the next begins), or n_bands ends: a band that
                                         does not start where the one before ends is a gap; the last band is
                                         open-ended whatever its end */
    const double* band_rate;          /* n_bands yearly rates (per person-year), >= 0, not all 0 */
    int n_covariates;                 /* covariates, >= 0 (default 0) */
    const char* const* covariate_names;  /* n_covariates distinct names: coefficients "beta.<name>" */
    const double* covariate_centers;  /* NULL (every c_j 0) or n_covariates finite values c_j: the reference
                                         person, whose curves the curve parameters are */
} pedpoly_onset_setup;

/* Writes the defaults above into *setup (NULL: nothing happens). */
PEDPOLY_API void pedpoly_onset_setup_default(pedpoly_onset_setup* setup);
/* Makes the model of *setup into *out (free with pedpoly_onset_free).
 * PEDPOLY_ERR_BAD_ARGUMENT for a setup out of range, with the reason copied
 * into message (capacity bytes, NUL-terminated, truncated; may be NULL) and,
 * for an incidence table that does not cover every age or a bad rate,
 * *bad_band (may be NULL) the 0-based band to blame (-1 when none is). */
PEDPOLY_API int pedpoly_onset_create(const pedpoly_onset_setup* setup, pedpoly_onset** out, int* bad_band,
                                     char* message, int capacity);
/* Frees a model; NULL is allowed. */
PEDPOLY_API void pedpoly_onset_free(pedpoly_onset* onset);
/* Its parameters (the entries of phi) and covariates; either may be NULL. */
PEDPOLY_API int pedpoly_onset_size(const pedpoly_onset* onset, int* n_params, int* n_covariates);
/* Name of parameter i ("scale0", "hr2", "beta.sexfemale", ...), owned by the model. */
PEDPOLY_API int pedpoly_onset_name(const pedpoly_onset* onset, int i, const char** name);
/* The parameter of a name into *index; PEDPOLY_ERR_BAD_ARGUMENT when there is none. */
PEDPOLY_API int pedpoly_onset_find(const pedpoly_onset* onset, const char* name, int* index);
/* The user's value of parameter i at phi value v (exp(v) for a scale or a
 * shape, 1 / (1 + exp(-v)) for a penetrance, v for hr and beta) into
 * *value, its derivative in v into *slope (may be NULL). */
PEDPOLY_API int pedpoly_onset_reported(const pedpoly_onset* onset, int i, double v, double* value, double* slope);
/* The inverse: the phi value of the user's value `value` of parameter i
 * into *v; PEDPOLY_ERR_BAD_ARGUMENT when value is outside the parameter's
 * range (a scale or shape not above 0, a penetrance not inside (0, 1)). */
PEDPOLY_API int pedpoly_onset_natural(const pedpoly_onset* onset, int i, double value, double* v);
/* The cumulative risk by age (1 - S, or the penetrance) of class cls,
 * genotype g at each of n_ages ages (>= 0) into risk (n_ages cells), at phi
 * (n_params values) and covariates x (n_covariates values; NULL: the
 * reference person). */
PEDPOLY_API int pedpoly_onset_risk(const pedpoly_onset* onset, const double* phi, int cls, int genotype,
                                   const double* x, int n_ages, const double* ages, double* risk);
/* One person's factors at the three genotypes (factor[g]) at phi: status 0
 * unknown, 1 unaffected, 2 affected; age (onset for the affected, last seen
 * for the unaffected) and age_at_exam in years, NaN when missing; its
 * 0-based class; covariates x (n_covariates values; may be NULL without
 * covariates). PEDPOLY_ERR_BAD_AGE for an age the model cannot take (see
 * the code); an unaffected person without an age is refused under an age
 * curve unless missing_age is 1 (its factors are then 1). */
PEDPOLY_API int pedpoly_onset_factors(const pedpoly_onset* onset, const double* phi, int status, double age,
                                      double age_at_exam, int cls, const double* x, int missing_age,
                                      double* factor);

/* Makes `model` a fit of `onset`'s parameters (copied; the onset handle may
 * be freed afterwards) in place of the penetrances: natural parameters x =
 * (phi, p), m = n_params + 1. The restrictions and ties of the model's
 * classes then tie the curves (see above); its fixed penetrances are not
 * read (fix parameters with pedpoly_model_fix_parameter;
 * pedpoly_model_fix_penetrance is then PEDPOLY_ERR_BAD_ARGUMENT), nor its
 * labels (the onset's names are the parameters'). Fixed parameters are
 * cleared. onset NULL: penetrances again.
 * PEDPOLY_ERR_BAD_CLASS when the class counts differ. */
PEDPOLY_API int pedpoly_model_set_onset(pedpoly_model* model, const pedpoly_onset* onset);
/* Fixes the onset parameter `name` at the user's value `value` (NaN frees
 * it again). PEDPOLY_ERR_BAD_ARGUMENT for a model without an onset, an
 * unknown name or a value outside the parameter's range. */
PEDPOLY_API int pedpoly_model_fix_parameter(pedpoly_model* model, const char* name, double value);

/* A fit of an onset model, in the user's units: parameter i of phi
 * (pedpoly_onset_name) with its delta-method standard error and the ends of
 * its interval of coverage `level` (in (0, 1), e.g. 0.95; the phi interval
 * carried through the transform), NaN where there is no error (fixed, at a
 * bound, singular information). Any output may be NULL.
 * PEDPOLY_ERR_BAD_ARGUMENT for a fit of a model without an onset. */
PEDPOLY_API int pedpoly_fit_result_onset_parameter(const pedpoly_fit_result* result, int i, double level,
                                                   double* value, double* se, double* lower, double* upper);
/* The cumulative risk by age of class cls, genotype g at each of n_ages
 * ages, at covariates x (NULL: the reference person), at the estimate, with
 * its delta-method interval of coverage `level` on the risk's link (ln H, or
 * the logit under PENETRANCE), carried back to the risk: risk, lower and
 * upper n_ages cells each (lower and upper may be NULL). */
PEDPOLY_API int pedpoly_fit_result_risk(const pedpoly_fit_result* result, int cls, int genotype, const double* x,
                                        int n_ages, const double* ages, double level, double* risk, double* lower,
                                        double* upper);


/* ---- Simulated families ------------------------------------------------- */

/* Random families for examples, checks and power studies, the same for the
 * same options and seed on every machine (the tool's pedpoly simulate and
 * R's simulate_families draw through here): loop-free pedigrees in which
 * every parent has one mate, grown from a founder couple by children,
 * married-in spouses and parents above founders; founders' genotypes
 * under Hardy-Weinberg (allele 1 at freq), children's by the transmission
 * probabilities tau (Mendel's by default); each person's
 * liability class drawn with the class shares; its status affected with
 * its class's penetrance, or, under an onset model, from an onset age drawn
 * from its genotype's curve and an age last seen uniform in [censor_min,
 * censor_max]: affected at its onset when that comes first, else
 * unaffected at the age last seen. Then each status is unknown with
 * probability `missing` (its age too: nothing was seen). */
typedef struct pedpoly_simulation pedpoly_simulation;

typedef struct pedpoly_simulation_options {
    int families;               /* 1 .. 10,000,000 (default 100) */
    int min_size, max_size;     /* people a family, uniform in 3 <= min_size <= max_size <= 100,000 (default 4, 30) */
    double nuclear_share;       /* share of the families of at most 12 people kept nuclear (a couple and their
                                   children), in [0, 1] (default 0.3) */
    double freq;                /* frequency of allele 1, in [0, 1] (default 0.5) */
    int n_classes;              /* liability classes, 1 .. PEDPOLY_MAX_CLASSES (default 1); under an onset model,
                                   the model's */
    const double* pen;          /* 3 * n_classes penetrances in [0, 1], pen[3*c + g]; NULL under an onset model */
    const double* class_share;  /* NULL (equal), or n_classes odds >= 0, not all 0, of a person's class */
    double missing;             /* probability that a status is unknown, in [0, 1) (default 0) */
    unsigned long long seed;    /* default 1 */
    /* NULL, or the onset model (an age curve, WEIBULL or INCIDENCE) whose
     * curves give the statuses; its covariates are not read: they are the
     * covariates the values name (beta.NAME), "sexfemale" the person's sex
     * (1 female), any other a standard normal draw of its own. */
    const pedpoly_onset_setup* onset;
    int n_values;                     /* the onset model's parameters, every one, by the user's names */
    const char* const* value_names;   /* n_values names ("scale0", "shape", "hr1", "beta.sexfemale", ...) */
    const double* values;             /* their values in the user's units (see pedpoly_onset_reported) */
    double censor_min, censor_max;    /* ages last seen, 0 <= min <= max (default 20, 90) */
    const double* tau;  /* NULL (Mendel's 0, 1/2, 1), or 3 probabilities in [0, 1] that a parent with 0, 1, 2
                           copies of allele 2 passes allele 2 */
} pedpoly_simulation_options;

/* Writes the defaults above into *options (NULL: nothing happens). */
PEDPOLY_API void pedpoly_simulation_options_default(pedpoly_simulation_options* options);

/* Draws the families of *options into *out (free with
 * pedpoly_simulation_free). PEDPOLY_ERR_BAD_ARGUMENT for an option out of
 * its range or an onset model or values it cannot take, with the reason
 * copied into message (capacity bytes, NUL-terminated, truncated; may be
 * NULL); PEDPOLY_ERR_NO_MEMORY. *out is NULL on an error. */
PEDPOLY_API int pedpoly_simulate(const pedpoly_simulation_options* options, pedpoly_simulation** out, char* message,
                                 int capacity);
/* Frees a simulation; NULL is allowed. */
PEDPOLY_API void pedpoly_simulation_free(pedpoly_simulation* simulation);

/* What a simulation holds. */
typedef struct pedpoly_simulation_info {
    int families;
    long long rows;     /* people, every family's in family order */
    int n_classes;
    int ages;           /* 1 under an onset model (rows have ages) */
    int n_covariates;   /* the onset model's covariates (sexfemale included) */
} pedpoly_simulation_info;

/* Fills *info. */
PEDPOLY_API int pedpoly_simulation_describe(const pedpoly_simulation* simulation, pedpoly_simulation_info* info);

/* Copies every row (rows cells each, family after family; any pointer may
 * be NULL): family (0-based), id (1 .. within its family, in creation
 * order), father and mother (their ids, 0 for a founder), sex (1 male, 2
 * female), status (0 unknown, 1 unaffected, 2 affected), genotype (copies
 * of allele 2), liability (0-based class), age (onset for the affected,
 * last seen for the unaffected; NaN without an onset model and for an
 * unknown status) and covariates (rows * n_covariates, row-major, in the
 * model's order). */
PEDPOLY_API int pedpoly_simulation_rows(const pedpoly_simulation* simulation, int* family, int* id, int* father,
                                        int* mother, int* sex, int* status, int* genotype, int* liability,
                                        double* age, double* covariates);

/* The id of family f (0-based): "FAM" and f + 1, zero-padded to the digits
 * of the number of families, copied into label (capacity bytes,
 * NUL-terminated; PEDPOLY_ERR_BAD_ARGUMENT when it does not fit or f is out
 * of range). */
PEDPOLY_API int pedpoly_simulation_family_label(const pedpoly_simulation* simulation, int f, char* label, int capacity);

/* Name of covariate j (0-based, below n_covariates) into *name, owned by the simulation. */
PEDPOLY_API int pedpoly_simulation_covariate(const pedpoly_simulation* simulation, int j, const char** name);


/* nsim data sets drawn under the model at x (m values, as
 * pedpoly_analysis_evaluate takes them) on the analysis's own pedigrees,
 * for a parametric bootstrap: each pedigree's genotypes dropped from its
 * founders (Hardy-Weinberg at p) through its children (Mendel, or tau with
 * transmission; X-linked under the analysis's chromosome; a twin group one
 * genotype), each of its phenotyped rows (status 1 or 2) affected with its
 * class's penetrance at its genotype, every other row unknown (0), as in
 * the data; unlinked individuals are founders each. Under PROBAND
 * ascertainment a conditioned pedigree (pedpoly_pedigree_plan.conditioned)
 * keeps its probands' statuses: its genotypes and probands' statuses are
 * drawn again until those are the data's, at most max_tries (>= 1) times a
 * data set, beyond which PEDPOLY_ERR_TOO_COMPLEX is returned with *failed
 * (may be NULL; -1 otherwise) the pedigree; unlinked probands keep their
 * statuses, the others being independent of them. status has rows * nsim
 * cells: data set s of row r of pedigree i at s * rows + offset_i + r,
 * where rows is the sum of every pedigree's rows
 * (pedpoly_pedigree_info.rows of pedpoly_analysis_describe) and offset_i
 * that of the pedigrees before i. The same seed, analysis and x give the
 * same data sets. Prepares the analysis first (and returns what preparing
 * returned); a point error (PEDPOLY_ERR_BAD_PENETRANCE, ...) or nsim < 1
 * (PEDPOLY_ERR_BAD_ARGUMENT) writes nothing. */
PEDPOLY_API int pedpoly_analysis_simulate(pedpoly_analysis* analysis, const double* x, int nsim,
                                          unsigned long long seed, int max_tries, int* status, int* failed);

#ifdef __cplusplus
}
#endif

#endif /* PEDPOLY_API_H */
