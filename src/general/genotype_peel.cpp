#include "general/genotype_peel.h"

#include "general/run.h"
#include "pedpoly.h"

namespace pedpoly::general {

namespace {

// "Some assignment is possible": the peel's sums and products over booleans.
struct Possible {
    bool v = false;
    Possible() = default;
    explicit Possible(bool b) : v(b) {}
    Possible& operator+=(const Possible& o) {
        v = v || o.v;
        return *this;
    }
    Possible operator*(const Possible& o) const { return Possible(v && o.v); }
    Possible& operator*=(const Possible& o) {
        v = v && o.v;
        return *this;
    }
    void scale(double c) { v = v && c > 0.0; }
};

// Phenotypes do not matter: every penetrance could be strictly between 0 and 1.
struct PossibleLeaves {
    Possible one() const { return Possible(true); }
    Possible prior(int) const { return Possible(true); }
    Possible penetrance(int, int) const { return Possible(true); }
};

}  // namespace

bool genotypes_possible(const Plan& plan) { return run<Possible>(plan, PossibleLeaves{}).v; }

bool GenotypePeel::possible(const core::Pedigree& ped) {
    Plan plan;
    if (make_plan(ped, PlanBudget{}, plan, nullptr) != PEDPOLY_OK) return true;
    return genotypes_possible(plan);
}

std::vector<int> exact_genotype_conflict(const core::Pedigree& ped) {
    GenotypePeel peel;
    return core::genotype_conflict(ped, &peel);
}

}  // namespace pedpoly::general
