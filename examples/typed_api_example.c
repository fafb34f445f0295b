/*
 * Fits the penetrances of a PLINK .fam file through pedpoly's typed C API.
 *
 *   typed_api_example FILE.fam [FREQ]
 *
 * Reads the families (columns: family, id, father, mother, sex, status with
 * 1 unaffected, 2 affected, anything else unknown; a family's rows
 * consecutive), adds each to one analysis with the allele frequency fixed at
 * FREQ (default 0.6), fits the free model and prints the estimates, their
 * standard errors and the profile interval of pen2.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pedpoly.h"

/* Tied to the %63s conversions in read_rows: 63 characters and the terminating null. Change both
   together. */
#define MAX_FIELD 64

typedef struct Row {
    char family[MAX_FIELD], id[MAX_FIELD], father[MAX_FIELD], mother[MAX_FIELD];
    int sex, status;
} Row;

/* Growable array: n rows in use out of capacity allocated. All zero is a valid empty start, since
   realloc of NULL allocates. main frees row. */
typedef struct Rows {
    Row* row;
    int n, capacity;
} Rows;

/* Appends the rows of the file to rows. Returns 0, or -1 when memory runs out; the rows read until
   then stay in place. */
static int read_rows(FILE* in, Rows* rows) {
    char line[1024];
    while (fgets(line, sizeof line, in) != NULL) {
        Row r;
        char sex[MAX_FIELD], status[MAX_FIELD];
        if (sscanf(line, "%63s %63s %63s %63s %63s %63s", r.family, r.id, r.father, r.mother, sex, status) != 6)
            continue; /* blank or short line */
        r.sex = atoi(sex);
        if (r.sex != 1 && r.sex != 2) r.sex = 0;
        r.status = atoi(status);
        /* Text that is not a number also ends up as 0, because atoi returns 0 for it; so "-9", "0"
           and "NA" all mean unknown. */
        if (r.status != 1 && r.status != 2) r.status = 0;
        if (rows->n == rows->capacity) {
            /* Doubling keeps the copying small: 600 rows take three allocations, of 256, 512 and
               1024 rows. */
            int capacity = rows->capacity > 0 ? 2 * rows->capacity : 256;
            /* Kept apart from rows->row so that a failed realloc does not lose the old block. */
            Row* grown = (Row*)realloc(rows->row, (size_t)capacity * sizeof(Row));
            if (grown == NULL) return -1;
            rows->row = grown;
            rows->capacity = capacity;
        }
        rows->row[rows->n++] = r;
    }
    return 0;
}

/* 1-based number of the row of family rows [first, first + n) with this id, 0 for "0". */
static int number_of(const Rows* rows, int first, int n, const char* id) {
    int i;
    if (strcmp(id, "0") == 0) return 0;
    for (i = 0; i < n; ++i)
        if (strcmp(rows->row[first + i].id, id) == 0) return i + 1;
    /* A parent who is named but has no row in the family; add_family passes the -1 on in the
       parent's column. */
    return -1;
}

/* Adds family rows [first, first + n) to the analysis. */
static int add_family(pedpoly_analysis* analysis, const Rows* rows, int first, int n) {
    /* One block holds five columns of n cells each. For n = 4, id takes cells 0 to 3, father 4 to
       7, mother 8 to 11, status 12 to 15 and sex 16 to 19. */
    int* cells = (int*)malloc((size_t)(5 * n) * sizeof(int));
    int i, code, row = -1;
    pedpoly_pedigree_columns setup;
    if (cells == NULL) return PEDPOLY_ERR_NO_MEMORY;
    /* Fields not assigned below are left zero or null. */
    memset(&setup, 0, sizeof setup);
    setup.n = n;
    setup.id = cells;
    setup.father = cells + n;
    setup.mother = cells + 2 * n;
    setup.status = cells + 3 * n;
    setup.sex = cells + 4 * n;
    setup.n_classes = 1;
    for (i = 0; i < n; ++i) {
        const Row* r = &rows->row[first + i];
        /* The file's text ids are replaced by row numbers from 1, the same numbering that
           number_of gives for the parents. */
        cells[i] = i + 1;
        cells[n + i] = number_of(rows, first, n, r->father);
        cells[2 * n + i] = number_of(rows, first, n, r->mother);
        cells[3 * n + i] = r->status;
        cells[4 * n + i] = r->sex;
    }
    /* row counts from 0 within the family and stays -1 if the call does not set it. The message
       turns it into a position among the rows kept: first = 10 and row = 2 print as 13, with
       skipped lines not counted. */
    code = pedpoly_analysis_add_columns(analysis, &setup, &row);
    if (code != PEDPOLY_OK)
        fprintf(stderr, "family %s, row %d: %s\n", rows->row[first].family, row >= 0 ? first + row + 1 : -1,
                pedpoly_strerror(code));
    free(cells);
    return code;
}

