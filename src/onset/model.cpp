/*
 * Gives the probability of what was observed on a person, for each genotype, under a penetrance,
 * Weibull or incidence curve, with its derivatives. make lays out the parameter vector phi, and
 * curve_of computes positions in that layout, so the two must change together. observe turns a
 * status and ages into a Person whose logarithms are taken once. log_factor then combines that
 * Person with phi and the covariate sum from eta into ln f and its derivatives along a few
 * channels, and expand spreads these over the whole of phi. risk and onset_age evaluate the same
 * curves without an observation.
 */
#include "onset/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace pedpoly::onset {

namespace {

std::string number(double v) { return number_text(v); }

// Each branch raises e to a power that is not positive. The second form alone would give infinity
// over infinity at s = 1000.
double expit(double s) { return s >= 0.0 ? 1.0 / (1.0 + std::exp(-s)) : std::exp(s) / (1.0 + std::exp(s)); }

// ln(1 + e^s) without overflow.
double log1p_exp(double s) { return s > 0.0 ? s + std::log1p(std::exp(-s)) : std::log1p(std::exp(s)); }

// ln(1 - e^-H) and its first two derivatives in s = ln H, for H > 0 finite.
void log_risk(double H, double* value, double* d1, double* d2) {
    // expm1 keeps the digits of D when H is small, where 1 - E would lose them; for large H,
    // log1p(-E) does the same for the logarithm.
    const double E = std::exp(-H), D = -std::expm1(-H);  // D = 1 - E
    *value = E < 0.5 ? std::log1p(-E) : std::log(D);
    *d1 = H * E / D;
    // D - H cancels for small H: its series there.
    double dmh;
    // D - H is -H^2/2 + H^3/6 - ..., and each term is the one before times -H / (n + 1). At H =
    // 0.01 the difference is about -0.00005 between two numbers near 0.01, so subtracting them
    // would cost digits.
    if (H < 0.05) {
        double term = -H * H / 2.0, sum = 0.0;
        for (int n = 2; n < 10; ++n) {
            sum += term;
            term *= -H / (n + 1);
        }
        dmh = sum;
    } else {
        dmh = D - H;
    }
    *d2 = H * E * dmh / (D * D);
}

// ln f of an age curve and its derivatives in s = ln H (H = e^s finite):
// the density's ln is onset_offset + s - H (the rest of ln h), the
// survival's -H, the risk's ln(1 - e^-H). False when f = 0 there.
bool log_factor_in_s(Observation kind, double s, double H, double onset_offset, double* value, double* l1,
                     double* l2) {
    // Since H = e^s, dH/ds is H itself. That is why the survival term -H equals both of its
    // derivatives, and why the onset term s - H has 1 - H and -H.
    switch (kind) {
        case Observation::onset:
            *value = onset_offset + s - H;
            *l1 = 1.0 - H;
            *l2 = -H;
            return true;
        case Observation::censored:
            *value = -H;
            *l1 = *l2 = -H;
            return true;
        case Observation::affected_by:
            // e^s underflows to 0 for very negative s. The risk is then 0 and has no finite
            // logarithm.
            if (H == 0.0) return false;
            log_risk(H, value, l1, l2);
            return true;
        default: return false;
    }
}

// NaN passes, because it means that the age is missing; negative and infinite ages do not.
bool bad_number(double v) { return !std::isnan(v) && !(v >= 0.0 && std::isfinite(v)); }

// Hands its first argument back, so that observe can set the message and return in one statement.
// `why` may be null.
AgeProblem problem(AgeProblem p, const std::string& text, std::string* why) {
    if (why != nullptr) *why = text;
    return p;
}

}  // namespace

const char* curve_name(Curve curve) {
    switch (curve) {
        case Curve::penetrance: return "penetrance";
        case Curve::weibull: return "weibull";
        case Curve::incidence: return "incidence";
    }
    return "?";
}

