// The inheritance factors of the direct peel's scaled path: founder priors
// and, when tau is a parameter, the transmission tables as numbers with
// derivatives in x = (penetrance block, p, tau) (core/parameters.h). An
// inheritance source for general/run.h (general/inheritance.h).
//
// The Hardy-Weinberg priors are ModelLeaves' (hardy_weinberg_priors), so
// that a Mendelian autosomal point is what it always was, bit for bit;
// Mendelian tables stay constants.
#pragma once

#include "core/inheritance.h"
#include "direct/leaves.h"
#include "general/inheritance.h"

namespace pedpoly::direct {

template <class T>
class InheritanceFactors {
public:
    InheritanceFactors(const core::ParameterLayout& layout, core::Chromosome chromosome)
        : layout_(layout), chromosome_(chromosome) {}

    void set_point(const double* x) {
        constexpr int m = T::params;
        double d[m] = {};
        const int ip = layout_.freq();
        const double p = x[ip], q = 1.0 - p;
        hardy_weinberg_priors(x, ip, hw_);
        // a male's one X: allele 1 with probability p
        d[ip] = 1.0;
        male_[0] = T::leaf(p, d, nullptr);
        male_[1] = T{};
        d[ip] = -1.0;
        male_[2] = T::leaf(q, d, nullptr);
        d[ip] = 0.0;
        if (!layout_.transmission) return;
        T a[3], b[3];
        for (int g = 0; g < 3; ++g) {
            const int k = layout_.tau(g);
            d[k] = 1.0;
            a[g] = T::leaf(x[k], d, nullptr);
            d[k] = -1.0;
            b[g] = T::leaf(1.0 - x[k], d, nullptr);
            d[k] = 0.0;
        }
        for (int child = 0; child < 2; ++child) general::transmission_numbers(chromosome_, child, a, b, numbers_[child]);
    }

    const double* table(int child) const {
        return layout_.transmission ? nullptr : general::mendelian_table(chromosome_, child);
    }
    template <class U>
    const T* numbers(int child) const {
        return numbers_[child];
    }
    const double* support(int child) const { return general::transmission_support(chromosome_, child); }
    const T& prior(int founder, int g) const {
        return chromosome_ == core::Chromosome::x && founder == general::kMaleFounder ? male_[g] : hw_[g];
    }

private:
    core::ParameterLayout layout_;
    core::Chromosome chromosome_;
    T hw_[3], male_[3];
    T numbers_[2][27];
};

}  // namespace pedpoly::direct
