// Per-person penetrance models: what one phenotyped person contributes at
// one genotype, as a function of the model's parameters phi (the
// penetrance block of the natural parameters, core/parameters.h), with
// exact first and second derivatives.
//
// Curves, per liability class and genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2),
// with eta = beta . (x - centre) the covariates' log hazard ratio (the
// centres: the reference person, onset/covariates.h):
//   weibull     H_g(t) = (t / scale_g)^shape_g * exp(eta), shapes shared or per genotype;
//   incidence   H_g(t) = Lambda0(t) * exp(hr_g + eta), Lambda0 the table's cumulative
//               hazard (onset/incidence.h), hr_0 = 0, hr1 and hr2 log hazard ratios;
//   penetrance  logit P(affected) = logit(pen_g) + eta, no age.
// Under an age curve S_g = exp(-H_g) and h_g = dH_g/dt, and a person
// contributes
//   affected with onset at t           f_g(t) = h_g(t) S_g(t)
//   unaffected, last seen at t         S_g(t)
//   affected, no onset age, exam at t  1 - S_g(t)
//   affected, no age at all            1 (the curves reach 1: affected ever)
//   unknown status                     1.
//
// The parameters phi as the optimiser sees them: log scale, log shape,
// log hazard ratio, logit penetrance and beta; on those, fixed values and
// the genotype restrictions are linear. The user's parameters are their
// transforms (Parameter::reported). Per class c, in this order:
//   weibull     scale0, scale1, scale2, then shape or shape0, shape1, shape2
//   incidence   hr1, hr2
//   penetrance  pen0, pen1, pen2
// then one beta a covariate coefficient, shared by the classes. With
// several classes the curve parameters are named "<label>.scale0", ....
//
// Each factor depends on phi through at most three channels (LogFactor),
// so a person costs a few exponentials whatever the number of parameters,
// and the dense gradient and Hessian are formed only where asked (expand).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "onset/incidence.h"

namespace pedpoly::onset {

enum class Curve { penetrance, weibull, incidence };
enum class Shape { shared, genotype };

const char* curve_name(Curve curve);  // "penetrance", "weibull", "incidence"
bool parse_curve(const std::string& name, Curve* out);
const char* shape_name(Shape shape);  // "shared", "genotype"
bool parse_shape(const std::string& name, Shape* out);

struct Parameter {
    enum class Kind { scale, shape, log_hr, pen, beta };
    Kind kind = Kind::scale;
    std::string name;   // the user's: "scale0", "boys.shape", "hr1", "pen2", "beta.sexfemale"
    int cls = -1;       // its class; -1 for a covariate's coefficient
    int genotype = -1;  // its genotype; -1 for a shared shape or a coefficient
    int covariate = -1; // the design's coefficient for Kind::beta
};

// The user's value of a parameter at phi value v: exp(v) for a scale or a
// shape, expit(v) for a penetrance, v itself for a log hazard ratio or a
// coefficient; `slope` (may be null) its derivative in v.
double reported(const Parameter& p, double v, double* slope = nullptr);
// The inverse: the phi value of the user's value u; false when u is outside
// the parameter's range (a scale or shape not above 0, a penetrance not
// inside (0, 1), a number that is not finite).
bool from_reported(const Parameter& p, double u, double* v);

struct ModelSpec {
    Curve curve = Curve::weibull;
    Shape shape = Shape::shared;
    int classes = 1;
    std::vector<std::string> class_labels;         // one a class; used in names with several classes
    std::shared_ptr<const IncidenceTable> table;   // Curve::incidence
    std::vector<std::string> covariates;           // the design's coefficient names, without "beta."
    std::vector<double> centers;                   // each covariate's value at the reference person; empty: 0
};

// What a person's phenotype is under a model, decided once.
enum class Observation : std::int8_t {
    none,         // unknown status (or a missing age ignored): factor 1
    onset,        // affected with onset at time: the density
    censored,     // unaffected, last seen at time: the survival
    affected_by,  // affected, onset before time (the age at exam): 1 - survival
    affected,     // affected, no age: pen under the penetrance curve, 1 under an age curve
    unaffected,   // the penetrance curve: 1 - pen
};

// One person as the factors read it (the model's precomputation included).
struct Person {
    Observation kind = Observation::none;
    int cls = 0;
    double time = 0.0;      // the age the observation is at (0 when it has none)
    double log_base = 0.0;  // weibull: ln time; incidence: ln Lambda0(time) (-inf when 0)
    double log_rate = 0.0;  // incidence, onset: ln of the table's rate at time
};

// What to do with an unaffected person without an age under an age curve.
enum class MissingAge { refuse, ignore };

// Why a person cannot be taken.
enum class AgeProblem {
    none,
    bad_age,            // an age (or age at exam) negative or not a number
    onset_after_exam,   // an onset age above the age at exam
    missing_age,        // unaffected, no age and no age at exam (MissingAge::refuse)
    impossible_age,     // an age no curve can give: onset at 0 under weibull, an onset or an exam where the table's incidence is 0
    bad_class,          // class outside the model's
};

// The log factor ln f of one person at one genotype, in channels: channel
// c moves with phi[param[c]] (none when -1) and, when covariates[c], with
// every beta_j by x_j. d and h are the derivatives of ln f in the channels.
struct LogFactor {
    double value = 0.0;  // ln f; -inf when f = 0 (the derivatives are then 0)
    int channels = 0;
    std::array<int, 3> param{-1, -1, -1};
    std::array<bool, 3> covariates{false, false, false};
    std::array<double, 3> d{};
    std::array<std::array<double, 3>, 3> h{};
};

class Model {
public:
    // Fails with *error for a class count below 1, labels that are not one
    // a class or repeat, the incidence curve without a table, or a covariate
    // named twice.
    static bool make(const ModelSpec& spec, Model* out, std::string* error);