// Compares with curve_name's own texts, so a name is spelled in one place. *out is left alone when
// nothing matches.
bool parse_curve(const std::string& name, Curve* out) {
    for (Curve c : {Curve::penetrance, Curve::weibull, Curve::incidence})
        if (name == curve_name(c)) {
            *out = c;
            return true;
        }
    return false;
}

const char* shape_name(Shape shape) { return shape == Shape::shared ? "shared" : "genotype"; }

bool parse_shape(const std::string& name, Shape* out) {
    for (Shape s : {Shape::shared, Shape::genotype})
        if (name == shape_name(s)) {
            *out = s;
            return true;
        }
    return false;
}

// Takes a parameter from phi's unbounded scale to the one shown to users, and gives the derivative
// of that map in *slope if wanted. A penetrance at v = 0 is reported as 0.5 with slope 0.25; a
// scale at v = ln 60 as 60 with slope 60.
double reported(const Parameter& p, double v, double* slope) {
    double u = v, du = 1.0;
    switch (p.kind) {
        case Parameter::Kind::scale:
        case Parameter::Kind::shape:
            u = std::exp(v);
            du = u;
            break;
        case Parameter::Kind::pen:
            u = expit(v);
            du = u * (1.0 - u);
            break;
        case Parameter::Kind::log_hr:
        case Parameter::Kind::beta: break;
    }
    if (slope != nullptr) *slope = du;
    return u;
}

// The inverse of reported. The ends of each range are refused because their logarithm would be
// infinite, so a penetrance of exactly 0 or 1 has no phi.
bool from_reported(const Parameter& p, double u, double* v) {
    if (!std::isfinite(u)) return false;
    switch (p.kind) {
        case Parameter::Kind::scale:
        case Parameter::Kind::shape:
            if (!(u > 0.0)) return false;
            *v = std::log(u);
            return true;
        case Parameter::Kind::pen:
            if (!(u > 0.0 && u < 1.0)) return false;
            *v = std::log(u) - std::log1p(-u);
            return true;
        case Parameter::Kind::log_hr:
        case Parameter::Kind::beta: *v = u; return true;
    }
    return false;
}

