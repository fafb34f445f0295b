/*
 * Draws random pedigrees with genotypes, liability classes and affection statuses from one seeded
 * generator, and writes them as .fam or CSV text. For each family simulate_families picks a size,
 * has FamilyBuilder grow the pedigree, fills in the genotypes, then goes through the people for
 * class, status and missingness. The steps share a single Rng, so the order and number of draws
 * are part of the result: a draw added, dropped or moved changes what follows it under the same
 * seed. The drawing code relies on the ranges that check accepts and does not test them again.
 */
#include "simulation/simulate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "pedpoly_errors.h"
#include "simulation/rng.h"

namespace pedpoly::simulation {

namespace {

int random_sex(Rng& rng) { return rng.chance(0.5) ? 1 : 2; }

// Grows a family from one couple by steps that attach new people to one person or couple already
// there, so that no loop forms. Between steps a person has both parents or neither, and there is
// at least one founder, one child and one person without a mate, so each step finds someone to
// pick.
class FamilyBuilder {
public:
    explicit FamilyBuilder(Rng& rng) : rng_(rng) {}

    std::vector<SimPerson> build(int target, bool nuclear) {
        people_.clear();
        const int father = add(-1, -1, 1), mother = add(-1, -1, 2);
        couple(father, mother);
        // A target of 10 gives 1 + below(4), so 1 to 4 children; a target of 3 gives 1 + below(1),
        // so one. A nuclear family takes its whole size here, 4 children for a target of 6, and
        // the loop below does not run.
        const int first_children = nuclear ? target - 2 : 1 + static_cast<int>(rng_.below(static_cast<uint64_t>(std::min(4, target - 2))));
        for (int c = 0; c < first_children; ++c) add(father, mother, random_sex(rng_));
        // A step adds at least one person and at most `remaining`, so the size lands exactly on
        // target. The other two steps need two places, which is why a single open place goes to a
        // sibling.
        while (size() < target) {
            const int remaining = target - size();
            if (remaining == 1) {
                add_sibling();
            } else if (rng_.chance(0.3)) {
                add_parents_above_founder(remaining);
            } else {
                add_mate_with_children(remaining);
            }
        }
        return people_;
    }

private:
    int size() const { return static_cast<int>(people_.size()); }

    // Returns the new person's index, which stays good while the family grows. A reference into
    // people_ does not, as push_back may move the storage.
    int add(int father, int mother, int sex) {
        SimPerson p;
        p.father = father;
        p.mother = mother;
        p.sex = sex;
        people_.push_back(p);
        return size() - 1;
    }

    void couple(int a, int b) {
        people_[static_cast<size_t>(a)].mate = b;
        people_[static_cast<size_t>(b)].mate = a;
    }

    int pick(const std::vector<int>& from) { return from[rng_.below(from.size())]; }

    // One more child of an existing couple: a new leaf, so no loop.
    void add_sibling() {
        std::vector<int> children;
        for (int i = 0; i < size(); ++i)
            if (people_[static_cast<size_t>(i)].father >= 0) children.push_back(i);
        // Picking a child and not a couple weights the couples: one with 3 children is three times
        // as likely to get another as one with 1. The parents go to add by value, so c is not read
        // after the list has grown.
        const SimPerson& c = people_[static_cast<size_t>(pick(children))];
        add(c.father, c.mother, random_sex(rng_));
    }

    // A married-in spouse (new founder) and their children with someone who
    // has no mate yet: the new family meets the pedigree at one person.
    void add_mate_with_children(int remaining) {
        std::vector<int> single;
        for (int i = 0; i < size(); ++i)
            if (people_[static_cast<size_t>(i)].mate < 0) single.push_back(i);
        const int who = pick(single);
        const int spouse = add(-1, -1, people_[static_cast<size_t>(who)].sex == 1 ? 2 : 1);
        couple(who, spouse);
        const int father = people_[static_cast<size_t>(who)].sex == 1 ? who : spouse;
        const int mother = father == who ? spouse : who;
        // With 2 places left the spouse takes one and below(1) leaves exactly one child; with 5 or
        // more left there are 1 to 4 children.
        const int children = 1 + static_cast<int>(rng_.below(static_cast<uint64_t>(std::min(4, remaining - 1))));
        for (int c = 0; c < children; ++c) add(father, mother, random_sex(rng_));
    }

