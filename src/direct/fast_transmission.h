// The transmission constants of the fast paths when tau is a parameter:
// each step's constants coefs[3 j + g] are products of table entries (one
// per transmission of the step, general/inheritance.h) recomputed at every
// point from a recipe made once, and the score and Hessian in tau come back
// from the constants' adjoints through the entries' derivatives.
//
// A table entry is a polynomial of degree at most 2 in tau (a_f a_m,
// b_f b_m, a_f b_m + b_f a_m with a = tau, b = 1 - tau), so its gradient
// and Hessian in (tau0, tau1, tau2) are exact.
#pragma once

#include <cstdint>
#include <vector>

#include "core/inheritance.h"
#include "general/inheritance.h"

namespace pedpoly::direct {

// A number with its gradient and Hessian in (tau0, tau1, tau2).
struct TauJet {
    double v = 0.0;
    double d[3] = {0.0, 0.0, 0.0};
    double h[3][3] = {};
    TauJet& operator+=(const TauJet& b) {
        v += b.v;
        for (int k = 0; k < 3; ++k) {
            d[k] += b.d[k];
            for (int l = 0; l < 3; ++l) h[k][l] += b.h[k][l];
        }
        return *this;
    }
    friend TauJet operator*(const TauJet& a, const TauJet& b) {
        TauJet r;
        r.v = a.v * b.v;
        for (int k = 0; k < 3; ++k) {
            r.d[k] = a.v * b.d[k] + a.d[k] * b.v;
            for (int l = 0; l < 3; ++l) r.h[k][l] = a.v * b.h[k][l] + a.h[k][l] * b.v + a.d[k] * b.d[l] + a.d[l] * b.d[k];
        }
        return r;
    }
};

// The 54 entries (child's sex kFemaleChild, kMaleChild; 27 each) at tau with
// their derivatives: entry child * 27 + gc + 3 gf + 9 gm.
inline void transmission_jets(core::Chromosome chromosome, const double tau[3], TauJet out[54]) {
    TauJet a[3], b[3];
    for (int g = 0; g < 3; ++g) {
        a[g].v = tau[g];
        a[g].d[g] = 1.0;
        b[g].v = 1.0 - tau[g];
        b[g].d[g] = -1.0;
    }
    for (int child = 0; child < 2; ++child) general::transmission_numbers(chromosome, child, a, b, out + 27 * child);
}

// d ln L / d tau from the adjoints of the 54 table entries: the reverse of
// general::transmission_numbers, entry by entry (cheaper a point than the
// entries' jets, which only the Hessian needs).
inline void transmission_gradient(core::Chromosome chromosome, const double tau[3], const double adj[54],
                                  double out[3]) {
    const double a[3] = {tau[0], tau[1], tau[2]};
    const double b[3] = {1.0 - tau[0], 1.0 - tau[1], 1.0 - tau[2]};
    double da[3] = {0.0, 0.0, 0.0}, db[3] = {0.0, 0.0, 0.0};
    for (int child = 0; child < 2; ++child)
        for (int gm = 0; gm < 3; ++gm)
            for (int gf = 0; gf < 3; ++gf) {
                const double* e = adj + 27 * child + 3 * gf + 9 * gm;
                if (chromosome == core::Chromosome::x && child == general::kMaleChild) {
                    db[gm] += e[0];
                    da[gm] += e[2];
                    continue;
                }
                if (chromosome == core::Chromosome::x && gf == 1) continue;
                // e0 = b_f b_m, e1 = a_f b_m + b_f a_m, e2 = a_f a_m
                db[gf] += e[0] * b[gm] + e[1] * a[gm];
                db[gm] += e[0] * b[gf] + e[1] * a[gf];
                da[gf] += e[1] * b[gm] + e[2] * a[gm];
                da[gm] += e[1] * b[gf] + e[2] * a[gf];
            }
    for (int g = 0; g < 3; ++g) out[g] = da[g] - db[g];
}

// What the fast program keeps to recompute its constants: for each distinct
// recipe (its constants at coefs[coef .. coef + size)), the table entries
// multiplied into each constant, n_tr a constant (none: the constant is 1).
struct TransmissionRecipes {
    struct Block {
        std::int32_t coef = 0, size = 0, recipe = 0, n_tr = 0;
    };
    std::vector<Block> blocks;
    std::vector<std::uint8_t> entries;  // n_tr codes (child * 27 + index) per constant of each block

    // The constants at table values t (54), into coefs; support (0 or 1 a
    // constant) keeps the ones that are 0 at every tau 0.
    void fill(const double* t, const double* support, double* coefs) const {
        for (const Block& b : blocks) {
            const std::uint8_t* r = entries.data() + b.recipe;
            for (std::int32_t e = 0; e < b.size; ++e, r += b.n_tr) {
                double c = 1.0;
                for (int i = 0; i < b.n_tr; ++i) c *= t[r[i]];
                coefs[b.coef + e] = support[b.coef + e] != 0.0 ? c : 0.0;
            }
        }
    }

    // The adjoint of each table entry (54, added to) from the constants'
    // adjoints: each entry gets the constant's adjoint times the other
    // entries of its product. N is double or a number with tangents
    // (times(N, N), add_to(N&, N)); t the entries as N.
    template <class N, class Times, class Add>
    void entry_adjoints(const N* t, const double* support, const N* adj_coefs, N* adj_t, Times times,
                        Add add_to) const {
        for (const Block& b : blocks) {
            const std::uint8_t* r = entries.data() + b.recipe;
            for (std::int32_t e = 0; e < b.size; ++e, r += b.n_tr) {
                if (support[b.coef + e] == 0.0) continue;
                for (int i = 0; i < b.n_tr; ++i) {
                    N others = adj_coefs[b.coef + e];
                    for (int k = 0; k < b.n_tr; ++k)
                        if (k != i) others = times(others, t[r[k]]);
                    add_to(adj_t[r[i]], others);
                }
            }
        }
    }

    std::size_t bytes() const {
        return blocks.capacity() * sizeof(Block) + entries.capacity() * sizeof(std::uint8_t);
    }
};

}  // namespace pedpoly::direct
