// The peel: ancestral likelihoods climbing through fathers, mothers and
// sibships, and conditional likelihoods of the branches that hang off the
// climb. Written once over a number type of the peel (general/peel_number.h:
// exact polynomials, values with derivatives, exact rationals in the tests),
// the model's Leaves, which give every individual its prior and phenotype
// factors by its row, and the stores (classic/slot_store.h). The grouping
// and order of every product and sum is the same for all of them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "general/peel_number.h"
#include "genetics/genetics.h"
#include "genetics/genotype_terms.h"
#include "classic/offspring_likelihood.h"
#include "classic/navigation.h"
#include "classic/slot_store.h"
#include "classic/nuclear_table.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic {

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

template <class Leaves, class Stores>
class Peeler {
public:
    using T = typename Stores::Value;
    using Entry = typename Stores::Entry;
    using SibEntry = typename Stores::SibEntry;
    using Traits = typename Stores::Traits;
    static_assert(general::is_peel_number_v<T>, "the slot value must model the peel's number (general/peel_number.h)");
    static_assert(general::is_peel_leaves_v<Leaves, T>, "Leaves must give one, prior and penetrance (general/peel_number.h)");

    // Rows of the leaves are the indices of s's records (the host's rows).
    Peeler(const Leaves& leaves, Stores& stores, PedigreeState& s)
        : leaves_(leaves), stores_(stores), s_(s), on_climb_(static_cast<std::size_t>(n_ind()), 0) {}

    // Ancestral likelihood of the individual at `index`, memoised in the main
    // store (conditional == false) or in the conditional store of a pass.
    void ancestral(int index, bool conditional) {
        if (!valid(index)) return;
        const Pass pass = conditional ? Pass::conditional : Pass::main;
        if (!stores_.has(pass)) return;
        const Entry* found = stores_.find(pass, index);
        if (found != nullptr && Traits::computed(found->slot[0])) return;
        const Individual& person = s_.pedigree[index];
        if (conditional) touched_.push_back(index);
        if (conditional && person.id == s_.cond_id) {
            Entry& e = stores_.at(pass, index);
            for (int k = 0; k < 4; ++k)
                Traits::write(e.slot[k], genetics::indicator_slot<T>(leaves_, s_.cond_type, k + 1));
            return;
        }
        if (is_founder(s_, person.id)) {
            Entry& e = stores_.at(pass, index);
            for (int k = 0; k < 4; ++k) Traits::write(e.slot[k], genetics::founder_slot<T>(leaves_, index, k + 1));
            return;
        }
        // An individual met again while its own climb is open would recurse
        // forever (it is its own ancestor); leave it not computed instead.
        if (on_climb_[static_cast<std::size_t>(index)]) return;
        on_climb_[static_cast<std::size_t>(index)] = 1;
        // The sibling list is only needed before the climb goes on to the
        // parents, so one buffer serves every level; it is cleared after use.
        std::vector<int>& siblings = sibling_buffer();
        classic::sibling(s_, person.id, siblings.data());
        if (siblings[0] != 0 && stores_.has_sibling())
            calculate_likelihood_sibling(leaves_, stores_, s_, stores_.sibling_at(index), siblings.data());
        const int first_sibling[2] = {siblings[0], 0};
        for (std::size_t k = 0; k < siblings.size() && siblings[k] != 0; ++k) siblings[k] = 0;
        compose(index, first_sibling, conditional);
        on_climb_[static_cast<std::size_t>(index)] = 0;
    }

    // Fills the four slots of a non-founder from its parents' slots and, when
    // it has siblings, its sibship; then applies its own phenotype factor.
    void compose(int index, const int* siblings, bool conditional) {
        if (!valid(index)) return;
        const Pass pass = conditional ? Pass::conditional : Pass::main;
        if (!stores_.has(pass)) return;
        const Individual& person = s_.pedigree[index];
        const int fi = index_of(s_, person.father);
        const int mi = index_of(s_, person.mother);
        if (fi < 0 || mi < 0) return;  // a parent missing from the table
        ancestral(fi, conditional);
        ancestral(mi, conditional);
        if (conditional) touched_.push_back(index);
        const Entry& father = stores_.read(pass, fi);
        const Entry& mother = stores_.read(pass, mi);
        const bool with_sibship = siblings != nullptr && siblings[0] != 0 && stores_.has_sibling();
        for (int g = 1; g <= 4; ++g) {
            T slot = with_sibship ? sibship_composition(g, father, mother, stores_.sibling_read(index))
                                  : plain_composition(g, father, mother);
            general::multiply_penetrance(leaves_, index, genetics::genotype_class(g), slot);
            Traits::write(stores_.at(pass, index).slot[g - 1], std::move(slot));
        }
    }

