/*
 * Drops genotypes from founders to descendants, with an explicit stack in place of recursion. A
 * row whose parents or twin source are still open stays on the stack while those are pushed above
 * it, and is looked at again once they are done. The done flags give each row one genotype per
 * call, however often it was pushed.
 */
#include "simulation/genotype_draws.h"

namespace pedpoly::simulation {

void draw_genotypes(const std::vector<int>& father, const std::vector<int>& mother, const std::vector<int>& twin_of,
                    const std::vector<int>& sex, double p, const Transmission& t, Rng& rng,
                    std::vector<int>& genotype) {
    const size_t n = father.size();
    genotype.assign(n, 0);
    std::vector<char> done(n, 0);
    std::vector<int> stack;
    // Allele 2 from a parent of genotype g.
    auto passes = [&](int g) {
        // With the default tau, genotype 0 gives 0 and genotype 2 gives 1 without calling rng;
        // only genotype 1 takes a draw.
        const double tau = t.tau[static_cast<size_t>(g)];
        return tau >= 1.0 ? 1 : tau <= 0.0 ? 0 : (rng.chance(tau) ? 1 : 0);
    };
    auto founder_allele = [&] { return rng.chance(1.0 - p) ? 1 : 0; };
    for (size_t start = 0; start < n; ++start) {
        stack.push_back(static_cast<int>(start));
        while (!stack.empty()) {
            const size_t i = static_cast<size_t>(stack.back());
            if (done[i]) {
                stack.pop_back();
                continue;
            }
            const bool male = t.x_linked && !sex.empty() && sex[i] == 1;
            // A twin has the genotype of the first of its group.
            const size_t first = twin_of.empty() ? i : static_cast<size_t>(twin_of[i]);
            if (first != i) {
                if (!done[first]) {
                    stack.push_back(static_cast<int>(first));
                    continue;
                }
                genotype[i] = genotype[first];
            } else if (father[i] < 0) {
                genotype[i] = male ? 2 * founder_allele() : founder_allele() + founder_allele();
            } else {
                // Only father[i] is tested for a founder, so a row with a father needs a valid
                // mother row too.
                const size_t f = static_cast<size_t>(father[i]), m = static_cast<size_t>(mother[i]);
                if (!done[f] || !done[m]) {
                    if (!done[f]) stack.push_back(father[i]);
                    if (!done[m]) stack.push_back(mother[i]);
                    continue;
                }
                // The father's allele first: the order of the draws is the seed's meaning.
                if (male) {
                    genotype[i] = 2 * passes(genotype[m]);
                } else {
                    // Held in a local because C++ does not fix the order in which the operands of
                    // + are evaluated.
                    const int from_father = passes(genotype[f]);
                    genotype[i] = from_father + passes(genotype[m]);
                }
            }
            done[i] = 1;
            stack.pop_back();
        }
    }
}

}  // namespace pedpoly::simulation
