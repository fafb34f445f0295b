// Typed API: analyses, sets of pedigrees evaluated by the library's
// PedigreeSetObjective (its one path rule, its fixed summation order).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "analysis/cosegregation.h"
#include "analysis/lone_individuals.h"
#include "api/handles.h"
#include "core/term_bound.h"
#include "direct/compiled_pedigree.h"
#include "exports/no_exceptions.h"
#include "fit/delta_method.h"
#include "general/plan.h"
#include "general/plan_detail.h"
#include "pedpoly.h"

namespace {

using pedpoly::analysis::Ascertainment;

// Every other value maps to automatic. check_options has refused the values that are not a request
// before the options are stored, so the default case stands for PEDPOLY_METHOD_AUTO.
pedpoly::analysis::Method core_method(pedpoly_method m) {
    switch (pedpoly::api::enum_value(m)) {
        case PEDPOLY_METHOD_POLYNOMIAL: return pedpoly::analysis::Method::polynomial;
        case PEDPOLY_METHOD_DIRECT: return pedpoly::analysis::Method::direct;
        default: return pedpoly::analysis::Method::automatic;
    }
}

// Tests run in order and the first failure decides the code. PEDPOLY_METHOD_CLOSED_FORM is refused
// as a request: it is only reported, as the path a member took.
int check_options(const pedpoly_analysis_options& o) {
    const int method = pedpoly::api::enum_value(o.method);
    if (method != PEDPOLY_METHOD_AUTO && method != PEDPOLY_METHOD_POLYNOMIAL && method != PEDPOLY_METHOD_DIRECT)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    // Written as !(value > 0.0) rather than value <= 0.0, so that NaN is refused too.
    if (!(o.tolerance > 0.0) || o.max_terms < 1 || o.auto_max_phenotyped < 0 || o.threads < 1 ||
        !(o.max_work > 0.0))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const int ascertainment = pedpoly::api::enum_value(o.ascertainment);
    if (ascertainment != PEDPOLY_ASCERTAINMENT_NONE && ascertainment != PEDPOLY_ASCERTAINMENT_PROBAND)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    if (o.estimate_freq != 0 && o.estimate_freq != 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (o.transmission != 0 && o.transmission != 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    // With 1, pedpoly_analysis_evaluate_pedigree refuses to give a Hessian.
    if (o.derivatives != 1 && o.derivatives != 2) return PEDPOLY_ERR_BAD_ARGUMENT;
    const int chromosome = pedpoly::api::enum_value(o.chromosome);
    if (chromosome != PEDPOLY_CHROMOSOME_AUTOSOMAL && chromosome != PEDPOLY_CHROMOSOME_X) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Checked even when the frequency is to be estimated and this value is not used. Both ends, 0
    // and 1, are allowed; NaN fails the test.
    if (!(o.freq >= 0.0 && o.freq <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    return PEDPOLY_OK;
}

// The direct case leaves the switch for the last return, so the function has a value on every way
// out.
pedpoly_method method_of(pedpoly::analysis::Path path) {
    switch (path) {
        case pedpoly::analysis::Path::polynomial: return PEDPOLY_METHOD_POLYNOMIAL;
        case pedpoly::analysis::Path::closed_form: return PEDPOLY_METHOD_CLOSED_FORM;
        case pedpoly::analysis::Path::direct: break;
    }
    return PEDPOLY_METHOD_DIRECT;
}

// Copies up to capacity of `rows` into out (may be NULL); returns their count.
int copy_rows(const std::vector<int>& rows, int* out, int capacity) {
    if (out != nullptr)
        for (std::size_t k = 0; k < rows.size() && static_cast<int>(k) < capacity; ++k) out[k] = rows[k];
    return static_cast<int>(rows.size());
}

// A Hessian of every class apart as the merged objective gives it: each
// tied class's rows and columns added into its first class's, its own 0.
std::vector<double> fold_tied_classes(const std::vector<double>& h, const std::vector<int>& class_of, std::size_t m) {
    std::vector<int> first(class_of.size(), -1);
    // Runs from the last class down, so the lowest class of each merged one is written last and
    // remains. For {0, 0, 1} this gives first = {0, 2, -1}; the -1 is not read, as no class maps
    // to it.
    for (std::size_t c = class_of.size(); c-- > 0;) first[static_cast<std::size_t>(class_of[c])] = static_cast<int>(c);
    auto to = [&](std::size_t i) {
        if (i >= 3 * class_of.size()) return i;  // p, tau
        return 3 * static_cast<std::size_t>(first[static_cast<std::size_t>(class_of[i / 3])]) + i % 3;
    };
    std::vector<double> out(m * m, 0.0);
    // Adds rather than assigns, because several entries land on the same place. Places that no
    // index maps to keep their 0.
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) out[to(i) * m + to(j)] += h[i * m + j];
    return out;
}

// The functions below are called from C, which cannot catch a C++ exception, so bodies that
// allocate or evaluate run through here and hand back a status code.
template <class Body>
int guarded(Body body) {
    return pedpoly::exports::without_exceptions(body);
}

}  // namespace

// Built anew from the handle at each call. The blocks and the merged classes come from the
// handle's own fields, not from the caller's options struct.
pedpoly::analysis::PedigreeSetOptions pedpoly_analysis::set_options() const {
    pedpoly::analysis::PedigreeSetOptions s;
    s.ascertainment = options.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND ? Ascertainment::proband
                                                                             : Ascertainment::none;
    s.threads = options.threads;
    s.budget.max_work = options.max_work;
    s.budget.derivatives = options.derivatives;
    s.interrupt = options.interrupt;
    s.interrupt_context = options.interrupt_context;
    s.method.method = core_method(options.method);
    s.method.max_terms = options.max_terms;
    s.method.auto_max_phenotyped = options.auto_max_phenotyped;
    s.method.tolerance = options.tolerance;
    // NaN tells the polynomial path that no frequency is fixed. Otherwise the polynomials are made
    // for this one value.
    s.polynomial_freq = options.estimate_freq != 0 ? std::numeric_limits<double>::quiet_NaN() : options.freq;
    s.first_block = first_block;
    s.block_ends = block_ends;
    s.class_of = class_of;
    s.inheritance = inheritance();
    return s;
}

// The one place where the stored options become inheritance rules, so adding, preparing and
// evaluating members all work under the same ones.
pedpoly::core::Inheritance pedpoly_analysis::inheritance() const {
    pedpoly::core::Inheritance inh;
    inh.transmission = options.transmission != 0;
    inh.chromosome = pedpoly::api::enum_value(options.chromosome) == PEDPOLY_CHROMOSOME_X ? pedpoly::core::Chromosome::x
                                                                                           : pedpoly::core::Chromosome::autosomal;
    return inh;
}

// Builds the objective once and then returns at once while `prepared` holds. After a failure
// `prepared` stays false, so the next call builds again. An analysis without members is refused.
// `failed` is -1 unless the build names a member.
int pedpoly_analysis::prepare(int* failed, std::vector<int>* codes) {
    if (failed != nullptr) *failed = -1;
    if (prepared) {
        // A finished build means that no member failed, so each gets the OK code without being
        // looked at again.
        if (codes != nullptr) codes->assign(members.size(), PEDPOLY_OK);
        return PEDPOLY_OK;
    }
    if (members.empty()) return PEDPOLY_ERR_BAD_ARGUMENT;
    members.shrink_to_fit();  // added one by one: up to twice their size, kept as long as the analysis
    // These entries point into `members`, so they are filled after shrink_to_fit, which may move
    // the elements.
    std::vector<pedpoly::analysis::SetMember> in(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Exactly one of the two pointers is set for each member, and that tells the objective
        // which kind it is.
        if (members[i].unlinked) in[i].unlinked = &members[i].individuals;
        else in[i].pedigree = &members[i].pedigree;
        in[i].family = members[i].family;
    }
    const int code = objective.build(in, n_classes, set_options(), failed, codes);
    prepared = code == PEDPOLY_OK;
    return code;
}

extern "C" {

// The names are string literals: the caller must not free them, and they stay valid for the whole
// run. An unknown value gives "?" rather than NULL.
PEDPOLY_API const char* pedpoly_method_name(pedpoly_method method) {
    switch (pedpoly::api::enum_value(method)) {
        case PEDPOLY_METHOD_AUTO: return "auto";
        case PEDPOLY_METHOD_POLYNOMIAL: return "polynomial";
        case PEDPOLY_METHOD_DIRECT: return "direct";
        case PEDPOLY_METHOD_CLOSED_FORM: return "closed-form";
        default: return "?";
    }
}

// The numeric limits are read from default-constructed core structs, so the API's defaults follow
// the library's. The frequency is fixed at 0.5 unless the caller sets another or asks for it to be
// estimated.
PEDPOLY_API void pedpoly_analysis_options_default(pedpoly_analysis_options* options) {
    if (options == nullptr) return;
    const pedpoly::analysis::MethodOptions method;
    const pedpoly::general::PlanBudget budget;
    options->method = PEDPOLY_METHOD_AUTO;
    options->tolerance = method.tolerance;
    options->max_terms = method.max_terms;
    options->auto_max_phenotyped = method.auto_max_phenotyped;
    options->ascertainment = PEDPOLY_ASCERTAINMENT_NONE;
    options->estimate_freq = 0;
    options->freq = 0.5;
    options->threads = 1;
    options->max_work = budget.max_work;
    options->derivatives = budget.derivatives;
    options->interrupt = nullptr;
    options->interrupt_context = nullptr;
    options->transmission = 0;
    options->chromosome = PEDPOLY_CHROMOSOME_AUTOSOMAL;
}

// The options are copied, so the caller's struct may go away after the call. The interrupt context
// is copied as a pointer only, and what it points to must last as long as the analysis uses it.
PEDPOLY_API int pedpoly_analysis_create(int n_classes, const pedpoly_analysis_options* options,
                                        pedpoly_analysis** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    // Too few classes is a bad argument, while too many has a code of its own.
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_classes > PEDPOLY_MAX_CLASSES) return PEDPOLY_ERR_BAD_CLASS;
    pedpoly_analysis_options o;
    pedpoly_analysis_options_default(&o);
    // A NULL options pointer keeps the defaults, which then pass through the same checks as a
    // caller's values.
    if (options != nullptr) o = *options;
    const int code = check_options(o);
    if (code != PEDPOLY_OK) return code;
    return guarded([&]() -> int {
        auto handle = std::make_unique<pedpoly_analysis>();  // freed on every early return
        handle->n_classes = n_classes;
        handle->options = o;
        *out = handle.release();
        // Ownership has gone to the caller by now, who gives the handle back through
        // pedpoly_analysis_free.
        return PEDPOLY_OK;
    });
}

// NULL is allowed, since delete does nothing on it.
PEDPOLY_API void pedpoly_analysis_free(pedpoly_analysis* analysis) { delete analysis; }

// Stores a copy, so the caller still owns its pedigree and may free it at once. The number of
// classes must equal the analysis's, and the pedigree must suit the analysis's chromosome and
// transmission before it is taken in.
PEDPOLY_API int pedpoly_analysis_add_pedigree(pedpoly_analysis* analysis, const pedpoly_pedigree* pedigree) {
    if (analysis == nullptr || pedigree == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (pedigree->ped.n_classes != analysis->n_classes) return PEDPOLY_ERR_BAD_CLASS;
    const pedpoly::core::Inheritance inheritance = analysis->inheritance();
    {
        const int code = pedpoly::core::check_inheritance(pedigree->ped, inheritance, nullptr);
        if (code != PEDPOLY_OK) return code;
    }
    return guarded([&]() -> int {
        pedpoly_analysis_member m;
        m.pedigree = pedigree->ped;
        // The checker's columns, which no peel, plan or report of the
        // analysis reads: a set of many small pedigrees would hold them all
        // (the sexes are read under X).
        if (!inheritance.x_linked()) std::vector<std::int8_t>().swap(m.pedigree.sex);
        std::vector<int>().swap(m.pedigree.child_begin);
        std::vector<int>().swap(m.pedigree.children);
        // The member is added before changed() is called, so if the push fails for lack of memory
        // the analysis is as it was.
        analysis->members.push_back(std::move(m));
        analysis->changed();
        return PEDPOLY_OK;
    });
}

// Builds a temporary pedigree from the columns, adds a copy of it to the analysis and frees the
// temporary. When validation fails, `row` names the row at fault if there is one, and is -1
// otherwise.
PEDPOLY_API int pedpoly_analysis_add_columns(pedpoly_analysis* analysis, const pedpoly_pedigree_columns* setup, int* row) {
    if (row != nullptr) *row = -1;
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    pedpoly_pedigree* ped = nullptr;
    int code = pedpoly_pedigree_create(setup, &ped, row);
    if (code != PEDPOLY_OK) return code;
    // pedpoly_analysis_add_pedigree makes this check too, but without a row to report. Running it
    // here first lets the caller learn which row failed.
    code = pedpoly::core::check_inheritance(ped->ped, analysis->inheritance(), row);
    if (code == PEDPOLY_OK) code = pedpoly_analysis_add_pedigree(analysis, ped);
    // Reached on success and on failure alike, so the temporary does not leak. The analysis holds
    // its own copy by then.
    pedpoly_pedigree_free(ped);
    return code;
}

// Optional, because the evaluating functions prepare the analysis themselves. Calling it first
// shows errors of the build apart from errors of the point.
PEDPOLY_API int pedpoly_analysis_prepare(pedpoly_analysis* analysis, int* failed) {
    if (failed != nullptr) *failed = -1;
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int { return analysis->prepare(failed); });
}

// Works on an unprepared analysis. `params` is the length of x and of a gradient, and a Hessian
// needs its square.
PEDPOLY_API int pedpoly_analysis_size(const pedpoly_analysis* analysis, int* n_pedigrees, int* params) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_pedigrees != nullptr) *n_pedigrees = static_cast<int>(analysis->members.size());
    if (params != nullptr) *params = analysis->layout().size();
    return PEDPOLY_OK;
}

// Reads what the objective last recorded and neither prepares nor evaluates anything.
PEDPOLY_API int pedpoly_analysis_failed_pedigree(const pedpoly_analysis* analysis, int* pedigree) {
    if (pedigree != nullptr) *pedigree = -1;
    if (analysis == nullptr || pedigree == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *pedigree = analysis->objective.first_failed();
    return PEDPOLY_OK;
}

// Prepares if needed, checks the point, then evaluates. Each output may be NULL, and the Hessian
// is computed only when its pointer is given. The gradient takes one entry per parameter and the
// Hessian the square of that.
PEDPOLY_API int pedpoly_analysis_evaluate(pedpoly_analysis* analysis, const double* x, double* loglik,
                                          double* gradient, double* hessian, int* accurate, int* failed) {
    if (failed != nullptr) *failed = -1;
    if (analysis == nullptr || x == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        int code = analysis->prepare(failed);
        if (code != PEDPOLY_OK) return code;
        // Must follow prepare, so that a fault in the set is reported before one in the point, and
        // precede evaluate, which gets a checked x.
        code = pedpoly::direct::check_point(x, analysis->layout());
        if (code != PEDPOLY_OK) return code;
        pedpoly::fit::PointResult r;
        code = analysis->objective.evaluate(x, hessian != nullptr, r);
        if (failed != nullptr) *failed = analysis->objective.first_failed();
        // An impossible point is an answer, not a breakdown: the outputs are still written and the
        // code is returned with them. Other codes leave all outputs but `failed` untouched.
        if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
        if (loglik != nullptr) *loglik = r.loglik;
        if (gradient != nullptr) std::copy(r.gradient.begin(), r.gradient.end(), gradient);
        if (hessian != nullptr) std::copy(r.hessian.begin(), r.hessian.end(), hessian);
        if (accurate != nullptr) *accurate = r.accurate ? 1 : 0;
        return code;
    });
}

}  // extern "C"

