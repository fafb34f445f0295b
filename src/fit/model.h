// A genetic model as the fitting engine sees it: restrictions per liability
// class (free, dominant, recessive, additive, sporadic), fixed values,
// classes that share another class's penetrances, a population prevalence
// per class, the allele frequency fixed or estimated, and the transmission
// model, compiled into one map
//   x = x(theta)
// from the free parameters theta to the objective's natural parameters
//   x = (pen[c][0], pen[c][1], pen[c][2] for every class c, p, [tau0, tau1, tau2])
// (core/parameters.h), with box bounds on theta that keep every penetrance
// that varies inside [eps, 1 - eps], an estimated p inside [eps, 1 - eps]
// and every tau inside [0, 1].
//
// The map is affine, x = offset + A theta, except where a class's
// prevalence is kept while p is estimated: the penetrance the prevalence
// solves for is then a rational function of p (ModelMap::solved), with its
// first and second derivatives in closed form. A penetrance that follows
// several parameters through a prevalence has no box of its own: it is
// checked at every point (ModelMap::inside), and the engine solves the
// prevalence for another penetrance when one comes to rest against its range.
//
// A per-person model (onset curves, covariates) puts its parameters phi in
// the penetrance block's place, tied by the same restrictions component by
// component (ModelSpec::person_model).
//
// Plain structs and std::string only (no streams), so that the tool and the
// R package can wrap it directly.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/parameters.h"

namespace pedpoly::fit {

enum class Restriction {
    free,       // pen0, pen1, pen2 each free
    dominant,   // pen1 = pen2
    recessive,  // pen0 = pen1
    additive,   // pen1 = (pen0 + pen2) / 2
    sporadic,   // pen0 = pen1 = pen2: no major gene in this class
};

const char* restriction_name(Restriction r);
// "free", "dominant", "recessive", "additive" or "sporadic"; false for anything else.
bool parse_restriction(const std::string& name, Restriction* out);

// How parents transmit allele 2: tau_g is the probability that a parent of
// genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2) transmits it.
enum class Transmission {
    mendelian,  // tau = (0, 1/2, 1), not parameters
    none,       // environmental: tau_g = 1 - p, a child drawn as a founder is
    equal,      // tau0 = tau1 = tau2 = tau, one parameter
    free,       // tau0, tau1, tau2 each in [0, 1]
    het,        // tau0 = 0, tau2 = 1, tau1 free
};

const char* transmission_name(Transmission t);
// "mendelian", "none", "equal", "free" or "het"; false for anything else.
bool parse_transmission(const std::string& name, Transmission* out);

constexpr double not_fixed = std::numeric_limits<double>::quiet_NaN();

struct ClassModel {
    std::string label;  // names the parameters when there are several classes
    Restriction restriction = Restriction::free;
    std::array<double, 3> fixed{not_fixed, not_fixed, not_fixed};  // a number in [0, 1] fixes that penetrance
    int same_as = -1;   // index of another class whose three penetrances this class shares; -1: none
    // K in (0, 1): p^2 pen0 + 2p(1-p) pen1 + (1-p)^2 pen2 = K in this class
    // (one parameter fewer); NaN: none.
    double prevalence = not_fixed;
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
    double freq = 0.5;   // the allele frequency when it is fixed, in [0, 1]; where p does not enter, the value it is held at
    double eps = 1e-6;   // distance kept from 0 and 1 by penetrances and p, in (0, 0.1)
    Transmission transmission = Transmission::mendelian;
    // A per-person model (onset curves, covariates): when person_model, its
    // parameters phi take the penetrances' place in x = (phi, p, [tau]).
    // Each class's restriction then ties its genotypes' curves component by
    // component (dominant: 1/2's curve is 2/2's; recessive: 1/2's is
    // 1/1's; additive: 1/2's components halfway between 1/1's and 2/2's;
    // sporadic: the three alike), same_as ties every curve component of a
    // class to another's, ClassModel::fixed and ClassModel::prevalence are
    // not read and fixed_phi fixes entries of phi.
    bool person_model = false;
    PersonParameters person;
    std::vector<std::pair<int, double>> fixed_phi;  // (index in phi, value)
    std::vector<std::vector<double>> starts;        // natural points (phi, p) a fit starts from first
};

// True when no class has a major gene (every class sporadic): p and tau do
// not enter the likelihood and are held at ModelSpec::freq and Mendelian
// values, reported as not applicable.
bool without_major_gene(const ModelSpec& setup);

// The compiled map. k = size() free parameters, m = layout.size() natural.
struct ModelMap {
    core::ParameterLayout layout;
    int classes = 1;
    int m = 4;
    bool person_model = false;                // x = (phi, p, [tau]): see ModelSpec::person_model
    std::vector<std::vector<double>> starts;  // a per-person model's natural starts (m values each)
    // x = offset + A u, where u holds theta and, in `solved` order, the
    // parameters a prevalence solves for (at the end of u). Without a solved
    // one u is theta and the map affine.
    std::vector<double> offset;               // m
    std::vector<double> a;                    // m x (k + solved.size()), row-major: d x_i / d u_j
    std::vector<double> lower, upper;         // k: box bounds of theta
    std::vector<std::string> names;           // k: "pen1", "pen1=pen2", "boys.pen0", "freq", "tau", "tau0", ...
    std::vector<std::string> natural_names;   // m: "pen0" ... or "<class>.pen0" ..., "freq", "tau0", "tau1", "tau2"
    std::vector<int> stands_for;              // k: the natural parameter equal to theta_j
    std::vector<char> varies;                 // m: 1 when x_i depends on theta, 0 when it is fixed
    std::vector<char> enters;                 // m: 0 for p and tau when no class has a major gene
    std::vector<char> checked;                // m: 1 when x_i has no box of its own and is checked at each point
    std::vector<double> prevalence_of;        // m: the prevalence x_i follows from, NaN when none
    double eps = 1e-6;

