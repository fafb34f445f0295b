// Typed API: the table of segregation hypotheses (fit/segregation.h) on an
// analysis's PedigreeSetObjective.
#include <cmath>
#include <memory>
#include <string>

#include "api/handles.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

namespace {

// Translates by name, so the numbers of the public enum need not match the internal ones. A value
// outside the four cases falls through to the last return and counts as no rule.
pedpoly_p_rule rule_of(pedpoly::fit::PValueRule r) {
    switch (r) {
        case pedpoly::fit::PValueRule::none: return PEDPOLY_P_NONE;
        case pedpoly::fit::PValueRule::chi_square: return PEDPOLY_P_CHI_SQUARE;
        case pedpoly::fit::PValueRule::chi_bar: return PEDPOLY_P_CHI_BAR;
        case pedpoly::fit::PValueRule::conservative: return PEDPOLY_P_CONSERVATIVE;
    }
    return PEDPOLY_P_NONE;
}

}  // namespace

extern "C" {

// Fits a set of hypotheses derived from the base model and returns them as one table, which the
// caller releases with pedpoly_hypotheses_free. The base is const and serves as the template; the
// analysis is not, since it is prepared here.
PEDPOLY_API int pedpoly_segregation(pedpoly_analysis* analysis, const pedpoly_model* base,
                                    const pedpoly_fit_options* options, double level, pedpoly_hypotheses** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (analysis == nullptr || base == nullptr || !(level > 0.0 && level < 1.0)) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Null options are allowed. Given ones must have at least one first start and no fewer starts
    // in total: 10 first starts with a maximum of 5 are refused. The negated comparisons also
    // refuse a NaN tolerance.
    if (options != nullptr &&
        (options->first_starts < 1 || options->max_starts < options->first_starts || options->max_iterations < 1 ||
         !(options->tolerance >= 0.0) || !(options->accept_tolerance >= 0.0)))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    if (static_cast<int>(base->setup.classes.size()) != analysis->n_classes) return PEDPOLY_ERR_BAD_CLASS;
    // A base that did not compile is told apart by its text: with a reason it is a bad argument,
    // without one it is reported as a lack of memory.
    if (!base->compiled) return base->why.empty() ? PEDPOLY_ERR_NO_MEMORY : PEDPOLY_ERR_BAD_ARGUMENT;
    // A polynomial holds p fixed (as for pedpoly_fit).
    if (base->setup.estimate_freq && analysis->options.estimate_freq == 0 &&
        analysis->options.method != PEDPOLY_METHOD_DIRECT)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        // Has to succeed before the table is computed, because segregation_table works on the
        // analysis's objective.
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        pedpoly::fit::SegregationOptions o;
        o.fit = pedpoly::api::fit_options(options);
        o.level = level;
        auto h = std::make_unique<pedpoly_hypotheses>();
        std::string why;
        // Failure comes in two ways: false means that the base or options were not accepted, while
        // a nonzero code in the table is passed on as it stands.
        if (!pedpoly::fit::segregation_table(base->setup, analysis->objective, o, &h->table, &why))
            return PEDPOLY_ERR_BAD_ARGUMENT;
        if (h->table.code != 0) return h->table.code;
        for (const pedpoly::fit::HypothesisRow& row : h->table.rows) {
            // An unfitted hypothesis gets an empty place, so that fits and rows share their
            // indices. If row 1 of three was not fitted, fits[1] is null and fits[2] still belongs
            // to row 2.
            if (!row.fitted) {
                h->fits.emplace_back();
                continue;
            }
            auto r = std::make_unique<pedpoly_fit_result>();
            r->model = row.fit.map;
            r->options = o.fit;
            r->result = row.fit;
            // Called after model, options and result are in place, as it completes a result from
            // what it already holds.
            pedpoly::api::finish_result(*r);
            h->fits.push_back(std::move(r));
        }
        *out = h.release();
        return PEDPOLY_OK;
    });
}

// Frees the fits and texts along with the table, so pointers obtained from the row, fit and
// reading calls end here.
PEDPOLY_API void pedpoly_hypotheses_free(pedpoly_hypotheses* table) { delete table; }

// The two counts are the upper limits of the index in pedpoly_hypotheses_row and of the line in
// pedpoly_hypotheses_reading.
PEDPOLY_API int pedpoly_hypotheses_size(const pedpoly_hypotheses* table, int* n_rows, int* n_lines) {
    if (table == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_rows != nullptr) *n_rows = static_cast<int>(table->table.rows.size());
    if (n_lines != nullptr) *n_lines = static_cast<int>(table->table.reading.size());
    return PEDPOLY_OK;
}

// Fills a flat view of one row. The strings are not copied; they point into the table and live as
// long as it does.
PEDPOLY_API int pedpoly_hypotheses_row(const pedpoly_hypotheses* table, int i, pedpoly_hypothesis* row) {
    if (table == nullptr || row == nullptr || i < 0 || static_cast<std::size_t>(i) >= table->table.rows.size())
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::HypothesisRow& h = table->table.rows[static_cast<std::size_t>(i)];
    row->name = h.name.c_str();
    row->description = h.description.c_str();
    row->fitted = h.fitted ? 1 : 0;
    row->converged = h.fitted && h.fit.converged ? 1 : 0;
    row->status = h.fit.status.c_str();
    row->parameters = h.parameters;
    // NaN marks a likelihood that does not exist, so that an unfitted row cannot be mistaken for
    // one with a value of 0.
    row->loglik = h.fitted ? h.loglik : std::nan("");
    row->aic = h.fitted ? h.aic : std::nan("");
    // A negative index means that the row is not tested against another, and the chi-square is
    // then NaN. df and p are passed on as the table holds them.
    row->against = h.against;
    row->chisq = h.against >= 0 ? h.chisq : std::nan("");
    row->df = h.df;
    row->p = h.p;
    row->tested_on_bound = h.tested_on_bound;
    row->rule = rule_of(h.rule);
    return PEDPOLY_OK;
}

// Lends the full fit of a row, for use with the pedpoly_fit_result calls. The table keeps
// ownership, so the caller must not free it. A row that was not fitted gives the same code as an
// index out of range; the fitted field of the row tells them apart.
PEDPOLY_API int pedpoly_hypotheses_fit(const pedpoly_hypotheses* table, int i, const pedpoly_fit_result** fit) {
    if (table == nullptr || fit == nullptr || i < 0 || static_cast<std::size_t>(i) >= table->fits.size() ||
        !table->fits[static_cast<std::size_t>(i)])
        return PEDPOLY_ERR_BAD_ARGUMENT;
    *fit = table->fits[static_cast<std::size_t>(i)].get();
    return PEDPOLY_OK;
}

// Gives one line of the written reading of the table. The text stays the table's property.
PEDPOLY_API int pedpoly_hypotheses_reading(const pedpoly_hypotheses* table, int line, const char** text) {
    if (table == nullptr || text == nullptr || line < 0 ||
        static_cast<std::size_t>(line) >= table->table.reading.size())
        return PEDPOLY_ERR_BAD_ARGUMENT;
    *text = table->table.reading[static_cast<std::size_t>(line)].c_str();
    return PEDPOLY_OK;
}

}  // extern "C"
