/*
 * Runs kavro on buffers filled with marker values, then splits them into the reported terms and
 * the cells that should have stayed as they were. The buffer size follows from the number of
 * phenotyped rows, so the tail check covers both spare capacity and the extra guard cells.
 */
#include "support/kavro_runner.h"

#include <cstring>

#include "core/term_bound.h"
#include "pedpoly.h"

namespace pedpoly::testing {

namespace {
constexpr double kSentinelCoef = -12345.678;
constexpr int kSentinelExpo = -987654;
}  // namespace

// Terms that share an exponent would overwrite each other here, and the last one would win.
std::map<int, double> KavroResult::as_map() const {
    std::map<int, double> m;
    for (int i = 0; i < n_term; ++i) m[expo[static_cast<size_t>(i)]] = coef[static_cast<size_t>(i)];
    return m;
}

KavroResult run_kavro(const std::vector<PedRow>& rows, double allele_freq, int base) {
    std::vector<int> table = to_table(rows);
    int n = static_cast<int>(rows.size());
    const long long cap = core::max_terms(phenotyped_count(rows)) + 8;
    std::vector<double> coef(static_cast<size_t>(cap), kSentinelCoef);
    std::vector<int> expo(static_cast<size_t>(cap), kSentinelExpo);
    KavroResult r;
    r.n_term = 7777777;
    kavro(&n, table.empty() ? nullptr : table.data(), &allele_freq, &base, coef.data(), expo.data(), &r.n_term);
    // A zero or negative count means no terms, so the whole buffer must then still hold the
    // markers.
    const size_t written = r.n_term > 0 ? static_cast<size_t>(r.n_term) : 0;
    for (size_t i = written; i < coef.size(); ++i)
        if (std::memcmp(&coef[i], &kSentinelCoef, sizeof(double)) != 0 || expo[i] != kSentinelExpo)
            r.untouched_beyond = false;
    r.coef.assign(coef.begin(), coef.begin() + static_cast<long>(written));
    r.expo.assign(expo.begin(), expo.begin() + static_cast<long>(written));
    return r;
}

// Each entry needs at least three cells; a missing fourth leaves the status at 0.
std::vector<PedRow> rows_of(const std::vector<std::vector<int>>& cells) {
    std::vector<PedRow> rows;
    for (const auto& c : cells) {
        PedRow r;
        r.id = c[0];
        r.father = c[1];
        r.mother = c[2];
        r.status = c.size() > 3 ? c[3] : 0;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace pedpoly::testing
