// The tool's view of a genetic model: one penetrance triple, p fixed. The
// model itself (restrictions, fixed values, bounds, names) is the library's
// (pedpoly_model); this keeps the three-penetrance form the tool prints,
// pen = offset + A * theta, read from the compiled model.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::cli {

enum class ModelKind { free, dominant, recessive, additive };

struct Model {
    ModelKind kind = ModelKind::free;
    std::shared_ptr<pedpoly_model> library;       // what the engine fits: pens, then p (fixed)
    std::array<double, 3> offset{};
    std::vector<std::array<double, 3>> columns;  // column j: d pen / d theta_j
    std::vector<double> lower, upper;             // bounds of theta
    std::array<bool, 3> fixed{};                  // penetrance that does not depend on theta
    std::vector<std::string> names;               // of theta: "pen1" or "pen1=pen2"
    std::array<std::string, 3> relations;         // of each penetrance

    size_t size() const { return columns.size(); }
    std::array<double, 3> penetrances(const double* theta) const;
    // Gradient in theta from the score in the penetrances (chain rule).
    void gradient(const double* score, double* out) const;
    // "pen1" or "pen1=pen2": the penetrances equal to theta_j itself.
    std::string parameter_name(size_t j) const { return names[j]; }
    // How pen[i] depends on theta, e.g. "= pen1", "(pen0 + pen2)/2", "fixed".
    std::string relation(int i) const { return relations[static_cast<size_t>(i)]; }
};

const char* model_name(ModelKind kind);
std::optional<ModelKind> parse_model(const std::string& name);

// The model's constraints together with fixed values (-1 meaning not fixed),
// at allele frequency allele_freq. On contradiction returns nothing and sets *error.
std::optional<Model> make_model(ModelKind kind, const std::array<double, 3>& fix, double eps, std::string* error,
                                double allele_freq = 0.5);

}  // namespace pedpoly::cli
