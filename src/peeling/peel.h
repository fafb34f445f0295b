// The peel: ancestral likelihoods climbing through fathers, mothers and
// sibships, and conditional likelihoods of the branches that hang off the
// climb. Written once over an algebra `Alg` that supplies the number type of a
// slot (an exact polynomial in the penetrances, or a value with derivatives
// at one point) and the stores; the grouping and order of every product and
// sum is the same for all algebras.
#pragma once

#include <cstddef>
#include <vector>

#include "genetics/genetics.h"
#include "genetics/offspring_likelihood.h"
#include "navigation/navigation.h"
#include "state/nuclear_table.h"
#include "state/pedigree_state.h"

namespace pedpoly::peel {

// How a parent's slot enters its child's genotype: as it is, halved, or not at all.
enum class Weight { copy, half, zero };

// Paternal (father's slots) and maternal (mother's slots) weights for child genotype g.
inline Weight paternal_weight(int g, int slot) {
    static const Weight w12[4] = {Weight::copy, Weight::half, Weight::half, Weight::zero};
    static const Weight w34[4] = {Weight::zero, Weight::half, Weight::half, Weight::copy};
    return (g == 1 || g == 2) ? w12[slot] : w34[slot];
}
inline Weight maternal_weight(int g, int slot) {
    static const Weight w13[4] = {Weight::copy, Weight::half, Weight::half, Weight::zero};
    static const Weight w24[4] = {Weight::zero, Weight::half, Weight::half, Weight::copy};
    return (g == 1 || g == 3) ? w13[slot] : w24[slot];
}

template <class Alg>
class Peeler {
public:
    using Value = typename Alg::Value;
    using Entry = typename Alg::Entry;

    Peeler(Alg& alg, PedigreeState& s) : alg_(alg), s_(s), on_climb_(static_cast<std::size_t>(n_ind()), 0) {}

    // Ancestral likelihood of the individual at `index`, memoised in the main
    // store (conditional == false) or in the conditional store of a pass.
    void ancestral(int index, bool conditional) {
        if (!valid(index)) return;
        Entry* store = conditional ? alg_.conditional_store() : alg_.main_store();
        if (store == nullptr) return;
        Entry& e = store[index];
        if (alg_.present(e.slot[0])) return;
        const Individual& person = s_.pedigree[index];
        if (conditional) touched_.push_back(index);
        if (conditional && person.id == s_.cond_id) {
            alg_.indicator(e, s_.cond_type);
            return;
        }
        if (is_founder(s_, person.id)) {
            alg_.founder_prior(e, person.status);
            return;
        }
        // An individual met again while its own climb is open would recurse
        // forever (it is its own ancestor); leave it not computed instead.
        if (on_climb_[static_cast<std::size_t>(index)]) return;
        on_climb_[static_cast<std::size_t>(index)] = 1;
        // The sibling list is only needed before the climb goes on to the
        // parents, so one buffer serves every level; it is cleared after use.
        std::vector<int>& siblings = sibling_buffer();
        navigation::sibling(s_, person.id, siblings.data());
        if (siblings[0] != 0 && alg_.sibling_store() != nullptr)
            gen::calculate_likelihood_sibling(alg_, s_, alg_.sibling_store()[index], siblings.data());
        const int first_sibling[2] = {siblings[0], 0};
        for (std::size_t k = 0; k < siblings.size() && siblings[k] != 0; ++k) siblings[k] = 0;
        compose(index, first_sibling, conditional);
        on_climb_[static_cast<std::size_t>(index)] = 0;
    }

    // Fills the four slots of a non-founder from its parents' slots and, when
    // it has siblings, its sibship; then applies its own penetrance factor.
    void compose(int index, const int* siblings, bool conditional) {
        if (!valid(index)) return;
        Entry* store = conditional ? alg_.conditional_store() : alg_.main_store();
        if (store == nullptr) return;
        const Individual& person = s_.pedigree[index];
        const int fi = index_of(s_, person.father);
        const int mi = index_of(s_, person.mother);
        if (fi < 0 || mi < 0) return;  // a parent missing from the table
        ancestral(fi, conditional);
        ancestral(mi, conditional);
        if (conditional) touched_.push_back(index);
        const Entry& father = store[fi];
        const Entry& mother = store[mi];
        const bool with_sibship = siblings != nullptr && siblings[0] != 0 && alg_.sibling_store() != nullptr;
        for (int g = 1; g <= 4; ++g) {
            Value& slot = store[index].slot[g - 1];
            if (with_sibship) sibship_composition(g, father, mother, alg_.sibling_store()[index], slot);
            else plain_composition(g, father, mother, slot);
            alg_.penetrance(person.status, g, slot);
        }
    }

