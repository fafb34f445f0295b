// Typed API: models, a C face on fit::ModelSpec.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "api/handles.h"
#include "onset/fitting.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"

namespace {

// The null test has to come first because the rest reads through the model. Setters that take a
// class rely on this as their only null check. Classes count from 0, so a model with two classes
// accepts 0 and 1.
bool valid_class(const pedpoly_model* model, int cls) {
    return model != nullptr && cls >= 0 && static_cast<std::size_t>(cls) < model->setup.classes.size();
}

// Labels count from 1 while indices count from 0: class 0 becomes "class1".
std::string default_label(int cls) { return "class" + std::to_string(cls + 1); }

}  // namespace

// Rebuilds everything derived from setup, and leaves one of three states that pedpoly_model_check
// tells apart: compiled; not compiled with a reason in why; or not compiled with why empty, which
// is read as memory having run out.
void pedpoly_model::compile() {
    compiled = false;
    relations.clear();
    why.clear();
    setup.person_model = onset != nullptr;
    // Derived afresh from the current eps each time, so a new margin also reaches an onset model's
    // parameters.
    setup.person = onset ? pedpoly::onset::fit_parameters(*onset, setup.eps) : pedpoly::fit::PersonParameters{};
    if (!pedpoly::fit::compile_model(setup, &map, &why)) {
        // A failure must leave some text, since an empty why would be reported as lack of memory.
        if (why.empty()) why = "the model does not compile";
        return;
    }
    // The texts are kept in the handle so that pedpoly_model_relation can return pointers to them.
    // The next compile clears them.
    for (int i = 0; i < map.m; ++i) relations.push_back(map.relation(i));
    // Set last, so an allocation failure in the loop above leaves the readers refusing the model
    // instead of indexing a short relations vector.
    compiled = true;
}