    // Two new parents (and maybe siblings) above a founder, who may be the
    // top couple or a married-in spouse.
    void add_parents_above_founder(int remaining) {
        std::vector<int> founders;
        for (int i = 0; i < size(); ++i)
            if (people_[static_cast<size_t>(i)].father < 0) founders.push_back(i);
        const int who = pick(founders);
        const int father = add(-1, -1, 1), mother = add(-1, -1, 2);
        couple(father, mother);
        // This person stops being a founder, but the two new parents are founders, so the supply
        // does not run out.
        people_[static_cast<size_t>(who)].father = father;
        people_[static_cast<size_t>(who)].mother = mother;
        // The parents use two places: with 2 left below(1) gives no siblings, with 4 left below(3)
        // gives 0 to 2.
        const int siblings = static_cast<int>(rng_.below(static_cast<uint64_t>(std::min(3, remaining - 2) + 1)));
        for (int c = 0; c < siblings; ++c) add(father, mother, random_sex(rng_));
    }

    Rng& rng_;
    std::vector<SimPerson> people_;
};

// Genotypes parents first (a parent can come after its child in the list).
void draw_genotypes(std::vector<SimPerson>& fam, Rng& rng, double p, const std::array<double, 3>& tau) {
    // A depth-first walk with a stack of its own, so that a long line of ancestors does not use up
    // the call stack. A person stays on it until both parents are done.
    std::vector<char> done(fam.size(), 0);
    std::vector<int> stack;
    for (size_t start = 0; start < fam.size(); ++start) {
        stack.push_back(static_cast<int>(start));
        while (!stack.empty()) {
            const size_t i = static_cast<size_t>(stack.back());
            // The outer loop also pushes people already drawn as someone's ancestor; drawing them
            // again would change a genotype their children were drawn from.
            if (done[i]) {
                stack.pop_back();
                continue;
            }
            SimPerson& x = fam[i];
            if (x.father < 0) {
                // Each allele is allele 2 with probability 1 - p.
                x.genotype = (rng.chance(1.0 - p) ? 1 : 0) + (rng.chance(1.0 - p) ? 1 : 0);
                done[i] = 1;
                stack.pop_back();
                continue;
            }
            const size_t f = static_cast<size_t>(x.father), m = static_cast<size_t>(x.mother);
            if (!done[f] || !done[m]) {
                if (!done[f]) stack.push_back(x.father);
                if (!done[m]) stack.push_back(x.mother);
                continue;
            }
            // At Mendel's tau a homozygous parent passes its allele without a
            // draw, so that the default's families stay those of every seed.
            auto transmit = [&](int g) {
                const double t = tau[static_cast<size_t>(g)];
                if (t == 0.0 || t == 1.0) return t == 1.0 ? 1 : 0;
                return rng.chance(t) ? 1 : 0;
            };
            x.genotype = transmit(fam[f].genotype) + transmit(fam[m].genotype);
            done[i] = 1;
            stack.pop_back();
        }
    }
}

// A standard normal draw (Box-Muller).
double normal(Rng& rng) {
    // uniform() can return 0 but not 1, so u lies in (0, 1] and the logarithm is finite. One
    // normal costs two draws.
    const double u = 1.0 - rng.uniform(), v = rng.uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// The person's covariates, onset age from its genotype's curve, and age last
// seen; affected when the onset comes first.
void draw_onset(SimPerson& x, const onset::Model& model, const SimulateOptions& o, Rng& rng) {
    x.covariates.clear();
    for (const std::string& name : model.spec().covariates)
        x.covariates.push_back(name == "sexfemale" ? (x.sex == 2 ? 1.0 : 0.0) : normal(rng));
    const double eta = model.eta(o.phi.data(), x.covariates.data());
    const double e = -std::log(1.0 - rng.uniform());  // Exp(1)
    const double onset = model.onset_age(x.liability, x.genotype, o.phi.data(), eta, e);
    // With the default range a draw of 0.5 gives 20 + 70 * 0.5 = 55: an onset at 48 makes the
    // person affected at 48, an onset at 60 unaffected at 55. Equal ages count as affected.
    const double seen = o.censor_min + (o.censor_max - o.censor_min) * rng.uniform();
    x.status = onset <= seen ? 2 : 1;
    x.age = onset <= seen ? onset : seen;
}

// A class drawn with the odds of `share` (cumulative, its last entry the total).
int draw_class(Rng& rng, const std::vector<double>& cumulative) {
    // Shares 1, 2, 1 arrive as 1, 3, 4. A uniform of 0.5 gives u = 2, which passes 1 but not 3, so
    // class 1 is drawn. A class of weight 0 has an empty interval.
    const double u = rng.uniform() * cumulative.back();
    int c = 0;
    while (c + 1 < static_cast<int>(cumulative.size()) && u >= cumulative[static_cast<size_t>(c)]) ++c;
    return c;
}

// A NaN fails both comparisons and so counts as out of range.
bool probability(double v) { return v >= 0.0 && v <= 1.0; }

}  // namespace

// Reports the first failure it meets, so later tests can lean on earlier ones: classes() is read
// after the model or the penetrances are known to be there.
std::string check(const SimulateOptions& o) {
    if (o.families < 1 || o.families > kMaxFamilies)
        return "the number of families must be between 1 and " + std::to_string(kMaxFamilies);
    if (o.min_size < 3 || o.max_size < o.min_size || o.max_size > kMaxFamilySize)
        return "the family sizes must have 3 <= smallest <= largest <= " + std::to_string(kMaxFamilySize) +
               " (a family needs two parents and a child)";
    if (!probability(o.allele_freq)) return "the allele frequency must be in [0, 1]";
    if (!(o.missing >= 0.0 && o.missing < 1.0)) return "the share of unknown statuses must be in [0, 1)";
    if (!probability(o.nuclear_share)) return "the share of nuclear families must be in [0, 1]";
    for (double t : o.tau)
        if (!probability(t)) return "every transmission probability tau must be in [0, 1]";
    if (o.onset) {
        if (!o.pen.empty()) return "penetrances and an onset model exclude each other: the model's curves give the risks";
        if (o.onset->curve() == onset::Curve::penetrance) return "the onset model must be an age curve (weibull or incidence)";
        if (o.phi.size() != static_cast<size_t>(o.onset->size())) return "the onset model's parameters are not all given";
        for (double v : o.phi)
            if (!std::isfinite(v)) return "the onset model's parameters must be finite";
        if (!(o.censor_min >= 0.0 && o.censor_min <= o.censor_max && std::isfinite(o.censor_max)))
            return "the ages last seen must be a range 0 <= youngest <= oldest";
    } else {
        if (o.pen.empty()) return "give the penetrances (one triple a liability class) or an onset model";
        for (const auto& triple : o.pen)
            for (double v : triple)
                if (!probability(v)) return "every penetrance must be in [0, 1]";
    }
    const int classes = o.classes();
    if (classes > PEDPOLY_MAX_CLASSES)
        return "at most " + std::to_string(PEDPOLY_MAX_CLASSES) + " liability classes, not " + std::to_string(classes);
    if (!o.class_share.empty()) {
        if (o.class_share.size() != static_cast<size_t>(classes))
            return "the class shares must be one a liability class (" + std::to_string(classes) + "), not " +
                   std::to_string(o.class_share.size());
        double total = 0.0;
        for (double w : o.class_share) {
            if (!(w >= 0.0 && std::isfinite(w))) return "the class shares must be finite and not negative";
            total += w;
        }
        if (!(total > 0.0)) return "the class shares must not all be 0";
    }
    return "";
}

bool set_onset(onset::ModelSpec spec, const std::vector<std::pair<std::string, double>>& values, SimulateOptions* o,
               std::string* error) {
    // spec is a copy, so its covariates can be replaced by those the values name: beta.sexfemale
    // adds sexfemale.
    spec.covariates.clear();
    for (const auto& [name, value] : values)
        if (name.rfind("beta.", 0) == 0) spec.covariates.push_back(name.substr(5));
    auto model = std::make_shared<onset::Model>();
    if (!onset::Model::make(spec, model.get(), error)) return false;
    std::vector<double> phi;
    if (!model->phi_of(values, &phi, error)) return false;
    // The options are written after both steps that can fail, so a false return leaves them as
    // they were.
    o->onset = std::move(model);
    o->phi = std::move(phi);
    return true;
}

std::vector<std::vector<SimPerson>> simulate_families(const SimulateOptions& o) {
    Rng rng(o.seed);
    FamilyBuilder builder(rng);
    const int classes = o.classes();
    std::vector<double> cumulative;
    for (int c = 0; c < classes; ++c)
        cumulative.push_back((cumulative.empty() ? 0.0 : cumulative.back()) +
                             (o.class_share.empty() ? 1.0 : o.class_share[static_cast<size_t>(c)]));
    std::vector<std::vector<SimPerson>> out;
    out.reserve(static_cast<size_t>(o.families));
    for (int f = 0; f < o.families; ++f) {
        const int target = o.min_size + static_cast<int>(rng.below(static_cast<uint64_t>(o.max_size - o.min_size + 1)));
        // For more than 12 people the && stops before the draw, so moving this limit also shifts
        // the random stream.
        const bool nuclear = target <= 12 && rng.chance(o.nuclear_share);
        std::vector<SimPerson> fam = builder.build(target, nuclear);
        draw_genotypes(fam, rng, o.allele_freq, o.tau);
        for (SimPerson& x : fam) {
            // One class draws nothing, so that its families are what they always were.
            if (classes > 1) x.liability = draw_class(rng, cumulative);
            if (o.onset) draw_onset(x, *o.onset, o, rng);
            else x.status = rng.chance(o.pen[static_cast<size_t>(x.liability)][static_cast<size_t>(x.genotype)]) ? 2 : 1;
            // At 0 nothing is drawn. A person picked here loses status and age but keeps genotype,
            // class and covariates.
            if (o.missing > 0.0 && rng.chance(o.missing)) {
                x.status = 0;
                x.age = std::nan("");
            }
        }
        out.push_back(std::move(fam));
    }
    return out;
}

// Family 6 of 120 has the id text 7 and a width of 3, which gives FAM007.
std::string family_id(size_t f, size_t families) {
    const int width = static_cast<int>(std::to_string(families).size());
    const std::string fid = std::to_string(f + 1);
    return "FAM" + std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(fid.size()))), '0') + fid;
}

