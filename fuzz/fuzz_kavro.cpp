// kavro, eval_direct and eval_auto on pedigree tables decoded from arbitrary
// bytes (see kavro_input.h), with every documented invariant checked after
// each call: error codes as an independent validator predicts them, outputs
// untouched on error, term counts within the largest possible, exponents
// strictly ascending and decodable, finite coefficients, sane ln L, agreement
// with the direct peel and (for small pedigrees) with a genotype-sum oracle,
// repeatability, and the library's state released after every call.
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "core/pedigree.h"
#include "core/penetrance_model.h"
#include "core/term_bound.h"
#include "direct/compiled_pedigree.h"
#include "fuzz_common.h"
#include "kavro_input.h"
#include "pedpoly.h"
#include "reference_validation.h"
#include "exports/current_pedigree.h"
#include "support/exhaustive_oracle.h"
#include "support/person_oracle.h"

using namespace pedpoly::fuzz;

namespace {

constexpr std::size_t kGuard = 16;
constexpr int kFastPhenotyped = 10;
constexpr std::size_t kFastRows = 16;
constexpr int kCountSentinel = 0x7A7A7A7A;
constexpr int kExpoSentinel = -0x3C3C3C3C;
// A NaN with a payload no computation produces.
const double kCoefSentinel = [] {
    const std::uint64_t b = 0x7FF4DEADBEEF1234ULL;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}();

const double kPoints[][3] = {
    {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {0.5, 0.5, 0.5}, {0.1, 0.5, 0.9},
    {0.9, 0.3, 0.01}, {1e-300, 1.0 - 1e-16, 0.5}, {0.0, 1.0, 0.25}, {0.05, 0.05, 0.95},
};

// A verdict of a table that is peeled: valid, or with loops or several mates
// (the general peel).
bool peeled(int code) { return code == 0 || code == PEDPOLY_ERR_LOOP || code == PEDPOLY_ERR_TWO_MATES; }

bool valid_point(const double* p) {
    for (int c = 0; c < 3; ++c)
        if (!(p[c] >= 0.0 && p[c] <= 1.0)) return false;
    return true;
}

void check_released(const char* after) {
    const pedpoly::classic::PedigreeState& s = pedpoly::exports::state();
    FUZZ_CHECK(s.pedigree == nullptr && s.nuclear == nullptr && s.visited == nullptr && s.likelihood == nullptr &&
                   s.likelihood_sibling == nullptr && s.likelihood_conditional == nullptr,
               "state still held after %s: pedigree %p nuclear %p visited %p likelihood %p sibling %p conditional %p",
               after, static_cast<const void*>(s.pedigree), static_cast<const void*>(s.nuclear),
               static_cast<const void*>(s.visited), static_cast<const void*>(s.likelihood),
               static_cast<const void*>(s.likelihood_sibling), static_cast<const void*>(s.likelihood_conditional));
}

struct Outcome {
    int count = kCountSentinel;
    std::vector<double> coef;
    std::vector<int> expo;
};

// One call of kavro with guarded outputs; checks the cells it may not touch.
// A call expected to be refused gets the guard cells alone: it may write
// none, and a write past them is AddressSanitizer's to catch (filling and
// checking the largest possible output, tens of thousands of cells for a
// table of many phenotyped, would cost more than the refusal).
Outcome call_kavro(const KavroInput& in, const std::vector<int>& table, std::size_t cells, bool refusal_expected) {
    const std::size_t room = refusal_expected ? 0 : cells;
    GuardedArray<double> coef(room, kGuard, kCoefSentinel);
    GuardedArray<int> expo(room, kGuard, kExpoSentinel);
    int n = in.n;
    double freq = in.freq;
    int base = in.base;
    // The table as its own block: a read past n x 5 cells is caught.
    GuardedArray<int> t(table.size(), 0, 0);
    for (std::size_t i = 0; i < table.size(); ++i) t[i] = table[i];
    Outcome out;
    int count = kCountSentinel;
    kavro(in.null.n ? nullptr : &n, in.null.table ? nullptr : t.data(), in.null.freq ? nullptr : &freq,
          in.null.base ? nullptr : &base, in.null.coef ? nullptr : coef.data(), in.null.expo ? nullptr : expo.data(),
          in.null.count ? nullptr : &count);
    check_released("kavro");
    FUZZ_CHECK(n == in.n && same_bits(freq, in.freq) && base == in.base, "kavro changed an input cell");
    for (std::size_t i = 0; i < table.size(); ++i) FUZZ_CHECK(t[i] == table[i], "kavro changed table cell %zu", i);
    out.count = count;
    if (in.null.count) {
        FUZZ_CHECK(count == kCountSentinel, "count cell written through a null pointer?");
        FUZZ_CHECK(coef.intact(0) && expo.intact(0), "outputs written although the count cell is missing");
        return out;
    }
    FUZZ_CHECK(count != kCountSentinel, "kavro left the count cell unwritten");
    if (count <= 0) {
        FUZZ_CHECK(count < 0 && count >= PEDPOLY_ERR_LAST, "count %d is neither a term count nor an error code",
                   count);
        FUZZ_CHECK(coef.intact(0) && expo.intact(0), "error %d but output cells were written", count);
        return out;
    }
    FUZZ_CHECK(!refusal_expected, "kavro answered %d terms for a table it must refuse", count);
    FUZZ_CHECK(static_cast<std::size_t>(count) <= cells, "%d terms, more than the largest possible %zu", count,
               cells);
    FUZZ_CHECK(coef.intact(in.null.coef ? 0 : static_cast<std::size_t>(count)) &&
                   expo.intact(in.null.expo ? 0 : static_cast<std::size_t>(count)),
               "cells beyond the %d terms were written", count);
    if (!in.null.coef) out.coef.assign(coef.data(), coef.data() + count);
    if (!in.null.expo) out.expo.assign(expo.data(), expo.data() + count);
    return out;
}

void check_polynomial(const Outcome& r, int k, int base) {
    const long long b1 = base, b2 = b1 * b1;
    for (int i = 0; i < r.count; ++i) {
        FUZZ_CHECK(std::isfinite(r.coef[static_cast<size_t>(i)]), "coefficient %d is %g", i, r.coef[static_cast<size_t>(i)]);
        const int e = r.expo[static_cast<size_t>(i)];
        if (i > 0) FUZZ_CHECK(r.expo[static_cast<size_t>(i) - 1] < e, "exponents %d and %d not strictly ascending",
                              r.expo[static_cast<size_t>(i) - 1], e);
        FUZZ_CHECK(e >= 0, "negative exponent %d", e);
        const long long a = e % b1, b = (e / b1) % b1, c = e / b2;
        FUZZ_CHECK(a <= k && b <= k && c <= k && a + b + c <= k,
                   "exponent %d decodes to (%lld, %lld, %lld) with base %d: beyond the %d phenotyped", e, a, b, c,
                   base, k);
    }
}

// The fixed penetrances as each person's own factor (the per-person path).
class PenetranceFactors final : public pedpoly::core::PersonFactors {
public:
    explicit PenetranceFactors(std::vector<int> status) : status_(std::move(status)) {}
    void evaluate(int row, const double* phi, int order, pedpoly::core::PersonFactor& out) const override {
        const bool affected = status_[static_cast<std::size_t>(row)] == 2;
        out = pedpoly::core::PersonFactor{};
        out.support = 3;
        for (int g = 0; g < 3; ++g) {
            out.param[g] = g;
            out.value[g] = affected ? phi[g] : 1.0 - phi[g];
            if (order >= 1) out.gradient[g][g] = affected ? 1.0 : -1.0;
        }
    }

private:
    std::vector<int> status_;
};

// Genotype restrictions on a small table kavro accepted (every row linked,
// at most 7): a restriction for some rows from the input's last bytes, the
// pedigree built with them and peeled directly (with the classes' leaves
// and with the same penetrances as each person's factor), against the
// genotype sum with restrictions (tests/support/person_oracle.h): refused as
// inconsistent exactly when no genotypes can be inherited, else ln L, the
// score and every posterior at a few points, L = 0 exactly where the sum is
// 0 with the rows no allowed genotype explains named.
void check_restrictions(const KavroInput& in, const std::vector<int>& table, const std::uint8_t* data, std::size_t size,
                        const std::vector<std::array<double, 3>>& points) {
    if (size == 0 || !(in.freq > 0.0 && in.freq < 1.0)) return;
    const std::size_t n = in.rows.size();
    std::vector<pedpoly::testing::GeneralRow> rows(n);
    std::vector<int> genotype(n, 0), status(n, 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = data[(size - 1 - i % size) % size];
        genotype[i] = (b & 0x80) != 0 ? 1 + b % 7 : 0;
        any = any || (genotype[i] != 0 && genotype[i] != 7);
        const Row& r = in.rows[i];
        rows[i].id = r.id;
        rows[i].father = r.father;
        rows[i].mother = r.mother;
        rows[i].status = r.status;
        rows[i].genotype = genotype[i];
        status[i] = r.status;
    }
    if (!any) return;
    pedpoly::core::PedigreeColumns cols;
    cols.genotype = genotype.data();
    pedpoly::core::Pedigree ped;
    int bad_row = -1;
    const int built = pedpoly::core::build(static_cast<int>(n), table.data(), in.freq, cols, ped, &bad_row, nullptr);
    // Possible at all: some assignment with every factor 1.
    const auto ones = [](int, int, long double& v, std::vector<long double>&, std::vector<long double>&) { v = 1.0L; };
    const bool possible = pedpoly::testing::person_oracle(rows, 0.5, 0, ones).likelihood > 0.0L;
    FUZZ_CHECK(built == 0 || built == PEDPOLY_ERR_MENDELIAN, "restrictions on an accepted table gave %d", built);
    pedpoly::direct::CompiledPedigree by_class, by_person;
    int compiled = built;
    if (built == 0) {
        compiled = by_class.compile(ped, {}, nullptr);
        if (compiled == 0) {
            const int again = by_person.compile(ped, std::make_shared<PenetranceFactors>(status), 3, {}, nullptr);
            FUZZ_CHECK(again == 0, "the per-person compile gave %d, the classes' 0", again);
        }
    }
    FUZZ_CHECK(compiled == 0 || compiled == PEDPOLY_ERR_MENDELIAN, "compiling with restrictions gave %d", compiled);
    FUZZ_CHECK((compiled == 0) == possible, "restrictions %s (code %d) where the genotype sum says they are %s",
               compiled == 0 ? "accepted" : "refused", compiled, possible ? "possible" : "impossible");
    if (compiled != 0) return;
    int tried = 0;
    for (const auto& pen : points) {
        if (!valid_point(pen.data()) || tried++ >= 3) continue;
        const double x[4] = {pen[0], pen[1], pen[2], in.freq};
        const pedpoly::testing::PersonOracleValue o =
            pedpoly::testing::person_oracle(rows, in.freq, 3, pedpoly::testing::class_factors(rows, {pen[0], pen[1], pen[2]}));
        // the rows no allowed genotype explains, from their factors
        std::vector<int> unexplained;
        for (std::size_t i = 0; i < n; ++i) {
            if (status[i] == 0) continue;
            bool explained = false;
            for (int g = 0; g < 3; ++g)
                explained = explained || ((genotype[i] == 0 || ((genotype[i] >> g) & 1) != 0) &&
                                          (status[i] == 2 ? pen[static_cast<std::size_t>(g)] : 1.0 - pen[static_cast<std::size_t>(g)]) != 0.0);
            if (!explained) unexplained.push_back(static_cast<int>(i));
        }
        for (pedpoly::direct::CompiledPedigree* c : {&by_class, &by_person}) {
            const char* what = c == &by_class ? "classes" : "per-person factors";
            double lnl = 0.0, g[4] = {0, 0, 0, 0};
            const int code = c->evaluate(x, pedpoly::direct::Order::gradient, false, &lnl, g, nullptr);
            if (o.likelihood == 0.0L) {
                FUZZ_CHECK(code == PEDPOLY_ERR_IMPOSSIBLE, "%s: the genotype sum is 0, the peel gave %d", what, code);
                FUZZ_CHECK(c->unexplained_rows(x) == unexplained, "%s: other rows named as unexplained", what);
                continue;
            }
            FUZZ_CHECK(unexplained.empty(), "%s: rows no genotype explains, yet the genotype sum is %Lg", what, o.likelihood);
            FUZZ_CHECK(code == 0, "%s: the genotype sum is %Lg, the peel gave %d", what, o.likelihood, code);
            const double want = static_cast<double>(std::log(o.likelihood));
            FUZZ_CHECK(std::fabs(lnl - want) <= 1e-9 * std::max(1.0, std::fabs(want)),
                       "%s: ln L %.17g, genotype sum with restrictions %.17g", what, lnl, want);
            const std::vector<long double> lg = o.log_gradient();
            for (std::size_t k = 0; k < 4; ++k) {
                // (an entry beyond the doubles is +-inf, as the sum's is)
                const double w = static_cast<double>(lg[k]);
                FUZZ_CHECK(g[k] == w || std::fabs(g[k] - w) <= 1e-8 * std::max(1.0, std::fabs(w)),
                           "%s: score %zu %.17g, sum %.17g", what, k, g[k], w);
            }
            std::vector<double> post(3 * n, -1.0);
            FUZZ_CHECK(c->posteriors(x, post.data()) == 0, "%s: posteriors refused", what);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t gg = 0; gg < 3; ++gg)
                    FUZZ_CHECK(std::fabs(post[3 * i + gg] - static_cast<double>(o.posterior[i][gg])) <= 1e-9,
                               "%s: row %zu genotype %zu posterior %.17g, sum %.17Lg", what, i, gg, post[3 * i + gg],
                               o.posterior[i][gg]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KavroInput in = decode_kavro_input(data, size);
    // With a bad count the table is only the few cells of the rows given.
    const std::vector<int> table = column_major(in.rows);
    const int k = phenotyped(in.rows);
    const std::size_t cells = static_cast<std::size_t>(pedpoly::core::max_terms(k));

    // The reference verdicts: kavro's (with the base) and the direct peel's.
    const bool table_ok = in.table_matches && !in.null.table && !in.null.n && !in.null.freq;
    ReferenceVerdict verdict;
    if (table_ok && !in.null.base) verdict = reference_validate(in.rows, in.freq, in.base, true);
    const ReferenceVerdict direct_verdict =
        table_ok ? reference_validate(in.rows, in.freq, in.base, false) : ReferenceVerdict{PEDPOLY_ERR_BAD_COUNT, false};

    // Expected code: bad counts and missing pointers first, then the table.
    int expected = 0;
    if (in.null.n || in.null.freq || in.null.base) expected = PEDPOLY_ERR_BAD_COUNT;
    else if (!in.table_matches) expected = PEDPOLY_ERR_BAD_COUNT;
    else if (in.null.table) expected = in.n < 3 ? PEDPOLY_ERR_TOO_FEW_ROWS : PEDPOLY_ERR_BAD_COUNT;
    else expected = verdict.code;
    // Loops and several mates are peeled (the general peel), by kavro and the direct peel alike.
    if (peeled(expected)) expected = 0;

    // The fast target leaves the peels of many people or many phenotyped
    // (products of hundreds of terms, and the general peel of loops and
    // several mates at that size) to the oracle build. Tables that neither
    // peel accepts it checks at any size; of a large table that only kavro
    // refuses (for its base), kavro's refusal alone, which costs no peel.
    const bool large = k > kFastPhenotyped || in.rows.size() > kFastRows;
    if (!kOracles && large && table_ok && !in.null.base && peeled(direct_verdict.code)) {
        if (expected == 0) return 0;
        const Outcome refused = call_kavro(in, table, cells, true);
        if (!in.null.count)
            FUZZ_CHECK(refused.count == expected, "kavro gave %d, expected error %d (%s)", refused.count, expected,
                       pedpoly_strerror(expected));
        return 0;
    }
    const Outcome r = call_kavro(in, table, cells, expected != 0);
    if (in.null.count) return 0;
    if (expected != 0) {
        FUZZ_CHECK(r.count == expected, "kavro gave %d, expected error %d (%s)", r.count, expected,
                   pedpoly_strerror(expected));
    } else {
        FUZZ_CHECK(r.count > 0, "kavro refused a valid table with %d (%s)", r.count, pedpoly_strerror(r.count));
    }
    const char* message = pedpoly_strerror(r.count);
    FUZZ_CHECK(message != nullptr && message[0] != '\0', "no message for code %d", r.count);

    const bool have_poly = r.count > 0 && !in.null.coef && !in.null.expo;
    if (have_poly) check_polynomial(r, k, in.base);
    if (have_poly && kOracles) {
        // Repeatable, and blind to the aux column.
        KavroInput again = in;
        for (Row& row : again.rows) row.aux = ~row.aux;
        const Outcome r2 = call_kavro(again, column_major(again.rows), cells, false);
        FUZZ_CHECK(r2.count == r.count, "second call gave %d terms, first %d", r2.count, r.count);
        for (int i = 0; i < r.count; ++i)
            FUZZ_CHECK(r2.expo[static_cast<size_t>(i)] == r.expo[static_cast<size_t>(i)] &&
                           same_bits(r2.coef[static_cast<size_t>(i)], r.coef[static_cast<size_t>(i)]),
                       "second call (aux changed) differs at term %d", i);
        // Another row order may change the peeling root and the order of the peel,
        // but not the polynomial, up to rounding (when no row lies outside the peeled part).
        if (verdict.all_connected) {
            KavroInput reversed = in;
            std::reverse(reversed.rows.begin(), reversed.rows.end());
            const Outcome r3 = call_kavro(reversed, column_major(reversed.rows), cells, false);
            FUZZ_CHECK(r3.count > 0, "the same table in reverse row order gave %d", r3.count);
            check_polynomial(r3, k, in.base);
            {
                std::map<int, std::pair<double, double>> both;
                double scale = 0.0;
                for (int i = 0; i < r.count; ++i) {
                    both[r.expo[static_cast<size_t>(i)]].first = r.coef[static_cast<size_t>(i)];
                    scale = std::max(scale, std::fabs(r.coef[static_cast<size_t>(i)]));
                }
                for (int i = 0; i < r3.count; ++i) both[r3.expo[static_cast<size_t>(i)]].second = r3.coef[static_cast<size_t>(i)];
                for (const auto& [e, c] : both)
                    FUZZ_CHECK(std::fabs(c.first - c.second) <= 1e-10 * scale,
                               "reversing the rows changes the coefficient at %d: %.17g vs %.17g (largest %.3g)", e,
                               c.first, c.second, scale);
            }
        }
        if (k == 0) {
            FUZZ_CHECK(r.count == 1 && r.expo[0] == 0 && std::fabs(r.coef[0] - 1.0) < 1e-12,
                       "no one phenotyped but %d terms, first %.17g at %d", r.count, r.coef[0], r.expo[0]);
        }
    }

    // Every penetrance point: the polynomial's ln L, the direct peel, eval_auto.
    std::vector<std::array<double, 3>> points;
    for (const auto& p : kPoints) points.push_back({p[0], p[1], p[2]});
    for (const auto& p : in.pens) points.push_back(p);
    std::vector<pedpoly::testing::PedRow> oracle_rows;
    const bool use_oracle = kOracles && have_poly && verdict.all_connected && in.rows.size() <= 7;
    if (use_oracle)
        for (const Row& row : in.rows) oracle_rows.push_back(pedpoly::testing::PedRow{row.id, row.father, row.mother, row.aux, row.status});

    // The fast target peels at one point: the first the input names, else a fixed one.
    if (!kOracles) points.erase(points.begin(), points.begin() + (in.pens.empty() ? 3 : std::size(kPoints)));
    if (!kOracles) points.resize(1);
    for (auto& p : points) {
        const bool valid = valid_point(p.data());
        int base = in.base;
        int count = r.count;
        double lnl = 0.0, bound[2] = {0.0, 0.0}, score[3] = {0.0, 0.0, 0.0};
        if (have_poly) {
            eval_fr(p.data(), const_cast<double*>(r.coef.data()), const_cast<int*>(r.expo.data()), &base, &count,
                    &lnl);
            eval_fr_bound(p.data(), const_cast<double*>(r.coef.data()), const_cast<int*>(r.expo.data()), &base,
                          &count, bound);
            eval_grr(p.data(), const_cast<double*>(r.coef.data()), const_cast<int*>(r.expo.data()), &base, &count,
                     score);
            FUZZ_CHECK(same_bits(lnl, bound[0]), "eval_fr %.17g and eval_fr_bound %.17g differ", lnl, bound[0]);
            FUZZ_CHECK(!(bound[1] < 0.0) && !std::isnan(bound[1]), "bound %g", bound[1]);
            if (valid) {
                FUZZ_CHECK(!std::isnan(lnl) || !(bound[1] < 1e-3),
                           "ln L is NaN at (%g, %g, %g) although the bound is %g", p[0], p[1], p[2], bound[1]);
                if (std::isfinite(bound[1]))
                    FUZZ_CHECK(std::isfinite(lnl) && lnl <= std::log1p(bound[1]) + 1e-9,
                               "ln L %.17g at (%g, %g, %g) with bound %g: not the log of a probability", lnl, p[0],
                               p[1], p[2], bound[1]);
            }
        }

        // eval_direct: the same verdict as kavro but for the base, then the penetrances.
        double direct[4] = {0, 0, 0, 0};
        int code = kCountSentinel;
        int n = in.n;
        double freq = in.freq;
        GuardedArray<int> t(table.size(), 0, 0);
        for (std::size_t i = 0; i < table.size(); ++i) t[i] = table[i];
        eval_direct(in.null.n ? nullptr : &n, in.null.table ? nullptr : t.data(), in.null.freq ? nullptr : &freq,
                    p.data(), direct, &code);
        check_released("eval_direct");
        int want = direct_verdict.code;
        if (peeled(want)) want = 0;
        if (!table_ok) want = (in.null.table && in.n < 3 && !in.null.n && !in.null.freq) ? PEDPOLY_ERR_TOO_FEW_ROWS
                                                                                          : PEDPOLY_ERR_BAD_COUNT;
        if (want == 0 && !valid) want = PEDPOLY_ERR_BAD_PENETRANCE;
        if (want == 0 && code == PEDPOLY_ERR_IMPOSSIBLE) {
            // L = 0 exactly: defined outputs, and no polynomial may certify L != 0 there.
            FUZZ_CHECK(std::isinf(direct[0]) && direct[0] < 0, "L = 0 with ln L %.17g", direct[0]);
            for (int k = 1; k < 4; ++k) FUZZ_CHECK(direct[k] == 0.0, "L = 0 with score %g", direct[k]);
            FUZZ_CHECK(!(have_poly && bound[1] < 1.0), "direct says L = 0, the polynomial certifies ln L %.17g (bound %g)",
                       lnl, bound[1]);
        } else {
            FUZZ_CHECK(code == want, "eval_direct gave %d, expected %d at (%g, %g, %g)", code, want, p[0], p[1], p[2]);
        }
        if (code == 0) {
            FUZZ_CHECK(!std::isnan(direct[0]) && direct[0] <= 1e-9, "direct ln L %.17g", direct[0]);
            if (kOracles && have_poly && bound[1] < 1e-8) {
                const double tol = 1e-7 * std::max(1.0, std::fabs(direct[0])) + 2 * bound[1];
                FUZZ_CHECK(std::fabs(lnl - direct[0]) <= tol,
                           "polynomial ln L %.17g (bound %g) and direct %.17g differ by %g at (%g, %g, %g)", lnl,
                           bound[1], direct[0], std::fabs(lnl - direct[0]), p[0], p[1], p[2]);
            }
            if (use_oracle) {
                const long double L = pedpoly::testing::exhaustive_likelihood(oracle_rows, in.freq, p.data());
                if (L > 0.0L && std::isfinite(direct[0])) {
                    const double want_ln = static_cast<double>(std::log(L));
                    FUZZ_CHECK(std::fabs(direct[0] - want_ln) <= 1e-9 * std::max(1.0, std::fabs(want_ln)),
                               "direct ln L %.17g, genotype sum %.17g at (%g, %g, %g)", direct[0], want_ln, p[0],
                               p[1], p[2]);
                    if (bound[1] < 1e-8)
                        FUZZ_CHECK(std::fabs(lnl - want_ln) <= 1e-7 * std::max(1.0, std::fabs(want_ln)) + 2 * bound[1],
                                   "polynomial ln L %.17g, genotype sum %.17g at (%g, %g, %g)", lnl, want_ln, p[0],
                                   p[1], p[2]);
                }
            }
        }

        // eval_auto: the polynomial while its bound holds, else the direct peel.
        if (!in.null.coef && !in.null.expo && !in.null.table && !in.null.n && !in.null.freq && !in.null.base) {
            double out[5] = {0, 0, 0, 0, 0};
            int method = kCountSentinel;
            // The fast target takes the polynomial whenever there is one (its
            // direct peel is eval_direct's, checked above).
            double tolerance = kOracles ? 1e-8 : std::numeric_limits<double>::infinity();
            n = in.n;
            freq = in.freq;
            base = in.base;
            count = r.count;
            eval_auto(&n, t.data(), &freq, p.data(), r.coef.empty() ? nullptr : const_cast<double*>(r.coef.data()),
                      r.expo.empty() ? nullptr : const_cast<int*>(r.expo.data()), &base, &count, &tolerance, out,
                      &method);
            check_released("eval_auto");
            if (!valid) {
                FUZZ_CHECK(method == PEDPOLY_ERR_BAD_PENETRANCE, "eval_auto gave %d at a bad point", method);
            } else if (method == 1) {
                FUZZ_CHECK(have_poly && same_bits(out[0], lnl) && out[4] <= tolerance,
                           "eval_auto polynomial answer %.17g (bound %g) vs eval_fr %.17g", out[0], out[4], lnl);
                for (int c = 0; c < 3; ++c)
                    FUZZ_CHECK(same_bits(out[1 + c], score[c]), "eval_auto score %d differs from eval_grr", c);
            } else if (method == 2) {
                FUZZ_CHECK(code == 0, "eval_auto answered directly where eval_direct refused with %d", code);
                for (int c = 0; c < 4; ++c)
                    FUZZ_CHECK(same_bits(out[c], direct[c]), "eval_auto direct answer %d differs from eval_direct", c);
                if (have_poly) {
                    // eval_auto's bound adds kavro's rounding to eval_fr_bound's.
                    FUZZ_CHECK(!(out[4] <= tolerance), "eval_auto peeled although its bound %g holds", out[4]);
                    FUZZ_CHECK(!(out[4] < bound[1]), "eval_auto reports bound %g below eval_fr_bound's %g", out[4],
                               bound[1]);
                } else {
                    FUZZ_CHECK(out[4] == std::numeric_limits<double>::infinity(),
                               "eval_auto reports bound %g without a polynomial", out[4]);
                }
            } else {
                FUZZ_CHECK(method == code && code < 0, "eval_auto gave %d, eval_direct %d", method, code);
            }
        }
    }
    if (use_oracle) check_restrictions(in, table, data, size, points);
    return 0;
}