// Puts the parameters of each class in a block of equal length, class after class, and the
// covariate coefficients behind the last block. Two classes under the incidence curve with one
// covariate give hr1 and hr2 at 0 and 1, the second class's at 2 and 3, and the coefficient at 4.
bool Model::make(const ModelSpec& spec, Model* out, std::string* error) {
    if (spec.classes < 1) {
        *error = "a model needs at least one class";
        return false;
    }
    if (spec.classes > 1 && static_cast<int>(spec.class_labels.size()) != spec.classes) {
        *error = "a model of several classes needs one label a class";
        return false;
    }
    // Labels become prefixes of parameter names, and find returns the first match, so two equal
    // labels would hide the second class's parameters.
    if (std::set<std::string>(spec.class_labels.begin(), spec.class_labels.end()).size() != spec.class_labels.size()) {
        *error = "two classes have the same label";
        return false;
    }
    // observe, risk and onset_age use the table without testing the pointer, so its presence is
    // ensured here.
    if (spec.curve == Curve::incidence && !spec.table) {
        *error = "the incidence curve needs an incidence table";
        return false;
    }
    if (std::set<std::string>(spec.covariates.begin(), spec.covariates.end()).size() != spec.covariates.size()) {
        *error = "a covariate coefficient is named twice";
        return false;
    }
    if (!spec.centers.empty() && spec.centers.size() != spec.covariates.size()) {
        *error = "the covariates' centres are not one a covariate";
        return false;
    }
    for (double c : spec.centers)
        if (!std::isfinite(c)) {
            *error = "a covariate's centre is not a number";
            return false;
        }
    Model m;
    m.spec_ = spec;
    for (int c = 0; c < spec.classes; ++c) {
        const std::string prefix = spec.classes > 1 ? spec.class_labels[static_cast<size_t>(c)] + "." : std::string();
        auto add = [&](Parameter::Kind kind, const std::string& name, int g) {
            Parameter p;
            p.kind = kind;
            p.name = prefix + name;
            p.cls = c;
            p.genotype = g;
            m.params_.push_back(p);
        };
        switch (spec.curve) {
            case Curve::weibull:
                // curve_of relies on this order: the three scales first, then one shape or three.
                for (int g = 0; g < 3; ++g) add(Parameter::Kind::scale, "scale" + std::to_string(g), g);
                if (spec.shape == Shape::shared) add(Parameter::Kind::shape, "shape", -1);
                else
                    for (int g = 0; g < 3; ++g) add(Parameter::Kind::shape, "shape" + std::to_string(g), g);
                break;
            case Curve::incidence:
                // Genotype 0 gets no parameter, because the table itself is its curve.
                for (int g = 1; g < 3; ++g) add(Parameter::Kind::log_hr, "hr" + std::to_string(g), g);
                break;
            case Curve::penetrance:
                for (int g = 0; g < 3; ++g) add(Parameter::Kind::pen, "pen" + std::to_string(g), g);
                break;
        }
        // Every class adds the same parameters, so the length after the first one serves for all.
        if (c == 0) m.per_class_ = static_cast<int>(m.params_.size());
    }
    // The coefficients are shared by all classes. They must stay last, since eta and expand find
    // them by counting back from the end.
    for (size_t j = 0; j < spec.covariates.size(); ++j) {
        Parameter p;
        p.kind = Parameter::Kind::beta;
        p.name = "beta." + spec.covariates[j];
        p.covariate = static_cast<int>(j);
        m.params_.push_back(p);
    }
    *out = std::move(m);
    return true;
}

int Model::find(const std::string& name) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Takes the parameters by name, in any order and on the reported scale, and wants each exactly
// once. *phi is written only when all of them are valid.
bool Model::phi_of(const std::vector<std::pair<std::string, double>>& values, std::vector<double>* phi,
                   std::string* error) const {
    std::vector<double> out(params_.size(), 0.0);
    // Kept apart from the values, since 0 is itself a valid value in phi.
    std::vector<char> given(params_.size(), 0);
    for (const auto& [name, value] : values) {
        const int i = find(name);
        if (i < 0) {
            std::string known;
            for (const Parameter& p : params_) known += (known.empty() ? "" : ", ") + p.name;
            *error = "the model has no parameter '" + name + "' (its parameters: " + known + ")";
            return false;
        }
        if (given[static_cast<size_t>(i)]) {
            *error = "the parameter " + name + " is given twice";
            return false;
        }
        given[static_cast<size_t>(i)] = 1;
        if (!from_reported(params_[static_cast<size_t>(i)], value, &out[static_cast<size_t>(i)])) {
            const Parameter::Kind k = params_[static_cast<size_t>(i)].kind;
            *error = "the value " + number(value) + " of " + name + " is not " +
                     (k == Parameter::Kind::pen ? "a penetrance inside (0, 1)"
                      : k == Parameter::Kind::scale || k == Parameter::Kind::shape ? "above 0"
                                                                                    : "a finite number");
            return false;
        }
    }
    // Collects every absent name first, so that one message lists them all.
    std::string missing;
    for (size_t i = 0; i < params_.size(); ++i)
        if (!given[i]) missing += (missing.empty() ? "" : ", ") + params_[i].name;
    if (!missing.empty()) {
        *error = "no value for " + missing;
        return false;
    }
    *phi = std::move(out);
    return true;
}

// For class 1 and genotype 2 of a Weibull model, a shared shape makes the block 4 long and gives
// {6, 7}; a shape for each genotype makes it 6 long and gives {8, 11}.
std::vector<int> Model::curve_of(int c, int g) const {
    const int b = c * per_class_;
    switch (spec_.curve) {
        case Curve::weibull: return {b + g, b + 3 + (spec_.shape == Shape::shared ? 0 : g)};
        case Curve::incidence: return {g == 0 ? -1 : b + g - 1};
        case Curve::penetrance: return {b + g};
    }
    return {};
}

