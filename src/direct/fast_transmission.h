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

// What the fast program keeps to recompute its constants: for each distinct
// recipe (its constants at coefs[coef .. coef + size)), the table entries
// multiplied into each constant, n_tr a constant (none: the constant is 1).
struct TransmissionRecipes {
    struct Block {
        std::int32_t coef = 0, size = 0, recipe = 0, n_tr = 0;
    };
    std::vector<Block> blocks;
    std::vector<std::uint8_t> entries;  // n_tr codes (child * 27 + index) per constant of each block

    // The constants at table values t (54), into coefs.
    void fill(const double* t, double* coefs) const {
        for (const Block& b : blocks) {
            const std::uint8_t* r = entries.data() + b.recipe;
            for (std::int32_t e = 0; e < b.size; ++e, r += b.n_tr) {
                double c = 1.0;
                for (int i = 0; i < b.n_tr; ++i) c *= t[r[i]];
                coefs[b.coef + e] = c;
            }
        }
    }

    // The adjoint of each table entry (54, added to) from the constants'
    // adjoints: each entry gets the constant's adjoint times the other
    // entries of its product. N is double or a number with tangents
    // (times(N, N), add_to(N&, N)); t the entries as N.
    template <class N, class Times, class Add>
    void entry_adjoints(const N* t, const N* adj_coefs, N* adj_t, Times times, Add add_to) const {
        for (const Block& b : blocks) {
            const std::uint8_t* r = entries.data() + b.recipe;
            for (std::int32_t e = 0; e < b.size; ++e, r += b.n_tr)
                for (int i = 0; i < b.n_tr; ++i) {
                    N others = adj_coefs[b.coef + e];
                    for (int k = 0; k < b.n_tr; ++k)
                        if (k != i) others = times(others, t[r[k]]);
                    add_to(adj_t[r[i]], others);
                }
        }
    }

    std::size_t bytes() const {
        return blocks.capacity() * sizeof(Block) + entries.capacity() * sizeof(std::uint8_t);
    }
};

}  // namespace pedpoly::direct