namespace {

// Member i's own direct peel (a pedigree), compiled at the first call and kept.
int own_peel(pedpoly_analysis& analysis, std::size_t i, pedpoly::direct::CompiledPedigree*& out) {
    // Makes room for members added since the last call. Peels already compiled keep their places.
    analysis.hessian_peels.resize(analysis.members.size());
    auto& peel = analysis.hessian_peels[i];
    if (peel == nullptr) {
        // Held locally until it has compiled, so a failure leaves the slot empty and the next call
        // tries again.
        auto compiled = std::make_unique<pedpoly::direct::CompiledPedigree>();
        const int code = compiled->compile(analysis.members[i].pedigree, analysis.set_options().budget, nullptr,
                                           analysis.inheritance());
        if (code != PEDPOLY_OK) return code;
        peel = std::move(compiled);
    }
    out = peel.get();
    return PEDPOLY_OK;
}

}  // namespace

extern "C" {

// Gives three genotype probabilities per row and, if asked, each row's risk. It does not prepare
// the whole set: an unlinked member is computed here, a pedigree by its own peel. n_rows is set
// before the capacity test, so a call with capacity 0 can ask for the size.
PEDPOLY_API int pedpoly_analysis_posteriors(pedpoly_analysis* analysis, int index, const double* x, int capacity,
                                            double* probabilities, double* risk, int* n_rows) {
    if (analysis == nullptr || x == nullptr || probabilities == nullptr || n_rows == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const pedpoly::core::ParameterLayout layout = analysis->inheritance().layout(analysis->n_classes);
        int code = pedpoly::direct::check_point(x, layout);
        if (code != PEDPOLY_OK) return code;
        const pedpoly_analysis_member& mem = analysis->members[static_cast<std::size_t>(index)];
        const bool unlinked = mem.unlinked;
        const int rows = unlinked ? static_cast<int>(mem.individuals.status.size()) : mem.pedigree.n;
        *n_rows = rows;
        if (capacity < rows) return PEDPOLY_ERR_BAD_ARGUMENT;
        const std::size_t n = static_cast<std::size_t>(rows);
        // Results are gathered here and copied out at the end, so a row that turns out impossible
        // leaves the caller's arrays as they were.
        std::vector<double> post(3 * n);
        auto class_of = [&](std::size_t r) {
            const std::vector<int>& c = unlinked ? mem.individuals.liability : mem.pedigree.liability;
            return c.empty() ? 0 : c[r];
        };
        auto status_of = [&](std::size_t r) {
            return unlinked ? mem.individuals.status[r] : static_cast<int>(mem.pedigree.status[r]);
        };
        // Unlinked individuals share no ancestry, so each row is normalised by itself and one
        // row's phenotype does not affect another's.
        if (unlinked) {
            // Each alone: its prior, phenotype and restriction.
            const double p = x[layout.freq()];
            const bool x_linked = analysis->inheritance().x_linked();
            for (std::size_t r = 0; r < n; ++r) {
                // The sex matters under X only. Code 1 is a male, who needs other genotype weights
                // than a female.
                const bool male = x_linked && !mem.individuals.sex.empty() && mem.individuals.sex[r] == 1;
                const pedpoly::analysis::Weights weights(p, male);
                const double* prior = weights.w;
                const int s = status_of(r);
                const double* pen = x + 3 * class_of(r);
                // Bit g allows genotype g. An absent column or a 0 means no restriction, so it
                // becomes 7, all three bits; a mask of 6 rules out genotype 0 only.
                const int mask = mem.individuals.genotype.empty() || mem.individuals.genotype[r] == 0 ? 7 : mem.individuals.genotype[r];
                double sum = 0.0;
                for (int g = 0; g < 3; ++g) {
                    // Status 2 contributes the penetrance, status 1 its complement, and an unknown
                    // status the neutral factor 1.
                    const double f = s == 2 ? pen[g] : (s == 1 ? 1.0 - pen[g] : 1.0);
                    post[3 * r + static_cast<std::size_t>(g)] = ((mask >> g) & 1) != 0 ? prior[g] * f : 0.0;
                    sum += post[3 * r + static_cast<std::size_t>(g)];
                }
                // Tested before dividing. The sum is 0 when the restriction, the prior and the
                // phenotype leave no genotype possible. Otherwise products such as 0.2, 0.3 and 0
                // become 0.4, 0.6 and 0.
                if (!(sum > 0.0)) return PEDPOLY_ERR_IMPOSSIBLE;
                for (int g = 0; g < 3; ++g) post[3 * r + static_cast<std::size_t>(g)] /= sum;
            }
        } else {
            pedpoly::direct::CompiledPedigree* peel = nullptr;
            // Compiled at the first request for this member and reused later, which makes repeated
            // calls at other points cheaper.
            code = own_peel(*analysis, static_cast<std::size_t>(index), peel);
            if (code != PEDPOLY_OK) return code;
            code = peel->posteriors(x, post.data());
            if (code != PEDPOLY_OK) return code;
        }
        std::copy(post.begin(), post.end(), probabilities);
        // Known phenotypes give 1 or 0. For an unknown one the risk is the penetrance averaged
        // over the posterior: probabilities 0.25, 0.5, 0.25 with penetrances 0.1, 0.2, 0.8 give
        // 0.025 + 0.1 + 0.2 = 0.325.
        for (std::size_t r = 0; risk != nullptr && r < n; ++r) {
            const int s = status_of(r);
            const double* pen = x + 3 * class_of(r);
            risk[r] = s == 2 ? 1.0 : s == 1 ? 0.0 : post[3 * r] * pen[0] + post[3 * r + 1] * pen[1] + post[3 * r + 2] * pen[2];
        }
        return PEDPOLY_OK;
    });
}