namespace {

// Applies a change and compiles the model again.
template <class Change>
int changed(pedpoly_model* model, Change change) {
    // The code returned is that of the change, not of the compile: a setter can return PEDPOLY_OK
    // and leave a model that does not compile, which pedpoly_model_check then explains. This lets
    // a caller pass through inconsistent setups between several calls.
    try {
        const int code = change();
        if (code == PEDPOLY_OK) model->compile();
        return code;
    } catch (const std::bad_alloc&) {
        // The exception may have struck halfway through rebuilding the map, so the readers are
        // shut out until a later compile succeeds.
        model->compiled = false;
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // namespace

extern "C" {

PEDPOLY_API int pedpoly_model_create(int n_classes, pedpoly_model** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto handle = std::make_unique<pedpoly_model>();  // freed if an allocation fails
        handle->setup.classes.assign(static_cast<std::size_t>(n_classes), pedpoly::fit::ClassModel{});
        for (int c = 0; c < n_classes; ++c) handle->setup.classes[static_cast<std::size_t>(c)].label = default_label(c);
        // The outcome is not turned into an error code here either; the handle is handed out
        // whether or not its setup compiles.
        handle->compile();
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

PEDPOLY_API void pedpoly_model_free(pedpoly_model* model) { delete model; }

PEDPOLY_API int pedpoly_model_set_restriction(pedpoly_model* model, int cls, pedpoly_restriction restriction) {
    if (!valid_class(model, cls)) return PEDPOLY_ERR_BAD_ARGUMENT;
    using pedpoly::fit::Restriction;
    Restriction r;
    switch (pedpoly::api::enum_value(restriction)) {
        case PEDPOLY_RESTRICTION_FREE: r = Restriction::free; break;
        case PEDPOLY_RESTRICTION_DOMINANT: r = Restriction::dominant; break;
        case PEDPOLY_RESTRICTION_RECESSIVE: r = Restriction::recessive; break;
        case PEDPOLY_RESTRICTION_ADDITIVE: r = Restriction::additive; break;
        case PEDPOLY_RESTRICTION_SPORADIC: r = Restriction::sporadic; break;
        // Reached before changed() runs, so an unknown value leaves the model as it was.
        default: return PEDPOLY_ERR_BAD_ARGUMENT;
    }
    return changed(model, [&] {
        model->setup.classes[static_cast<std::size_t>(cls)].restriction = r;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_fix_penetrance(pedpoly_model* model, int cls, int genotype, double value) {
    // With an onset model the penetrances' place is taken by its own parameters, so fixing one is
    // refused.
    if (!valid_class(model, cls) || genotype < 0 || genotype > 2 || model->onset) return PEDPOLY_ERR_BAD_ARGUMENT;
    // NaN is let through and stored as it is; any other value must lie in 0 to 1, both ends
    // included.
    if (!std::isnan(value) && !(value >= 0.0 && value <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    return changed(model, [&] {
        model->setup.classes[static_cast<std::size_t>(cls)].fixed[static_cast<std::size_t>(genotype)] = value;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_tie(pedpoly_model* model, int cls, int same_as) {
    // -1 is the one value accepted that is not a class, and stands for no tie.
    if (!valid_class(model, cls) || same_as == cls || (same_as != -1 && !valid_class(model, same_as)))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return changed(model, [&] {
        model->setup.classes[static_cast<std::size_t>(cls)].same_as = same_as;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_set_transmission(pedpoly_model* model, pedpoly_transmission transmission) {
    if (model == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    using pedpoly::fit::Transmission;
    Transmission t;
    switch (pedpoly::api::enum_value(transmission)) {
        case PEDPOLY_TRANSMISSION_MENDELIAN: t = Transmission::mendelian; break;
        case PEDPOLY_TRANSMISSION_NONE: t = Transmission::none; break;
        case PEDPOLY_TRANSMISSION_EQUAL: t = Transmission::equal; break;
        case PEDPOLY_TRANSMISSION_FREE: t = Transmission::free; break;
        case PEDPOLY_TRANSMISSION_HET: t = Transmission::het; break;
        default: return PEDPOLY_ERR_BAD_ARGUMENT;
    }
    return changed(model, [&] {
        model->setup.transmission = t;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_set_prevalence(pedpoly_model* model, int cls, double prevalence) {
    if (!valid_class(model, cls)) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Unlike a penetrance, a prevalence of exactly 0 or 1 is refused. NaN is again accepted and
    // stored.
    if (!std::isnan(prevalence) && !(prevalence > 0.0 && prevalence < 1.0)) return PEDPOLY_ERR_BAD_ARGUMENT;
    return changed(model, [&] {
        model->setup.classes[static_cast<std::size_t>(cls)].prevalence = prevalence;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_set_label(pedpoly_model* model, int cls, const char* label) {
    if (!valid_class(model, cls)) return PEDPOLY_ERR_BAD_ARGUMENT;
    // The text is copied, so the caller's buffer need not outlive the call; a null or empty label
    // restores the default.
    return changed(model, [&] {
        model->setup.classes[static_cast<std::size_t>(cls)].label =
            label != nullptr && label[0] != '\0' ? std::string(label) : default_label(cls);
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_set_frequency(pedpoly_model* model, int estimate, double value) {
    if (model == nullptr || (estimate != 0 && estimate != 1)) return PEDPOLY_ERR_BAD_ARGUMENT;
    // Written as a negated range so that NaN fails too. The value is checked and stored only when
    // the frequency is held fixed; with estimate 1 it is ignored and the earlier freq stays.
    if (estimate == 0 && !(value >= 0.0 && value <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    return changed(model, [&] {
        model->setup.estimate_freq = estimate == 1;
        if (estimate == 0) model->setup.freq = value;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_set_margin(pedpoly_model* model, double eps) {
    // Both ends are excluded, and NaN fails the comparison.
    if (model == nullptr || !(eps > 0.0 && eps < 0.1)) return PEDPOLY_ERR_BAD_ARGUMENT;
    return changed(model, [&] {
        model->setup.eps = eps;
        return PEDPOLY_OK;
    });
}

PEDPOLY_API int pedpoly_model_check(const pedpoly_model* model, char* message, int capacity) {
    // Cleared before any return, so the caller's buffer holds a valid string even on success.
    if (message != nullptr && capacity > 0) message[0] = '\0';
    if (model == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (model->compiled) return PEDPOLY_OK;
    if (model->why.empty()) return PEDPOLY_ERR_NO_MEMORY;  // compiling ran out of memory
    if (message != nullptr && capacity > 0) {
        // One byte is kept for the terminator: with capacity 10, "the model does not compile" (26
        // characters) gives n = 9, so "the model" is copied and the NUL goes to index 9.
        const std::size_t n = std::min(model->why.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(message, model->why.data(), n);
        message[n] = '\0';
    }
    return PEDPOLY_ERR_BAD_ARGUMENT;
}

PEDPOLY_API int pedpoly_model_size(const pedpoly_model* model, int* n_params, int* n_natural) {
    if (model == nullptr || !model->compiled) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (n_params != nullptr) *n_params = model->map.size();
    if (n_natural != nullptr) *n_natural = model->map.m;
    return PEDPOLY_OK;
}

// Each output may be null to skip it. No capacity is passed and whole vectors are copied, so the
// caller must have sized the arrays beforehand, with pedpoly_model_size.
PEDPOLY_API int pedpoly_model_map(const pedpoly_model* model, double* offset, double* a, double* lower, double* upper) {
    if (model == nullptr || !model->compiled) return PEDPOLY_ERR_BAD_ARGUMENT;
    const pedpoly::fit::ModelMap& lm = model->map;
    if (offset != nullptr) std::copy(lm.offset.begin(), lm.offset.end(), offset);
    if (a != nullptr) std::copy(lm.a.begin(), lm.a.end(), a);
    if (lower != nullptr) std::copy(lm.lower.begin(), lm.lower.end(), lower);
    if (upper != nullptr) std::copy(lm.upper.begin(), lm.upper.end(), upper);
    return PEDPOLY_OK;
}

// The returned pointer belongs to the model: copy the text before calling another setter or
// freeing the handle.
PEDPOLY_API int pedpoly_model_name(const pedpoly_model* model, int j, int natural, const char** name) {
    if (model == nullptr || !model->compiled || name == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::vector<std::string>& names = natural != 0 ? model->map.natural_names : model->map.names;
    if (j < 0 || static_cast<std::size_t>(j) >= names.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    *name = names[static_cast<std::size_t>(j)].c_str();
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_relation(const pedpoly_model* model, int i, const char** relation, int* fixed) {
    // A compiled model has exactly map.m relations, so this bound also covers the relations index
    // below.
    if (model == nullptr || !model->compiled || i < 0 || i >= model->map.m) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::size_t u = static_cast<std::size_t>(i);
    if (relation != nullptr) *relation = model->relations[u].c_str();
    // The inverse of varies: a zero there gives fixed = 1.
    if (fixed != nullptr) *fixed = model->map.varies[u] != 0 ? 0 : 1;
    return PEDPOLY_OK;
}

}  // extern "C"
