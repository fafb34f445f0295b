// The leaves of the direct peel: founder priors and penetrance factors as
// numbers with derivatives in x = (pen[c][0..2] for each class c, then p).
//
// What a row contributes is fixed per pedigree (its class and status, or
// unknown), so the pedigree's rows are mapped once to a leaf kind; each point
// then forms 3 priors and 6 numbers per class, and penetrance(row, g) is a
// lookup. The probands-only map treats every non-proband as unknown: with it
// the peel gives L(probands' phenotypes), the denominator of the ascertained
// likelihood.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pedigree.h"
#include "core/penetrance_model.h"

namespace pedpoly::direct {

// Leaf kind of each row: -1 unknown or outside the part (factor 1), else
// 2 * class + (0 affected, 1 unaffected).
struct LeafMap {
    int n_classes = 1;
    std::vector<std::int8_t> kind;
    // Under a per-person model (n_classes 0, kind unused): each row's own
    // leaf, 0 .. persons-1 in row order, -1 for a factor of 1.
    std::vector<std::int32_t> person;
    int persons = 0;
};

enum class Phenotypes { all, probands_only };

inline LeafMap make_leaf_map(const core::Pedigree& ped, Phenotypes which) {
    LeafMap map;
    map.n_classes = ped.n_classes;
    map.kind.assign(static_cast<std::size_t>(ped.n), -1);
    for (int r = 0; r < ped.n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        const int s = ped.status[i];
        if (s == 0 || (!ped.in_part.empty() && !ped.in_part[i])) continue;
        if (which == Phenotypes::probands_only && (ped.proband.empty() || ped.proband[i] == 0)) continue;
        const int c = ped.liability.empty() ? 0 : ped.liability[i];
        map.kind[i] = static_cast<std::int8_t>(2 * c + (s == 2 ? 0 : 1));
    }
    return map;
}

// The map of a per-person model: a leaf for each row whose phenotype counts.
inline LeafMap make_person_map(const core::Pedigree& ped, Phenotypes which) {
    const LeafMap by_class = make_leaf_map(ped, which);
    LeafMap map;
    map.n_classes = 0;
    map.person.assign(static_cast<std::size_t>(ped.n), -1);
    for (std::size_t r = 0; r < map.person.size(); ++r)
        if (by_class.kind[r] >= 0) map.person[r] = map.persons++;
    return map;
}


// Index of Hessian entry (k, l), k <= l, in the upper triangle stored row by row.
constexpr int hessian_index(int m, int k, int l) { return k * m - k * (k - 1) / 2 + (l - k); }

// The Hardy-Weinberg priors p^2, 2pq, q^2 of genotypes 1/1, 1/2, 2/2 as
// numbers T with their derivatives in p = x[ip], formed without rounding
// p * p to a double first.
template <class T>
void hardy_weinberg_priors(const double* x, int ip, T out[3]) {
    constexpr int m = T::params;
    double d[m > 0 ? m : 1] = {};
    double hh[m > 0 ? m * (m + 1) / 2 : 1] = {};
    const int hpp = m > 0 ? hessian_index(m, ip, ip) : 0;
    const double p = x[ip], q = 1.0 - p;
    d[ip] = 2.0 * p;
    hh[hpp] = 2.0;
    out[0] = T::leaf_product(p, p, 1.0, d, hh);
    d[ip] = 2.0 * (1.0 - 2.0 * p);
    hh[hpp] = -4.0;
    out[1] = T::leaf_product(p, q, 2.0, d, hh);
    d[ip] = -2.0 * q;
    hh[hpp] = 2.0;
    out[2] = T::leaf_product(q, q, 1.0, d, hh);
}

// Leaves for a ScaledNumber-like T (T::leaf, T::leaf_product, T::params,
// T::order). set_point() forms the numbers of one point; no allocation after
// construction.
template <class T>
class ModelLeaves {
public:
    explicit ModelLeaves(const LeafMap& map)
        : map_(&map), table_(static_cast<std::size_t>(6 * map.n_classes + 3 * map.persons)), one_(T::constant(1.0)) {}

    // x = (pen[c][g] for c, g, then p, then tau when a parameter), all in
    // [0, 1] (checked by the caller).
    void set_point(const double* x) {
        constexpr int m = T::params;
        const int classes = map_->n_classes;
        double d[m > 0 ? m : 1] = {};
        hardy_weinberg_priors(x, 3 * classes, prior_);
        for (int c = 0; c < classes; ++c)
            for (int g = 0; g < 3; ++g) {
                const int k = 3 * c + g;
                const double pen = x[k];
                d[k] = 1.0;
                table_[static_cast<std::size_t>(6 * c + g)] = T::leaf(pen, d, nullptr);
                d[k] = -1.0;
                table_[static_cast<std::size_t>(6 * c + 3 + g)] = T::leaf(1.0 - pen, d, nullptr);
                d[k] = 0.0;
            }
    }

    const T& one() const { return one_; }
    const T& prior(int g) const { return prior_[g]; }
    // A per-person model's map (make_person_map): x = T::params values, phi
    // first and p at x[ip]; each counted row's factors with their derivatives.
    void set_point(const double* x, const core::PersonFactors& factors, int ip) {
        constexpr int m = T::params;
        hardy_weinberg_priors(x, ip, prior_);
        core::PersonFactor f;
        double d[m] = {};
        double hh[m * (m + 1) / 2] = {};
        for (std::size_t r = 0; r < map_->person.size(); ++r) {
            const int slot = map_->person[r];
            if (slot < 0) continue;
            factors.evaluate(static_cast<int>(r), x, T::order, f);
            for (int g = 0; g < 3; ++g) {
                for (int a = 0; a < f.support && T::order >= 1; ++a) {
                    d[f.param[a]] = f.gradient[g][a];
                    for (int b = a; b < f.support && T::order >= 2; ++b)
                        hh[hessian_index(m, f.param[a], f.param[b])] = f.hessian[g][a][b];
                }
                table_[3 * static_cast<std::size_t>(slot) + static_cast<std::size_t>(g)] = T::leaf(f.value[g], d, hh);
                for (int a = 0; a < f.support; ++a) {
                    d[f.param[a]] = 0.0;
                    for (int b = a; b < f.support; ++b) hh[hessian_index(m, f.param[a], f.param[b])] = 0.0;
                }
            }
        }
    }

    const T& penetrance(int row, int g) const {
        // a per-person model's leaf is the row's own
        const int k = map_->person.empty() ? map_->kind[static_cast<std::size_t>(row)] : map_->person[static_cast<std::size_t>(row)];
        return k < 0 ? one_ : table_[static_cast<std::size_t>(3 * k + g)];
    }

    // Factor of a row at genotype g as a plain double (for the impossibility report).
    double factor(int row, int g) const { return penetrance(row, g).is_zero() ? 0.0 : 1.0; }

private:
    const LeafMap* map_;
    std::vector<T> table_;  // [2 * class + affected/unaffected][g], or [person][g]
    T prior_[3];
    T one_;
};

}  // namespace pedpoly::direct
