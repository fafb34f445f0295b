/*
 * The typed API as a plain C program uses it (this file is compiled as C):
 * pedigrees, polynomials, evaluators, analyses, models, fits and profiles,
 * and every error path a caller can hit. Exits 0 when every check holds.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pedpoly.h"

/* pedpoly.h leaves the building blocks' unprefixed names to the user
 * (pedpoly_blocks.h is opt-in): a program may have its own. */
typedef struct Polynomial { int degree; } Polynomial;
/* These three names and the Polynomial type above would fail to compile if pedpoly.h declared them
   differently. The calls in main also keep them from being unused statics. */
static int sum(int a, int b) { return a + b; }
static int branch(const Polynomial* p) { return p->degree; }
static double penetrance(double x) { return x; }

/* Shared by all the tests. A failed check adds one and the run goes on, and main turns a nonzero
   count into exit status 1. */
static int failures = 0;

/* The do/while(0) wrapper makes the macro a single statement, so it can follow an unbraced if or
   for, as several loops below do. A failure does not leave the calling function, so a test that
   could not go on must test the condition again and return, as test_evaluation does for a NULL
   analysis. */
#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)
/* The result is kept in got_ so that the call runs once although its value is used three times.
   The API calls under test happen inside this macro, so removing a CHECK_CODE line also removes
   the step that later lines depend on. */
