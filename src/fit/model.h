// A genetic model as the fitting engine sees it: restrictions per liability
// class (free, dominant, recessive, additive), fixed values, classes that
// share another class's penetrances, and the allele frequency fixed or
// estimated, compiled into one affine map
//   x = offset + A theta
// from the free parameters theta to the objective's natural parameters
//   x = (pen[c][0], pen[c][1], pen[c][2] for every class c, then p),
// with box bounds on theta that keep every penetrance that varies inside
// [eps, 1 - eps] and an estimated p inside [eps, 1 - eps].
//
// Plain structs and std::string only (no streams), so that the tool and the
// R package can wrap it directly.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace pedpoly::fit {

enum class Restriction {
    free,       // pen0, pen1, pen2 each free
    dominant,   // pen1 = pen2
    recessive,  // pen0 = pen1
    additive,   // pen1 = (pen0 + pen2) / 2
};

const char* restriction_name(Restriction r);
// "free", "dominant", "recessive" or "additive"; false for anything else.
bool parse_restriction(const std::string& name, Restriction* out);

constexpr double not_fixed = std::numeric_limits<double>::quiet_NaN();

struct ClassModel {
    std::string label;  // names the parameters when there are several classes
    Restriction restriction = Restriction::free;
    std::array<double, 3> fixed{not_fixed, not_fixed, not_fixed};  // a number in [0, 1] fixes that penetrance
    int same_as = -1;   // index of another class whose three penetrances this class shares; -1: none
};

// The parameters phi of a per-person model (onset curves, covariates) as a
// fit model ties them.
struct PersonParameters {
    std::vector<std::string> names;    // the user's names, one an entry of phi
    std::vector<double> lower, upper;  // the box each keeps to while it varies (in phi's units)
    // Per class and genotype, the entries of phi that make its curve, one a
    // component in the same order for every genotype (-1: a component fixed
    // at 0); genotypes with equal components have the same curve.
    std::vector<std::array<std::vector<int>, 3>> curves;
    std::string additive_refusal;      // not empty: the additive restriction is refused, for this reason
};

struct ModelSpec {
    std::vector<ClassModel> classes = std::vector<ClassModel>(1);
    bool estimate_freq = false;
    double freq = 0.5;   // the allele frequency when it is fixed, in [0, 1]
    double eps = 1e-6;   // distance kept from 0 and 1, in (0, 0.1)
    // A per-person model (onset curves, covariates): when person_model, its
    // parameters phi take the penetrances' place in x = (phi, p). Each
    // class's restriction then ties its genotypes' curves component by
    // component (dominant: 1/2's curve is 2/2's; recessive: 1/2's is
    // 1/1's; additive: 1/2's components halfway between 1/1's and 2/2's),
    // same_as ties every curve component of a class to another's,
    // ClassModel::fixed is not read and fixed_phi fixes entries of phi.
    bool person_model = false;
    PersonParameters person;
    std::vector<std::pair<int, double>> fixed_phi;  // (index in phi, value)
    std::vector<std::vector<double>> starts;        // natural points (phi, p) a fit starts from first
};

// The compiled map. k = size() free parameters, m = 3 * classes + 1 natural
// (the per-person model's parameters and p with one).
struct LinearModel {
    int classes = 1;
    int m = 4;
    bool person_model = false;                // x = (phi, p): see ModelSpec::person_model
    std::vector<std::vector<double>> starts;  // a per-person model's natural starts (m values each)
    std::vector<double> offset;               // m
    std::vector<double> a;                    // m x k, row-major: d x_i / d theta_j
    std::vector<double> lower, upper;         // k: box bounds of theta
    std::vector<std::string> names;           // k: "pen1", "pen1=pen2", "boys.pen0", "freq", ...
    std::vector<std::string> natural_names;   // m: "pen0" ... or "<class>.pen0" ..., then "freq"
    std::vector<int> stands_for;              // k: the natural parameter equal to theta_j
    std::vector<char> varies;                 // m: 1 when x_i depends on theta, 0 when it is fixed

    int size() const { return static_cast<int>(lower.size()); }
    double a_at(int i, int j) const { return a[static_cast<size_t>(i) * lower.size() + static_cast<size_t>(j)]; }
    // x = offset + A theta (x has m entries).
    void natural(const double* theta, double* x) const;
    // gradient in theta = A' g (g has m entries, out k).
    void chain_gradient(const double* g, double* out) const;
    // Hessian in theta = A' H A (h is m x m row-major, out k x k row-major).
    void chain_hessian(const double* h, double* out) const;
    // How x_i follows theta, e.g. "pen2", "0.5*pen0 + 0.5*pen2", "0.4 - pen0", "fixed".
    std::string relation(int i) const;
};

// Classes whose three penetrances the model ties to an earlier class's (the
// same offset and the same row of A for each, so the same x at every theta)
// are one class for the objective (never under a per-person model, whose
// classes cost nothing of their own): (*out)[c] is the objective's class of
// class c, the classes numbered in order of first appearance. Returns their
// number (lm.classes when nothing is tied in all three penetrances).
int tied_classes(const LinearModel& lm, std::vector<int>* out);

// Compiles setup; on a contradiction or a value out of range returns false
// and says why in *error (e.g. "the fixed values contradict the dominant model").
bool compile_model(const ModelSpec& setup, LinearModel* out, std::string* error);

}  // namespace pedpoly::fit