// Carries the covariance of the parameters over to the posteriors and risks, by handing
// pedpoly_analysis_posteriors to the delta method as a function of x. `covariance` holds m by m
// entries, m being the number of parameters.
PEDPOLY_API int pedpoly_analysis_posterior_errors(pedpoly_analysis* analysis, int index, const double* x,
                                                  const double* covariance, int capacity, double* probabilities,
                                                  double* probabilities_se, double* risk, double* risk_se,
                                                  int* n_rows) {
    if (analysis == nullptr || x == nullptr || covariance == nullptr || probabilities == nullptr ||
        probabilities_se == nullptr || n_rows == nullptr)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The rows first, so that nothing is written when they do not fit.
    std::vector<double> probe(3);
    // With capacity 0 the call stops at its capacity test after setting n_rows, so
    // PEDPOLY_ERR_BAD_ARGUMENT is the expected answer here and not an error. The probe buffer only
    // meets the demand for a non-null pointer.
    int code = pedpoly_analysis_posteriors(analysis, index, x, 0, probe.data(), nullptr, n_rows);
    if (code != PEDPOLY_OK && code != PEDPOLY_ERR_BAD_ARGUMENT) return code;
    if (capacity < *n_rows) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const int m = analysis->layout().size();
        const std::size_t rows = static_cast<std::size_t>(*n_rows), mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
        const std::vector<double> v(covariance, covariance + mm);
        // Each row's three probabilities, then its risk.
        std::vector<double> values(4 * rows), se(4 * rows);
        int got = 0;
        // Writes both parts of the layout in one call. The number of rows does not depend on x, so
        // `got` is not read.
        auto f = [&](const double* at, double* out) {
            return pedpoly_analysis_posteriors(analysis, index, at, *n_rows, out, out + 3 * rows, &got);
        };
        const int c = pedpoly::fit::delta_method(m, x, v, static_cast<int>(4 * rows), f, values.data(), se.data());
        if (c != PEDPOLY_OK) return c;
        // Copied only once the delta method has succeeded, so a failure leaves the four result
        // arrays untouched.
        std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(3 * rows), probabilities);
        std::copy(se.begin(), se.begin() + static_cast<std::ptrdiff_t>(3 * rows), probabilities_se);
        if (risk != nullptr) std::copy(values.begin() + static_cast<std::ptrdiff_t>(3 * rows), values.end(), risk);
        if (risk_se != nullptr) std::copy(se.begin() + static_cast<std::ptrdiff_t>(3 * rows), se.end(), risk_se);
        return PEDPOLY_OK;
    });
}