    // Conditional likelihood of the branch below the individual at `index`
    // given its ordered genotype `type`, stored in its main-store slot.
    void conditional_pass(int index, int type) {
        if (!valid(index) || alg_.main_store() == nullptr) return;
        PedigreeState& s = s_;
        alg_.open_pass();
        touched_.clear();
        s.cond_type = type;
        s.cond_id = s.pedigree[index].id;
        std::vector<int> terminals(static_cast<std::size_t>(s.n_ind), 0);
        navigation::search_terminal(s, s.cond_id, terminals.data());
        const int t = index_of(s, terminals[0]);
        if (t >= 0) {
            ancestral(t, true);  // passes run between climbs, so no climb is open here
            if (type == 1 || type == 2 || type == 4)
                alg_.sum4(alg_.main_store()[index].slot[type == 4 ? 3 : type - 1],
                          alg_.conditional_store()[t]);
        }
        alg_.close_pass(touched_);
        touched_.clear();
    }

    // Conditional likelihoods of the listed branch individuals, in list order;
    // afterwards the entries below each one are released.
    void conditional_all(const int* ids) {
        if (ids == nullptr) return;
        const int n = n_ind();
        for (const int* id = ids; *id != 0; ++id) {
            const int p = index_of(s_, *id);
            if (p < 0) continue;
            conditional_pass(p, 1);
            conditional_pass(p, 2);
            conditional_pass(p, 4);
            std::vector<int> below(static_cast<std::size_t>(n), 0);
            navigation::descendant(s_, *id, below.data());
            alg_.release_entries(s_, below.data());
            alg_.release_sibling_entries(s_, below.data());
        }
    }

private:
    std::vector<int>& sibling_buffer() {
        const std::size_t need = static_cast<std::size_t>(s_.max_row) + 1;
        if (sibling_buffer_.size() < need) sibling_buffer_.assign(need, 0);
        return sibling_buffer_;
    }

    int n_ind() const { return s_.pedigree != nullptr && s_.n_ind > 0 ? s_.n_ind : 0; }
    bool valid(int index) const { return index >= 0 && index < n_ind(); }

    void weighted(Weight w, const Value& src, Value& dst) {
        if (w == Weight::copy) alg_.copy(dst, src);
        else if (w == Weight::half) alg_.half(dst, src);
        else alg_.zero(dst);
    }

    void plain_composition(int g, const Entry& father, const Entry& mother, Value& slot) {
        Entry paternal, maternal;
        Value pf, qm;
        alg_.init(pf);
        alg_.init(qm);
        alg_.init_entry(paternal);
        for (int k = 0; k < 4; ++k) weighted(paternal_weight(g, k), father.slot[k], paternal.slot[k]);
        alg_.sum4(pf, paternal);
        alg_.release_entry(paternal);
        alg_.init_entry(maternal);
        for (int k = 0; k < 4; ++k) weighted(maternal_weight(g, k), mother.slot[k], maternal.slot[k]);
        alg_.sum4(qm, maternal);
        alg_.release_entry(maternal);
        alg_.product(slot, pf, qm);
        alg_.release(pf);
        alg_.release(qm);
    }

    void sibship_composition(int g, const Entry& father, const Entry& mother,
                             const typename Alg::SibEntry& sib, Value& slot) {
        Entry maternal, t[3], v;
        Value partial[3];
        alg_.init_entry(maternal);
        for (int k = 0; k < 4; ++k) weighted(maternal_weight(g, k), mother.slot[k], maternal.slot[k]);
        for (int c = 0; c < 3; ++c) {
            alg_.init_entry(t[c]);
            for (int k = 0; k < 4; ++k)
                alg_.product(t[c].slot[k], maternal.slot[k], sib.slot[3 * c + gen::genotype_class(k + 1)]);
        }
        for (int c = 0; c < 3; ++c) {
            alg_.init(partial[c]);
            alg_.sum4(partial[c], t[c]);
        }
        for (int c = 0; c < 3; ++c) alg_.release_entry(t[c]);
        alg_.init_entry(v);
        for (int k = 0; k < 4; ++k) {
            Value p;
            alg_.init(p);
            weighted(paternal_weight(g, k), father.slot[k], p);
            alg_.product(v.slot[k], p, partial[gen::genotype_class(k + 1)]);
            alg_.release(p);
        }
        alg_.sum4(slot, v);
        alg_.release_entry(maternal);
        alg_.release_entry(v);
        for (int c = 0; c < 3; ++c) alg_.release(partial[c]);
    }

    Alg& alg_;
    PedigreeState& s_;
    std::vector<char> on_climb_;
    std::vector<int> sibling_buffer_;
    std::vector<int> touched_;  // conditional entries written in the current pass
};

}  // namespace pedpoly::peel