#define CHECK_CODE(expr, want)                                               \
    do {                                                                     \
        int got_ = (expr);                                                   \
        if (got_ != (want)) {                                                \
            fprintf(stderr, "%s:%d: %s returned %d (%s), expected %d\n", __FILE__, __LINE__, #expr, got_, \
                    pedpoly_strerror(got_), (int)(want));                    \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

/* ---- Simulated families: parents and children, genotypes dropped ------- */

static unsigned long long lcg_state = 20261222ULL;
/* Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus. Dropping 11 bits leaves
   53, as many as a double holds exactly, and dividing by 2^53 gives a value in [0, 1) that never
   reaches 1. Each call advances the shared state, so adding, removing or reordering a draw
   anywhere changes all the families simulated after it. */
static double uniform(void) {
    lcg_state = lcg_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(lcg_state >> 11) * (1.0 / 9007199254740992.0);
}

/* The largest family simulate_family can build has 2 founders, 5 children, 1 spouse and 4
   grandchildren, 12 rows in all. Nothing checks the limit at run time, so raise it along with the
   family sizes. */
#define MAX_ROWS 16
/* One family as parallel columns, of which the first n entries count. Row r has id r + 1, which
   leaves 0 free to mean "no parent" in father and mother. Sex is 1 for a father and 2 for a
   mother; status is 0 for unknown, 1 for unaffected and 2 for affected. */
typedef struct Family {
    int n;
    int id[MAX_ROWS], father[MAX_ROWS], mother[MAX_ROWS], status[MAX_ROWS], sex[MAX_ROWS], proband[MAX_ROWS];
    int liability[MAX_ROWS];
} Family;

/* The chance of being affected, indexed by genotype. phenotype draws from it, and test_fit expects
   its estimates to land within four standard errors of these values. */
static const double true_pen[3] = {0.1, 0.45, 0.85};

/* Alleles: 0 for allele 1 (frequency p), 1 for allele 2; a genotype is the
 * count of allele 2 (0: 1/1, the genotype of pen[0]). */
static int founder_allele(double p) { return uniform() < p ? 0 : 1; }

/* A first draw leaves one person in ten with status 0; only the others take a second draw against
   the penetrance. The number of draws used is therefore one or two per person. */
static int phenotype(int genotype) {
    if (uniform() < 0.1) return 0;
    return uniform() < true_pen[genotype] ? 2 : 1;
}

/* Two founders and 2..5 children; with half the chance a grandchild
 * generation through the first child and a married-in spouse. */
static void simulate_family(Family* f, double p) {
    /* Since uniform() is below 1, the cast gives 0 to 3 and kids is 2 to 5. The allele pairs live
       only in this local array, so the Family that comes out holds phenotypes and no genotypes. */
    int a[MAX_ROWS][2], i, kids = 2 + (int)(uniform() * 4.0);
    f->n = 0;
    /* Rows 0 and 1 become the father (sex 1) and the mother (sex 2). The children below rely on
       this when they name ids 1 and 2 as their parents. */
    for (i = 0; i < 2; ++i) {
        int r = f->n++;
        f->id[r] = r + 1;
        f->father[r] = f->mother[r] = 0;
        f->sex[r] = i + 1;
        a[r][0] = founder_allele(p);
        a[r][1] = founder_allele(p);
    }
    for (i = 0; i < kids; ++i) {
        int r = f->n++;
        f->id[r] = r + 1;
        f->father[r] = 1;
        f->mother[r] = 2;
        f->sex[r] = uniform() < 0.5 ? 1 : 2;
        /* Mendelian transmission: slot 0 gets one of the father's two alleles and slot 1 one of
           the mother's, each with probability one half. */
        a[r][0] = a[0][uniform() < 0.5 ? 0 : 1];
        a[r][1] = a[1][uniform() < 0.5 ? 0 : 1];
    }
    if (uniform() < 0.5) {
        /* The spouse takes the next free row and marries row 2, the first child, which exists
           because there are at least two children. With 3 children the rows 0 to 4 are taken, so
           the spouse is row 5 with id 6. The cast gives g a value from 2 to 4. */
        int spouse = f->n++, first = 2, g = 2 + (int)(uniform() * 3.0);
        f->id[spouse] = spouse + 1;
        f->father[spouse] = f->mother[spouse] = 0;
        /* The spouse gets the sex opposite to the child's, so that exactly one of the two can
           stand in the father column. */
        f->sex[spouse] = f->sex[first] == 1 ? 2 : 1;
        a[spouse][0] = founder_allele(p);
        a[spouse][1] = founder_allele(p);
        for (i = 0; i < g; ++i) {
            int r = f->n++;
            /* dad and mum are row numbers, and the id columns need one more. If row 2 is female
               and the spouse is row 5, dad is 5 and mum is 2, stored as ids 6 and 3. */
            int dad = f->sex[first] == 1 ? first : spouse, mum = dad == first ? spouse : first;
            f->id[r] = r + 1;
            f->father[r] = dad + 1;
            f->mother[r] = mum + 1;
            f->sex[r] = uniform() < 0.5 ? 1 : 2;
            a[r][0] = a[dad][uniform() < 0.5 ? 0 : 1];
            a[r][1] = a[mum][uniform() < 0.5 ? 0 : 1];
        }
    }
    for (i = 0; i < f->n; ++i) {
        /* Alleles are coded 0 and 1, so their sum is the count of allele 2 and a valid index from
           0 to 2 into true_pen. */
        f->status[i] = phenotype(a[i][0] + a[i][1]);
        f->proband[i] = 0;
        /* Class 0 is for people without parents, the married-in spouse included, and class 1 for
           the rest. The column is passed on only where test_analysis_errors builds a two-class
           pedigree. */
        f->liability[i] = f->father[i] == 0 ? 0 : 1;
    }
    /* The first affected row is the proband, when there is one. */
    for (i = 0; i < f->n; ++i)
        if (f->status[i] == 2) {
            /* Stopping at the first affected row keeps the column to at most one proband. A family
               with nobody affected keeps a column of zeros. */
            f->proband[i] = 1;
            break;
        }
}

/* Fills the column structure that the library reads. The pointers lead into *f, so the Family must
   outlive the use of the result. The memset leaves the optional columns NULL; a caller that wants
   proband or liability sets them afterwards, and sets n_classes to match. */
static pedpoly_pedigree_columns spec_of(const Family* f) {
    pedpoly_pedigree_columns s;
    memset(&s, 0, sizeof s);
    s.n = f->n;
    s.id = f->id;
    s.father = f->father;
    s.mother = f->mother;
    s.status = f->status;
    s.sex = f->sex;
    s.n_classes = 1;
    return s;
}

/* Tells whether simulate_family marked a proband, which it does exactly when someone in the family
   is affected. */
static int has_proband(const Family* f) {
    int i;
    for (i = 0; i < f->n; ++i)
        if (f->proband[i]) return 1;
    return 0;
}

/* main fills the array once, before the first test, and the tests then share it. A test that needs
   a damaged family works on a copy. The count must stay above 64 for the split in
   test_caller_objective to leave something in its second part. */
#define N_FAMILIES 120
static Family families[N_FAMILIES];

/* ---- Pedigrees, polynomials, evaluators -------------------------------- */

static void test_single_pedigree(void) {
    /* Computes the log-likelihood of one family in two ways, through its polynomial and through
       the direct evaluator, and requires them to agree. The same handles then serve for the error
       paths. */
    const Family* f = &families[0];
    pedpoly_pedigree_columns setup = spec_of(f);
    pedpoly_pedigree* ped = NULL;
    pedpoly_pedigree_info info;
    pedpoly_polynomial* poly = NULL;
    pedpoly_evaluator* ev = NULL;
    /* row starts at 5 so that finding -1 after a successful create shows that the call wrote it. */
    int row = 5, n_term = 0, params = 0, largest = 0;
    /* x is the natural parameter vector used throughout: three penetrances, then the allele
       frequency. Its values repeat pen and the 0.6 given to the polynomial, without which the two
       log-likelihoods could not be compared. */
    double p = 0.0, pen[3] = {0.2, 0.5, 0.7}, x[4] = {0.2, 0.5, 0.7, 0.6};
    double ll_poly, ll_direct, score[3], grad[4], hess[16], bound;

    CHECK_CODE(pedpoly_pedigree_create(&setup, &ped, &row), PEDPOLY_OK);
    CHECK(row == -1);
    CHECK_CODE(pedpoly_pedigree_describe(ped, &info), PEDPOLY_OK);
    CHECK(info.rows == f->n && info.n_classes == 1 && info.loops == 0 && info.has_twins == 0);

    /* The frequency is built into the polynomial here, so evaluating it later takes only the three
       penetrances. */
    CHECK_CODE(pedpoly_polynomial_create(ped, 0.6, 0, &poly), PEDPOLY_OK);
    CHECK_CODE(pedpoly_polynomial_size(poly, &n_term, &p), PEDPOLY_OK);
    CHECK(n_term >= 1 && p == 0.6);
    CHECK_CODE(pedpoly_polynomial_evaluate(poly, pen, &ll_poly, score, NULL, &bound), PEDPOLY_OK);
    CHECK(bound < 1e-10);

    CHECK_CODE(pedpoly_evaluator_create(ped, 0.0, &ev), PEDPOLY_OK);
    /* The pedigree goes before the evaluator is used, which checks that the evaluator does not
       lean on its source staying alive. */
    pedpoly_pedigree_free(ped);
    CHECK_CODE(pedpoly_evaluator_size(ev, &params, &largest), PEDPOLY_OK);
    /* Four parameters: three penetrances of the single class, plus the frequency. */
    CHECK(params == 4 && largest >= 1);
    CHECK_CODE(pedpoly_evaluator_evaluate(ev, x, 0, &ll_direct, grad, hess), PEDPOLY_OK);
    CHECK(fabs(ll_poly - ll_direct) <= 1e-10 * fabs(ll_direct));
    /* score has 3 entries and grad has 4, but index 2 is the third penetrance in both. */
    CHECK(fabs(score[2] - grad[2]) <= 1e-8 * (1.0 + fabs(grad[2])));
    /* The Hessian is a 4 by 4 matrix in one array, so entries 1 and 4 are (0,1) and (1,0). */
    CHECK(fabs(hess[1] - hess[4]) <= 1e-9 * (1.0 + fabs(hess[1]))); /* symmetric */

    /* NULL handles and outputs. */
    CHECK_CODE(pedpoly_pedigree_create(NULL, &ped, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    /* ped still held the address freed above, so NULL here shows that a failed create clears its
       output. */
    CHECK(ped == NULL && row == -1);
    CHECK_CODE(pedpoly_pedigree_describe(NULL, &info), PEDPOLY_ERR_BAD_ARGUMENT);
    {
        /* Non-NULL starting values, so that NULL afterwards can only come from the failed call.
           The pointers are never followed; only their addresses are passed. */
        pedpoly_polynomial* none = (pedpoly_polynomial*)&row;
        pedpoly_evaluator* no_ev = (pedpoly_evaluator*)&row;
        CHECK_CODE(pedpoly_polynomial_create(NULL, 0.5, 0, &none), PEDPOLY_ERR_BAD_ARGUMENT);
        CHECK_CODE(pedpoly_evaluator_create(NULL, 0.0, &no_ev), PEDPOLY_ERR_BAD_ARGUMENT);
        CHECK(none == NULL && no_ev == NULL);
    }
    CHECK_CODE(pedpoly_polynomial_size(NULL, &n_term, &p), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_polynomial_evaluate(NULL, pen, &ll_poly, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_polynomial_evaluate(poly, NULL, &ll_poly, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_evaluator_size(NULL, &params, &largest), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_evaluator_evaluate(NULL, x, 0, &ll_direct, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_evaluator_evaluate(ev, NULL, 0, &ll_direct, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    /* Bad points. */
    pen[0] = -0.5;
    /* pen and x are separate arrays, so the negative penetrance reaches only the polynomial, and
       the evaluator call below sees a bad frequency and nothing else wrong. */
    CHECK_CODE(pedpoly_polynomial_evaluate(poly, pen, &ll_poly, NULL, NULL, NULL), PEDPOLY_ERR_BAD_PENETRANCE);
    x[3] = 1.5;
    CHECK_CODE(pedpoly_evaluator_evaluate(ev, x, 0, &ll_direct, NULL, NULL), PEDPOLY_ERR_BAD_FREQUENCY);

    pedpoly_polynomial_free(poly);
    pedpoly_evaluator_free(ev);
    /* Each free function must accept NULL, as free() does. */
    pedpoly_pedigree_free(NULL);
    pedpoly_polynomial_free(NULL);
    pedpoly_evaluator_free(NULL);
}

/* ---- Analyses ----------------------------------------------------------- */

static pedpoly_analysis* make_analysis(const pedpoly_analysis_options* options, int n) {
    /* Builds a one-class analysis of the first n families, in array order, without a proband or
       liability column. If a step fails, the half-built analysis is freed and NULL returned;
       otherwise the caller owns the result and must free it. */
    pedpoly_analysis* a = NULL;
    int i, row;
    if (pedpoly_analysis_create(1, options, &a) != PEDPOLY_OK) return NULL;
    for (i = 0; i < n; ++i) {
        pedpoly_pedigree_columns s = spec_of(&families[i]);
        if (pedpoly_analysis_add_columns(a, &s, &row) != PEDPOLY_OK) {
            pedpoly_analysis_free(a);
            return NULL;
        }
    }
    return a;
}

/* Pins the default options, then breaks one field at a time and expects creation to be refused. */
static void test_options(void) {
    pedpoly_analysis_options o, bad;
    pedpoly_analysis* a = (pedpoly_analysis*)1;
    int i;
    pedpoly_analysis_options_default(&o);
    /* A NULL argument has to be tolerated; the call has no return code, so coming back from it is
       the whole test. */
    pedpoly_analysis_options_default(NULL);
    CHECK(o.method == PEDPOLY_METHOD_AUTO && o.tolerance == 1e-8 && o.max_terms == 5000000 && o.threads == 1);
    CHECK(o.ascertainment == PEDPOLY_ASCERTAINMENT_NONE && o.estimate_freq == 0 && o.freq == 0.5);
    CHECK(o.max_work == 2e10 && o.auto_max_phenotyped == 60);
    for (i = 0; i < 11; ++i) {
        /* Most refusals carry the general code; the two bad frequencies replace it with their own. */
        int want = PEDPOLY_ERR_BAD_ARGUMENT;
        /* Starting again from the good defaults on each pass means that the one changed field must
           be the cause of the refusal. */
        bad = o;
        switch (i) {
            case 0: bad.method = (pedpoly_method)7; break;
            case 1: bad.tolerance = 0.0; break;
            /* NaN makes each ordered comparison false, so a test written as "tolerance <= 0" would
               let it through. That is why it has a case apart from 0.0. */
            case 2: bad.tolerance = NAN; break;
            case 3: bad.max_terms = 0; break;
            case 4: bad.auto_max_phenotyped = -1; break;
            case 5: bad.ascertainment = (pedpoly_ascertainment)2; break;
            case 6: bad.estimate_freq = 2; break;
            case 7: bad.freq = 1.5; want = PEDPOLY_ERR_BAD_FREQUENCY; break;
            case 8: bad.freq = NAN; want = PEDPOLY_ERR_BAD_FREQUENCY; break;
            case 9: bad.threads = 0; break;
            case 10: bad.max_work = -1.0; break;
        }
        /* The pointer is made non-NULL again on each pass. The previous refusal left it NULL, and
           without this the check below would pass even if the call wrote nothing. */
        a = (pedpoly_analysis*)1;
        CHECK_CODE(pedpoly_analysis_create(1, &bad, &a), want);
        CHECK(a == NULL);
    }
    CHECK_CODE(pedpoly_analysis_create(0, &o, &a), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_create(1, &o, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
}

/* Compares the total over 40 families with the sum of its members, checks the plans and counters
   behind it, then tries bad points, an impossible point and several threads. The counter checks
   expect exactly one total evaluation before them, so a further one must come later. */
static void test_evaluation(void) {
    pedpoly_analysis_options o;
    pedpoly_analysis* a;
    pedpoly_pedigree_value v;
    double x[4] = {0.1, 0.45, 0.85, 0.6}, ll, g[4], h[16], sum = 0.0, gsum[4] = {0, 0, 0, 0};
    double pg[4], ph[16];
    /* accurate and failed start at values that the checks below do not accept, so the calls have
       to set them. */
    int i, k, n = 0, m = 0, accurate = -1, failed = 7, polynomial_used = 0;

    pedpoly_analysis_options_default(&o);
    /* The frequency in the options must equal x[3], because polynomials are expanded at a fixed
       frequency. */
    o.freq = 0.6;
    a = make_analysis(&o, 40);
    CHECK(a != NULL);
    if (a == NULL) return;
    CHECK_CODE(pedpoly_analysis_size(a, &n, &m), PEDPOLY_OK);
    CHECK(n == 40 && m == 4);
    CHECK_CODE(pedpoly_analysis_prepare(a, &failed), PEDPOLY_OK);
    CHECK(failed == -1);
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &ll, g, h, &accurate, &failed), PEDPOLY_OK);
    CHECK(accurate == 1 && failed == -1 && ll < 0.0);
    /* Members in order, added one by one: the same sum as the total. */
    for (i = 0; i < n; ++i) {
        /* Only member 3 is asked for a Hessian; the others pass NULL, which covers the optional
           output as well. */
        CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, i, x, &v, pg, i == 3 ? ph : NULL), PEDPOLY_OK);
        CHECK(v.code == 0 && v.accurate == 1);
        if (v.method == PEDPOLY_METHOD_POLYNOMIAL) {
            ++polynomial_used;
            CHECK(v.bound <= 1e-8);
        } else {
            CHECK(v.method == PEDPOLY_METHOD_DIRECT);
        }
        sum += v.loglik;
        for (k = 0; k < 3; ++k) gsum[k] += pg[k];
        /* The index (k % 4) * 4 + k / 4 is the transposed position: k = 6 is row 1, column 2, and
           maps to 9, row 2, column 1. */
        if (i == 3)
            for (k = 0; k < 16; ++k) /* finite and symmetric */
                CHECK(isfinite(ph[k]) && fabs(ph[k] - ph[(k % 4) * 4 + k / 4]) <= 1e-9 * (1.0 + fabs(ph[k])));
    }
    /* An exact comparison on purpose. Floating-point addition depends on order, so this holds only
       while the library adds the members in index order, as the loop does. The gradients further
       down are compared with a tolerance instead. */
    CHECK(sum == ll);
    CHECK(polynomial_used > 0); /* small families under AUTO: their polynomials hold */
    {
        /* One total evaluated so far: one evaluation per pedigree. */
        long long by_polynomial = -1, by_direct = -1;
        pedpoly_pedigree_plan plan;
        int planned = 0;
        CHECK_CODE(pedpoly_analysis_counts(a, &by_polynomial, &by_direct), PEDPOLY_OK);
        /* The counters must sum to n even though the loop above evaluated each member once more:
           calls for a single pedigree are not counted. */
        CHECK(by_polynomial + by_direct == n && by_polynomial >= polynomial_used);
        for (i = 0; i < n; ++i) {
            CHECK_CODE(pedpoly_analysis_plan(a, i, &plan), PEDPOLY_OK);
            CHECK(plan.term_bound >= 1 && plan.work > 0.0 && plan.largest_set >= 1);
            if (plan.method == PEDPOLY_METHOD_POLYNOMIAL) {
                ++planned;
                /* A polynomial plan has an actual term count, within its bound, and an empty
                   reason. A plan for another method has no terms and must say why. */
                CHECK(plan.terms >= 1 && plan.terms <= plan.term_bound && plan.reason[0] == '\0');
            } else {
                CHECK(plan.terms == 0 && strlen(plan.reason) > 0);
            }
        }
        /* The comparison is not an equality, which leaves room for a member planned as a
           polynomial to be evaluated directly at a given point. */
        CHECK(planned >= polynomial_used);
        CHECK_CODE(pedpoly_analysis_plan(a, n, &plan), PEDPOLY_ERR_BAD_ARGUMENT);
        CHECK_CODE(pedpoly_analysis_plan(a, 0, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
        CHECK_CODE(pedpoly_analysis_counts(NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    }
    for (k = 0; k < 3; ++k) CHECK(fabs(gsum[k] - g[k]) <= 1e-9 * (1.0 + fabs(g[k])));

    /* Bad points: nothing written. */
    ll = 12.0;
    /* From here one coordinate is bad at a time and is put back before the next case, so each code
       has one possible cause. ll keeps its 12.0 until the check after these calls, which shows
       that refused points leave it untouched. */
    x[1] = 1.5;
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &ll, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_PENETRANCE);
    x[1] = NAN;
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &ll, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_PENETRANCE);
    x[1] = 0.45;
    x[3] = -0.1;
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &ll, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_FREQUENCY);
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, NULL, NULL), PEDPOLY_ERR_BAD_FREQUENCY);
    CHECK(ll == 12.0);
    /* x is valid again, so the index alone is wrong in the next two calls. Valid indices run from
       0 to n - 1. */
    x[3] = 0.6;
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, n, x, &v, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, -1, x, &v, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);

    /* No one can be affected: L = 0 in the first family with an affected member. */
    x[0] = x[1] = x[2] = 0.0;
    /* With zero penetrances an affected person has probability 0, so the likelihood is 0 and its
       logarithm is minus infinity. The call reports this with a code of its own and still writes
       its outputs, unlike a bad point. */
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &ll, g, NULL, NULL, &failed), PEDPOLY_ERR_IMPOSSIBLE);
    CHECK(isinf(ll) && ll < 0.0 && g[0] == 0.0 && failed >= 0);
    /* The index reported by the total is fed back in, and that single member must give the same
       code. */
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, failed, x, &v, NULL, NULL), PEDPOLY_ERR_IMPOSSIBLE);
    CHECK(v.code == PEDPOLY_ERR_IMPOSSIBLE && isinf(v.loglik));
    pedpoly_analysis_free(a);

    /* Threads change nothing, bit for bit. */
    {
        double x2[4] = {0.1, 0.45, 0.85, 0.6}, l1, l4, g1[4], g4[4];
        pedpoly_analysis *one, *four;
        /* Both analyses share all options but the thread count. They hold all 120 families, more
           than the 64 that test_caller_objective treats as one block, so there is more than one
           block to share out. */
        o.threads = 1;
        one = make_analysis(&o, N_FAMILIES);
        o.threads = 4;
        four = make_analysis(&o, N_FAMILIES);
        CHECK(one != NULL && four != NULL);
        CHECK_CODE(pedpoly_analysis_evaluate(one, x2, &l1, g1, NULL, NULL, NULL), PEDPOLY_OK);
        CHECK_CODE(pedpoly_analysis_evaluate(four, x2, &l4, g4, NULL, NULL, NULL), PEDPOLY_OK);
        /* Equality of bits, not closeness: the result must not depend on which thread finishes
           first. */
        CHECK(l1 == l4 && memcmp(g1, g4, sizeof g1) == 0);
        pedpoly_analysis_free(one);
        pedpoly_analysis_free(four);
    }
}

/* Covers failures found while adding pedigrees and failures found only at preparation, and checks
   which row or pedigree gets the blame. */
static void test_analysis_errors(void) {
    pedpoly_analysis_options o;
    pedpoly_analysis* a = NULL;
    pedpoly_pedigree* two_classes = NULL;
    pedpoly_pedigree_columns s;
    double x[4] = {0.1, 0.4, 0.8, 0.5};
    int i, row = 0, failed = 0, lacking = -1;

    /* A pedigree without a proband under correction: prepare names it. */
    pedpoly_analysis_options_default(&o);
    o.ascertainment = PEDPOLY_ASCERTAINMENT_PROBAND;
    o.method = PEDPOLY_METHOD_DIRECT;
    CHECK_CODE(pedpoly_analysis_create(1, &o, &a), PEDPOLY_OK);
    for (i = 0; i < 10; ++i) {
        s = spec_of(&families[i]);
        s.proband = families[i].proband;
        /* Remembers the first family without a proband, since that is the index prepare must
           report. Adding such a family still succeeds; the lack shows up only in prepare or
           evaluate. */
        if (!has_proband(&families[i]) && lacking < 0) lacking = i;
        CHECK_CODE(pedpoly_analysis_add_columns(a, &s, &row), PEDPOLY_OK);
    }
    if (lacking < 0) {
        /* every family had one: add one without */
        s = spec_of(&families[0]);
        /* spec_of leaves the proband column NULL, so this pedigree has none. Ten families are in
           already, which gives it index 10. */
        CHECK_CODE(pedpoly_analysis_add_columns(a, &s, &row), PEDPOLY_OK);
        lacking = 10;
    }
    CHECK_CODE(pedpoly_analysis_prepare(a, &failed), PEDPOLY_ERR_NO_PROBAND);
    CHECK(failed == lacking);
    /* evaluate must fail in the same way as prepare, and name the same pedigree, with its other
       outputs NULL. */
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, NULL, NULL, NULL, NULL, &failed), PEDPOLY_ERR_NO_PROBAND);
    CHECK(failed == lacking);
    pedpoly_analysis_free(a);

    /* An empty analysis has nothing to prepare. */
    CHECK_CODE(pedpoly_analysis_create(1, NULL, &a), PEDPOLY_OK);
    /* The NULL options given above mean the defaults. This analysis stays empty through the rest
       of the test, as the later additions are all refused. */
    CHECK_CODE(pedpoly_analysis_prepare(a, &failed), PEDPOLY_ERR_BAD_ARGUMENT);
    /* A bad setup blames its row and adds nothing. */
    {
        /* A copy by value, so the bad status does not reach the shared array. Row 2 exists in each
           family, because none has fewer than four rows. */
        Family f = families[1];
        int n = 0;
        f.status[2] = 7;
        s = spec_of(&f);
        CHECK_CODE(pedpoly_analysis_add_columns(a, &s, &row), PEDPOLY_ERR_BAD_STATUS);
        CHECK(row == 2);
        CHECK_CODE(pedpoly_analysis_size(a, &n, NULL), PEDPOLY_OK);
        CHECK(n == 0);
    }
    /* A pedigree of two classes in a one-class analysis. */
    s = spec_of(&families[2]);
    s.liability = families[2].liability;
    s.n_classes = 2;
    /* The pedigree is valid by itself; it is refused only when it meets an analysis created for
       one class. After that refusal the test still owns it and frees it. */
    CHECK_CODE(pedpoly_pedigree_create(&s, &two_classes, &row), PEDPOLY_OK);
    CHECK_CODE(pedpoly_analysis_add_pedigree(a, two_classes), PEDPOLY_ERR_BAD_CLASS);
    pedpoly_pedigree_free(two_classes);

    /* NULL handles and outputs. */
    CHECK_CODE(pedpoly_analysis_add_pedigree(NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_add_pedigree(a, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_add_columns(NULL, &s, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_add_columns(a, NULL, &row), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_prepare(NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_size(NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_evaluate(NULL, x, NULL, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_evaluate(a, NULL, NULL, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(NULL, 0, x, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_analysis_free(a);
    pedpoly_analysis_free(NULL);
}

/* ---- Models ------------------------------------------------------------- */

static void test_model_errors(void) {
    /* Uses a model of two classes, so classes 0 and 1 and genotypes 0 to 2 are in range, and each
       refused call steps outside one such limit or passes a bad value. */
    pedpoly_model* m = NULL;
    char why[200];
    CHECK_CODE(pedpoly_model_create(0, &m), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_create(1, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_create(2, &m), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_set_restriction(m, 2, PEDPOLY_RESTRICTION_FREE), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_set_restriction(m, 0, (pedpoly_restriction)9), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_set_restriction(NULL, 0, PEDPOLY_RESTRICTION_FREE), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_fix_penetrance(m, 0, 3, 0.5), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_fix_penetrance(m, 0, 0, 1.5), PEDPOLY_ERR_BAD_PENETRANCE);
    CHECK_CODE(pedpoly_model_fix_penetrance(m, -1, 0, 0.5), PEDPOLY_ERR_BAD_ARGUMENT);
    /* A class cannot be tied to itself, nor to one that does not exist. */
    CHECK_CODE(pedpoly_model_tie(m, 1, 1), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_tie(m, 1, 5), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_set_frequency(m, 0, 2.0), PEDPOLY_ERR_BAD_FREQUENCY);
    CHECK_CODE(pedpoly_model_set_frequency(m, 3, 0.5), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_model_set_label(m, 4, "x"), PEDPOLY_ERR_BAD_ARGUMENT);
    /* After all those refusals the model must still be consistent, with an empty explanation. */
    CHECK_CODE(pedpoly_model_check(m, why, (int)sizeof why), PEDPOLY_OK);
    CHECK(why[0] == '\0');
    /* Fixed values that contradict the dominant model: said in words. */
    CHECK_CODE(pedpoly_model_set_restriction(m, 0, PEDPOLY_RESTRICTION_DOMINANT), PEDPOLY_OK);
    /* The dominant model makes penetrances 1 and 2 equal, so 0.2 and 0.8 cannot both hold. Each
       setter accepts its value alone; the contradiction is seen only by pedpoly_model_check. */
    CHECK_CODE(pedpoly_model_fix_penetrance(m, 0, 1, 0.2), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_fix_penetrance(m, 0, 2, 0.8), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_check(m, why, (int)sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK(strlen(why) > 0);
    /* A buffer of 4 holds 3 characters and the terminator, so the explanation must be cut short
       and still be a proper string. */
    CHECK_CODE(pedpoly_model_check(m, why, 4), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK(strlen(why) == 3);
    /* NaN takes the place of a fixed value to release it. With 0.8 gone, the remaining 0.2 can
       serve for both penetrances and the model passes again. */
    CHECK_CODE(pedpoly_model_fix_penetrance(m, 0, 2, NAN), PEDPOLY_OK); /* freed again */
    CHECK_CODE(pedpoly_model_check(m, NULL, 0), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_check(NULL, why, (int)sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_model_free(m);
    pedpoly_model_free(NULL);
}

/* ---- Fits --------------------------------------------------------------- */

typedef struct RunsSeen {
    /* What the progress callback saw: how often it ran and the arguments of its last call. */
    int calls, last_done, last_expected;
} RunsSeen;
static RunsSeen runs_seen = {0, 0, 0};
/* The library hands back the context pointer set in the fit options, so the function needs no
   global of its own. */
static void count_run(void* context, int done, int expected) {
    RunsSeen* seen = (RunsSeen*)context;
    ++seen->calls;
    seen->last_done = done;
    seen->last_expected = expected;
}

/* Fits three free penetrances with the frequency held at 0.6, then uses that one result for
   standard errors, profiles, a repeated fit and the error paths. fit, theta and ll from the first
   part are needed almost to the end, so they must not be overwritten for good. */
static void test_fit(void) {
    pedpoly_analysis_options o;
    pedpoly_analysis *a, *direct;
    pedpoly_model *model = NULL, *two = NULL, *estimate_p = NULL;
    pedpoly_fit_result *fit = NULL, *at = NULL, *none = (pedpoly_fit_result*)1;
    pedpoly_fit_options fo;
    double theta[3], se[3], cov[9], lower[3], upper[3], x[4], se_x[4], ll, ll_at, se_at[3], prof[2], lo, hi;
    /* code and singular start at 1 so that the zeros expected later must come from the calls. */
    int k = 0, m = 0, converged = 0, evaluations = 0, code = 1, singular = 1, bound[3], j, lb, ub;
    const char *name = NULL, *status = NULL;

    pedpoly_analysis_options_default(&o);
    o.freq = 0.6;
    a = make_analysis(&o, N_FAMILIES);
    CHECK(a != NULL);
    if (a == NULL) return;
    CHECK_CODE(pedpoly_model_create(1, &model), PEDPOLY_OK);
    /* The flag 0 holds the frequency at the given value, which has to match o.freq. The flag 1
       further down has it estimated. */
    CHECK_CODE(pedpoly_model_set_frequency(model, 0, 0.6), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit(a, model, NULL, &fit), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_size(fit, &k, &m), PEDPOLY_OK);
    /* k counts the free parameters and m the natural ones: three penetrances are estimated, and
       the frequency makes the fourth natural value. */
    CHECK(k == 3 && m == 4);
    CHECK_CODE(pedpoly_fit_result_summary(fit, &ll, &converged, &evaluations, &code), PEDPOLY_OK);
    CHECK(converged == 1 && code == 0 && evaluations > 0 && ll < 0.0);
    CHECK_CODE(pedpoly_fit_result_status(fit, &status), PEDPOLY_OK);
    CHECK(status != NULL && strlen(status) > 0);
    CHECK_CODE(pedpoly_fit_result_estimates(fit, theta, se, bound), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_covariance(fit, cov, &singular), PEDPOLY_OK);
    CHECK(singular == 0);
    CHECK_CODE(pedpoly_fit_result_bounds(fit, lower, upper), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_natural(fit, x, se_x), PEDPOLY_OK);
    /* A value that was held has no sampling error, so its standard error is NaN and not 0. */
    CHECK(x[3] == 0.6 && isnan(se_x[3]));
    for (j = 0; j < 3; ++j) {
        char want[8];
        sprintf(want, "pen%d", j);
        CHECK_CODE(pedpoly_fit_result_name(fit, j, 0, &name), PEDPOLY_OK);
        CHECK(strcmp(name, want) == 0);
        /* Without a restriction each parameter is a penetrance, so the two vectors agree exactly.
           Under a dominant model they would not even have the same length. */
        CHECK(theta[j] >= lower[j] && theta[j] <= upper[j] && x[j] == theta[j]);
        if (bound[j] == 0) {
            /* In a 3 by 3 matrix stored as one array the diagonal lies at 0, 4 and 8, that is 4 *
               j. Each diagonal entry is the variance, the square of the standard error. */
            CHECK(se[j] > 0.0 && fabs(se[j] * se[j] - cov[4 * j]) <= 1e-12 * cov[4 * j]);
            CHECK(fabs(theta[j] - true_pen[j]) < 4.0 * se[j]);
        } else {
            /* An estimate on its bound has no standard error, which is why the checks are split by
               bound[j]. */
            CHECK(isnan(se[j]));
        }
    }
    /* The third argument picks the numbering. With 1, index 3 is the natural parameter freq; with
       0 only the three free parameters 0 to 2 exist, so the same index is refused below. */
    CHECK_CODE(pedpoly_fit_result_name(fit, 3, 1, &name), PEDPOLY_OK);
    CHECK(strcmp(name, "freq") == 0);
    CHECK_CODE(pedpoly_fit_result_name(fit, 3, 0, &name), PEDPOLY_ERR_BAD_ARGUMENT);

    /* Standard errors at the estimate: the fit's, without a search. */
    CHECK_CODE(pedpoly_standard_errors(a, model, theta, 3, &at), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_summary(at, &ll_at, NULL, NULL, NULL), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_estimates(at, NULL, se_at, NULL), PEDPOLY_OK);
    /* Exact equality: evaluating at the estimate must reproduce the log-likelihood that the search
       ended with. */
    CHECK(ll_at == ll);
    for (j = 0; j < 3; ++j) CHECK(isnan(se[j]) ? isnan(se_at[j]) : fabs(se_at[j] - se[j]) <= 1e-9 * se[j]);
    pedpoly_fit_result_free(at);
    /* The length given must equal the number of free parameters, here 3. */
    CHECK_CODE(pedpoly_standard_errors(a, model, theta, 2, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK(none == NULL);
    theta[0] = -1.0;
    CHECK_CODE(pedpoly_standard_errors(a, model, theta, 3, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    /* Reads the estimates back after theta[0] was spoiled; the comparison with the repeated fit
       needs the true values. */
    CHECK_CODE(pedpoly_fit_result_estimates(fit, theta, NULL, NULL), PEDPOLY_OK);

    /* The profile at the estimate is the maximum; its interval holds the estimate. */
    prof[0] = theta[2];
    /* The second point lies 0.1 away on the side of 0.5, so it stays between 0 and 1: an estimate
       of 0.85 gives 0.75. */
    prof[1] = theta[2] > 0.5 ? theta[2] - 0.1 : theta[2] + 0.1;
    /* The same array serves as input and output, so afterwards prof holds log-likelihoods and no
       longer penetrances. */
    CHECK_CODE(pedpoly_profile_loglik(a, fit, 2, prof, 2, prof), PEDPOLY_OK);
    CHECK(fabs(prof[0] - ll) <= 1e-8 * fabs(ll) && prof[1] < prof[0]);
    /* The drop 1.920729 is half the square of 1.959964, the two-sided 95 percent normal quantile.
       The interval can therefore be compared with 1.959964 standard errors to either side. */
    CHECK_CODE(pedpoly_profile_interval(a, fit, 2, 1.920729, &lo, &hi, &lb, &ub), PEDPOLY_OK);
    CHECK(lo < theta[2] && theta[2] < hi);
    /* The two widths agree only roughly, because a log-likelihood is not exactly a parabola, hence
       the 30 percent margin. The comparison is left out when an end or the estimate itself lies on
       a bound. */
    if (bound[2] == 0 && !lb && !ub) CHECK(fabs((hi - lo) / (2.0 * 1.959964 * se[2]) - 1.0) < 0.3);
    /* Index 3 would be the frequency, which is not a free parameter here. The next call has a drop
       of 0, which leaves no interval to find. */
    CHECK_CODE(pedpoly_profile_interval(a, fit, 3, 1.92, &lo, &hi, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_profile_interval(a, fit, 2, 0.0, &lo, &hi, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    {
        pedpoly_analysis* other = NULL; /* a profile needs the fit's own analysis */
        CHECK_CODE(pedpoly_analysis_create(2, NULL, &other), PEDPOLY_OK);
        CHECK_CODE(pedpoly_profile_interval(other, fit, 2, 1.92, &lo, &hi, NULL, NULL), PEDPOLY_ERR_BAD_CLASS);
        CHECK_CODE(pedpoly_profile_loglik(other, fit, 2, prof, 1, prof), PEDPOLY_ERR_BAD_CLASS);
        pedpoly_analysis_free(other);
    }
    prof[0] = 2.0;
    CHECK_CODE(pedpoly_profile_loglik(a, fit, 2, prof, 1, prof), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_profile_loglik(NULL, fit, 2, prof, 1, prof), PEDPOLY_ERR_BAD_ARGUMENT);

    /* At the optimum: the score vanishes inside the box, the decrement is tiny. */
    {
        double score[3], decrement = -1.0;
        CHECK_CODE(pedpoly_fit_result_score(fit, score, &decrement), PEDPOLY_OK);
        CHECK(decrement >= 0.0 && decrement <= 1e-6);
        /* Multiplying by the standard error makes the score free of units, so one limit suits all
           parameters. On a bound the score need not vanish, so those are passed over. */
        for (j = 0; j < 3; ++j)
            if (bound[j] == 0) CHECK(fabs(score[j]) * se[j] < 1e-3);
        CHECK_CODE(pedpoly_fit_result_score(NULL, score, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    }

    /* Fit options: bad ones refused, the defaults are what NULL means. */
    pedpoly_fit_options_default(&fo);
    CHECK(fo.first_starts == 3 && fo.max_starts == 12 && fo.max_iterations == 100 && fo.on_run == NULL);
    fo.on_run = count_run;
    fo.context = &runs_seen;
    {
        pedpoly_fit_result* again = NULL;
        double ll2, theta2[3];
        CHECK_CODE(pedpoly_fit(a, model, &fo, &again), PEDPOLY_OK);
        /* By its last call the callback must have seen the final count of runs match the expected
           one. */
        CHECK(runs_seen.calls >= 2 && runs_seen.last_done == runs_seen.last_expected);
        CHECK_CODE(pedpoly_fit_result_summary(again, &ll2, NULL, NULL, NULL), PEDPOLY_OK);
        CHECK_CODE(pedpoly_fit_result_estimates(again, theta2, NULL, NULL), PEDPOLY_OK);
        /* The repeated fit differs only in having a callback, and must match the first bit for
           bit: progress reports may not influence the search. */
        CHECK(ll2 == ll && memcmp(theta, theta2, sizeof theta) == 0);
        pedpoly_fit_result_free(again);
    }
    fo.first_starts = 0;
    CHECK_CODE(pedpoly_fit(a, model, &fo, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_fit_options_default(&fo);
    /* One start at most contradicts the default of three first starts. The defaults were restored
       just before, so this is the only bad option. */
    fo.max_starts = 1;
    CHECK_CODE(pedpoly_fit(a, model, &fo, &none), PEDPOLY_ERR_BAD_ARGUMENT);

    /* A model that does not fit the analysis. */
    CHECK_CODE(pedpoly_model_create(2, &two), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit(a, two, NULL, &none), PEDPOLY_ERR_BAD_CLASS);
    CHECK_CODE(pedpoly_model_create(1, &estimate_p), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_set_frequency(estimate_p, 1, 0.0), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit(a, estimate_p, NULL, &none), PEDPOLY_ERR_BAD_ARGUMENT); /* polynomials hold p fixed */
    CHECK_CODE(pedpoly_fit(NULL, model, NULL, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit(a, NULL, NULL, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit(a, model, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);

    /* p estimated on a direct analysis: four parameters, near the truth. */
    o.estimate_freq = 1;
    direct = make_analysis(&o, N_FAMILIES);
    CHECK(direct != NULL);
    if (direct != NULL) {
        pedpoly_fit_result* fp = NULL;
        double est[4], sep[4];
        CHECK_CODE(pedpoly_fit(direct, estimate_p, NULL, &fp), PEDPOLY_OK);
        CHECK_CODE(pedpoly_fit_result_size(fp, &k, NULL), PEDPOLY_OK);
        /* Three penetrances and the frequency, which now also has a name at index 3 in the free
           numbering. */
        CHECK(k == 4);
        CHECK_CODE(pedpoly_fit_result_estimates(fp, est, sep, NULL), PEDPOLY_OK);
        CHECK_CODE(pedpoly_fit_result_name(fp, 3, 0, &name), PEDPOLY_OK);
        CHECK(strcmp(name, "freq") == 0);
        CHECK(est[3] > 0.0 && est[3] < 1.0);
        CHECK_CODE(pedpoly_fit_result_summary(fp, NULL, &converged, NULL, NULL), PEDPOLY_OK);
        CHECK(converged == 1);
        pedpoly_fit_result_free(fp);
        pedpoly_analysis_free(direct);
    }

    /* NULL results. */
    CHECK_CODE(pedpoly_fit_result_size(NULL, &k, &m), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_estimates(NULL, theta, se, bound), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_covariance(NULL, cov, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_bounds(NULL, lower, upper), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_natural(NULL, x, se_x), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_summary(NULL, &ll, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_status(NULL, &status), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_status(fit, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_name(NULL, 0, 0, &name), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_fit_result_free(NULL);

    pedpoly_fit_result_free(fit);
    pedpoly_model_free(model);
    pedpoly_model_free(two);
    pedpoly_model_free(estimate_p);
    pedpoly_analysis_free(a);
}

/* ---- A fit over shards, as processes split it ----------------------------
 * Two analyses hold families [0, 64) and [64, N_FAMILIES), the second's
 * first block set to 1; the caller's objective adds their blocks in global
 * order, as rank 0 of a distributed fit does. */

typedef struct Shards {
    /* The two analyses are borrowed from the test, which frees them. calls shows that the fit
       really went through the callback. */
    pedpoly_analysis* part[2];
    int calls;
} Shards;

/* Adds up the log-likelihood, the derivatives and the accuracy flag over the blocks of both parts.
   An impossible block does not stop the sum: its code is remembered and returned at the end. Any
   other error returns at once, with the outputs only partly summed. */
static int shards_evaluate(void* context, const double* x, int want_hessian, double* loglik, double* gradient,
                           double* hessian, int* accurate) {
    Shards* s = (Shards*)context;
    int p, j, code = 0;
    long long b, blocks;
    ++s->calls;
    *loglik = 0.0;
    /* The derivatives are in the four natural parameters, not the model's two free ones; the fit
       applies the model's map itself. */
    for (j = 0; j < 4; ++j) gradient[j] = 0.0;
    if (want_hessian)
        for (j = 0; j < 16; ++j) hessian[j] = 0.0;
    /* Part 0 comes first and the blocks go in rising order, which is their global order. Another
       order could change the last bits and break the exact comparison in test_caller_objective. */
    for (p = 0; p < 2; ++p) {
        if (pedpoly_analysis_blocks(s->part[p], &blocks, NULL) != PEDPOLY_OK) return PEDPOLY_ERR_BAD_ARGUMENT;
        for (b = 0; b < blocks; ++b) {
            double ll = 0.0, g[4], h[16];
            int ok = 1;
            /* h is left unset when no Hessian is wanted, so NULL is passed and the summing loop is
               skipped under the same condition. */
            const int c = pedpoly_analysis_evaluate_block(s->part[p], b, x, &ll, g, want_hessian ? h : NULL, &ok);
            if (c != PEDPOLY_OK && c != PEDPOLY_ERR_IMPOSSIBLE) return c;
            /* Keeps the first code that is not zero, so a later good block cannot hide an
               impossible one. */
            if (code == 0) code = c;
            *loglik += ll;
            for (j = 0; j < 4; ++j) gradient[j] += g[j];
            if (want_hessian)
                for (j = 0; j < 16; ++j) hessian[j] += h[j];
            /* The flag is only ever lowered here, so it must hold 1 on entry for an accurate sum
               to be reported as such. */
            if (!ok) *accurate = 0;
        }
    }
    return code;
}

static void test_caller_objective(void) {
    pedpoly_analysis_options o;
    pedpoly_analysis *whole, *second;
    pedpoly_model* model = NULL;
    pedpoly_fit_result *direct = NULL, *shared = NULL, *none = (pedpoly_fit_result*)1;
    pedpoly_objective objective;
    pedpoly_affection_counts all, sum, part;
    Shards shards;
    double t1[2], t2[2], ll1, ll2, best_other, score_in_se, start[2], end[2], run_ll, offset[4], a[8], lo[2], hi[2];
    int i, k = 0, m = 0, e1, e2, runs, starts, at_best, accurate, singular, fixed, at_bound, run_evals;
    long long first = -1, blocks = -1;
    const char *relation = NULL, *status = NULL, *name = NULL;

    /* Fits the same dominant model twice, once on a single analysis and once through
       shards_evaluate, and demands identical results down to the number of evaluations. */
    pedpoly_analysis_options_default(&o);
    o.freq = 0.6;
    whole = make_analysis(&o, N_FAMILIES);
    shards.part[0] = make_analysis(&o, 64);
    CHECK_CODE(pedpoly_analysis_create(1, &o, &second), PEDPOLY_OK);
    /* make_analysis can only start at family 0, so the second part is filled by hand. It gets 120
       - 64 = 56 families, which form one block; the split has to fall between blocks for both fits
       to add the same partial sums. */
    for (i = 64; i < N_FAMILIES; ++i) {
        pedpoly_pedigree_columns s = spec_of(&families[i]);
        CHECK_CODE(pedpoly_analysis_add_columns(second, &s, NULL), PEDPOLY_OK);
    }
    /* Without this the second analysis would number its block from 0, as the first does, instead
       of following it. */
    CHECK_CODE(pedpoly_analysis_set_first_block(second, 1), PEDPOLY_OK);
    CHECK_CODE(pedpoly_analysis_blocks(second, &blocks, &first), PEDPOLY_OK);
    CHECK(first == 1 && blocks == 1);
    shards.part[1] = second;
    shards.calls = 0;
    CHECK(whole != NULL && shards.part[0] != NULL);
    if (whole == NULL || shards.part[0] == NULL) return;

    CHECK_CODE(pedpoly_model_create(1, &model), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_set_restriction(model, 0, PEDPOLY_RESTRICTION_DOMINANT), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_set_frequency(model, 0, 0.6), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_set_margin(model, 1e-5), PEDPOLY_OK);
    CHECK_CODE(pedpoly_model_size(model, &k, &m), PEDPOLY_OK);
    /* Dominance merges penetrances 1 and 2 and the frequency is held, which leaves 2 free
       parameters for 4 natural ones. */
    CHECK(k == 2 && m == 4);
    /* The map is natural = offset + a * free, with a stored as 4 rows of 2. The held frequency
       sits in offset[3], and the equal rows 1 and 2 of a express the dominance. The margin moves
       the limits from 0 and 1 to 1e-5 and 1 - 1e-5. */
    CHECK_CODE(pedpoly_model_map(model, offset, a, lo, hi), PEDPOLY_OK);
    CHECK(lo[0] == 1e-5 && hi[1] == 1.0 - 1e-5 && offset[3] == 0.6);
    CHECK(a[1 * 2 + 0] == a[2 * 2 + 0] && a[1 * 2 + 1] == a[2 * 2 + 1]); /* pen1 = pen2 */
    CHECK_CODE(pedpoly_model_name(model, 1, 0, &name), PEDPOLY_OK);
    CHECK(strcmp(name, "pen1=pen2") == 0);

    CHECK_CODE(pedpoly_fit(whole, model, NULL, &direct), PEDPOLY_OK);
    /* The shards' affection counts add up to the whole's: the fit starts where the whole's does. */
    CHECK_CODE(pedpoly_analysis_affection_counts(whole, &all), PEDPOLY_OK);
    /* sum starts as the first part's counts and the second part's are added to it field by field.
       A new count in the structure would need a line here and in the check. */
    CHECK_CODE(pedpoly_analysis_affection_counts(shards.part[0], &sum), PEDPOLY_OK);
    CHECK_CODE(pedpoly_analysis_affection_counts(second, &part), PEDPOLY_OK);
    sum.phenotyped += part.phenotyped;
    sum.affected += part.affected;
    sum.parent_child += part.parent_child;
    sum.parent_child_affected += part.parent_child_affected;
    sum.sibs += part.sibs;
    sum.sibs_affected += part.sibs_affected;
    CHECK(sum.phenotyped == all.phenotyped && sum.affected == all.affected && sum.sibs == all.sibs &&
          sum.sibs_affected == all.sibs_affected && sum.parent_child == all.parent_child &&
          sum.parent_child_affected == all.parent_child_affected);
    objective.n_classes = 1;
    objective.evaluate = shards_evaluate;
    objective.context = &shards;
    /* A caller's objective has no pedigrees to look at, so the totals that guide the starting
       points are passed in. The structure holds only pointers, so shards and sum must live until
       the fit returns. */
    objective.counts = &sum;
    CHECK_CODE(pedpoly_fit_objective(&objective, model, NULL, &shared), PEDPOLY_OK);
    CHECK(shards.calls > 0);
    CHECK_CODE(pedpoly_fit_result_estimates(direct, t1, NULL, NULL), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_estimates(shared, t2, NULL, NULL), PEDPOLY_OK);
    /* The evaluation counts are fetched too, because equal estimates alone would not show that
       both searches took the same path. */
    CHECK_CODE(pedpoly_fit_result_summary(direct, &ll1, NULL, &e1, NULL), PEDPOLY_OK);
    CHECK_CODE(pedpoly_fit_result_summary(shared, &ll2, NULL, &e2, NULL), PEDPOLY_OK);
    /* The same blocks added in the same order: the same bits. */
    CHECK(memcmp(t1, t2, sizeof t1) == 0 && memcmp(&ll1, &ll2, sizeof ll1) == 0 && e1 == e2);

    CHECK_CODE(pedpoly_fit_result_runs(shared, &runs, &starts), PEDPOLY_OK);
    /* There is one run more than there are starts, and at least the three first starts of the
       default options. */
    CHECK(runs == starts + 1 && starts >= 3);
    CHECK_CODE(pedpoly_fit_result_run(shared, 0, start, end, &run_ll, &run_evals, &status), PEDPOLY_OK);
    /* No single run may beat the log-likelihood that the fit reports as its best. */
    CHECK(start[0] > 0.0 && start[0] < 1.0 && run_ll <= ll2 && run_evals > 0 && status != NULL);
    /* Runs are numbered from 0, so the count itself is the first index out of range. */
    CHECK_CODE(pedpoly_fit_result_run(shared, runs, NULL, NULL, NULL, NULL, NULL), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK_CODE(pedpoly_fit_result_quality(shared, &at_best, &best_other, &score_in_se, &accurate, &singular),
               PEDPOLY_OK);
    /* At least two runs must have reached the best value, which speaks against a merely local
       maximum. */
    CHECK(at_best >= 2 && accurate == 1 && singular == 0 && score_in_se < 1e-3);
    CHECK_CODE(pedpoly_fit_result_relation(shared, 1, &relation, &fixed, &at_bound), PEDPOLY_OK);
    CHECK(strcmp(relation, "pen2") == 0 && fixed == 0); /* pen1 follows the parameter pen2 stands for */
    CHECK_CODE(pedpoly_fit_result_relation(shared, 2, &relation, &fixed, &at_bound), PEDPOLY_OK);
    CHECK(strcmp(relation, "pen2") == 0 && fixed == 0);
    CHECK_CODE(pedpoly_fit_result_relation(shared, 3, &relation, &fixed, &at_bound), PEDPOLY_OK);
    CHECK(strcmp(relation, "fixed") == 0 && fixed == 1 && at_bound == 0);

    objective.evaluate = NULL;
    CHECK_CODE(pedpoly_fit_objective(&objective, model, NULL, &none), PEDPOLY_ERR_BAD_ARGUMENT);
    CHECK(none == NULL);

    pedpoly_fit_result_free(direct);
    pedpoly_fit_result_free(shared);
    pedpoly_model_free(model);
    pedpoly_analysis_free(whole);
    pedpoly_analysis_free(shards.part[0]);
    pedpoly_analysis_free(second);
}

/* Individuals linked to nobody: a product of Hardy-Weinberg marginals. */
static void test_unlinked(void) {
    pedpoly_analysis* a = NULL;
    pedpoly_pedigree_value v;
    pedpoly_pedigree_info info;
    /* Two affected, one unaffected and one unknown person. bad differs only in row 1, the row that
       the refused call must name. */
    const int status[4] = {2, 1, 0, 2}, bad[4] = {2, 5, 0, 2};
    const double x[4] = {0.2, 0.5, 0.9, 0.3};
    /* Genotype frequencies for p = 0.3: 0.3 squared is 0.09, twice 0.3 * 0.7 is 0.42, and 0.7
       squared is 0.49. Weighted with the penetrances in x they make the chance of being affected
       0.018 + 0.21 + 0.441 = 0.669. */
    const double w0 = 0.09, w1 = 0.42, w2 = 0.49;
    const double affected = w0 * 0.2 + w1 * 0.5 + w2 * 0.9;
    long long counts[4];
    int row = -1;
    CHECK_CODE(pedpoly_analysis_create(1, NULL, &a), PEDPOLY_OK);
    CHECK_CODE(pedpoly_analysis_add_unlinked(a, 4, bad, NULL, NULL, &row), PEDPOLY_ERR_BAD_STATUS);
    CHECK(row == 1);
    CHECK_CODE(pedpoly_analysis_add_unlinked(a, 4, status, NULL, NULL, &row), PEDPOLY_OK);
    /* Index 0 is the good group, so the refused one before it added nothing. */
    CHECK_CODE(pedpoly_analysis_evaluate_pedigree(a, 0, x, &v, NULL, NULL), PEDPOLY_OK);
    /* Independent people multiply, so their logarithms add: 2 ln 0.669 + ln 0.331, about -1.91.
       The person of unknown status contributes a factor of 1 and does not appear. */
    CHECK(fabs(v.loglik - (2.0 * log(affected) + log(1.0 - affected))) < 1e-13);
    CHECK(v.method == PEDPOLY_METHOD_CLOSED_FORM);
    CHECK_CODE(pedpoly_analysis_describe(a, 0, &info), PEDPOLY_OK);
    CHECK(info.rows == 4 && info.phenotyped == 3 && info.loops == 0);
    /* Run for its effect on the counters; v.loglik is just a place for the result. The count of 1
       checked below again shows that the single-pedigree call above was not counted. */
    CHECK_CODE(pedpoly_analysis_evaluate(a, x, &v.loglik, NULL, NULL, NULL, NULL), PEDPOLY_OK);
    CHECK_CODE(pedpoly_analysis_counts_by_method(a, counts, 4), PEDPOLY_OK);
    CHECK(counts[PEDPOLY_METHOD_CLOSED_FORM] == 1 && counts[PEDPOLY_METHOD_DIRECT] == 0);
    CHECK_CODE(pedpoly_analysis_counts_by_method(NULL, counts, 4), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_analysis_free(a);

    /* Their polynomial, expanded: the same ln L. */
    {
        pedpoly_polynomial* poly = NULL;
        double ll = 0.0, bound = 0.0;
        int n_term = 0;
        CHECK_CODE(pedpoly_polynomial_create_unlinked(4, status, 0.3, 0, &poly), PEDPOLY_OK);
        CHECK_CODE(pedpoly_polynomial_size(poly, &n_term, NULL), PEDPOLY_OK);
        /* Three phenotyped people give degree 3 at most, and three variables have 20 monomials up
           to that degree. */
        CHECK(n_term >= 1 && n_term <= 20);
        CHECK_CODE(pedpoly_polynomial_evaluate(poly, x, &ll, NULL, NULL, &bound), PEDPOLY_OK);
        CHECK(fabs(ll - (2.0 * log(affected) + log(1.0 - affected))) < 1e-12);
        /* For unlinked people the polynomial comes with an infinite error bound, that is, no
           guarantee, although the value above agrees to 1e-12. */
        CHECK(isinf(bound));
        pedpoly_polynomial_free(poly);
        CHECK_CODE(pedpoly_polynomial_create_unlinked(4, bad, 0.3, 0, &poly), PEDPOLY_ERR_BAD_STATUS);
        /* poly still held the freed address, so NULL must come from the failed create. */
        CHECK(poly == NULL);
    }
}

int main(void) {
    int i;
    const Polynomial own = {2};
    /* Uses the program's own functions: branch returns 2 and sum gives 3. A failure here is
       counted without a message of its own. */
    if (sum(1, branch(&own)) != 3 || penetrance(0.5) != 0.5) ++failures;
    /* All families come from one random stream, in index order, before any test runs. The 0.6 is
       the allele frequency that most tests then assume, and changing it would move the data away
       from the values they fit. */
    for (i = 0; i < N_FAMILIES; ++i) simulate_family(&families[i], 0.6);
    test_single_pedigree();
    test_options();
    test_evaluation();
    test_analysis_errors();
    test_model_errors();
    test_fit();
    test_caller_objective();
    test_unlinked();
    if (failures > 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("typed API from C: all checks passed\n");
    return 0;
}