// Gives one result per member, in member order. Probands are demanded per family, not per member,
// because one family may be spread over several members. The results reach `out` only if every
// member succeeds.
PEDPOLY_API int pedpoly_analysis_cosegregation(pedpoly_analysis* analysis, const double* x, int capacity,
                                               pedpoly_cosegregation* out, int* failed, int* row) {
    if (failed != nullptr) *failed = -1;
    if (row != nullptr) *row = -1;
    if (analysis == nullptr || x == nullptr || out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::size_t n = analysis->members.size();
    // `out` must have room for every member; nothing is truncated here.
    if (capacity < 0 || static_cast<std::size_t>(capacity) < n) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const pedpoly::core::ParameterLayout layout = analysis->layout();
        int code = pedpoly::direct::check_point(x, layout);
        if (code != PEDPOLY_OK) return code;
        const double p = x[layout.freq()];
        if (!(p > 0.0 && p < 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;  // L(G) needs both alleles possible
        // Every family needs a proband somewhere: the correction is for it.
        std::vector<char> has_proband(n, 0);
        // A member without a family gets a negative key of its own, such as -1 for member 0 and -5
        // for member 4. Real families are 0 or above, so the two kinds cannot collide.
        auto family_of = [&](std::size_t i) {
            const long long f = analysis->members[i].family;
            return f < 0 ? -1 - static_cast<long long>(i) : f;
        };
        std::vector<std::pair<long long, std::size_t>> families;
        for (std::size_t i = 0; i < n; ++i) {
            const pedpoly_analysis_member& mem = analysis->members[i];
            bool any = false;
            const std::vector<int>& up = mem.individuals.proband;
            if (mem.unlinked) any = std::any_of(up.begin(), up.end(), [](int v) { return v != 0; });
            else any = std::any_of(mem.pedigree.proband.begin(), mem.pedigree.proband.end(), [](std::int8_t v) { return v != 0; });
            families.emplace_back(family_of(i), i);
            has_proband[i] = any ? 1 : 0;
        }
        // Sorting brings the members of a family side by side, so one pass over the runs is
        // enough.
        std::sort(families.begin(), families.end());
        for (std::size_t a = 0; a < families.size();) {
            std::size_t b = a;
            bool any = false;
            std::size_t first = families[a].second;
            // Walks the run of equal keys from a to b, noting whether any member has a proband and
            // which member comes first.
            for (; b < families.size() && families[b].first == families[a].first; ++b) {
                any = any || has_proband[families[b].second] != 0;
                first = std::min(first, families[b].second);
            }
            // The failure belongs to the family as a whole, so it is reported through the family's
            // lowest member index.
            if (!any) {
                if (failed != nullptr) *failed = static_cast<int>(first);
                return PEDPOLY_ERR_NO_PROBAND;
            }
            a = b;
        }
        const pedpoly::core::Inheritance inheritance = analysis->inheritance();
        const pedpoly::general::PlanBudget budget = analysis->set_options().budget;
        // Held back until the loop is done, so an error at a later member does not leave `out`
        // half written.
        std::vector<pedpoly_cosegregation> values(n);
        for (std::size_t i = 0; i < n; ++i) {
            const pedpoly_analysis_member& mem = analysis->members[i];
            pedpoly::analysis::Cosegregation c;
            int r = -1;
            // Unlinked members need the number of classes, while pedigrees are peeled and need the
            // work budget instead.
            code = mem.unlinked ? pedpoly::analysis::cosegregation(mem.individuals, x, inheritance, analysis->n_classes, c, &r)
                                : pedpoly::analysis::cosegregation(mem.pedigree, x, inheritance, budget, c, &r);
            if (code != PEDPOLY_OK) {
                if (failed != nullptr) *failed = static_cast<int>(i);
                if (row != nullptr) *row = r;
                return code;
            }
            pedpoly_cosegregation& v = values[i];
            v.log10_bf = c.log10_bf();
            v.log10_uncorrected = c.log10_uncorrected();
            v.log10_correction = c.log10_correction();
            v.ln_joint = c.ln_joint;
            v.ln_phenotypes = c.ln_phenotypes;
            v.ln_genotypes = c.ln_genotypes;
            // A member may have no proband although its family has one elsewhere. Its two proband
            // terms are then given as 0.
            v.ln_proband_joint = c.probands > 0 ? c.ln_proband_joint : 0.0;
            v.ln_proband_genotypes = c.probands > 0 ? c.ln_proband_genotypes : 0.0;
            v.probands = c.probands;
            v.tested = c.tested;
        }
        std::copy(values.begin(), values.end(), out);
        return PEDPOLY_OK;
    });
}

// The value and gradient come from the objective, by whatever path the member was given. The
// Hessian comes from a direct peel, whichever path that was. The outputs are written at the very
// end, so a refused Hessian leaves even `value` untouched.
PEDPOLY_API int pedpoly_analysis_evaluate_pedigree(pedpoly_analysis* analysis, int index, const double* x,
                                                   pedpoly_pedigree_value* value, double* gradient,
                                                   double* hessian) {
    if (analysis == nullptr || x == nullptr || value == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        code = pedpoly::direct::check_point(x, analysis->layout());
        if (code != PEDPOLY_OK) return code;
        pedpoly::analysis::MemberValue v;
        code = analysis->objective.evaluate_member(static_cast<std::size_t>(index), x, v);
        // An impossible member goes on, so that its value is still filled in; its code is returned
        // at the end.
        if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
        std::vector<double> h;
        if (hessian != nullptr) {
            // The Hessian of one pedigree from its own direct peel.
            const std::size_t i = static_cast<std::size_t>(index);
            const std::size_t m = static_cast<std::size_t>(analysis->layout().size());
            // Unlinked members have no pedigree to peel, and a budget planned for first
            // derivatives does not cover second ones.
            if (analysis->members[i].unlinked || analysis->options.derivatives < 2) return PEDPOLY_ERR_BAD_ARGUMENT;
            pedpoly::direct::CompiledPedigree* peel = nullptr;
            code = own_peel(*analysis, i, peel);
            if (code != PEDPOLY_OK) return code;
            std::vector<double> g(m), g2(m), h2(m * m);
            h.assign(m * m, 0.0);
            double l = 0.0;
            using pedpoly::direct::Order;
            code = peel->evaluate(x, Order::hessian, false, &l, g.data(), h.data());
            // Under ascertainment the log-likelihood is a difference of two logarithms, so its
            // Hessian is the first peel's Hessian minus the second's.
            if (code == PEDPOLY_OK && analysis->options.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND) {
                code = peel->evaluate(x, Order::hessian, true, &l, g2.data(), h2.data());
                for (std::size_t k = 0; k < m * m; ++k) h[k] -= h2[k];
            }
            if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
            // An impossible point has no finite log-likelihood to differentiate, so zeros replace
            // whatever the peels left in h.
            if (code == PEDPOLY_ERR_IMPOSSIBLE) std::fill(h.begin(), h.end(), 0.0);
            // The peel knows nothing of merged classes, whereas the objective's gradient does.
            // Folding puts both in the same form.
            if (!analysis->class_of.empty()) h = fold_tied_classes(h, analysis->class_of, m);
        }
        value->loglik = v.loglik;
        value->method = method_of(v.used);
        value->bound = v.bound;
        value->accurate = v.accurate ? 1 : 0;
        value->code = v.code;
        if (gradient != nullptr) std::copy(v.gradient.begin(), v.gradient.end(), gradient);
        if (hessian != nullptr) std::copy(h.begin(), h.end(), hessian);
        // The member's own code is returned as well as stored in `value`, so a caller may test
        // either one.
        return v.code;
    });
}

