// The stores of the classic peel, for any number type of the peel
// (general/peel_number.h): the main store of ancestral and branch
// likelihoods (four slots per individual, one per ordered genotype), the
// sibship store (nine slots, one per pair of parental genotypes over
// {1, 2, 4}) and the conditional store of one pass.
//
// A store cell is either a Marked<T>, for number types that cannot tell "not
// computed" from a value, or a type that can (the polynomial record, whose
// empty form means not computed). cell_traits<Cell> says how:
//
//   using Value                          the number type held
//   bool computed(const Cell&)
//   void release(Cell&)                  back to not computed
//   read(const Cell&)                    const Value&, or a view Value's
//                                        operations take
//   void write(Cell&, Value&&)
//
// The release rules of the listed entries live here, once, for every cell.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "classic/pedigree_state.h"

namespace pedpoly::classic {

template <class Cell>
struct cell_traits;

template <class T>
struct Marked {
    T value{};
    bool computed = false;
};

template <class T>
struct cell_traits<Marked<T>> {
    using Value = T;
    static bool computed(const Marked<T>& c) { return c.computed; }
    static void release(Marked<T>& c) { c = Marked<T>(); }
    static const T& read(const Marked<T>& c) { return c.value; }
    static void write(Marked<T>& c, T&& v) {
        c.value = std::move(v);
        c.computed = true;
    }
};

template <class Cell>
struct LikelihoodEntry {
    Cell slot[4];
};

template <class Cell>
struct SibshipEntry {
    Cell slot[9];
};

template <class Entry>
using cell_of = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<Entry&>().slot[0])>>;

// A likelihood entry released after its branch was used: slots 0, 1 and 3 go
// with slot 0's mark; slot 2 keeps its own, since a conditional likelihood
// leaves genotype 3 empty.
template <class Entry>
void release_likelihood_entry(Entry& e) {
    using Tr = cell_traits<cell_of<Entry>>;
    if (Tr::computed(e.slot[0])) {
        Tr::release(e.slot[0]);
        Tr::release(e.slot[1]);
        Tr::release(e.slot[3]);
    }
    if (Tr::computed(e.slot[2])) Tr::release(e.slot[2]);
}

// A sibship entry goes whole when slot 0 is computed.
template <class Entry>
void release_sibship_entry(Entry& e) {
    using Tr = cell_traits<cell_of<Entry>>;
    if (!Tr::computed(e.slot[0])) return;
    for (auto& c : e.slot) Tr::release(c);
}

template <class Entry>
void release_every_slot(Entry& e) {
    using Tr = cell_traits<cell_of<Entry>>;
    for (auto& c : e.slot) Tr::release(c);
}

// Applies `rule` to the entry of each listed id (ids resolved in s, zero
// ends the list; ids outside the pedigree are skipped).
template <class Entry, class Rule>
void release_listed(const PedigreeState& s, Entry* store, const int* ids, Rule rule) {
    if (store == nullptr || ids == nullptr) return;
    for (const int* id = ids; *id != 0; ++id) {
        const int i = index_of(s, *id);
        if (i < 0 || i >= s.n_ind) continue;
        rule(store[i]);
    }
}

// Which of an individual's likelihood entries a step works on: the main
// store's or the one of the conditional pass in progress.
enum class Pass { main, conditional };

// What the peel asks of its stores (StoreSet below, and the stores kavro
// keeps for itself, classic/frontier_store.h), by individual index i:
//
//   bool has(Pass) const            the store is there (a pass is open)
//   bool has_sibling() const
//   Entry* find(Pass, int i)        the entry, or null when it has none
//   Entry& at(Pass, int i)          the entry, made when it has none
//   const Entry& read(Pass, int i)  the entry, or one with no slot computed
//   SibEntry& sibling_at(int i)
//   const SibEntry& sibling_read(int i)
//   void open_pass(), close_pass(touched)
//   void release_entries(s, ids), release_sibships(s, ids)

// The three stores the peel reads and writes, as pointers held elsewhere (a
// pedigree state's fields, or an OwnedStores): the main and sibship stores
// and the conditional store, which a pass points at an array of its own,
// kept between passes, of which only the touched entries are released.
template <class EntryT, class SibEntryT>
class StoreSet {
public:
    using Entry = EntryT;
    using SibEntry = SibEntryT;
    using Cell = cell_of<Entry>;
    using Traits = cell_traits<Cell>;
    using Value = typename Traits::Value;
    static_assert(std::is_same_v<Cell, cell_of<SibEntry>>, "both stores hold the same cells");

    StoreSet(Entry*& main, SibEntry*& sibling, Entry*& conditional, int n)
        : main_(main), sibling_(sibling), conditional_(conditional), n_(n) {}
    StoreSet(const StoreSet&) = delete;
    StoreSet& operator=(const StoreSet&) = delete;

    Entry* main() const { return main_; }
    SibEntry* sibling() const { return sibling_; }
    Entry* conditional() const { return conditional_; }

    bool has(Pass p) const { return array(p) != nullptr; }
    bool has_sibling() const { return sibling_ != nullptr; }
    Entry* find(Pass p, int i) const { return array(p) + i; }
    Entry& at(Pass p, int i) const { return array(p)[i]; }
    const Entry& read(Pass p, int i) const { return array(p)[i]; }
    SibEntry& sibling_at(int i) const { return sibling_[i]; }
    const SibEntry& sibling_read(int i) const { return sibling_[i]; }

    void open_pass() {
        if (pass_.empty()) pass_.resize(static_cast<std::size_t>(n_));
        conditional_ = pass_.data();
    }
    void close_pass(const std::vector<int>& touched) {
        for (int i : touched) release_every_slot(pass_[static_cast<std::size_t>(i)]);
        conditional_ = nullptr;
    }

    void release_entries(const PedigreeState& s, const int* ids) {
        release_listed(s, main_, ids, [](Entry& e) { release_likelihood_entry(e); });
    }
    void release_sibships(const PedigreeState& s, const int* ids) {
        release_listed(s, sibling_, ids, [](SibEntry& e) { release_sibship_entry(e); });
    }

private:
    Entry* array(Pass p) const { return p == Pass::main ? main_ : conditional_; }

    Entry*& main_;
    SibEntry*& sibling_;
    Entry*& conditional_;
    int n_;
    std::vector<Entry> pass_;  // value-initialised: every slot not computed
};

// Stores of their own for n individuals, of Marked<T> cells.
template <class T>
class OwnedStores {
public:
    using Entry = LikelihoodEntry<Marked<T>>;
    using SibEntry = SibshipEntry<Marked<T>>;

    explicit OwnedStores(int n)
        : main_entries_(static_cast<std::size_t>(n)),
          sibling_entries_(static_cast<std::size_t>(n)),
          main_(main_entries_.data()),
          sibling_(sibling_entries_.data()),
          set_(main_, sibling_, conditional_, n) {}
    OwnedStores(const OwnedStores&) = delete;
    OwnedStores& operator=(const OwnedStores&) = delete;

    StoreSet<Entry, SibEntry>& set() { return set_; }

private:
    std::vector<Entry> main_entries_;
    std::vector<SibEntry> sibling_entries_;
    Entry* main_;
    SibEntry* sibling_;
    Entry* conditional_ = nullptr;
    StoreSet<Entry, SibEntry> set_;
};

}  // namespace pedpoly::classic