    // Conditional likelihood of the branch below the individual at `index`
    // given its ordered genotype `type`, stored in its main-store slot.
    void conditional_pass(int index, int type) {
        if (!valid(index) || !stores_.has(Pass::main)) return;
        PedigreeState& s = s_;
        stores_.open_pass();
        touched_.clear();
        s.cond_type = type;
        s.cond_id = s.pedigree[index].id;
        std::vector<int>& terminals = zeroed_list();
        classic::search_terminal(s, s.cond_id, terminals.data());
        const int t = index_of(s, terminals[0]);
        clear_list(terminals);
        if (t >= 0) {
            ancestral(t, true);  // passes run between climbs, so no climb is open here
            if (type == 1 || type == 2 || type == 4) {
                const Entry& below = stores_.read(Pass::conditional, t);
                Traits::write(stores_.at(Pass::main, index).slot[type == 4 ? 3 : type - 1],
                              general::sum_of_four<T>(Traits::read(below.slot[0]), Traits::read(below.slot[1]),
                                                      Traits::read(below.slot[2]), Traits::read(below.slot[3])));
            }
        }
        stores_.close_pass(touched_);
        touched_.clear();
    }

    // Conditional likelihoods of the listed branch individuals, in list order;
    // afterwards the entries below each one are released.
    void conditional_all(const int* ids) {
        if (ids == nullptr) return;
        for (const int* id = ids; *id != 0; ++id) {
            const int p = index_of(s_, *id);
            if (p < 0) continue;
            conditional_pass(p, 1);
            conditional_pass(p, 2);
            conditional_pass(p, 4);
            std::vector<int>& below = zeroed_list();
            classic::descendant(s_, *id, below.data());
            stores_.release_entries(s_, below.data());
            stores_.release_sibships(s_, below.data());
            clear_list(below);
        }
    }

    // Bytes of the peeler's own buffers (marks and id lists).
    std::size_t held_bytes() const {
        return on_climb_.capacity() + (sibling_buffer_.capacity() + list_buffer_.capacity() + touched_.capacity()) * sizeof(int);
    }

private:
    // An all-zero id list of n + 1 entries (room for every id and the zero
    // that ends the list), kept between calls: a list written into it is
    // cleared afterwards entry by entry (clear_list), so a pass costs the
    // length of its list and not the size of the pedigree.
    std::vector<int>& zeroed_list() {
        const std::size_t need = static_cast<std::size_t>(n_ind()) + 1;
        if (list_buffer_.size() < need) list_buffer_.assign(need, 0);
        return list_buffer_;
    }
    static void clear_list(std::vector<int>& list) {
        for (std::size_t i = 0; i < list.size() && list[i] != 0; ++i) list[i] = 0;
    }

    std::vector<int>& sibling_buffer() {
        const std::size_t need = static_cast<std::size_t>(s_.max_row) + 1;
        if (sibling_buffer_.size() < need) sibling_buffer_.assign(need, 0);
        return sibling_buffer_;
    }

    int n_ind() const { return s_.pedigree != nullptr && s_.n_ind > 0 ? s_.n_ind : 0; }
    bool valid(int index) const { return index >= 0 && index < n_ind(); }

    template <class Cell>
    static T weighted(Weight w, const Cell& src) {
        if (w == Weight::zero) return T{};
        T v(Traits::read(src));
        if (w == Weight::half) v.scale(0.5);
        return v;
    }

    template <class E>
    static T weighted_sum(int g, const E& parent, Weight (*weight)(int, int)) {
        return general::sum_of_four<T>(weighted(weight(g, 0), parent.slot[0]), weighted(weight(g, 1), parent.slot[1]),
                                       weighted(weight(g, 2), parent.slot[2]), weighted(weight(g, 3), parent.slot[3]));
    }

    static T plain_composition(int g, const Entry& father, const Entry& mother) {
        const T pf = weighted_sum(g, father, paternal_weight);
        const T qm = weighted_sum(g, mother, maternal_weight);
        return pf * qm;
    }

    static T sibship_composition(int g, const Entry& father, const Entry& mother, const SibEntry& sib) {
        T maternal[4], partial[3];
        for (int k = 0; k < 4; ++k) maternal[k] = weighted(maternal_weight(g, k), mother.slot[k]);
        for (int c = 0; c < 3; ++c) {
            T t[4];
            for (int k = 0; k < 4; ++k) t[k] = maternal[k] * Traits::read(sib.slot[3 * c + genetics::genotype_class(k + 1)]);
            partial[c] = general::sum_of_four<T>(t[0], t[1], t[2], t[3]);
        }
        T v[4];
        for (int k = 0; k < 4; ++k) v[k] = weighted(paternal_weight(g, k), father.slot[k]) * partial[genetics::genotype_class(k + 1)];
        return general::sum_of_four<T>(v[0], v[1], v[2], v[3]);
    }

    const Leaves& leaves_;
    Stores& stores_;
    PedigreeState& s_;
    std::vector<char> on_climb_;
    std::vector<int> sibling_buffer_;
    std::vector<int> list_buffer_;  // zeroed_list()
    std::vector<int> touched_;  // conditional entries written in the current pass
};

}  // namespace pedpoly::classic