// The number -1 puts the member in a family of its own, and lower numbers are refused.
PEDPOLY_API int pedpoly_analysis_set_family(pedpoly_analysis* analysis, int index, long long family) {
    if (analysis == nullptr || family < -1) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    pedpoly_analysis_member& m = analysis->members[static_cast<std::size_t>(index)];
    // Setting the same family again does not call changed(), so it costs no new preparation.
    if (m.family != family) {
        m.family = family;
        analysis->changed();
    }
    return PEDPOLY_OK;
}

// Prepares first, because the report read here comes from building the set.
PEDPOLY_API int pedpoly_analysis_plan(pedpoly_analysis* analysis, int index, pedpoly_pedigree_plan* plan) {
    if (analysis == nullptr || plan == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        const pedpoly::analysis::MemberReport& r = analysis->objective.report(static_cast<std::size_t>(index));
        plan->method = method_of(r.path);
        // Points into the analysis's own report. The caller must not free it, and must copy the
        // text to keep it beyond the life of that report.
        plan->reason = r.reason.c_str();
        plan->term_bound = r.term_bound;
        plan->terms = r.terms;
        plan->work = r.work;
        plan->largest_set = r.largest_set;
        // Reported as 0 without proband ascertainment, whatever the member's report says.
        plan->conditioned = analysis->options.ascertainment == PEDPOLY_ASCERTAINMENT_PROBAND && r.conditioned ? 1 : 0;
        return PEDPOLY_OK;
    });
}

