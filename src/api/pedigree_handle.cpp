// Typed API: pedigrees.
#include <memory>
#include <new>

#include "api/handles.h"
#include "analysis/method_policy.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

extern "C" {

PEDPOLY_API int pedpoly_pedigree_create(const pedpoly_pedigree_columns* setup, pedpoly_pedigree** out, int* row) {
    if (row != nullptr) *row = -1;
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (setup == nullptr || setup->n < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int n = setup->n;
    if (n > 0 && (setup->id == nullptr || setup->father == nullptr || setup->mother == nullptr || setup->status == nullptr))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_pedigree>();  // freed on every early return
        const size_t N = static_cast<size_t>(n);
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
        columns.n_classes = setup->liability != nullptr ? setup->n_classes : 1;
        columns.proband = setup->proband;
        // The frequency is checked where it is used; 0.5 passes the check here.
        const int code = pedpoly::core::build(n, table.data(), 0.5, columns, handle->ped, row);
        if (code != PEDPOLY_OK) return code;
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API void pedpoly_pedigree_free(pedpoly_pedigree* pedigree) { delete pedigree; }

PEDPOLY_API int pedpoly_pedigree_describe(const pedpoly_pedigree* pedigree, pedpoly_pedigree_info* info) {
    if (pedigree == nullptr || info == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::api::describe(pedigree->ped, info);
}

}  // extern "C"

namespace pedpoly::api {

int describe(const core::Pedigree& p, pedpoly_pedigree_info* info) {
    info->rows = p.n;
    info->rows_in_part = 0;
    for (char c : p.in_part) info->rows_in_part += c;
    info->phenotyped = p.phenotyped;
    info->probands = p.probands;
    info->n_classes = p.n_classes;
    info->max_mates = p.max_mates;
    info->has_twins = p.has_twins ? 1 : 0;
    info->loops = p.loops;
    info->term_bound = pedpoly::core::term_bound(p);
    return PEDPOLY_OK;
}

}  // namespace pedpoly::api