void write_fam(std::ostream& out, const std::vector<std::vector<SimPerson>>& families) {
    for (size_t f = 0; f < families.size(); ++f) {
        const std::string fid = family_id(f, families.size());
        const std::vector<SimPerson>& fam = families[f];
        for (size_t i = 0; i < fam.size(); ++i) {
            const SimPerson& x = fam[i];
            out << fid << ' ' << i + 1 << ' ' << (x.father < 0 ? 0 : x.father + 1) << ' '
                << (x.mother < 0 ? 0 : x.mother + 1) << ' ' << x.sex << ' '
                << (x.status == 0 ? "-9" : x.status == 1 ? "1" : "2") << '\n';
        }
    }
}

// The covariates must be the model's own, in its order, as names and values are matched by
// position. An unknown status is written as 0 here, not as -9.
void write_csv(std::ostream& out, const std::vector<std::vector<SimPerson>>& families, int classes, bool ages,
               const std::vector<std::string>& covariates) {
    out << "famid,id,father,mother,sex,status" << (classes > 1 ? ",liability" : "") << (ages ? ",age" : "");
    for (const std::string& c : covariates)
        if (c != "sexfemale") out << ',' << c;
    out << '\n';
    char number[32];
    for (size_t f = 0; f < families.size(); ++f) {
        const std::string fid = family_id(f, families.size());
        const std::vector<SimPerson>& fam = families[f];
        for (size_t i = 0; i < fam.size(); ++i) {
            const SimPerson& x = fam[i];
            out << fid << ',' << i + 1 << ',' << (x.father < 0 ? 0 : x.father + 1) << ','
                << (x.mother < 0 ? 0 : x.mother + 1) << ',' << x.sex << ',' << x.status;
            if (classes > 1) out << ',' << x.liability + 1;
            if (ages) {
                out << ',';
                if (std::isfinite(x.age)) {
                    std::snprintf(number, sizeof number, "%.6g", x.age);
                    out << number;
                }
            }
            // c also counts sexfemale, which has a value in x.covariates but no column of its own.
            for (size_t c = 0; c < covariates.size(); ++c) {
                if (covariates[c] == "sexfemale") continue;
                std::snprintf(number, sizeof number, "%.4f", x.covariates[c]);
                out << ',' << number;
            }
            out << '\n';
        }
    }
}

}  // namespace pedpoly::simulation
