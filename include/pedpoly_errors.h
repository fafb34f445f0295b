/*
 * pedpoly error codes: every failing call of the library (the host entries,
 * the checker, the typed API) returns or writes one of these, and
 * pedpoly_strerror names it; with the limits they refer to. Included by
 * pedpoly.h and pedpoly_api.h.
 */
#ifndef PEDPOLY_ERRORS_H
#define PEDPOLY_ERRORS_H

#include "pedpoly_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The peel recurses once per generation; deeper pedigrees are refused so
 * that the recursion always fits the host's stack. */
#define PEDPOLY_MAX_GENERATIONS 1000

/* Most liability classes an analysis takes: the compiled direct peel has a
 * number type per class count. */
#define PEDPOLY_MAX_CLASSES 8

/* The codes: 0 for success, a negative value for each way a call fails
 * (kavro and eval_direct write them into their term-count / code cell). */
typedef enum PedpolyError {
    PEDPOLY_OK = 0,
    PEDPOLY_ERR_TOO_FEW_ROWS = -1,       /* fewer than 3 rows */
    PEDPOLY_ERR_NO_PARENTS = -2,         /* no individual has parents */
    PEDPOLY_ERR_ZERO_ID = -3,            /* an id is 0 */
    PEDPOLY_ERR_DUPLICATE_ID = -4,       /* an id occurs twice */
    PEDPOLY_ERR_MISSING_PARENT = -5,     /* a parent id is not in the table */
    PEDPOLY_ERR_ONE_PARENT = -6,         /* a father without a mother (father 0 makes a founder) */
    PEDPOLY_ERR_SAME_PARENTS = -7,       /* father equal to mother */
    PEDPOLY_ERR_OWN_ANCESTOR = -8,       /* an individual is its own ancestor */
    PEDPOLY_ERR_BAD_STATUS = -9,         /* status outside 0, 1, 2 */
    PEDPOLY_ERR_BAD_FREQUENCY = -10,     /* allele frequency outside [0, 1] or NaN */
    PEDPOLY_ERR_BAD_BASE = -11,          /* base not above the phenotyped count, or exponents overflow */
    PEDPOLY_ERR_LOOP = -12,              /* two distinct paths between two individuals */
    PEDPOLY_ERR_TWO_MATES = -13,         /* a parent with more than one mate */
    PEDPOLY_ERR_BAD_PENETRANCE = -14,    /* penetrance outside [0, 1] or NaN (eval_direct) */
    PEDPOLY_ERR_BAD_COUNT = -15,         /* n is negative or too large for the table */
    PEDPOLY_ERR_TOO_DEEP = -16,          /* more than PEDPOLY_MAX_GENERATIONS generations */
    PEDPOLY_ERR_NO_MEMORY = -17,         /* memory ran out; outputs untouched */
    PEDPOLY_ERR_TOO_COMPLEX = -18,       /* the peel's estimated work or memory exceeds the budget */
    PEDPOLY_ERR_BAD_TWIN = -19,          /* twins with different parents or sexes, or a twin group of one */
    PEDPOLY_ERR_BAD_SEX = -20,           /* sex outside 0-2, or a father coded female / a mother coded male */
    PEDPOLY_ERR_BAD_CLASS = -21,         /* liability class outside the classes given */
    PEDPOLY_ERR_BAD_PROBAND = -22,       /* proband flag not 0/1, or a proband of unknown status */
    PEDPOLY_ERR_NO_PROBAND = -23,        /* ascertainment correction on a pedigree without a proband */
    PEDPOLY_ERR_IMPOSSIBLE = -24,        /* the likelihood is exactly 0: the phenotypes cannot occur */
    PEDPOLY_ERR_BAD_ARGUMENT = -25,      /* a null pointer, size or option outside its range */
    PEDPOLY_ERR_BAD_GENOTYPE = -26,      /* a genotype restriction outside 0 .. 7 */
    PEDPOLY_ERR_MENDELIAN = -27,         /* the genotypes cannot be inherited: no Mendelian assignment fits them */
    PEDPOLY_ERR_UNKNOWN_SEX = -28,       /* an X-linked analysis with a person of unknown sex (not a parent) */
    PEDPOLY_ERR_BAD_TRANSMISSION = -29,  /* a transmission probability tau outside [0, 1] or NaN */
    PEDPOLY_ERR_INTERRUPTED = -30,       /* the caller's interrupt check asked to stop (pedpoly_fit_options) */
    PEDPOLY_ERR_BAD_AGE = -31,           /* an age an onset model cannot take: negative or not a number, an onset
                                            above the age at exam, an unaffected person without an age, or an age
                                            no curve can give (an onset at 0 under a Weibull curve, where the
                                            incidence table's rate is 0) */
    PEDPOLY_ERR_BAD_COVARIATE = -32,     /* a covariate missing (or not a number) for a phenotyped person */
    PEDPOLY_ERR_LAST = -32
} PedpolyError;

/* One-line English message for a code of PedpolyError (code: any int; an
 * unknown code has a message that says so). The string is static: never
 * freed, never NULL. */
PEDPOLY_API const char* pedpoly_strerror(int code);
/* The name of a code as this header spells it ("PEDPOLY_ERR_NO_PROBAND", "PEDPOLY_OK"), for programs
 * that report codes; "PEDPOLY_ERR_UNKNOWN" for a number that is none. */
PEDPOLY_API const char* pedpoly_error_name(int code);

#ifdef __cplusplus
}
#endif

#endif /* PEDPOLY_ERRORS_H */
