/*
 * pedpoly typed API: opaque handles with create/free pairs for C and C++
 * users. Every function returns 0 (PEDPOLY_OK) or a negative PedpolyError
 * code (pedpoly_strerror gives its message) and writes its results through
 * pointers; on an error nothing is written except where a parameter says so.
 * Handles are not shared between threads while one of them modifies it;
 * distinct handles may be used on distinct threads at the same time.
 *
 * Conventions
 *   pen       penetrances, 3 per liability class, class-major:
 *             pen[3*c + g] = P(affected | genotype g, class c), g = 0 (1/1),
 *             1 (1/2), 2 (2/2); each in [0, 1].
 *   p         allele frequency of allele 2, in [0, 1].
 *   ln L      natural logarithm of the likelihood of the phenotypes.
 *   score     d ln L / d pen[j] (and d ln L / d p where p is estimated).
 *   hessian   d2 ln L / dx_i dx_j, row-major, for the same variables.
 *
 * Include pedpoly.h (which includes this header).
 */
#ifndef PEDPOLY_API_H
#define PEDPOLY_API_H

#ifndef PEDPOLY_API
#if defined(_WIN32)
#define PEDPOLY_API __declspec(dllexport)
#else
#define PEDPOLY_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How a likelihood is evaluated. */
typedef enum pedpoly_method {
    PEDPOLY_METHOD_AUTO = 0,       /* the cheaper accurate path, per pedigree and point */
    PEDPOLY_METHOD_POLYNOMIAL = 1, /* the likelihood polynomial, with its error bound */
    PEDPOLY_METHOD_DIRECT = 2      /* numeric peeling */
} pedpoly_method;

/* ---- Pedigrees ------------------------------------------------------------ */

/* A checked pedigree, built once and read by everything else. */
typedef struct pedpoly_pedigree pedpoly_pedigree;

/* One pedigree's rows, as parallel arrays of n cells each (borrowed: read
 * during pedpoly_pedigree_create only). Optional columns may be NULL. */
typedef struct pedpoly_pedigree_spec {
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
} pedpoly_pedigree_spec;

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

/* Checks spec and builds the pedigree into *out (free with
 * pedpoly_pedigree_free). On an error *out is NULL and *row (when row is not
 * NULL) is the 0-based row to blame, -1 when no single row is. */
PEDPOLY_API int pedpoly_pedigree_create(const pedpoly_pedigree_spec* spec, pedpoly_pedigree** out, int* row);
/* Frees a pedigree; NULL is allowed. */
PEDPOLY_API void pedpoly_pedigree_free(pedpoly_pedigree* pedigree);
/* Fills *info. */
PEDPOLY_API int pedpoly_pedigree_describe(const pedpoly_pedigree* pedigree, pedpoly_pedigree_info* info);

/* ---- Likelihood polynomials ------------------------------------------------ */

/* The likelihood of one pedigree as an exact polynomial in the penetrances
 * (one liability class), at a fixed allele frequency. */
typedef struct pedpoly_polynomial pedpoly_polynomial;

/* Builds the polynomial of `pedigree` at allele frequency p into *out (free
 * with pedpoly_polynomial_free). PEDPOLY_ERR_TOO_COMPLEX when its term bound
 * exceeds max_terms (0: the default of 5,000,000); PEDPOLY_ERR_NO_MEMORY when
 * memory runs out. The pedigree may be freed afterwards. */
PEDPOLY_API int pedpoly_polynomial_create(const pedpoly_pedigree* pedigree, double p, long long max_terms,
                              pedpoly_polynomial** out);
/* Frees a polynomial; NULL is allowed. */
PEDPOLY_API void pedpoly_polynomial_free(pedpoly_polynomial* polynomial);
/* Number of terms (*n_term >= 1) and the allele frequency it was built at. */
PEDPOLY_API int pedpoly_polynomial_size(const pedpoly_polynomial* polynomial, int* n_term, double* p);
/* Copies the terms, packed with base B as kavro packs them (e = a + b*B +
 * c*B^2 stands for pen0^a pen1^b pen2^c, ascending); capacity is the room
 * of coef and expo in terms. PEDPOLY_ERR_BAD_BASE when B is not above the
 * phenotyped count or (k+1)*B^2 exceeds 2^31; PEDPOLY_ERR_BAD_ARGUMENT
 * when capacity is smaller than the number of terms. */
PEDPOLY_API int pedpoly_polynomial_terms(const pedpoly_polynomial* polynomial, int base, double* coef, int* expo, int capacity);

/* ln L and its derivatives at one point, from the polynomial in one pass.
 * score (3 cells) and hessian (9 cells, row-major) may be NULL; bound
 * receives a rigorous bound on the relative error of L, covering both the
 * rounding of the pedigree's peel into coefficients and the evaluation
 * (+inf when nothing can be certified), and may be NULL. PEDPOLY_ERR_BAD_PENETRANCE for a
 * penetrance outside [0, 1]. */
PEDPOLY_API int pedpoly_polynomial_evaluate(const pedpoly_polynomial* polynomial, const double* pen, double* loglik,
                                double* score, double* hessian, double* bound);

/* ---- Compiled direct evaluators -------------------------------------------- */

/* One pedigree planned once for direct numeric peeling, then evaluated at any
 * number of points: ln L with its gradient and Hessian in
 * x = (pen[3*c + g] for every class c, then p), m = 3 * n_classes + 1 values.
 * Accurate at every representable x: only nonnegative numbers are added and
 * every factor carries its own binary exponent. One evaluator must not be
 * used from two threads at once. */
typedef struct pedpoly_evaluator pedpoly_evaluator;

/* Plans the peel of `pedigree` into *out (free with pedpoly_evaluator_free).
 * max_work limits the plan's estimated multiply-adds a point (0: the default
 * of 2e10); PEDPOLY_ERR_TOO_COMPLEX above it. The pedigree may be freed
 * afterwards. */
PEDPOLY_API int pedpoly_evaluator_create(const pedpoly_pedigree* pedigree, double max_work, pedpoly_evaluator** out);
/* Frees an evaluator; NULL is allowed. */
PEDPOLY_API void pedpoly_evaluator_free(pedpoly_evaluator* evaluator);
/* Number of natural parameters m, and the plan's largest set of people
 * peeled together (its cost grows as 3 to that power). */
PEDPOLY_API int pedpoly_evaluator_size(const pedpoly_evaluator* evaluator, int* params, int* largest_set);

/* ln L at x (m values). gradient (m cells) and hessian (m*m, row-major) may
 * be NULL; the Hessian costs about three times the gradient. probands_only
 * = 1 gives ln L of the probands' phenotypes alone (ascertainment
 * correction subtracts it; PEDPOLY_ERR_NO_PROBAND without probands).
 * PEDPOLY_ERR_BAD_PENETRANCE / PEDPOLY_ERR_BAD_FREQUENCY for x outside
 * [0, 1] (nothing written). PEDPOLY_ERR_IMPOSSIBLE when L = 0 exactly: *loglik
 * = -inf and the derivatives asked for are 0. */
PEDPOLY_API int pedpoly_evaluator_evaluate(pedpoly_evaluator* evaluator, const double* x, int probands_only,
                                           double* loglik, double* gradient, double* hessian);

#ifdef __cplusplus
}
#endif

#endif /* PEDPOLY_API_H */
