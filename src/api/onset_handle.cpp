// Typed API: onset models (a C face on onset::Model), their place in a fit
// model, and the answers read from a fit of one (onset/risk.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/handles.h"
#include "exports/no_exceptions.h"
#include "onset/fitting.h"
#include "onset/risk.h"
#include "pedpoly.h"

namespace {

// Copies as much of the text as fits and ends it with a zero byte, so a long message is cut
// instead of refused. With capacity 5, "shape" arrives as "shap" plus the terminator. A null
// buffer or a capacity of 0 or less means that the caller wants no text.
void copy_message(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

// Shared guard of the calls that take a parameter index. The tests run from left to right, so the
// handle and its model are known to exist before size() is asked, and an index that passes can be
// cast to size_t and used on parameters().
bool valid_parameter(const pedpoly_onset* onset, int i) {
    return onset != nullptr && onset->model && i >= 0 && i < onset->model->size();
}

// The code of a person the model refuses.
int problem_code(pedpoly::onset::AgeProblem p) {
    using pedpoly::onset::AgeProblem;
    // Only a bad class keeps a code of its own; any other refusal falls to the default and is
    // reported as a bad age.
    switch (p) {
        case AgeProblem::none: return PEDPOLY_OK;
        case AgeProblem::bad_class: return PEDPOLY_ERR_BAD_CLASS;
        default: return PEDPOLY_ERR_BAD_AGE;
    }
}

}  // namespace

namespace pedpoly::api {

// Turns the C setup into a ModelSpec. The work is done on a local spec that is moved to *out at
// the very end, so a refused setup leaves *out as it was and puts the reason in *why. With
// covariates false the covariate fields of the setup are not even looked at.
bool onset_spec(const pedpoly_onset_setup& setup, bool covariates, onset::ModelSpec* out, int* bad_band,
                std::string* why) {
    using namespace pedpoly::onset;
    // Returns false so that a refusal can set the reason and leave in one return statement.
    auto fail = [&](const std::string& text) {
        *why = text;
        return false;
    };
    ModelSpec spec;
    // The value comes from a C caller and can lie outside the enumerators, hence the default that
    // refuses it.
    switch (enum_value(setup.curve)) {
        case PEDPOLY_CURVE_PENETRANCE: spec.curve = Curve::penetrance; break;
        case PEDPOLY_CURVE_WEIBULL: spec.curve = Curve::weibull; break;
        case PEDPOLY_CURVE_INCIDENCE: spec.curve = Curve::incidence; break;
        default: return fail("the curve is not one of PENETRANCE, WEIBULL and INCIDENCE");
    }
    // The flag is a plain int in the C struct. A value such as 2 is refused here, because the next
    // line would otherwise read it as 0.
    if (setup.shape_per_genotype != 0 && setup.shape_per_genotype != 1) return fail("shape_per_genotype must be 0 or 1");
    spec.shape = setup.shape_per_genotype == 1 ? Shape::genotype : Shape::shared;
    if (setup.n_classes < 1) return fail("a model needs at least one class");
    spec.classes = setup.n_classes;
    // A model of one class gets no labels, even when the caller passes some. With several classes
    // a null or empty label is replaced by a numbered one that counts from 1, so class index 0
    // becomes "class1".
    if (spec.classes > 1)
        for (int c = 0; c < spec.classes; ++c) {
            const char* label = setup.class_labels != nullptr ? setup.class_labels[c] : nullptr;
            spec.class_labels.push_back(label != nullptr && label[0] != '\0' ? std::string(label)
                                                                             : "class" + std::to_string(c + 1));
        }
    if (spec.curve == Curve::incidence) {
        // band_to is not required here, since the upper ends can be derived from band_from. These
        // tests come before the pointer arithmetic below, which needs n to be at least 1 and both
        // arrays to be present.
        if (setup.n_bands < 1 || setup.band_from == nullptr || setup.band_rate == nullptr)
            return fail("the incidence curve needs a table of at least one band (band_from, band_rate)");
        const std::size_t n = static_cast<std::size_t>(setup.n_bands);
        std::vector<double> from(setup.band_from, setup.band_from + n), rate(setup.band_rate, setup.band_rate + n);
        // The upper ends start as infinite. Without band_to each band ends where the next begins
        // and the last stays open: band_from 0, 40, 60 gives upper ends 40, 60 and infinity. The
        // loop tests i + 1 < n so that from[i + 1] stays inside the table.
        std::vector<double> to(n, HUGE_VAL);
        if (setup.band_to != nullptr) std::copy(setup.band_to, setup.band_to + n, to.begin());
        else
            for (std::size_t i = 0; i + 1 < n; ++i) to[i] = from[i + 1];
        auto table = std::make_shared<IncidenceTable>();
        std::string reason;
        // Order and values of the bands are not examined in this function; the table builder
        // decides, and its reason becomes the message. bad_band is handed through for it to fill.
        if (!IncidenceTable::make_closed(from, to, rate, table.get(), bad_band, &reason)) return fail(reason);
        spec.table = table;
    }
    if (covariates) {
        if (setup.n_covariates < 0 || (setup.n_covariates > 0 && setup.covariate_names == nullptr))
            return fail("n_covariates covariate names are needed");
        for (int j = 0; j < setup.n_covariates; ++j) {
            const char* name = setup.covariate_names[j];
            if (name == nullptr || name[0] == '\0') return fail("a covariate without a name");
            spec.covariates.emplace_back(name);
            // One center is added per accepted name or none at all, so centers ends up either
            // empty or exactly as long as covariates.
            if (setup.covariate_centers != nullptr) spec.centers.push_back(setup.covariate_centers[j]);
        }
    }
    *out = std::move(spec);
    // Reached only when no test above refused the setup, so true means that *out has been
    // replaced.
    return true;
}

}  // namespace pedpoly::api

extern "C" {

PEDPOLY_API void pedpoly_onset_setup_default(pedpoly_onset_setup* setup) {
    if (setup == nullptr) return;
    *setup = pedpoly_onset_setup{};
    // Everything else stays zero or null, which onset_spec reads as a shape shared by the
    // genotypes and no covariates. A Weibull curve needs no band table, so the default passes
    // onset_spec unchanged.
    setup->curve = PEDPOLY_CURVE_WEIBULL;
    setup->n_classes = 1;
}

// Builds the spec, then the model, then the handle, and gives the handle to the caller, who
// releases it with pedpoly_onset_free. *out is null after a refusal, provided that both out and
// setup were given. The message buffer is written only when the spec or the model is refused, so
// it keeps its old content on success or on a null argument.
PEDPOLY_API int pedpoly_onset_create(const pedpoly_onset_setup* setup, pedpoly_onset** out, int* bad_band,
                                     char* message, int capacity) {
    // Set ahead of the argument checks, so that -1 stands for "no band to blame" even when the
    // call is refused at once.
    if (bad_band != nullptr) *bad_band = -1;
    if (out == nullptr || setup == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    using namespace pedpoly::onset;
    return pedpoly::exports::without_exceptions([&]() -> int {
        ModelSpec spec;
        std::string why;
        auto model = std::make_shared<Model>();
        // The order of the two calls matters: Model::make reads the spec that onset_spec fills,
        // and the short circuit skips it when the setup was refused. Either one leaves its reason
        // in why.
        if (!pedpoly::api::onset_spec(*setup, true, &spec, bad_band, &why) || !Model::make(spec, model.get(), &why)) {
            copy_message(why, message, capacity);
            return PEDPOLY_ERR_BAD_ARGUMENT;
        }
        // The unique_ptr owns the handle until release(), which is the last step that could matter
        // for ownership; nothing after it can fail and leak the handle.
        auto handle = std::make_unique<pedpoly_onset>();
        handle->model = std::move(model);
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

// Drops the handle's share of the model. A fit model that took it through pedpoly_model_set_onset
// holds its own share, so the handle may be freed while that model is still in use. Null is
// accepted.
PEDPOLY_API void pedpoly_onset_free(pedpoly_onset* onset) { delete onset; }

// Either output may be null if it is not wanted. n_params is the number of values that phi must
// hold in pedpoly_onset_risk and pedpoly_onset_factors, and n_covariates the number of values in
// x.
PEDPOLY_API int pedpoly_onset_size(const pedpoly_onset* onset, int* n_params, int* n_covariates) {
    if (onset == nullptr || !onset->model) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_params != nullptr) *n_params = onset->model->size();
    if (n_covariates != nullptr) *n_covariates = onset->model->covariates();
    return PEDPOLY_OK;
}

// The name belongs to the model: the caller must not free it, nor use it once the model is gone.
PEDPOLY_API int pedpoly_onset_name(const pedpoly_onset* onset, int i, const char** name) {
    if (!valid_parameter(onset, i) || name == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *name = onset->model->parameters()[static_cast<std::size_t>(i)].name.c_str();
    return PEDPOLY_OK;
}

// An unknown name gets the same code as a null argument, and *index is then left untouched, so the
// caller must look at the code first.
PEDPOLY_API int pedpoly_onset_find(const pedpoly_onset* onset, const char* name, int* index) {
    if (onset == nullptr || !onset->model || name == nullptr || index == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        const int i = onset->model->find(name);
        if (i < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
        *index = i;
        return PEDPOLY_OK;
    });
}

// Takes v on the scale that phi and the fixed parameters use and gives the value on the reported
// scale. pedpoly_onset_natural goes the other way. The slope is passed on without a check, while
// value is required.
PEDPOLY_API int pedpoly_onset_reported(const pedpoly_onset* onset, int i, double v, double* value, double* slope) {
    if (!valid_parameter(onset, i) || value == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *value = pedpoly::onset::reported(onset->model->parameters()[static_cast<std::size_t>(i)], v, slope);
    return PEDPOLY_OK;
}

// Inverse of pedpoly_onset_reported. A value that has no counterpart on the inner scale makes
// from_reported return false, which the caller sees as a bad argument.
PEDPOLY_API int pedpoly_onset_natural(const pedpoly_onset* onset, int i, double value, double* v) {
    if (!valid_parameter(onset, i) || v == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::onset::from_reported(onset->model->parameters()[static_cast<std::size_t>(i)], value, v)
               ? PEDPOLY_OK
               : PEDPOLY_ERR_BAD_ARGUMENT;
}

// Evaluates the risk curve at given parameters, without a fit and thus without limits. The
// arguments are checked before the first risk is written, so a bad age in the last place leaves
// the whole output array untouched. With n_ages 0 both arrays may be null.
PEDPOLY_API int pedpoly_onset_risk(const pedpoly_onset* onset, const double* phi, int cls, int genotype,
                                   const double* x, int n_ages, const double* ages, double* risk) {
    if (onset == nullptr || !onset->model || phi == nullptr || n_ages < 0 || (n_ages > 0 && (ages == nullptr || risk == nullptr)))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::onset::Model& m = *onset->model;
    if (cls < 0 || cls >= m.classes() || genotype < 0 || genotype > 2) return PEDPOLY_ERR_BAD_ARGUMENT;
    // phi must hold size() values, since the loop reads that many.
    for (int i = 0; i < m.size(); ++i)
        if (!std::isfinite(phi[i])) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The negated comparison also refuses NaN, which a plain ages[a] < 0.0 would let through;
    // infinity needs the second test.
    for (int a = 0; a < n_ages; ++a)
        if (!(ages[a] >= 0.0) || !std::isfinite(ages[a])) return PEDPOLY_ERR_BAD_AGE;
    return pedpoly::exports::without_exceptions([&]() -> int {
        for (int a = 0; a < n_ages; ++a) risk[a] = m.risk(cls, genotype, ages[a], phi, x, nullptr, nullptr);
        return PEDPOLY_OK;
    });
}

// Gives the three numbers, one per genotype, by which a person's observation enters a likelihood.
// The person is first checked and condensed by observe(), then log_factor() is asked for genotypes
// 0, 1 and 2 in turn.
PEDPOLY_API int pedpoly_onset_factors(const pedpoly_onset* onset, const double* phi, int status, double age,
                                      double age_at_exam, int cls, const double* x, int missing_age,
                                      double* factor) {
    if (onset == nullptr || !onset->model || phi == nullptr || factor == nullptr || (missing_age != 0 && missing_age != 1))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::onset::Model& m = *onset->model;
    if (status < 0 || status > 2) return PEDPOLY_ERR_BAD_STATUS;
    // x may be null only if the model has no covariates, whatever the status is.
    if (m.covariates() > 0 && x == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The status sits in the loop condition, so the covariate values of a person with status 0 are
    // not tested, and missing ones do not cause a refusal.
    for (int j = 0; j < m.covariates() && status != 0; ++j)
        if (!std::isfinite(x[j])) return PEDPOLY_ERR_BAD_COVARIATE;
    return pedpoly::exports::without_exceptions([&]() -> int {
        pedpoly::onset::Person person;
        // observe() fills person, which log_factor() reads below, so its answer has to be checked
        // first. missing_age chooses whether an absent age is ignored or refused.
        const int code = problem_code(m.observe(
            status, age, age_at_exam, cls,
            missing_age == 1 ? pedpoly::onset::MissingAge::ignore : pedpoly::onset::MissingAge::refuse, &person, nullptr));
        if (code != PEDPOLY_OK) return code;
        const double eta = m.covariates() > 0 ? m.eta(phi, x) : 0.0;
        for (int g = 0; g < 3; ++g) {
            pedpoly::onset::LogFactor lf;
            m.log_factor(person, g, phi, eta, &lf);
            // The model works in logs; the caller gets the plain factor, so a log of 0 becomes 1
            // and a very negative log can underflow to 0.
            factor[g] = std::exp(lf.value);
        }
        return PEDPOLY_OK;
    });
}

// Gives the model an onset part, or takes it away when onset is null. The class counts must agree,
// because a class index is used for both.
PEDPOLY_API int pedpoly_model_set_onset(pedpoly_model* model, const pedpoly_onset* onset) {
    if (model == nullptr || (onset != nullptr && !onset->model)) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (onset != nullptr && onset->model->classes() != static_cast<int>(model->setup.classes.size()))
        return PEDPOLY_ERR_BAD_CLASS;
    return pedpoly::exports::without_exceptions([&]() -> int {
        // The fixed parameters are stored by index into the former onset model's list, so they are
        // cleared with it; kept, they would pin whatever parameter now has that index. compile()
        // comes last because it has to see both changes.
        model->onset = onset != nullptr ? onset->model : nullptr;
        model->setup.fixed_phi.clear();
        model->compile();
        return PEDPOLY_OK;
    });
}

// Fixes one onset parameter at a value on the reported scale, or frees it again when the value is
// NaN. The model must already have an onset part, since the name is looked up there.
PEDPOLY_API int pedpoly_model_fix_parameter(pedpoly_model* model, const char* name, double value) {
    if (model == nullptr || !model->onset || name == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        const int i = model->onset->find(name);
        if (i < 0) return PEDPOLY_ERR_BAD_ARGUMENT;
        double v = 0.0;
        // The conversion comes before the list is touched, so a refused value leaves an earlier
        // fix in place. NaN skips it, as there is nothing to convert.
        if (!std::isnan(value) &&
            !pedpoly::onset::from_reported(model->onset->parameters()[static_cast<std::size_t>(i)], value, &v))
            return PEDPOLY_ERR_BAD_ARGUMENT;
        auto& fixed = model->setup.fixed_phi;
        // The old entry goes first, which keeps at most one entry per index. Fixing a parameter at
        // 0.2 and then at 0.3 leaves just the second, and NaN leaves none.
        fixed.erase(std::remove_if(fixed.begin(), fixed.end(), [&](const auto& f) { return f.first == i; }), fixed.end());
        if (!std::isnan(value)) fixed.emplace_back(i, v);
        model->compile();
        return PEDPOLY_OK;
    });
}

// Reads one parameter of a fit on its reported scale, with standard error and limits. The whole
// list is computed for each call and one entry picked. A fit whose theta does not have the model's
// length is refused, because the estimate would not match its parameters.
PEDPOLY_API int pedpoly_fit_result_onset_parameter(const pedpoly_fit_result* result, int i, double level,
                                                   double* value, double* se, double* lower, double* upper) {
    if (result == nullptr || !result->onset || i < 0 || i >= result->onset->size() || !(level > 0.0 && level < 1.0) ||
        result->result.theta.size() != static_cast<std::size_t>(result->model.size()))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        // The estimate points to the model inside result, so it must not outlive this call's
        // result.
        const pedpoly::onset::Estimate e{&result->model, result->result.theta, result->result.covariance};
        const pedpoly::onset::ReportedParameter r =
            pedpoly::onset::reported_parameters(*result->onset, e, level)[static_cast<std::size_t>(i)];
        if (value != nullptr) *value = r.value;
        if (se != nullptr) *se = r.se;
        if (lower != nullptr) *lower = r.lower;
        if (upper != nullptr) *upper = r.upper;
        return PEDPOLY_OK;
    });
}

// The counterpart of pedpoly_onset_risk for a fit: the parameters come from the estimate and each
// age also gets limits at the given level. risk is required when there are ages, while lower and
// upper may be null independently.
PEDPOLY_API int pedpoly_fit_result_risk(const pedpoly_fit_result* result, int cls, int genotype, const double* x,
                                        int n_ages, const double* ages, double level, double* risk, double* lower,
                                        double* upper) {
    if (result == nullptr || !result->onset || cls < 0 || cls >= result->onset->classes() || genotype < 0 ||
        genotype > 2 || n_ages < 0 || (n_ages > 0 && (ages == nullptr || risk == nullptr)) ||
        !(level > 0.0 && level < 1.0) || result->result.theta.size() != static_cast<std::size_t>(result->model.size()))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    // The ages are all tested before any is evaluated, so this refusal leaves the output arrays
    // untouched.
    for (int a = 0; a < n_ages; ++a)
        if (!(ages[a] >= 0.0) || !std::isfinite(ages[a])) return PEDPOLY_ERR_BAD_AGE;
    return pedpoly::exports::without_exceptions([&]() -> int {
        const pedpoly::onset::Estimate e{&result->model, result->result.theta, result->result.covariance};
        for (int a = 0; a < n_ages; ++a) {
            const pedpoly::onset::RiskPoint r = pedpoly::onset::risk_at(*result->onset, e, cls, genotype, ages[a], x, level);
            risk[a] = r.risk;
            if (lower != nullptr) lower[a] = r.lower;
            if (upper != nullptr) upper[a] = r.upper;
        }
        return PEDPOLY_OK;
    });
}

}  // extern "C"