// The const handle cannot be prepared here, so both counts are 0 until something else has prepared
// it. Members in closed form appear in neither count; pedpoly_analysis_counts_by_method has them.
PEDPOLY_API int pedpoly_analysis_counts(const pedpoly_analysis* analysis, long long* polynomial, long long* direct) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    std::array<long long, 3> counts{};
    if (analysis->prepared) counts = analysis->objective.method_counts();
    if (polynomial != nullptr) *polynomial = counts[static_cast<std::size_t>(pedpoly::analysis::Path::polynomial)];
    if (direct != nullptr) *direct = counts[static_cast<std::size_t>(pedpoly::analysis::Path::direct)];
    return PEDPOLY_OK;
}

// The two shorter forms pass NULL for the columns they lack and end in
// pedpoly_analysis_add_unlinked_genotypes, so all three share one validation.
PEDPOLY_API int pedpoly_analysis_add_unlinked(pedpoly_analysis* analysis, int n, const int* status,
                                              const int* liability, const int* proband, int* row) {
    return pedpoly_analysis_add_unlinked_sex(analysis, n, status, liability, proband, nullptr, row);
}

PEDPOLY_API int pedpoly_analysis_add_unlinked_sex(pedpoly_analysis* analysis, int n, const int* status,
                                                  const int* liability, const int* proband, const int* sex,
                                                  int* row) {
    return pedpoly_analysis_add_unlinked_genotypes(analysis, n, status, liability, proband, sex, nullptr, row);
}

// Adds n independent individuals as a single member. Only `status` is required. Every row is
// checked before anything is stored, so a refused call leaves the analysis as it was, with `row`
// naming the first bad row.
PEDPOLY_API int pedpoly_analysis_add_unlinked_genotypes(pedpoly_analysis* analysis, int n, const int* status,
                                                        const int* liability, const int* proband, const int* sex,
                                                        const int* genotype, int* row) {
    if (row != nullptr) *row = -1;
    if (analysis == nullptr || n < 1 || status == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const bool x_linked = analysis->inheritance().x_linked();
    for (int r = 0; r < n; ++r) {
        int code = PEDPOLY_OK;
        // The order decides which code a row with several faults gets. A proband must have a known
        // status, so proband 1 with status 0 is refused. Under X a row of unknown sex is refused,
        // and leaving out the whole sex column counts as that.
        if (status[r] < 0 || status[r] > 2) code = PEDPOLY_ERR_BAD_STATUS;
        else if (liability != nullptr && (liability[r] < 0 || liability[r] >= analysis->n_classes))
            code = PEDPOLY_ERR_BAD_CLASS;
        else if (proband != nullptr && (proband[r] < 0 || proband[r] > 1 || (proband[r] == 1 && status[r] == 0)))
            code = PEDPOLY_ERR_BAD_PROBAND;
        else if (sex != nullptr && (sex[r] < 0 || sex[r] > 2))
            code = PEDPOLY_ERR_BAD_SEX;
        else if (x_linked && (sex == nullptr || sex[r] == 0))
            code = PEDPOLY_ERR_UNKNOWN_SEX;
        else if (genotype != nullptr && (genotype[r] < 0 || genotype[r] > 7))
            code = PEDPOLY_ERR_BAD_GENOTYPE;
        if (code != PEDPOLY_OK) {
            if (row != nullptr) *row = r;
            return code;
        }
    }
    return guarded([&]() -> int {
        const std::size_t N = static_cast<std::size_t>(n);
        pedpoly_analysis_member m;
        m.unlinked = true;
        // The arrays are copied, so the caller's may be freed. A column that was not given stays
        // an empty vector, which the readers take as class 0, no proband or no restriction.
        m.individuals.status.assign(status, status + N);
        if (liability != nullptr) m.individuals.liability.assign(liability, liability + N);
        if (proband != nullptr) m.individuals.proband.assign(proband, proband + N);
        // Sexes are validated whenever given but kept only under X, the one case in which they
        // change the genotype weights.
        if (sex != nullptr && x_linked) m.individuals.sex.assign(sex, sex + N);
        if (genotype != nullptr) m.individuals.genotype.assign(genotype, genotype + N);
        analysis->members.push_back(std::move(m));
        analysis->changed();
        return PEDPOLY_OK;
    });
}

// The number is handed to the objective through set_options and returned by
// pedpoly_analysis_blocks. Negative values are refused before the cast to an unsigned type.
PEDPOLY_API int pedpoly_analysis_set_first_block(pedpoly_analysis* analysis, long long first_block) {
    if (analysis == nullptr || first_block < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    analysis->first_block = static_cast<std::size_t>(first_block);
    analysis->changed();
    return PEDPOLY_OK;
}

// Records the current number of members as the block's end, one past its last member: called after
// three members it stores 3, and member 3 begins the next block.
PEDPOLY_API int pedpoly_analysis_end_block(pedpoly_analysis* analysis) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        analysis->block_ends.push_back(analysis->members.size());
        analysis->changed();
        return PEDPOLY_OK;
    });
}

// `drop` must have one entry per member, and nonzero entries are removed. Those that stay keep
// their order but move down, so indices held by the caller no longer fit.
PEDPOLY_API int pedpoly_analysis_drop(pedpoly_analysis* analysis, const int* drop) {
    if (analysis == nullptr || drop == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        std::vector<pedpoly_analysis_member> kept;
        // Has one entry more than there are members, because a block may end at the full count.
        std::vector<std::size_t> kept_before(analysis->members.size() + 1, 0);  // members kept among the first i
        for (std::size_t i = 0; i < analysis->members.size(); ++i) {
            kept_before[i + 1] = kept_before[i] + (drop[i] == 0 ? 1 : 0);
            if (drop[i] == 0) kept.push_back(std::move(analysis->members[i]));
        }
        // Ends are moved to the new numbering. With five members, ends {2, 5} and drop {0, 1, 0,
        // 0, 1}, kept_before is {0, 1, 1, 2, 3, 3} and the ends become {1, 3}.
        for (std::size_t& end : analysis->block_ends) end = kept_before[end];
        analysis->members = std::move(kept);
        analysis->changed();
        return PEDPOLY_OK;
    });
}

