// The peel's algebra over exact polynomials in the three penetrances, bound
// to the stores of one pedigree state: slots are Polynomial records and every
// step is the corresponding polynomial operation.
#pragma once

#include <cstdlib>
#include <vector>

#include "genetics/genetics.h"
#include "polynomial/polynomial.h"
#include "state/pedigree_state.h"

namespace pedpoly::peel {

struct PolynomialAlgebra {
    using Value = Polynomial;
    using Entry = PolynomialIndividual;
    using SibEntry = PolynomialSibling;

    explicit PolynomialAlgebra(PedigreeState& s) : s_(s) {}

    Entry* main_store() const { return s_.likelihood; }
    Entry* conditional_store() const { return s_.likelihood_conditional; }
    SibEntry* sibling_store() const { return s_.likelihood_sibling; }

    static bool present(const Value& v) { return v.n_term != 0; }
    static void init(Value& v) { poly::allocate(&v); }
    static void release(Value& v) { poly::release(&v); }
    static void init_entry(Entry& e) { poly::allocate_individual(&e); }
    static void release_entry(Entry& e) {
        for (Value& v : e.slot) poly::release(&v);
    }
    static void copy(Value& dst, const Value& src) { poly::copy(&dst, &src); }
    static void half(Value& dst, const Value& src) {
        poly::copy(&dst, &src);
        for (int i = 0; i < dst.n_term; ++i) dst.coef[i] *= 0.5;
    }
    static void zero(Value& dst) { poly::set_zero(&dst); }
    static void scale_in_place(Value& v, double x) {
        for (int i = 0; i < v.n_term; ++i) v.coef[i] *= x;
    }
    static void sum4(Value& dst, const Entry& in) { poly::sum4(&in, &dst); }
    static void product(Value& dst, const Value& a, const Value& b) { poly::product(&a, &b, &dst); }
    void penetrance(int status, int genotype, Value& v) const {
        poly::penetrance(status, genotype, &v, s_.expo_base);
    }
    void founder_prior(Entry& e, int status) const {
        gen::founder_prior(&e, status, s_.allele_freq, s_.expo_base);
    }
    static void indicator(Entry& e, int genotype) { gen::genotype_indicator(&e, genotype); }

    // A childless child: the closed forms of the sum over its genotypes.
    void offspring_leaf(const double* prob, int status, Value& out) const {
        const int b = s_.expo_base;
        if (status == 0) {
            poly::resize(&out, 1);
            if (out.coef == nullptr) return;  // out of memory: left not computed
            out.coef[0] = ((prob[0] + prob[1]) + prob[2]) + prob[3];
            out.expo[0] = 0;
            out.n_term = 1;
        } else if (status == 1) {
            poly::resize(&out, 4);
            if (out.coef == nullptr) return;
            const double c[4] = {prob[0] + prob[1] + prob[2] + prob[3], -prob[0], -(prob[1] + prob[2]), -prob[3]};
            const int e[4] = {0, 1, b, b * b};
            for (int i = 0; i < 4; ++i) {
                out.coef[i] = c[i];
                out.expo[i] = e[i];
            }
            out.n_term = 4;
            poly::remove_zero_terms(&out);
        } else if (status == 2) {
            poly::resize(&out, 3);
            if (out.coef == nullptr) return;
            const double c[3] = {prob[0], prob[1] + prob[2], prob[3]};
            const int e[3] = {1, b, b * b};
            for (int i = 0; i < 3; ++i) {
                out.coef[i] = c[i];
                out.expo[i] = e[i];
            }
            out.n_term = 3;
            poly::remove_zero_terms(&out);
        }
    }

    PolynomialAlgebra(const PolynomialAlgebra&) = delete;
    PolynomialAlgebra& operator=(const PolynomialAlgebra&) = delete;
    ~PolynomialAlgebra() { std::free(pass_store_); }

    // A pass store starts with every slot holding no storage: it reads as
    // not computed exactly like a fresh slot, and every operation that fills
    // a slot sizes it first. The array is kept between passes and only the
    // entries a pass touched are released, so a pass costs what its branch
    // costs, not what the whole pedigree does.
    void open_pass() {
        if (pass_store_ == nullptr)
            pass_store_ = static_cast<Entry*>(std::calloc(static_cast<size_t>(s_.n_ind), sizeof(Entry)));
        s_.likelihood_conditional = pass_store_;
    }
    void close_pass(const std::vector<int>& touched) {
        for (int i : touched) release_entry(pass_store_[i]);
        s_.likelihood_conditional = nullptr;
    }
    void release_entries(const PedigreeState& s, const int* ids) const {
        if (s_.likelihood != nullptr) poly::free_likelihood_entries(s, s_.likelihood, ids);
    }
    void release_sibling_entries(const PedigreeState& s, const int* ids) const {
        if (s_.likelihood_sibling != nullptr) poly::free_sibling_entries(s, s_.likelihood_sibling, ids);
    }

private:
    PedigreeState& s_;
    Entry* pass_store_ = nullptr;
};

}  // namespace pedpoly::peel