    Curve curve() const { return spec_.curve; }
    Shape shape() const { return spec_.shape; }
    int classes() const { return spec_.classes; }
    bool ages() const { return spec_.curve != Curve::penetrance; }
    const ModelSpec& spec() const { return spec_; }
    int size() const { return static_cast<int>(params_.size()); }   // phi entries
    int covariates() const { return static_cast<int>(spec_.covariates.size()); }
    const std::vector<Parameter>& parameters() const { return params_; }
    int find(const std::string& name) const;  // the parameter of a user's name, -1 when none
    // phi from the user's values of every parameter, by name (*phi has
    // size() entries). Fails with *error naming an unknown name, a name
    // given twice, a value outside its parameter's range, or the
    // parameters left without a value (every one must have one).
    bool phi_of(const std::vector<std::pair<std::string, double>>& values, std::vector<double>* phi,
                std::string* error) const;
    int beta_index(int j) const { return size() - covariates() + j; }

    // The phi entries that make up genotype g's curve in class c, one a
    // component (weibull: scale and shape; incidence: hr; penetrance: pen);
    // -1 for a component fixed at 0 (hr of genotype 1/1). Equal components
    // of two genotypes give them the same curve; a shared shape is one
    // entry in every genotype's list.
    std::vector<int> curve_of(int c, int g) const;

    // The person's observation from status (0 unknown, 1 unaffected, 2
    // affected), age (onset for the affected, last seen for the unaffected;
    // NaN when missing), age at exam (NaN when missing) and 0-based class.
    // Under the penetrance curve the ages are not read. An unaffected
    // person's age at exam stands for the age it was last seen at when age
    // is missing. *why (may be null) says what is wrong.
    AgeProblem observe(int status, double age, double exam, int cls, MissingAge missing, Person* out,
                       std::string* why) const;

    // eta = beta . (x - centre) (x: covariates() values; null when none).
    double eta(const double* phi, const double* x) const;
    double center(int j) const { return spec_.centers.empty() ? 0.0 : spec_.centers[static_cast<size_t>(j)]; }

    void log_factor(const Person& person, int g, const double* phi, double eta, LogFactor* out) const;

    // The factor f and, where asked (null otherwise), its gradient (size()
    // cells) and Hessian (size()^2, row-major) in phi, from a log factor at
    // covariates x (null when none). grad and hess are overwritten.
    void expand(const LogFactor& lf, const double* x, double* f, double* grad, double* hess) const;

    // The cumulative risk by age t of class c, genotype g, covariates x
    // (null: the reference person, every covariate at its centre): F = 1 - exp(-H) under an age
    // curve, the penetrance under the penetrance curve (t not read). Its
    // link s (ln H, or logit F) is returned in *link (may be null) with the
    // link's gradient in phi (size() cells, may be null): F is increasing
    // in s, so an interval for s gives one for F.
    double risk(int c, int g, double t, const double* phi, const double* x, double* link, double* link_gradient) const;
    // F from its link s.
    double risk_of_link(double s) const;

    // The age at onset whose cumulative hazard is e (an exponential draw
    // gives an onset age of the curve): +inf when the curve never reaches
    // it. Not for the penetrance curve.
    double onset_age(int c, int g, const double* phi, double eta, double e) const;

private:
    ModelSpec spec_;
    std::vector<Parameter> params_;
    int per_class_ = 0;  // curve parameters of one class
};

}  // namespace pedpoly::onset