// Lets classes that the model gives the same penetrances be evaluated as one. A NULL model undoes
// the merging. The model is read during the call and not kept.
PEDPOLY_API int pedpoly_analysis_merge_tied(pedpoly_analysis* analysis, const pedpoly_model* model) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        std::vector<int> class_of;
        if (model != nullptr) {
            if (static_cast<int>(model->setup.classes.size()) != analysis->n_classes) return PEDPOLY_ERR_BAD_CLASS;
            // The ties are read from the model's map, so the model must have been compiled.
            if (!model->compiled) return PEDPOLY_ERR_BAD_ARGUMENT;
            // As many distinct classes as there are classes means that nothing is tied. An empty
            // class_of is the one form for that, so the comparison below sees no change.
            if (pedpoly::fit::tied_classes(model->map, &class_of) == analysis->n_classes) class_of.clear();
        }
        // The objective needs rebuilding only if the grouping really differs, so repeated calls
        // with the same ties are cheap.
        if (class_of != analysis->class_of) {
            analysis->class_of = std::move(class_of);
            analysis->changed();
        }
        return PEDPOLY_OK;
    });
}

// Gives a code for every member, where pedpoly_analysis_prepare names a single failed one. `codes`
// needs one entry per member.
PEDPOLY_API int pedpoly_analysis_prepare_each(pedpoly_analysis* analysis, int* codes) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        std::vector<int> each;
        const int code = analysis->prepare(nullptr, &each);
        // The build may return before it has a code for each member. Those without one take the
        // code of the whole call.
        if (codes != nullptr)
            for (std::size_t i = 0; i < analysis->members.size(); ++i) codes[i] = i < each.size() ? each[i] : code;
        return code;
    });
}

// Prepares first, because the objective knows the number of blocks only once it is built.
PEDPOLY_API int pedpoly_analysis_blocks(pedpoly_analysis* analysis, long long* n_blocks, long long* first_block) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        if (n_blocks != nullptr) *n_blocks = static_cast<long long>(analysis->objective.local_blocks());
        if (first_block != nullptr) *first_block = static_cast<long long>(analysis->first_block);
        return PEDPOLY_OK;
    });
}

// `local` counts from 0 within this analysis, without first_block added. The outputs follow the
// same rules as in pedpoly_analysis_evaluate, and an impossible block still fills them.
PEDPOLY_API int pedpoly_analysis_evaluate_block(pedpoly_analysis* analysis, long long local, const double* x,
                                                double* loglik, double* gradient, double* hessian, int* accurate) {
    if (analysis == nullptr || x == nullptr || local < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        // This bound can be tested only after preparing, unlike the sign of `local`, which is
        // tested at the top.
        if (static_cast<std::size_t>(local) >= analysis->objective.local_blocks()) return PEDPOLY_ERR_BAD_ARGUMENT;
        code = pedpoly::direct::check_point(x, analysis->layout());
        if (code != PEDPOLY_OK) return code;
        pedpoly::fit::PointResult part;
        code = analysis->objective.evaluate_block(static_cast<std::size_t>(local), x, hessian != nullptr, part);
        if (code != PEDPOLY_OK && code != PEDPOLY_ERR_IMPOSSIBLE) return code;
        if (loglik != nullptr) *loglik = part.loglik;
        if (gradient != nullptr) std::copy(part.gradient.begin(), part.gradient.end(), gradient);
        if (hessian != nullptr) std::copy(part.hessian.begin(), part.hessian.end(), hessian);
        if (accurate != nullptr) *accurate = part.accurate ? 1 : 0;
        return code;
    });
}

// Evaluates all local blocks in one call. The log-likelihoods, gradients and codes are required;
// the Hessians and accuracy flags are optional. The arrays need room for every block, as counted
// by pedpoly_analysis_blocks.
PEDPOLY_API int pedpoly_analysis_evaluate_blocks(pedpoly_analysis* analysis, const double* x, double* loglik,
                                                 double* gradient, double* hessian, int* codes, int* accurate) {
    if (analysis == nullptr || x == nullptr || loglik == nullptr || gradient == nullptr || codes == nullptr)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        std::vector<pedpoly::fit::PointResult> parts;
        code = analysis->objective.evaluate_blocks(x, hessian != nullptr, parts);
        // Covers failures of the call as a whole. A block's own outcome goes to codes[b], so the
        // caller must look there even when PEDPOLY_OK is returned.
        if (code != PEDPOLY_OK) return code;
        const std::size_t m = static_cast<std::size_t>(analysis->objective.params());
        for (std::size_t b = 0; b < parts.size(); ++b) {
            const pedpoly::fit::PointResult& part = parts[b];
            loglik[b] = part.loglik;
            // The blocks lie one after another: with m = 4, block 2 starts at 8 in `gradient` and
            // at 32 in `hessian`.
            std::copy(part.gradient.begin(), part.gradient.end(), gradient + b * m);
            if (hessian != nullptr) std::copy(part.hessian.begin(), part.hessian.end(), hessian + b * m * m);
            codes[b] = part.code;
            if (accurate != nullptr) accurate[b] = part.accurate ? 1 : 0;
        }
        return PEDPOLY_OK;
    });
}

