// Typed API: models, a C face on fit::ModelSpec.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/handles.h"
#include "pedpoly.h"

namespace {

bool valid_class(const pedpoly_model* model, int cls) {
    return model != nullptr && cls >= 0 && static_cast<std::size_t>(cls) < model->setup.classes.size();
}

std::string default_label(int cls) { return "class" + std::to_string(cls + 1); }

}  // namespace

extern "C" {

PEDPOLY_API int pedpoly_model_create(int n_classes, pedpoly_model** out) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (n_classes < 1) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        auto* handle = new pedpoly_model;
        handle->setup.classes.assign(static_cast<std::size_t>(n_classes), pedpoly::fit::ClassModel{});
        for (int c = 0; c < n_classes; ++c) handle->setup.classes[static_cast<std::size_t>(c)].label = default_label(c);
        *out = handle;
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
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
        default: return PEDPOLY_ERR_BAD_ARGUMENT;
    }
    model->setup.classes[static_cast<std::size_t>(cls)].restriction = r;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_fix_penetrance(pedpoly_model* model, int cls, int genotype, double value) {
    if (!valid_class(model, cls) || genotype < 0 || genotype > 2) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (!std::isnan(value) && !(value >= 0.0 && value <= 1.0)) return PEDPOLY_ERR_BAD_PENETRANCE;
    model->setup.classes[static_cast<std::size_t>(cls)].fixed[static_cast<std::size_t>(genotype)] = value;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_tie(pedpoly_model* model, int cls, int same_as) {
    if (!valid_class(model, cls) || same_as == cls || (same_as != -1 && !valid_class(model, same_as)))
        return PEDPOLY_ERR_BAD_ARGUMENT;
    model->setup.classes[static_cast<std::size_t>(cls)].same_as = same_as;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_set_label(pedpoly_model* model, int cls, const char* label) {
    if (!valid_class(model, cls)) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        model->setup.classes[static_cast<std::size_t>(cls)].label =
            label != nullptr && label[0] != '\0' ? std::string(label) : default_label(cls);
        return PEDPOLY_OK;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

PEDPOLY_API int pedpoly_model_set_frequency(pedpoly_model* model, int estimate, double value) {
    if (model == nullptr || (estimate != 0 && estimate != 1)) return PEDPOLY_ERR_BAD_ARGUMENT;
    if (estimate == 0 && !(value >= 0.0 && value <= 1.0)) return PEDPOLY_ERR_BAD_FREQUENCY;
    model->setup.estimate_freq = estimate == 1;
    if (estimate == 0) model->setup.freq = value;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_set_margin(pedpoly_model* model, double eps) {
    if (model == nullptr || !(eps > 0.0 && eps < 0.1)) return PEDPOLY_ERR_BAD_ARGUMENT;
    model->setup.eps = eps;
    return PEDPOLY_OK;
}

PEDPOLY_API int pedpoly_model_check(const pedpoly_model* model, char* message, int capacity) {
    if (message != nullptr && capacity > 0) message[0] = '\0';
    if (model == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    try {
        pedpoly::fit::LinearModel lm;
        std::string why;
        if (pedpoly::fit::compile_model(model->setup, &lm, &why)) return PEDPOLY_OK;
        if (message != nullptr && capacity > 0) {
            const std::size_t n = std::min(why.size(), static_cast<std::size_t>(capacity - 1));
            std::memcpy(message, why.data(), n);
            message[n] = '\0';
        }
        return PEDPOLY_ERR_BAD_ARGUMENT;
    } catch (const std::bad_alloc&) {
        return PEDPOLY_ERR_NO_MEMORY;
    }
}

}  // extern "C"
