// The tool's view of a genetic model: one penetrance triple, p fixed. The
// model itself (restrictions, fixed values, bounds, names) is compiled by the
// library's fitting engine (fit/model.h); this keeps the three-penetrance
// form the tool prints, pen = offset + A * theta.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fit/model.h"

namespace pedpoly::cli {

enum class ModelKind { free, dominant, recessive, additive };

struct Model {
    ModelKind kind = ModelKind::free;
    fit::LinearModel linear;                      // what the engine fits: pens, then p (fixed)
    std::array<double, 3> offset{};
    std::vector<std::array<double, 3>> columns;  // column j: d pen / d theta_j
    std::vector<int> free_pen;                    // the penetrance each theta_j stands for
    std::vector<double> lower, upper;             // bounds of theta
    std::array<bool, 3> fixed{};                  // penetrance that does not depend on theta

    size_t size() const { return columns.size(); }
    std::array<double, 3> penetrances(const double* theta) const;
    // Gradient in theta from the score in the penetrances (chain rule).
    void gradient(const double* score, double* out) const;
    // "pen1" or "pen1=pen2": the penetrances equal to theta_j itself.
    std::string parameter_name(size_t j) const;
    // How pen[i] depends on theta, e.g. "= pen1", "(pen0 + pen2)/2", "fixed".
    std::string relation(int i) const;
};

const char* model_name(ModelKind kind);
std::optional<ModelKind> parse_model(const std::string& name);

// The model's constraints together with fixed values (-1 meaning not fixed),
// at allele frequency allele_freq. On contradiction returns nothing and sets *error.
std::optional<Model> make_model(ModelKind kind, const std::array<double, 3>& fix, double eps, std::string* error,
                                double allele_freq = 0.5);

}  // namespace pedpoly::cli
