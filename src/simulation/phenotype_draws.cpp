/*
 * Fills nsim sets of statuses by rejection: the whole pedigree's genotypes are redrawn until the
 * probands' drawn statuses match the data, and the other known statuses are then drawn from the
 * accepted genotypes. Without conditioning, or with independent rows, the first drop is accepted.
 */
#include "simulation/phenotype_draws.h"

namespace pedpoly::simulation {

bool draw_statuses(const DrawRows& rows, const DrawModel& model, int nsim, int max_tries, Rng& rng, int* status,
                   std::size_t stride) {
    const std::size_t n = rows.father.size();
    std::vector<int> genotype;
    auto draw = [&](std::size_t r) {
        const int c = rows.liability.empty() ? 0 : rows.liability[r];
        // Class 1 with genotype 2 reads pen[5].
        return rng.chance(model.pen[3 * c + genotype[r]]) ? 2 : 1;
    };
    auto is_proband = [&](std::size_t r) { return !rows.proband.empty() && rows.proband[r] == 1 && rows.status[r] != 0; };
    const bool keep_probands = rows.conditioned && !rows.proband.empty();
    for (int s = 0; s < nsim; ++s) {
        int* out = status + static_cast<std::size_t>(s) * stride;
        for (int tries = 0;; ++tries) {
            // Tested before each drop, so max_tries 0 fails on the first data set even without
            // conditioning.
            if (tries == max_tries) return false;
            draw_genotypes(rows.father, rows.mother, rows.twin_of, rows.sex, model.p, model.transmission, rng, genotype);
            if (!keep_probands || rows.independent) break;
            bool same = true;
            for (std::size_t r = 0; r < n && same; ++r)
                if (is_proband(r)) same = draw(r) == rows.status[r];
            if (same) break;
        }
        for (std::size_t r = 0; r < n; ++r)
            out[r] = rows.status[r] == 0 ? 0 : keep_probands && is_proband(r) ? rows.status[r] : draw(r);
    }
    return true;
}

}  // namespace pedpoly::simulation
