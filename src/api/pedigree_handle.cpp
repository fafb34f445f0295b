// Typed API: pedigrees.
#include <memory>
#include <new>
#include <vector>

#include "api/handles.h"
#include "general/genotype_peel.h"
#include "analysis/method_policy.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

extern "C" {

}  // extern "C"

namespace {

// The checked pedigree of setup, as pedpoly_pedigree_create builds it;
// conflict as core::build fills it, loops decided by their peel.
int build_pedigree(const pedpoly_pedigree_columns* setup, pedpoly::core::Pedigree& ped, int* row,
                   std::vector<int>* conflict) {
    // An empty pedigree, n = 0, passes this test and may come with null columns. For n above 0 the
    // four columns id, father, mother and status are required; the others may be null.
    if (setup == nullptr || setup->n < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int n = setup->n;
    if (n > 0 && (setup->id == nullptr || setup->father == nullptr || setup->mother == nullptr || setup->status == nullptr))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const size_t N = static_cast<size_t>(n);
    // Five columns stored one after another, so column c of row i is at i + c * N. With N = 3 the
    // status of row 1 is at 1 + 4 * 3 = 13. The loop below leaves column 3 at 0.
    std::vector<int> table(5 * N, 0);  // the checker's host table, not kept
    for (size_t i = 0; i < N; ++i) {
        table[i] = setup->id[i];
        table[i + N] = setup->father[i];
        table[i + 2 * N] = setup->mother[i];
        table[i + 4 * N] = setup->status[i];
    }
    pedpoly::core::PedigreeColumns columns;
    columns.sex = setup->sex;
    columns.twin = setup->twin;
    columns.liability = setup->liability;
    // Without a liability column the caller's n_classes is ignored and the pedigree has one class.
    columns.n_classes = setup->liability != nullptr ? setup->n_classes : 1;
    columns.proband = setup->proband;
    columns.genotype = setup->genotype;
    // The frequency is checked where it is used; 0.5 passes the check here.
    const int code = pedpoly::core::build(n, table.data(), 0.5, columns, ped, row, conflict);
    // The peel is needed only if the checker passed, genotypes are present and there are loops. In
    // all other cases the checker's answer is final, including its errors.
    if (code != PEDPOLY_OK || ped.genotype.empty() || ped.loops == 0) return code;
    // Around loops the checker's arc consistency is not the whole answer: the peel's is.
    std::vector<int> rows = pedpoly::general::exact_genotype_conflict(ped);
    if (rows.empty()) return PEDPOLY_OK;
    // The first row has to be read before the list is moved into *conflict on the next line.
    if (row != nullptr) *row = rows.front();
    if (conflict != nullptr) *conflict = std::move(rows);
    // The pedigree had already passed the checker, so it is emptied to keep a refused one from
    // reaching the caller. This must follow the peel, which reads it.
    ped = pedpoly::core::Pedigree{};
    return PEDPOLY_ERR_MENDELIAN;
}

}  // namespace

extern "C" {

// On success the caller owns *out and releases it with pedpoly_pedigree_free. On failure *out is
// null, and row can name an offending row; it is preset to -1 so that errors without one are
// recognisable.
PEDPOLY_API int pedpoly_pedigree_create(const pedpoly_pedigree_columns* setup, pedpoly_pedigree** out, int* row) {
    if (row != nullptr) *row = -1;
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_pedigree>();  // freed on every early return
        const int code = build_pedigree(setup, handle->ped, row, nullptr);
        if (code != PEDPOLY_OK) return code;
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

// Builds the pedigree only to learn which rows conflict, then drops it. A conflict comes back as
// an error code together with the filled count and rows, so the caller should read them even when
// the code is not PEDPOLY_OK.
PEDPOLY_API int pedpoly_pedigree_genotype_conflict(const pedpoly_pedigree_columns* setup, int* rows, int capacity,
                                                   int* count) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && rows == nullptr)) return PEDPOLY_ERR_BAD_ARGUMENT;
    *count = 0;
    return pedpoly::exports::without_exceptions([&]() -> int {
        pedpoly::core::Pedigree ped;
        std::vector<int> conflict;
        const int code = build_pedigree(setup, ped, nullptr, &conflict);
        *count = static_cast<int>(conflict.size());
        // *count is the full size even if rows is too short: 5 conflicting rows with capacity 3
        // give count 5 and three rows. A first call with capacity 0 and null rows therefore tells
        // how much room is needed.
        for (int i = 0; i < *count && i < capacity; ++i) rows[i] = conflict[static_cast<size_t>(i)];
        return code;
    });
}

PEDPOLY_API void pedpoly_pedigree_free(pedpoly_pedigree* pedigree) { delete pedigree; }

PEDPOLY_API int pedpoly_pedigree_describe(const pedpoly_pedigree* pedigree, pedpoly_pedigree_info* info) {
    if (pedigree == nullptr || info == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::api::describe(pedigree->ped, info);
}

}  // extern "C"

namespace pedpoly::api {

// Does not test info; pedpoly_pedigree_describe has done so before it calls this.
int describe(const core::Pedigree& p, pedpoly_pedigree_info* info) {
    info->rows = p.n;
    info->rows_in_part = 0;
    // Counts by adding the flags, which relies on in_part holding 0 or 1 for each row.
    for (char c : p.in_part) info->rows_in_part += c;
    info->phenotyped = p.phenotyped;
    info->probands = p.probands;
    info->n_classes = p.n_classes;
    info->max_mates = p.max_mates;
    info->has_twins = p.has_twins ? 1 : 0;
    info->loops = p.loops;
    // The same bound that pedpoly_polynomial_create compares with max_terms, so a caller can see
    // beforehand whether a limit will do.
    info->term_bound = pedpoly::core::term_bound(p);
    return PEDPOLY_OK;
}

}  // namespace pedpoly::api
