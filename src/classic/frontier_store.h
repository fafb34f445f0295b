// The stores kavro keeps for itself: only the entries that are live. Most
// individuals' likelihoods are released soon after they are made (a branch's
// entries when the branch has been used, a pass's when the pass ends), so an
// entry is made when a step first writes it and given back to a pool when
// its last slot is released. Memory then follows the peel's frontier (the
// branch results waiting for their enclosing branch, the open climb) instead
// of the pedigree: the live entries and a hash index of them.
//
// The store concept is the one in classic/slot_store.h; the release rules are
// the same functions, so the peel reads and writes exactly what it would in
// arrays of n entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "classic/slot_store.h"
#include "classic/pedigree_state.h"

namespace pedpoly::classic {

// Individual index -> entry number, for the live entries only: open
// addressing with linear probes, at most half full, erased by shifting the
// run back (no tombstones), so that it grows with the frontier and not with
// the pedigree.
class LiveIndex {
public:
    // The entry number of key, or -1.
    std::int32_t find(std::int32_t key) const {
        if (keys_.empty()) return -1;
        for (std::size_t at = home(key);; at = (at + 1) & mask_) {
            if (keys_[at] == key) return values_[at];
            if (keys_[at] == kEmpty) return -1;
        }
    }
    // Adds key (not present) with its entry number.
    void insert(std::int32_t key, std::int32_t value) {
        if (2 * (size_ + 1) > keys_.size()) grow();
        std::size_t at = home(key);
        while (keys_[at] != kEmpty) at = (at + 1) & mask_;
        keys_[at] = key;
        values_[at] = value;
        ++size_;
    }
    // Removes key (present).
    void erase(std::int32_t key) {
        std::size_t hole = home(key);
        while (keys_[hole] != key) hole = (hole + 1) & mask_;
        for (std::size_t next = (hole + 1) & mask_; keys_[next] != kEmpty; next = (next + 1) & mask_) {
            // A key may move back into the hole when its home is not in (hole, next].
            const std::size_t h = home(keys_[next]);
            const bool stays = hole <= next ? (hole < h && h <= next) : (hole < h || h <= next);
            if (stays) continue;
            keys_[hole] = keys_[next];
            values_[hole] = values_[next];
            hole = next;
        }
        keys_[hole] = kEmpty;
        --size_;
    }
    std::size_t bytes() const { return keys_.capacity() * sizeof(std::int32_t) + values_.capacity() * sizeof(std::int32_t); }

private:
    static constexpr std::int32_t kEmpty = -1;  // keys are individual indices, never negative

    std::size_t home(std::int32_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(key) * 2654435769u) >> (32 - bits_)) & mask_;
    }
    void grow() {
        std::vector<std::int32_t> keys, values;
        keys.swap(keys_);
        values.swap(values_);
        bits_ = keys.empty() ? 6 : bits_ + 1;
        keys_.assign(std::size_t{1} << bits_, kEmpty);
        values_.assign(keys_.size(), 0);
        mask_ = keys_.size() - 1;
        size_ = 0;
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k] != kEmpty) insert(keys[k], values[k]);
    }

    std::vector<std::int32_t> keys_, values_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    int bits_ = 0;
};

// Entries by individual index, in chunks whose addresses never move (the peel
// holds references to parents' entries while it writes a child's).
template <class Entry>
class EntryPool {
public:
    EntryPool() = default;
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    Entry* find(int i) const {
        const std::int32_t k = where_.find(i);
        return k < 0 ? nullptr : &entry(k);
    }
    Entry& at(int i) {
        std::int32_t k = where_.find(i);
        if (k < 0) {
            k = take();
            where_.insert(i, k);
        }
        return entry(k);
    }
    // Gives i's entry back when none of its slots is computed any more.
    void give_back_if_empty(int i) {
        const std::int32_t k = where_.find(i);
        if (k < 0) return;
        Entry& e = entry(k);
        using Tr = cell_traits<cell_of<Entry>>;
        for (const auto& c : e.slot)
            if (Tr::computed(c)) return;
        e = Entry{};
        free_.push_back(k);
        where_.erase(i);
        --live_;
    }

    std::size_t live() const { return live_; }
    std::size_t peak_live() const { return peak_live_; }
    // Bytes the pool holds (index, chunks and free list), terms not counted.
    std::size_t bytes() const {
        return where_.bytes() + chunks_.size() * kChunk * sizeof(Entry) + chunks_.capacity() * sizeof(chunks_[0]) +
               free_.capacity() * sizeof(std::int32_t);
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

    LiveIndex where_;  // individual -> entry number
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

    FrontierStores() = default;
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

}  // namespace pedpoly::classic