// Resets *out first and sets the class before looking at the status, so a person of unknown status
// still carries a valid class. Status 0 is unknown and 2 affected; anything else is taken as
// unaffected.
AgeProblem Model::observe(int status, double age, double exam, int cls, MissingAge missing, Person* out,
                          std::string* why) const {
    *out = Person{};
    if (cls < 0 || cls >= spec_.classes)
        return problem(AgeProblem::bad_class, "liability class " + std::to_string(cls + 1) + " is not one of the model's " +
                                                  std::to_string(spec_.classes), why);
    out->cls = cls;
    // Returns before the ages are looked at, so an unusable age on a person of unknown status is
    // no error.
    if (status == 0) return AgeProblem::none;
    if (!ages()) {
        out->kind = status == 2 ? Observation::affected : Observation::unaffected;
        return AgeProblem::none;
    }
    if (bad_number(age))
        return problem(AgeProblem::bad_age, "the age " + number(age) + " is not an age (a number from 0)", why);
    if (bad_number(exam))
        return problem(AgeProblem::bad_age, "the age at exam " + number(exam) + " is not an age (a number from 0)", why);
    const bool has_age = !std::isnan(age), has_exam = !std::isnan(exam);
    const IncidenceTable* table = spec_.table.get();
    // The part of ln H that depends on age but on neither genotype nor parameters, so one
    // logarithm serves every later evaluation. It is -infinity for a person last seen before any
    // hazard, a case that log_factor tests for.
    auto base = [&](double t) { return spec_.curve == Curve::weibull ? std::log(t) : std::log(table->cumulative(t)); };
    if (status == 2) {
        if (has_age) {
            if (has_exam && age > exam)
                return problem(AgeProblem::onset_after_exam, "the onset age " + number(age) + " is above the age at exam " +
                                                                 number(exam), why);
            if (spec_.curve == Curve::weibull && age == 0.0)
                return problem(AgeProblem::impossible_age, "an onset at age 0 has density 0 or infinite under a Weibull "
                                                           "curve: give the age at onset as a positive number", why);
            // The density at an onset is proportional to the hazard there, so a rate of 0 would
            // rule out all genotypes at once, whatever the parameters.
            if (spec_.curve == Curve::incidence && !(table->hazard(age) > 0.0))
                return problem(AgeProblem::impossible_age, "an onset at age " + number(age) + ", where the incidence "
                                                           "table's rate is 0, has probability 0 for every genotype", why);
            out->kind = Observation::onset;
            out->time = age;
            out->log_base = base(age);
            if (spec_.curve == Curve::incidence) out->log_rate = std::log(table->hazard(age));
            return AgeProblem::none;
        }
        if (has_exam) {
            // An affected person needs a positive risk by the exam, and both curves still have
            // risk 0 at such an age.
            if (exam == 0.0 || (spec_.curve == Curve::incidence && !(table->cumulative(exam) > 0.0)))
                return problem(AgeProblem::impossible_age, "affected by the age at exam " + number(exam) +
                                                           ", where no genotype's curve has risen above 0", why);
            out->kind = Observation::affected_by;
            out->time = exam;
            out->log_base = base(exam);
            return AgeProblem::none;
        }
        // Without any age the affection is recorded, but under an age model log_factor treats it
        // like an unknown status.
        out->kind = Observation::affected;
        return AgeProblem::none;
    }
    if (!has_age && !has_exam) {
        if (missing == MissingAge::ignore) return AgeProblem::none;
        return problem(AgeProblem::missing_age, "an unaffected individual without an age (the age last seen at) under an "
                                                "age model; give one, or drop such statuses to unknown (tool: "
                                                "--missing-age ignore)", why);
    }
    out->kind = Observation::censored;
    // The age given wins over the age at exam when both are present.
    out->time = has_age ? age : exam;
    out->log_base = base(out->time);
    return AgeProblem::none;
}

