// The stores kavro keeps for itself: only the entries that are live. Most
// individuals' likelihoods are released soon after they are made (a branch's
// entries when the branch has been used, a pass's when the pass ends), so an
// entry is made when a step first writes it and given back to a pool when
// its last slot is released. Memory then follows the peel's frontier (the
// branch results waiting for their enclosing branch, the open climb) instead
// of the pedigree: four bytes an individual for the index of its entry, and
// the live entries themselves.
//
// The store concept is the one in peeling/slot_store.h; the release rules are
// the same functions, so the peel reads and writes exactly what it would in
// arrays of n entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "peeling/slot_store.h"
#include "state/pedigree_state.h"

namespace pedpoly::peel {

// Entries by individual index, in chunks whose addresses never move (the peel
// holds references to parents' entries while it writes a child's).
template <class Entry>
class EntryPool {
public:
    explicit EntryPool(int n) : n_(n > 0 ? n : 0) {}
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    Entry* find(int i) const {
        if (where_.empty()) return nullptr;
        const std::int32_t w = where_[static_cast<std::size_t>(i)];
        return w == 0 ? nullptr : &entry(w - 1);
    }
    Entry& at(int i) {
        if (where_.empty()) where_.assign(static_cast<std::size_t>(n_), 0);
        std::int32_t& w = where_[static_cast<std::size_t>(i)];
        if (w == 0) w = take() + 1;
        return entry(w - 1);
    }
    // Gives i's entry back when none of its slots is computed any more.
    void give_back_if_empty(int i) {
        Entry* e = find(i);
        if (e == nullptr) return;
        using Tr = cell_traits<cell_of<Entry>>;
        for (const auto& c : e->slot)
            if (Tr::computed(c)) return;
        *e = Entry{};
        free_.push_back(where_[static_cast<std::size_t>(i)] - 1);
        where_[static_cast<std::size_t>(i)] = 0;
        --live_;
    }

    std::size_t live() const { return live_; }
    std::size_t peak_live() const { return peak_live_; }
    // Bytes the pool holds (index, chunks and free list), terms not counted.
    std::size_t bytes() const {
        return where_.capacity() * sizeof(std::int32_t) + chunks_.size() * kChunk * sizeof(Entry) +
               chunks_.capacity() * sizeof(chunks_[0]) + free_.capacity() * sizeof(std::int32_t);
    }

private:
    static constexpr std::int32_t kChunk = 256;

    Entry& entry(std::int32_t k) const { return chunks_[static_cast<std::size_t>(k / kChunk)][k % kChunk]; }
    std::int32_t take() {
        ++live_;
        if (live_ > peak_live_) peak_live_ = live_;
        if (!free_.empty()) {
            const std::int32_t k = free_.back();
            free_.pop_back();
            return k;
        }
        if (made_ % kChunk == 0) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
        return made_++;
    }

    int n_;
    std::vector<std::int32_t> where_;  // per individual: its entry + 1, 0 for none (made on first use)
    std::vector<std::unique_ptr<Entry[]>> chunks_;
    std::vector<std::int32_t> free_;
    std::int32_t made_ = 0;
    std::size_t live_ = 0;
    std::size_t peak_live_ = 0;
};

// The main, sibship and conditional stores of one peel of n individuals, as
// pools of cells of type Cell (a value that knows whether it is computed).
template <class Cell>
class FrontierStores {
public:
    using Entry = LikelihoodEntry<Cell>;
    using SibEntry = SibshipEntry<Cell>;
    using Traits = cell_traits<Cell>;
    using Value = typename Traits::Value;

    explicit FrontierStores(int n) : main_(n), sibling_(n), conditional_(n) {}
    FrontierStores(const FrontierStores&) = delete;
    FrontierStores& operator=(const FrontierStores&) = delete;

    bool has(Pass p) const { return p == Pass::main || pass_open_; }
    bool has_sibling() const { return true; }
    Entry* find(Pass p, int i) const { return pool(p).find(i); }
    Entry& at(Pass p, int i) { return p == Pass::main ? main_.at(i) : conditional_.at(i); }
    const Entry& read(Pass p, int i) const {
        const Entry* e = pool(p).find(i);
        return e != nullptr ? *e : empty_entry();
    }
    SibEntry& sibling_at(int i) { return sibling_.at(i); }
    const SibEntry& sibling_read(int i) const {
        const SibEntry* e = sibling_.find(i);
        return e != nullptr ? *e : empty_sibship();
    }

    void open_pass() { pass_open_ = true; }
    void close_pass(const std::vector<int>& touched) {
        for (int i : touched) {
            Entry* e = conditional_.find(i);
            if (e == nullptr) continue;
            release_every_slot(*e);
            conditional_.give_back_if_empty(i);
        }
        pass_open_ = false;
    }

    void release_entries(const PedigreeState& s, const int* ids) {
        for_listed(s, ids, [this](int i) {
            if (Entry* e = main_.find(i)) {
                release_likelihood_entry(*e);
                main_.give_back_if_empty(i);
            }
        });
    }
    void release_sibships(const PedigreeState& s, const int* ids) {
        for_listed(s, ids, [this](int i) {
            if (SibEntry* e = sibling_.find(i)) {
                release_sibship_entry(*e);
                sibling_.give_back_if_empty(i);
            }
        });
    }

    // What the stores held at most: live entries of each kind and bytes.
    struct Footprint {
        std::size_t main_entries = 0, sibship_entries = 0, conditional_entries = 0;
        std::size_t bytes = 0;
    };
    Footprint footprint() const {
        Footprint f;
        f.main_entries = main_.peak_live();
        f.sibship_entries = sibling_.peak_live();
        f.conditional_entries = conditional_.peak_live();
        f.bytes = main_.bytes() + sibling_.bytes() + conditional_.bytes();
        return f;
    }

private:
    const EntryPool<Entry>& pool(Pass p) const { return p == Pass::main ? main_ : conditional_; }
    static const Entry& empty_entry() {
        static const Entry e{};
        return e;
    }
    static const SibEntry& empty_sibship() {
        static const SibEntry e{};
        return e;
    }
    template <class Fn>
    static void for_listed(const PedigreeState& s, const int* ids, Fn fn) {
        if (ids == nullptr) return;
        for (const int* id = ids; *id != 0; ++id) {
            const int i = index_of(s, *id);
            if (i >= 0 && i < s.n_ind) fn(i);
        }
    }

    EntryPool<Entry> main_;
    EntryPool<SibEntry> sibling_;
    EntryPool<Entry> conditional_;
    bool pass_open_ = false;
};

}  // namespace pedpoly::peel