static int fail(const char* what, int code) {
    fprintf(stderr, "%s: %s\n", what, pedpoly_strerror(code));
    return 1;
}

int main(int argc, char** argv) {
    FILE* in;
    Rows rows = {NULL, 0, 0};
    double freq = argc > 2 ? atof(argv[2]) : 0.6;
    pedpoly_analysis_options options;
    pedpoly_analysis* analysis = NULL;
    pedpoly_model* model = NULL;
    pedpoly_fit_result* fit = NULL;
    int code, first, k, j, converged, evaluations, families = 0, lower_is_bound, upper_is_bound;
    double loglik, theta[3], se[3], lower, upper;

    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE.fam [FREQ]\n", argv[0]);
        return 2;
    }
    in = fopen(argv[1], "r");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    code = read_rows(in, &rows);
    fclose(in);
    /* The -1 of read_rows is not a library code, so it is translated for pedpoly_strerror. */
    if (code != 0) return fail("reading", PEDPOLY_ERR_NO_MEMORY);

    pedpoly_analysis_options_default(&options);
    /* The same freq goes to the model below; the two must stay equal. */
    options.freq = freq;
    code = pedpoly_analysis_create(1, &options, &analysis);
    if (code != PEDPOLY_OK) return fail("analysis", code);
    /* Each pass takes the run of rows whose family matches the row at first. Rows A A A B B give
       first = 0 with n = 3, then first = 3 with n = 2. */
    for (first = 0; first < rows.n;) {
        int n = 1;
        while (first + n < rows.n && strcmp(rows.row[first + n].family, rows.row[first].family) == 0) ++n;
        code = add_family(analysis, &rows, first, n);
        /* add_family has already printed the reason. */
        if (code != PEDPOLY_OK) return 1;
        ++families;
        first += n;
    }
    free(rows.row);

    code = pedpoly_model_create(1, &model);
    if (code == PEDPOLY_OK) code = pedpoly_model_set_frequency(model, 0, freq);
    if (code != PEDPOLY_OK) return fail("model", code);
    code = pedpoly_fit(analysis, model, NULL, &fit);
    if (code != PEDPOLY_OK) return fail("fit", code);

    pedpoly_fit_result_size(fit, &k, NULL);
    pedpoly_fit_result_estimates(fit, theta, se, NULL);
    pedpoly_fit_result_summary(fit, &loglik, &converged, &evaluations, NULL);
    printf("%d families, allele frequency %g\n", families, freq);
    printf("%-8s %12s %12s\n", "", "estimate", "std.error");
    /* theta and se hold three cells, one for each penetrance; a model with more free parameters
       needs larger arrays. */
    for (j = 0; j < k; ++j) {
        const char* name = NULL;
        pedpoly_fit_result_name(fit, j, 0, &name);
        printf("%-8s %12.6f %12.6f\n", name, theta[j], se[j]);
    }
    printf("log-likelihood: %.6f\n", loglik);
    printf("converged: %s (%d evaluations)\n", converged ? "yes" : "no", evaluations);
    {
        long long by_polynomial = 0, by_direct = 0;
        pedpoly_analysis_counts(analysis, &by_polynomial, &by_direct);
        printf("family evaluations: %lld polynomial, %lld direct\n", by_polynomial, by_direct);
    }
    /* The limit is a drop in log-likelihood: half of 3.841459, the 95% point of chi-square with
       one degree of freedom. */
    code = pedpoly_profile_interval(analysis, fit, 2, 1.920729, &lower, &upper, &lower_is_bound, &upper_is_bound);
    if (code != PEDPOLY_OK) return fail("profile interval", code);
    printf("95%% profile interval of pen2: %.6f%s to %.6f%s\n", lower, lower_is_bound ? " (bound)" : "", upper,
           upper_is_bound ? " (bound)" : "");

    pedpoly_fit_result_free(fit);
    pedpoly_model_free(model);
    pedpoly_analysis_free(analysis);
    /* A fit that did not converge still prints its results, but the exit status tells a script
       about it. */
    return converged ? 0 : 1;
}
