#include "model.h"

namespace pedpoly::cli {

namespace {

fit::Restriction restriction_of(ModelKind kind) {
    switch (kind) {
        case ModelKind::free: return fit::Restriction::free;
        case ModelKind::dominant: return fit::Restriction::dominant;
        case ModelKind::recessive: return fit::Restriction::recessive;
        case ModelKind::additive: return fit::Restriction::additive;
    }
    return fit::Restriction::free;
}

}  // namespace

const char* model_name(ModelKind kind) { return fit::restriction_name(restriction_of(kind)); }

std::optional<ModelKind> parse_model(const std::string& name) {
    for (ModelKind k : {ModelKind::free, ModelKind::dominant, ModelKind::recessive, ModelKind::additive})
        if (name == model_name(k)) return k;
    return std::nullopt;
}

std::array<double, 3> Model::penetrances(const double* theta) const {
    std::array<double, 3> pen = offset;
    for (size_t j = 0; j < columns.size(); ++j)
        for (size_t i = 0; i < 3; ++i) pen[i] += columns[j][i] * theta[j];
    return pen;
}

void Model::gradient(const double* score, double* out) const {
    for (size_t j = 0; j < columns.size(); ++j) {
        out[j] = 0.0;
        for (size_t i = 0; i < 3; ++i) out[j] += columns[j][i] * score[i];
    }
}

std::string Model::parameter_name(size_t j) const { return linear.names[j]; }

std::string Model::relation(int i) const { return linear.relation(i); }

std::optional<Model> make_model(ModelKind kind, const std::array<double, 3>& fix, double eps, std::string* error,
                                double allele_freq) {
    fit::ModelSpec setup;
    setup.classes[0].restriction = restriction_of(kind);
    for (size_t i = 0; i < 3; ++i)
        if (fix[i] >= 0) setup.classes[0].fixed[i] = fix[i];
    setup.freq = allele_freq;
    setup.eps = eps;
    Model m;
    m.kind = kind;
    if (!fit::compile_model(setup, &m.linear, error)) return std::nullopt;
    const fit::LinearModel& lm = m.linear;
    const size_t k = static_cast<size_t>(lm.size());
    m.columns.assign(k, {0, 0, 0});
    for (size_t j = 0; j < k; ++j) {
        m.free_pen.push_back(lm.stands_for[j]);
        for (int i = 0; i < 3; ++i) m.columns[j][static_cast<size_t>(i)] = lm.a_at(i, static_cast<int>(j));
    }
    for (size_t i = 0; i < 3; ++i) {
        m.offset[i] = lm.offset[i];
        m.fixed[i] = !lm.varies[i];
    }
    m.lower = lm.lower;
    m.upper = lm.upper;
    return m;
}

}  // namespace pedpoly::cli
