#include "fit/moment_start.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pedpoly::fit {

void FamilyMoments::add(const FamilyMoments& o) {
    phenotyped += o.phenotyped;
    affected += o.affected;
    parent_child += o.parent_child;
    parent_child_affected += o.parent_child_affected;
    sibs += o.sibs;
    sibs_affected += o.sibs_affected;
    probands += o.probands;
}

namespace {

template <class Code>
void add_rows(FamilyMoments& m, int n, const int* father, const int* mother, const Code* status, const Code* skip) {
    long long& phenotyped = m.phenotyped;
    long long& affected = m.affected;
    long long& parent_child = m.parent_child;
    long long& parent_child_affected = m.parent_child_affected;
    long long& sibs = m.sibs;
    long long& sibs_affected = m.sibs_affected;
    auto counted = [&](int r) { return r >= 0 && r < n && (status[r] == 1 || status[r] == 2) && !(skip && skip[r]); };
    // Sibships by their parents' rows: children sorted by (father, mother).
    std::vector<std::pair<long long, int>> sibship;
    for (int r = 0; r < n; ++r) {
        m.probands += skip && skip[r] && status[r] != 0;
        if (!counted(r)) continue;
        const bool a = status[r] == 2;
        ++phenotyped;
        affected += a;
        for (int parent : {father[r], mother[r]}) {
            if (!counted(parent)) continue;
            ++parent_child;
            parent_child_affected += a && status[parent] == 2;
        }
        if (father[r] >= 0 && mother[r] >= 0)
            sibship.emplace_back(static_cast<long long>(father[r]) * n + mother[r], r);
    }
    std::sort(sibship.begin(), sibship.end());
    for (size_t i = 0; i < sibship.size();) {
        size_t j = i;
        long long size = 0, hit = 0;
        for (; j < sibship.size() && sibship[j].first == sibship[i].first; ++j) {
            ++size;
            hit += status[sibship[j].second] == 2;
        }
        sibs += size * (size - 1) / 2;
        sibs_affected += hit * (hit - 1) / 2;
        i = j;
    }
}

}  // namespace

void FamilyMoments::add_pedigree(int n, const int* father, const int* mother, const int* status, const int* skip) {
    add_rows(*this, n, father, mother, status, skip);
}

void FamilyMoments::add_pedigree(int n, const int* father, const int* mother, const std::int8_t* status,
                                 const std::int8_t* skip) {
    add_rows(*this, n, father, mother, status, skip);
}

std::vector<std::vector<double>> moment_starts(const FamilyMoments& mo, int classes, double p) {
    if (mo.phenotyped == 0 || !(p > 0.0 && p < 1.0) || classes < 1) return {};
    const double q = 1.0 - p;
    // Shrunk towards 1/2 a little, so that a sample of one kind still gives
    // a prevalence inside (0, 1).
    const double k = (static_cast<double>(mo.affected) + 0.5) / (static_cast<double>(mo.phenotyped) + 1.0);
    const double var = k * (1.0 - k);
    auto covariance = [&](long long pairs, long long both) {
        return pairs > 0 ? static_cast<double>(both) / static_cast<double>(pairs) - k * k : 0.0;
    };
    const double c_pc = covariance(mo.parent_child, mo.parent_child_affected);
    const double c_sib = mo.sibs > 0 ? covariance(mo.sibs, mo.sibs_affected) : c_pc;
    // Between a tenth and all of the variance additive; dominance what the
    // sibs add beyond the parents, within what is left.
    const double v_a = std::clamp(2.0 * c_pc, 0.1 * var, 0.9 * var);
    const double v_d = std::clamp(4.0 * (c_sib - c_pc), 0.0, var - v_a);
    const bool ascertained = mo.probands > 0;
    // Genotypes 1/1, 1/2, 2/2 (0, 1, 2 copies of allele 2).
    const double w[3] = {p * p, 2.0 * p * q, q * q};
    const double alpha = std::sqrt(v_a / (2.0 * p * q));
    // The dominance direction: orthogonal (under w) to 1 and to the allele
    // count, heterozygote positive.
    const double delta[3] = {-w[1] * w[2], 2.0 * w[0] * w[2], -w[0] * w[1]};
    double norm = 0.0;
    for (int g = 0; g < 3; ++g) norm += w[g] * delta[g] * delta[g];
    const double c_moments = (norm > 0.0 ? std::sqrt(v_d / norm) : 0.0) * (ascertained ? 0.25 : 1.0);
    std::vector<std::vector<double>> starts;
    std::vector<double> dominances = {1.0, -1.0};
    if (ascertained) dominances.insert(dominances.begin(), 0.0);
    for (double dominance : dominances) {
        // Dominance of a hundredth of the variance or less: one sign is enough.
        if (dominance < 0 && v_d <= 0.01 * var) break;
        for (double sign : {1.0, -1.0}) {
            double base[3];
            for (int g = 0; g < 3; ++g) base[g] = k + sign * alpha * (g - 2.0 * q);
            // At most complete dominance or recessiveness: the heterozygote
            // between the homozygotes (ascertained sibships inflate the sib
            // covariance).
            double c_max = 0.0;
            for (int h : {0, 2}) {
                const double room = dominance > 0 ? (base[h] - base[1]) / (delta[1] - delta[h])
                                                  : (base[1] - base[h]) / (delta[1] - delta[h]);
                c_max = std::max(c_max, room);
            }
            const double c = dominance * std::min(c_moments, c_max);
            std::vector<double> x;
            for (int cl = 0; cl < classes; ++cl)
                for (int g = 0; g < 3; ++g) x.push_back(std::clamp(base[g] + c * delta[g], 0.01, 0.99));
            x.push_back(p);
            if (std::find(starts.begin(), starts.end(), x) == starts.end()) starts.push_back(std::move(x));
        }
    }
    return starts;
}

}  // namespace pedpoly::fit
