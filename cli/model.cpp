#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pedpoly::cli {

namespace {

struct Constraint {
    std::array<double, 3> a;  // a . pen = rhs
    double rhs;
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

const char* model_name(ModelKind kind) {
    switch (kind) {
        case ModelKind::free: return "free";
        case ModelKind::dominant: return "dominant";
        case ModelKind::recessive: return "recessive";
        case ModelKind::additive: return "additive";
    }
    return "?";
}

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

std::string Model::parameter_name(size_t j) const {
    std::string name;
    for (size_t i = 0; i < 3; ++i) {
        bool same = offset[i] == 0.0 && columns[j][i] == 1.0;
        for (size_t l = 0; l < columns.size() && same; ++l)
            if (l != j && columns[l][i] != 0.0) same = false;
        if (same) name += (name.empty() ? "pen" : "=pen") + std::to_string(i);
    }
    return name;
}

std::string Model::relation(int i) const {
    const size_t ii = static_cast<size_t>(i);
    if (fixed[ii]) return "fixed";
    // Terms as "c*penJ" joined with their signs, the constant first.
    std::vector<std::pair<double, std::string>> terms;
    if (offset[ii] != 0.0) terms.emplace_back(offset[ii], "");
    for (size_t j = 0; j < columns.size(); ++j)
        if (columns[j][ii] != 0.0) terms.emplace_back(columns[j][ii], "pen" + std::to_string(free_pen[j]));
    std::string text;
    for (size_t t = 0; t < terms.size(); ++t) {
        const auto& [c, name] = terms[t];
        const double m = std::fabs(c);
        std::string item = name.empty() ? number(m) : m == 1.0 ? name : number(m) + "*" + name;
        if (t == 0) text = (c < 0 ? "-" : "") + item;
        else text += (c < 0 ? " - " : " + ") + item;
    }
    return text;
}

std::optional<Model> make_model(ModelKind kind, const std::array<double, 3>& fix, double eps, std::string* error) {
    std::vector<Constraint> rows;
    switch (kind) {
        case ModelKind::free: break;
        case ModelKind::dominant: rows.push_back({{0, 1, -1}, 0}); break;
        case ModelKind::recessive: rows.push_back({{1, -1, 0}, 0}); break;
        case ModelKind::additive: rows.push_back({{-1, 2, -1}, 0}); break;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (fix[i] < 0) continue;
        std::array<double, 3> a{};
        a[i] = 1;
        rows.push_back({a, fix[i]});
    }

    // Reduced row echelon form. Pivots are taken on pen1 first, then pen2,
    // then pen0, so that the additive model keeps pen0 and pen2 free.
    const int order[3] = {1, 2, 0};
    std::array<int, 3> pivot_row{-1, -1, -1};
    size_t r = 0;
    for (int col : order) {
        const size_t c = static_cast<size_t>(col);
        size_t best = r;
        for (size_t k = r; k < rows.size(); ++k)
            if (std::fabs(rows[k].a[c]) > std::fabs(rows[best].a[c])) best = k;
        if (best >= rows.size() || std::fabs(rows[best].a[c]) < 1e-12) continue;
        std::swap(rows[r], rows[best]);
        const double d = rows[r].a[c];
        for (double& v : rows[r].a) v /= d;
        rows[r].rhs /= d;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (k == r || rows[k].a[c] == 0.0) continue;
            const double f = rows[k].a[c];
            for (size_t l = 0; l < 3; ++l) rows[k].a[l] -= f * rows[r].a[l];
            rows[k].rhs -= f * rows[r].rhs;
        }
        pivot_row[c] = static_cast<int>(r);
        ++r;
    }
    for (size_t k = r; k < rows.size(); ++k) {
        if (std::fabs(rows[k].rhs) > 1e-12) {
            *error = std::string("the fixed values contradict the ") + model_name(kind) + " model";
            return std::nullopt;
        }
    }

    Model m;
    m.kind = kind;
    for (int i = 0; i < 3; ++i)
        if (pivot_row[static_cast<size_t>(i)] < 0) m.free_pen.push_back(i);
    m.columns.assign(m.free_pen.size(), {0, 0, 0});
    for (size_t j = 0; j < m.free_pen.size(); ++j) m.columns[j][static_cast<size_t>(m.free_pen[j])] = 1.0;
    for (size_t i = 0; i < 3; ++i) {
        const int pr = pivot_row[i];
        if (pr < 0) continue;
        const Constraint& row = rows[static_cast<size_t>(pr)];
        m.offset[i] = row.rhs;
        for (size_t j = 0; j < m.free_pen.size(); ++j) m.columns[j][i] = -row.a[static_cast<size_t>(m.free_pen[j])];
    }
    for (size_t i = 0; i < 3; ++i) {
        bool depends = false;
        for (const auto& col : m.columns) depends = depends || col[i] != 0.0;
        m.fixed[i] = !depends;
    }

    // Bounds: theta_j is a penetrance itself; a penetrance that follows one
    // parameter linearly narrows that parameter's range; one that follows two
    // is their mean (additive model) and stays inside whenever they do.
    m.lower.assign(m.size(), eps);
    m.upper.assign(m.size(), 1.0 - eps);
    for (size_t i = 0; i < 3; ++i) {
        std::vector<size_t> on;
        for (size_t j = 0; j < m.size(); ++j)
            if (m.columns[j][i] != 0.0) on.push_back(j);
        if (on.empty()) {
            const double v = m.offset[i];
            if (!(v >= 0.0 && v <= 1.0)) {
                *error = "pen" + std::to_string(i) + " would be " + number(v) + ", outside [0, 1]";
                return std::nullopt;
            }
            continue;
        }
        if (on.size() > 1) continue;
        const size_t j = on[0];
        const double a = m.columns[j][i], c = m.offset[i];
        double lo = (eps - c) / a, hi = (1.0 - eps - c) / a;
        if (lo > hi) std::swap(lo, hi);
        m.lower[j] = std::max(m.lower[j], lo);
        m.upper[j] = std::min(m.upper[j], hi);
    }
    for (size_t j = 0; j < m.size(); ++j) {
        if (!(m.lower[j] < m.upper[j])) {
            *error = "the fixed values leave no admissible value of " + m.parameter_name(j);
            return std::nullopt;
        }
    }
    return m;
}

}  // namespace pedpoly::cli