// Covariates enter as distances from their centres, so a person at every centre gets 0. A
// coefficient of 0.02 for a birth year of 1970 centred at 1950 adds 0.4. A NaN in x makes the sum
// NaN.
double Model::eta(const double* phi, const double* x) const {
    double e = 0.0;
    const int first = size() - covariates();
    for (int j = 0; j < covariates(); ++j) e += phi[first + j] * (x[j] - center(j));
    return e;
}

// Works in at most three channels instead of all of phi, which keeps the derivatives small until
// expand needs them in full. A channel moves one parameter, the covariate sum, or both; `param`
// and `covariates` say which.
void Model::log_factor(const Person& person, int g, const double* phi, double eta, LogFactor* out) const {
    LogFactor& lf = *out;
    lf = LogFactor{};
    const Observation kind = person.kind;
    if (kind == Observation::none || (kind == Observation::affected && ages())) return;
    const std::vector<int> curve = curve_of(person.cls, g);
    const bool with_covariates = covariates() > 0;
    // Stands for f = 0. Clearing the whole result first means that no derivative from a
    // half-finished computation is left behind.
    auto fail = [&]() {
        lf = LogFactor{};
        lf.value = -HUGE_VAL;
    };
    if (spec_.curve == Curve::weibull) {
        // Channels a = ln scale, b = ln shape, eta; s = ln H = k (u - a) + eta.
        if (kind == Observation::censored && person.log_base == -HUGE_VAL) return;  // last seen at 0: S = 1
        // ln H is k (ln t - ln scale) + eta: age 50, scale 60 and shape 2 give about -0.365, which
        // is H = (50 / 60)^2 = 0.694.
        const double a = phi[curve[0]], b = phi[curve[1]], k = std::exp(b), u = person.log_base, v = u - a;
        const double s = k * v + eta, H = std::exp(s);
        // Written as a negation so that NaN fails along with an overflow to infinity.
        if (!(H < HUGE_VAL)) return fail();
        lf.channels = with_covariates ? 3 : 2;
        lf.param = {curve[0], curve[1], -1};
        lf.covariates = {false, false, true};
        // k is e^b, so its derivative in b is k again. This gives ds/db = k v here, and the
        // entries -k and k v among the second derivatives below.
        const std::array<double, 3> ds{-k, k * v, 1.0};
        std::array<std::array<double, 3>, 3> d2s{};
        d2s[0][1] = d2s[1][0] = -k;
        d2s[1][1] = k * v;
        double l1 = 0.0, l2 = 0.0;  // d ln f / ds, d2 ln f / ds2
        std::array<double, 3> extra{};  // d ln f beyond the chain through s: ln k in the density
        // The density is (k / t) H e^-H, and ln k is b itself. That adds 1 to the slope in b and
        // nothing to the second derivatives.
        if (kind == Observation::onset) extra[1] = 1.0;
        if (!log_factor_in_s(kind, s, H, b - u, &lf.value, &l1, &l2)) return fail();  // ln(k / t) + ln H - H
        // The chain rule through s: the curvature of s weighted by l1, plus the product of its
        // slopes weighted by l2.
        for (int i = 0; i < 3; ++i) {
            lf.d[static_cast<size_t>(i)] = extra[static_cast<size_t>(i)] + l1 * ds[static_cast<size_t>(i)];
            for (int j = 0; j < 3; ++j)
                lf.h[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                    l1 * d2s[static_cast<size_t>(i)][static_cast<size_t>(j)] +
                    l2 * ds[static_cast<size_t>(i)] * ds[static_cast<size_t>(j)];
        }
        // The loop filled all three channels. Without covariates the third has no meaning, so its
        // slope, row and column are cleared.
        if (!with_covariates) {
            lf.d[2] = 0.0;
            for (auto& row : lf.h) row[2] = 0.0;
            lf.h[2] = {};
        }
        return;
    }
    // One channel s: ln H = ln Lambda0 + hr + eta, or logit pen + eta.
    const int param = curve[0];
    // Genotype 0 of the incidence curve has index -1 and follows the table unchanged, hence 0.
    const double theta = param >= 0 ? phi[param] : 0.0;
    if (spec_.curve == Curve::incidence && kind == Observation::censored && person.log_base == -HUGE_VAL)
        return;  // last seen where the table's cumulative hazard is still 0: S = 1
    lf.param = {param, -1, -1};
    lf.covariates = {with_covariates, false, false};
    // With neither a parameter nor covariates there is nothing to differentiate. The value is
    // still computed below, and the function returns before the derivatives are stored.
    lf.channels = (param >= 0 || with_covariates) ? 1 : 0;
    double l1 = 0.0, l2 = 0.0;
    if (spec_.curve == Curve::incidence) {
        const double s = person.log_base + theta + eta, H = std::exp(s);
        if (!(H < HUGE_VAL)) return fail();
        // The offset swaps ln Lambda0 for the ln rate at the onset age, so the density's logarithm
        // becomes ln rate + theta + eta - H.
        if (!log_factor_in_s(kind, s, H, person.log_rate - person.log_base, &lf.value, &l1, &l2)) return fail();
    } else {
        const double s = theta + eta, pen = expit(s);
        // ln pen is -ln(1 + e^-s) and ln(1 - pen) is -ln(1 + e^s). Their slopes are 1 - pen and
        // -pen, and both have the second derivative -pen (1 - pen).
        if (kind == Observation::affected) {
            lf.value = -log1p_exp(-s);
            l1 = expit(-s);
        } else {
            lf.value = -log1p_exp(s);
            l1 = -pen;
        }
        l2 = -pen * expit(-s);
    }
    if (lf.channels == 0) return;
    lf.d[0] = l1;
    lf.h[0][0] = l2;
}

// Turns the derivatives of ln f by channel into those of f by parameter. `grad` holds size()
// numbers and `hess` size() squared; either may be null. x is read only when a channel carries the
// covariates.
void Model::expand(const LogFactor& lf, const double* x, double* f, double* grad, double* hess) const {
    const size_t P = static_cast<size_t>(size());
    *f = std::exp(lf.value);
    if (grad == nullptr && hess == nullptr) return;
    // Each channel's direction in phi.
    std::vector<double> dir(3 * P, 0.0);
    const int first = size() - covariates();
    // Builds one row of length P a channel: a 1 at its own parameter and, where it carries eta,
    // the centred covariates at the coefficients.
    for (int c = 0; c < lf.channels; ++c) {
        double* v = dir.data() + static_cast<size_t>(c) * P;
        if (lf.param[static_cast<size_t>(c)] >= 0) v[lf.param[static_cast<size_t>(c)]] += 1.0;
        if (lf.covariates[static_cast<size_t>(c)])
            for (int j = 0; j < covariates(); ++j) v[first + j] += x[j] - center(j);
    }
    std::vector<double> gl(P, 0.0);
    for (int c = 0; c < lf.channels; ++c)
        for (size_t i = 0; i < P; ++i) gl[i] += lf.d[static_cast<size_t>(c)] * dir[static_cast<size_t>(c) * P + i];
    // When f is 0 the derivatives are set to 0 outright, since 0 times an infinite slope would be
    // NaN.
    const bool zero = *f == 0.0;
    if (grad != nullptr)
        for (size_t i = 0; i < P; ++i) grad[i] = zero ? 0.0 : *f * gl[i];
    if (hess == nullptr) return;
    for (size_t i = 0; i < P; ++i)
        for (size_t j = i; j < P; ++j) {
            // The second derivative of f is f times the product of the slopes of ln f plus the
            // curvature of ln f. Only j >= i is computed, then mirrored.
            double v = gl[i] * gl[j];
            for (int c = 0; c < lf.channels; ++c)
                for (int e = 0; e < lf.channels; ++e)
                    v += lf.h[static_cast<size_t>(c)][static_cast<size_t>(e)] * dir[static_cast<size_t>(c) * P + i] *
                         dir[static_cast<size_t>(e) * P + j];
            hess[i * P + j] = hess[j * P + i] = zero ? 0.0 : *f * v;
        }
}

// Gives the risk by age t for class c and genotype g, with the linear scale s behind it and the
// gradient of s, not of the risk, in phi. A null x means the person at the centres: eta is 0 and
// the coefficients get no slope.
double Model::risk(int c, int g, double t, const double* phi, const double* x, double* link,
                   double* link_gradient) const {
    const std::vector<int> curve = curve_of(c, g);
    const double e = x != nullptr ? eta(phi, x) : 0.0;
    const size_t P = static_cast<size_t>(size());
    std::vector<double> grad(P, 0.0);
    double s = 0.0;
    switch (spec_.curve) {
        case Curve::weibull: {
            const double a = phi[curve[0]], k = std::exp(phi[curve[1]]);
            if (t == 0.0) {
                s = -HUGE_VAL;
                break;
            }
            const double v = std::log(t) - a;
            s = k * v + e;
            grad[static_cast<size_t>(curve[0])] = -k;
            grad[static_cast<size_t>(curve[1])] += k * v;
            break;
        }
        case Curve::incidence: {
            const double L = spec_.table->cumulative(t);
            if (!(L > 0.0)) {
                s = -HUGE_VAL;
                break;
            }
            s = std::log(L) + (curve[0] >= 0 ? phi[curve[0]] : 0.0) + e;
            if (curve[0] >= 0) grad[static_cast<size_t>(curve[0])] = 1.0;
            break;
        }
        case Curve::penetrance:
            s = phi[curve[0]] + e;
            grad[static_cast<size_t>(curve[0])] = 1.0;
            break;
    }
    // Before any hazard the risk is 0 whatever the parameters, so the gradient is 0 as well.
    if (s == -HUGE_VAL) std::fill(grad.begin(), grad.end(), 0.0);
    else if (x != nullptr)
        for (int j = 0; j < covariates(); ++j) grad[static_cast<size_t>(beta_index(j))] = x[j] - center(j);
    if (link != nullptr) *link = s;
    if (link_gradient != nullptr) std::copy(grad.begin(), grad.end(), link_gradient);
    return risk_of_link(s);
}

// Undoes the link: a logit for penetrances, ln H for the age curves. s = -infinity gives a risk of
// exactly 0.
double Model::risk_of_link(double s) const {
    if (!ages()) return expit(s);
    return -std::expm1(-std::exp(s));
}

// The age at which the person's cumulative hazard reaches e. If e is drawn from the unit
// exponential distribution, the age follows the curve. It needs a model with ages. Scale 60, shape
// 2, eta 0 and e = 0.25 give 60 * sqrt(0.25) = 30.
double Model::onset_age(int c, int g, const double* phi, double eta, double e) const {
    const std::vector<int> curve = curve_of(c, g);
    if (spec_.curve == Curve::weibull) {
        const double a = phi[curve[0]], k = std::exp(phi[curve[1]]);
        return std::exp(a + (std::log(e) - eta) / k);
    }
    const double theta = curve[0] >= 0 ? phi[curve[0]] : 0.0;
    // The hazard is the table's times e^(theta + eta), so e is divided by that factor before the
    // lookup. The result is infinite when the table levels off below the quotient.
    return spec_.table->age_at_cumulative(e * std::exp(-theta - eta));
}

}  // namespace pedpoly::onset