// Reads the stored member alone, so it needs no preparation and no point.
PEDPOLY_API int pedpoly_analysis_describe(const pedpoly_analysis* analysis, int index, pedpoly_pedigree_info* info) {
    if (analysis == nullptr || info == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly_analysis_member& m = analysis->members[static_cast<std::size_t>(index)];
    if (m.unlinked) {
        const pedpoly::analysis::UnlinkedIndividuals& u = m.individuals;
        *info = pedpoly_pedigree_info{};
        // Unlinked rows are all in use, so both counts are the same. Fields not set in this branch
        // keep the 0 given above.
        info->rows = info->rows_in_part = static_cast<int>(u.status.size());
        for (std::size_t r = 0; r < u.status.size(); ++r) {
            info->phenotyped += u.status[r] != 0 ? 1 : 0;
            info->probands += !u.proband.empty() && u.proband[r] != 0 ? 1 : 0;
        }
        info->n_classes = analysis->n_classes;
        // Uses the number of phenotyped rows without regard to their classes, unlike
        // pedpoly_analysis_term_limit, which counts per class.
        info->term_bound = pedpoly::core::max_terms(info->phenotyped);
        return PEDPOLY_OK;
    }
    return pedpoly::api::describe(m.pedigree, info);
}

// Plans the peel of one member without preparing the analysis, so the cost can be asked before any
// work is done. n_largest_rows is the full count even when `capacity` cuts the list short.
PEDPOLY_API int pedpoly_analysis_estimate(const pedpoly_analysis* analysis, int index, pedpoly_peel_estimate* estimate,
                                          int* largest_rows, int capacity) {
    if (analysis == nullptr || estimate == nullptr || capacity < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const pedpoly_analysis_member& m = analysis->members[static_cast<std::size_t>(index)];
        const pedpoly::analysis::PedigreeSetOptions set = analysis->set_options();
        // The limits reported are those after peel_budget has adapted them to the classes and the
        // inheritance, so they can differ from the caller's options.
        const pedpoly::general::PlanBudget budget =
            pedpoly::direct::peel_budget(set.budget, analysis->n_classes, analysis->inheritance());
        *estimate = pedpoly_peel_estimate{};
        estimate->max_work = budget.max_work;
        estimate->max_bytes = budget.max_bytes;
        estimate->within_budget = 1;
        // Unlinked members are not peeled: their work stays 0, and they count as within the
        // budget.
        if (m.unlinked) return PEDPOLY_OK;
        pedpoly::general::PlanEstimate e;
        pedpoly::general::Plan plan;
        const int code = pedpoly::general::make_plan(m.pedigree, budget, plan, &e);
        // Running out of memory is the one planning failure returned as an error. Any other
        // refusal sets within_budget to 0 and still reports the numbers gathered.
        if (code == PEDPOLY_ERR_NO_MEMORY) return code;
        estimate->work = e.work;
        estimate->peak_bytes = e.peak_bytes;
        estimate->loops = e.loops;
        estimate->largest_set = e.largest_set;
        estimate->n_largest_rows = copy_rows(e.largest_rows, largest_rows, capacity);
        estimate->within_budget = code == PEDPOLY_OK ? 1 : 0;
        return PEDPOLY_OK;
    });
}

// Sets a member's bound on polynomial terms beside the limit from the options, without preparing
// the set. Both are written even when the answer is PEDPOLY_ERR_TOO_COMPLEX.
PEDPOLY_API int pedpoly_analysis_term_limit(const pedpoly_analysis* analysis, int index, long long* term_bound,
                                            long long* max_terms) {
    if (analysis == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const pedpoly_analysis_member& m = analysis->members[static_cast<std::size_t>(index)];
        const pedpoly::analysis::MethodOptions method = analysis->set_options().method;
        long long bound = 0;
        int code = PEDPOLY_OK;
        if (m.unlinked) {
            // Counts phenotyped rows per class; an absent class column means class 0. Statuses {2,
            // 1, 0, 1} in classes {0, 0, 1, 1} give {2, 1}.
            std::vector<int> per_class(static_cast<std::size_t>(analysis->n_classes), 0);
            const auto& u = m.individuals;
            for (std::size_t r = 0; r < u.status.size(); ++r)
                if (u.status[r] != 0) ++per_class[static_cast<std::size_t>(u.liability.empty() ? 0 : u.liability[r])];
            bound = pedpoly::core::term_bound(per_class);  // evaluated in closed form: never refused for it
        } else {
            // The path rule's own verdict, without the plan's work (which it
            // does not read when the polynomial is forced).
            const pedpoly::analysis::MethodChoice choice =
                pedpoly::analysis::choose_method(m.pedigree, method, -1.0, analysis->inheritance());
            bound = choice.term_bound;
            // An error only if the caller forced the polynomial. Under the other methods the bound
            // is just reported and the code stays OK.
            if (method.method == pedpoly::analysis::Method::polynomial && choice.code == PEDPOLY_ERR_TOO_COMPLEX)
                code = PEDPOLY_ERR_TOO_COMPLEX;
        }
        if (term_bound != nullptr) *term_bound = bound;
        if (max_terms != nullptr) *max_terms = method.max_terms;
        return code;
    });
}

// Lists rows the objective names for this member at x. n_rows is the full count, so `rows` may be
// NULL with capacity 0 to ask for the size first.
PEDPOLY_API int pedpoly_analysis_unexplained(pedpoly_analysis* analysis, int index, const double* x, int* rows,
                                             int capacity, int* n_rows) {
    if (analysis == nullptr || x == nullptr || n_rows == nullptr || capacity < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (index < 0 || static_cast<std::size_t>(index) >= analysis->members.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        code = pedpoly::direct::check_point(x, analysis->layout());
        if (code != PEDPOLY_OK) return code;
        *n_rows = copy_rows(analysis->objective.unexplained_rows(index, x), rows, capacity);
        return PEDPOLY_OK;
    });
}

// `counts` may be NULL only with capacity 0. An analysis that is not prepared gives zeros, as in
// pedpoly_analysis_counts.
PEDPOLY_API int pedpoly_analysis_counts_by_method(const pedpoly_analysis* analysis, long long* counts, int capacity) {
    if (analysis == nullptr || (counts == nullptr && capacity > 0) || capacity < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
    std::array<long long, 3> by_path{};
    if (analysis->prepared) by_path = analysis->objective.method_counts();
    using pedpoly::analysis::Path;
    // The slots are in the order 0, polynomial, direct, closed form. The first stays 0 because a
    // prepared member has a definite path. Path has its own numbering, hence the lookup by name.
    const long long value[4] = {0, by_path[static_cast<std::size_t>(Path::polynomial)],
                                by_path[static_cast<std::size_t>(Path::direct)],
                                by_path[static_cast<std::size_t>(Path::closed_form)]};
    // Fills the whole array: capacity 2 gets the 0 and the polynomial count, and capacity 6 gets
    // all four values and then two zeros.
    for (int k = 0; k < capacity; ++k) counts[k] = k < 4 ? value[k] : 0;
    return PEDPOLY_OK;
}

// Copies counts the objective gathers over the whole set. They depend on the members and not on a
// point, so no x is taken, but the set must be prepared.
PEDPOLY_API int pedpoly_analysis_affection_counts(pedpoly_analysis* analysis, pedpoly_affection_counts* counts) {
    if (analysis == nullptr || counts == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return guarded([&]() -> int {
        const int code = analysis->prepare(nullptr);
        if (code != PEDPOLY_OK) return code;
        pedpoly::fit::FamilyMoments m;
        analysis->objective.moments(&m);
        counts->phenotyped = m.phenotyped;
        counts->affected = m.affected;
        counts->parent_child = m.parent_child;
        counts->parent_child_affected = m.parent_child_affected;
        counts->sibs = m.sibs;
        counts->sibs_affected = m.sibs_affected;
        counts->probands = m.probands;
        return PEDPOLY_OK;
    });
}

}  // extern "C"