    // A class's prevalence solving for u entry `column` while p moves:
    // u_column = (K - sum_g w_g(p) r_g) / sum_g w_g(p) c_g, where r_g is
    // pen_g of the class without that entry and c_g its coefficient.
    struct Solved {
        int cls = 0;      // the class whose penetrances rows 3 cls .. 3 cls + 2 hold
        int column = 0;   // index into u (>= k)
        int natural = 0;  // the natural parameter it stands for
        double prevalence = 0.0;
    };
    std::vector<Solved> solved;
    // What the map was compiled from, to solve a prevalence for another
    // penetrance (ModelMap::resolved).
    ModelSpec spec;
    std::vector<int> solve_for;  // per class: the natural penetrance its prevalence solves for, -1: chosen

    int size() const { return static_cast<int>(lower.size()); }
    bool affine() const { return solved.empty(); }
    // d x_i / d theta_j of an affine map (the constant A).
    double a_at(int i, int j) const { return a[static_cast<size_t>(i) * width() + static_cast<size_t>(j)]; }
    // x = x(theta) (x has m entries).
    void natural(const double* theta, double* x) const;
    // J = dx / dtheta at theta, m x k row-major.
    void jacobian(const double* theta, double* j) const;
    // gradient in theta = J' g (g has m entries, out k).
    void chain_gradient(const double* theta, const double* g, double* out) const;
    // Hessian in theta = J' H J + sum_i g_i d2 x_i / dtheta dtheta' (h is
    // m x m row-major, g the gradient, out k x k row-major).
    void chain_hessian(const double* theta, const double* g, const double* h, double* out) const;
    // False when a checked natural parameter is outside [eps, 1 - eps];
    // *row (may be null) receives the first such one.
    bool inside(const double* x, int* row = nullptr) const;
    // theta of a natural point: theta_j = x[stands_for[j]] (in the box).
    std::vector<double> theta_of(const double* x) const;
    // A point of theta where the map is inside its range, away from the
    // box's faces where it can be: the centre of the box unless a prevalence
    // needs another.
    std::vector<double> anchor;
    // How x_i follows theta, e.g. "pen2", "0.5*pen0 + 0.5*pen2", "0.4 - pen0",
    // "fixed", "not applicable", "from the prevalence 0.01".
    std::string relation(int i) const;

private:
    size_t width() const { return lower.size() + solved.size(); }
    // u from theta; with grad/hess, each solved entry's first (k) and
    // second (k x k) derivatives in theta.
    void expand(const double* theta, double* u, double* grad, double* hess) const;
};

// Classes whose three penetrances the model ties to an earlier class's (the
// same offset and the same row of A for each, so the same x at every theta)
// are one class for the objective (never under a per-person model, whose
// classes cost nothing of their own): (*out)[c] is the objective's class of
// class c, the classes numbered in order of first appearance. Returns their
// number (map.classes when nothing is tied in all three penetrances).
int tied_classes(const ModelMap& map, std::vector<int>* out);

// Compiles setup for natural parameters laid out as `layout` (its
// transmission entries present or not; the penetrance block 3 a class, or
// a per-person model's parameters); on
// a contradiction or a value out of range returns false and says why in
// *error (e.g. "the fixed values contradict the dominant model").
// solve_for (may be null; one per class, -1 for the default) names the
// natural penetrance each class's prevalence solves for.
bool compile_model(const ModelSpec& setup, const core::ParameterLayout& layout, ModelMap* out, std::string* error,
                   const std::vector<int>* solve_for = nullptr);
// The layout the setup needs by itself: tau in x unless Mendelian, the
// penetrance block 3 a class or the per-person model's parameters.
core::ParameterLayout layout_of(const ModelSpec& setup);
bool compile_model(const ModelSpec& setup, ModelMap* out, std::string* error);

// The same model with the prevalence of the class of natural penetrance
// `wall` solved for another penetrance of that class (not `keep`, a natural
// parameter that must stay a parameter; -1: none), the one farthest inside
// its range at x. False when there is none to take.
bool resolved(const ModelMap& map, int wall, int keep, const double* x, ModelMap* out);

}  // namespace pedpoly::fit
