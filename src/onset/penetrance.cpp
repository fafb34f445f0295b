/*
 * Turns each person's log factor into the factor, gradient and Hessian for three genotypes, over a
 * short list of phi indices (the support) instead of all of phi. Binding comes first: bind checks
 * one member's columns against the pedigree, has the model classify the persons that count, and
 * moves the results into an evaluator. evaluate then works on one row at a given phi and repeats
 * none of those checks, so it relies on bind having made them.
 */
#include "onset/penetrance.h"

#include <algorithm>
#include <cmath>

#include "pedpoly.h"

namespace pedpoly::onset {

namespace {

class BoundOnset final : public core::PersonFactors {
public:
    BoundOnset(const Model& model, std::vector<Person> persons, std::vector<double> x)
        : model_(model), persons_(std::move(persons)), x_(std::move(x)) {}

    void evaluate(int row, const double* phi, int order, core::PersonFactor& out) const override {
        const size_t r = static_cast<size_t>(row);
        const int k = model_.covariates();
        const double* x = k > 0 ? x_.data() + r * static_cast<size_t>(k) : nullptr;
        const double eta = k > 0 ? model_.eta(phi, x) : 0.0;
        LogFactor lf[3];
        for (int g = 0; g < 3; ++g) model_.log_factor(persons_[r], g, phi, eta, &lf[g]);
        // The support: every curve parameter of the three genotypes, then the coefficients.
        out = core::PersonFactor{};
        // (bind refused models whose support a factor cannot carry)
        constexpr int most = core::PersonFactor::kMaxSupport;
        // One support serves all three genotypes. An index is entered once, so under a shared
        // shape the support is three scales and one shape: four entries, not six.
        int support[most];
        int n = 0;
        bool covariates = false;
        for (const LogFactor& f : lf)
            for (int c = 0; c < f.channels; ++c) {
                const int p = f.param[static_cast<size_t>(c)];
                if (p >= 0 && n < most && std::find(support, support + n, p) == support + n) support[n++] = p;
                covariates = covariates || f.covariates[static_cast<size_t>(c)];
            }
        // Indices found as 0, 3, 1, 2 become 0, 1, 2, 3. Coefficients follow every curve parameter
        // in phi, so appending them afterwards keeps the whole support ascending.
        for (int a = 1; a < n; ++a)  // a few entries: insertion
            for (int b = a; b > 0 && support[b - 1] > support[b]; --b) std::swap(support[b - 1], support[b]);
        const int first_beta = n;
        if (covariates)
            for (int j = 0; j < k && n < most; ++j) support[n++] = model_.beta_index(j);
        out.support = n;
        std::copy(support, support + n, out.param);
        for (int g = 0; g < 3; ++g) {
            const LogFactor& f = lf[g];
            const double value = std::exp(f.value);
            out.value[g] = value;
            // A zero factor keeps the zero derivatives set by the reset of out.
            if (order < 1 || value == 0.0) continue;
            // Each channel's direction in the support.
            double dir[3][most] = {};
            // Channels are linear in phi, so these directions are constants: 1 at the channel's
            // own parameter and x minus centre at each coefficient, the same centring as eta.
            for (int c = 0; c < f.channels; ++c) {
                const int p = f.param[static_cast<size_t>(c)];
                if (p >= 0) dir[c][std::find(support, support + first_beta, p) - support] = 1.0;
                if (f.covariates[static_cast<size_t>(c)])
                    for (int j = 0; j < k && first_beta + j < most; ++j) dir[c][first_beta + j] = x[j] - model_.center(j);
            }
            double gl[most] = {};
            for (int c = 0; c < f.channels; ++c)
                for (int a = 0; a < n; ++a) gl[a] += f.d[static_cast<size_t>(c)] * dir[c][a];
            for (int a = 0; a < n; ++a) out.gradient[g][a] = value * gl[a];
            if (order < 2) continue;
            for (int a = 0; a < n; ++a)
                for (int b = a; b < n; ++b) {
                    // With l = ln f, the second derivative of f is f (l_a l_b + l_ab). For f =
                    // 0.5, l_a = l_b = 2 and l_ab = -1 it is 0.5 (4 - 1) = 1.5.
                    double v = gl[a] * gl[b];
                    for (int c = 0; c < f.channels; ++c)
                        for (int e = 0; e < f.channels; ++e)
                            v += f.h[static_cast<size_t>(c)][static_cast<size_t>(e)] * dir[c][a] * dir[e][b];
                    out.hessian[g][a][b] = out.hessian[g][b][a] = value * v;
                }
        }
    }

private:
    // Held by reference, so the model must outlive this object.
    const Model& model_;
    std::vector<Person> persons_;
    std::vector<double> x_;
};

}  // namespace

OnsetPenetrance::OnsetPenetrance(std::shared_ptr<const Model> model, MissingAge missing, std::vector<PersonData> members)
    : model_(std::move(model)), missing_(missing), members_(std::move(members)) {}

// Class 0 stands for every class, as each has the same number of curve parameters. Weibull with a
// shared shape and two covariates gives 4 + 2 = 6.
int OnsetPenetrance::support_bound() const {
    std::vector<int> curve;
    for (int g = 0; g < 3; ++g)
        for (int i : model_->curve_of(0, g))
            if (i >= 0 && std::find(curve.begin(), curve.end(), i) == curve.end()) curve.push_back(i);
    return static_cast<int>(curve.size()) + model_->covariates();
}

int OnsetPenetrance::check(const double* phi) const {
    for (int i = 0; i < model_->size(); ++i)
        if (!std::isfinite(phi[i])) return PEDPOLY_ERR_BAD_ARGUMENT;
    return 0;
}

int OnsetPenetrance::bind(const core::Pedigree& ped, std::size_t member, std::unique_ptr<core::PersonFactors>& out,
                          int* row) const {
    // A row left at -1 means the error concerns the member's data as a whole, not one person.
    if (row != nullptr) *row = -1;
    if (member >= members_.size()) return PEDPOLY_ERR_BAD_ARGUMENT;
    const PersonData& d = members_[member];
    const size_t n = static_cast<size_t>(ped.n), k = static_cast<size_t>(model_->covariates());
    // Age columns may be empty, meaning no ages, but covariates must fill n rows of k. The support
    // limit here ensures that the bounds tests in evaluate never drop a parameter.
    if ((!d.age.empty() && d.age.size() != n) || (!d.age_at_exam.empty() && d.age_at_exam.size() != n) ||
        (k > 0 && d.covariates.size() != n * k) || support_bound() > core::PersonFactor::kMaxSupport)
        return PEDPOLY_ERR_BAD_ARGUMENT;
    std::vector<Person> persons(n);
    long long dropped = 0;
    const double none = std::nan("");
    for (size_t r = 0; r < n; ++r) {
        const int status = ped.status[r];
        const bool counts = status != 0 && (ped.in_part.empty() || ped.in_part[r]);
        // Skipped persons keep the default Person, whose observation is none, and their ages are
        // not checked.
        if (!counts) continue;
        auto blame = [&](int code) {
            if (row != nullptr) *row = static_cast<int>(r);
            return code;
        };
        const int cls = ped.liability.empty() ? 0 : ped.liability[r];
        const AgeProblem p = model_->observe(status, d.age.empty() ? none : d.age[r],
                                             d.age_at_exam.empty() ? none : d.age_at_exam[r], cls, missing_,
                                             &persons[r], nullptr);
        if (p == AgeProblem::bad_class) return blame(PEDPOLY_ERR_BAD_CLASS);
        if (p != AgeProblem::none) return blame(PEDPOLY_ERR_BAD_AGE);
        // Counts persons of known status whose observation still came out as none, such as an
        // unaffected one with an ignored missing age.
        if (persons[r].kind == Observation::none) ++dropped;
        for (size_t j = 0; j < k && persons[r].kind != Observation::none; ++j)
            if (!std::isfinite(d.covariates[r * k + j])) return blame(PEDPOLY_ERR_BAD_COVARIATE);
    }
    std::vector<double> x = k > 0 ? d.covariates : std::vector<double>{};
    out = std::make_unique<BoundOnset>(*model_, std::move(persons), std::move(x));
    // Added only on success, so a failed bind leaves the total and out untouched; repeated binds
    // accumulate.
    dropped_ += dropped;
    return 0;
}

}  // namespace pedpoly::onset
