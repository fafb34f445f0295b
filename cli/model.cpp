/*
 * Builds the tool's three-penetrance model from a library model and evaluates it. make_model
 * configures and checks one pedpoly_model, then reads back its affine map, bounds and names; the
 * Model keeps that library object alive beside the copies. penetrances applies the map to theta,
 * and gradient applies its transpose to carry a score back to theta. Parsing compares against
 * model_name, so printed and accepted names agree.
 */
#include "model.h"

#include <new>

namespace pedpoly::cli {

namespace {

pedpoly_restriction restriction_of(ModelKind kind) {
    switch (kind) {
        case ModelKind::free: return PEDPOLY_RESTRICTION_FREE;
        case ModelKind::dominant: return PEDPOLY_RESTRICTION_DOMINANT;
        case ModelKind::recessive: return PEDPOLY_RESTRICTION_RECESSIVE;
        case ModelKind::additive: return PEDPOLY_RESTRICTION_ADDITIVE;
    }
    return PEDPOLY_RESTRICTION_FREE;
}

}  // namespace

const char* model_name(ModelKind kind) {
    switch (kind) {
        case ModelKind::free: return "free";
        case ModelKind::dominant: return "dominant";
        case ModelKind::recessive: return "recessive";
        case ModelKind::additive: return "additive";
    }
    return "free";
}

std::optional<ModelKind> parse_model(const std::string& name) {
    // A new kind has to be added to this list too, or its name will not parse. The match is exact
    // and case-sensitive.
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

// With column {0, 1, 1} and score {2, 3, 4}, out[j] is 7. out must not overlap score, because
// out[j] is cleared before the score has been read in full.
void Model::gradient(const double* score, double* out) const {
    for (size_t j = 0; j < columns.size(); ++j) {
        out[j] = 0.0;
        for (size_t i = 0; i < 3; ++i) out[j] += columns[j][i] * score[i];
    }
}

std::optional<Model> make_model(ModelKind kind, const std::array<double, 3>& fix, double eps, std::string* error,
                                double allele_freq) {
    pedpoly_model* made = nullptr;
    if (pedpoly_model_create(1, &made) != PEDPOLY_OK) throw std::bad_alloc();
    Model m;
    m.kind = kind;
    // Ownership is taken before the calls that can fail, so the early return and the throws below
    // still free the library model.
    m.library.reset(made, pedpoly_model_free);
    // Each later step runs only while code is still OK, so the first failure is the one reported.
    int code = pedpoly_model_set_restriction(made, 0, restriction_of(kind));
    for (int i = 0; i < 3 && code == PEDPOLY_OK; ++i)
        if (fix[static_cast<size_t>(i)] >= 0) code = pedpoly_model_fix_penetrance(made, 0, i, fix[static_cast<size_t>(i)]);
    if (code == PEDPOLY_OK) code = pedpoly_model_set_frequency(made, 0, allele_freq);
    if (code == PEDPOLY_OK) code = pedpoly_model_set_margin(made, eps);
    // Stays empty when an earlier step fails, and the error text then comes from pedpoly_strerror.
    char why[512] = "";
    if (code == PEDPOLY_OK) code = pedpoly_model_check(made, why, static_cast<int>(sizeof why));
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != PEDPOLY_OK) {
        *error = why[0] != '\0' ? std::string(why) : std::string(pedpoly_strerror(code));
        return std::nullopt;
    }
    int k = 0, n_natural = 0;
    pedpoly_model_size(made, &k, &n_natural);
    const size_t K = static_cast<size_t>(k), M = static_cast<size_t>(n_natural);
    std::vector<double> offset(M), a(M * K);
    m.lower.resize(K), m.upper.resize(K);
    pedpoly_model_map(made, offset.data(), a.data(), m.lower.data(), m.upper.data());
    m.columns.assign(K, {0, 0, 0});
    for (size_t j = 0; j < K; ++j) {
        // a is row-major with one row per natural parameter: for K = 2, the entry for penetrance 1
        // and theta 0 is a[2].
        for (size_t i = 0; i < 3; ++i) m.columns[j][i] = a[i * K + j];
        const char* name = nullptr;
        pedpoly_model_name(made, static_cast<int>(j), 0, &name);
        m.names.emplace_back(name);
    }
    for (size_t i = 0; i < 3; ++i) {
        const char* relation = nullptr;
        int fixed = 0;
        pedpoly_model_relation(made, static_cast<int>(i), &relation, &fixed);
        m.offset[i] = offset[i];
        m.fixed[i] = fixed != 0;
        m.relations[i] = relation;
    }
    return m;
}

}  // namespace pedpoly::cli
