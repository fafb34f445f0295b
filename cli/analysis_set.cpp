/*
 * Builds one library analysis from many families and keeps beside it what the program needs to
 * report on each pedigree. Threads read and check blocks of families in any order, but the results
 * are added in input order, so the numbering does not depend on timing. A unit is a pedigree as
 * read, a member is one the analysis accepted, and member_unit_ leads from member to unit.
 * prepare() comes next: it plans the members and fills reports_, which evaluation and the messages
 * read. Refused units keep their code until they are dropped, after which both numberings agree.
 */
#include "analysis_set.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/explain.h"
#include "core/run_threads.h"
#include "io/text_fields.h"

namespace pedpoly::cli {

// Classes are counted from 1 in the input and from 0 in the result: 3 becomes 2. A row beyond the
// column, or a value of 0 or less, falls into class 0.
int class_of(const Pedigree& ped, size_t row) {
    const int c = row < ped.liability.size() ? ped.liability[row] : 0;
    return c > 0 ? c - 1 : 0;
}

namespace {

// Names at most five rows, so that a message stays short: eight rows give five quoted labels and
// "and 3 more".
std::string row_labels(const Unit& unit, const std::vector<int>& rows) {
    std::string s;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k == 5) {
            s += " and " + std::to_string(rows.size() - 5) + " more";
            break;
        }
        s += (k ? ", '" : "'") + io::printable(unit.label(static_cast<size_t>(rows[k])), 40) + "'";
    }
    return s;
}

template <class T>
void release(T& v) {
    // Swapping with an empty temporary gives the storage back, where clear() would keep the
    // capacity.
    T().swap(v);
}

// Under X, the first person of a pedigree whose sex is unknown (a parent's
// follows from parenthood), named with where it was read in the unit's
// message.
void name_unknown_sex(Unit& u) {
    const Pedigree& ped = u.ped;
    for (size_t r = 0; r < ped.sex.size(); ++r) {
        if (ped.sex[r] != 0) continue;
        const int id = ped.id(static_cast<int>(r));
        bool parent = false;
        // A person is a parent if any row names its id as father or mother. The search goes
        // through the whole pedigree for each person of unknown sex, which is acceptable on a path
        // that only makes an error message.
        for (int c = 0; c < ped.n && !parent; ++c) parent = ped.father(c) == id || ped.mother(c) == id;
        if (parent) continue;
        // The place is added only while the unit still holds it, since pack_labels() releases that
        // column.
        const std::string where = r < ped.where.size() ? " (" + ped.where[r] + ")" : "";
        u.reason = "an X-linked analysis needs every person's sex: individual '" + u.label(r) + "'" + where +
                   " has none (code 1 male, 2 female)";
        return;
    }
}

// What a fit or an evaluation reads of a unit once its analysis is built:
// the input's columns go (its labels are packed already).
void release_input(Unit& u) {
    // Name, family, linked and phenotyped stay: add() compares a later unit's family with this
    // one's, and the messages and the counts read the others. The ids go with the table.
    Pedigree& p = u.ped;
    release(p.table);
    release(p.sex);
    release(p.liability);
    release(p.proband);
    release(p.twin);
    release(p.genotype);
    release(p.age);
    release(p.age_at_exam);
    release(p.covariates);
}

// Once a unit is checked, its labels are packed and what only the reading's
// messages read goes: where each row was read (those messages are made by
// then) and the added founders' notes (reported by then).
void pack_labels(Unit& u) {
    Pedigree& p = u.ped;
    // The packed copy has to be made before the strings are released. From here on labels come
    // from u.labels, as ped.labels is empty.
    u.labels = RowLabels(p.labels);
    release(p.labels);
    release(p.where);
    release(p.added);
}

}  // namespace

// Keeps all labels in one string with the end offset of each, instead of a string object a row.
// "ab" and "c" become "abc" with ends 2 and 3, so label 1 is the range from 2 to 3.
RowLabels::RowLabels(const std::vector<std::string>& labels) {
    size_t total = 0;
    for (const std::string& l : labels) total += l.size();
    // The offsets are 32 bits wide. Testing the total first means that none of the casts below can
    // cut one short.
    if (total > UINT32_MAX) throw std::length_error("labels of one pedigree beyond 4 GB");
    chars_.reserve(total);
    ends_.reserve(labels.size());
    for (const std::string& l : labels) {
        chars_ += l;
        ends_.push_back(static_cast<uint32_t>(chars_.size()));
    }
}

std::string RowLabels::operator[](size_t row) const {
    // A row without a label is shown as its number, so an empty RowLabels can still be asked.
    if (row >= ends_.size()) return std::to_string(row);
    const size_t begin = row == 0 ? 0 : ends_[row - 1];
    return chars_.substr(begin, ends_[row] - begin);
}

// Maps the library's method to the program's own index. Anything that is neither polynomial nor
// closed form counts as direct.
int method_used(pedpoly_method method) {
    switch (method) {
        case PEDPOLY_METHOD_POLYNOMIAL: return used_polynomial;
        case PEDPOLY_METHOD_CLOSED_FORM: return used_closed_form;
        default: return used_direct;
    }
}

// Makes the library's pedigree from the columns read. Errors in the data come back in code and
// row, while lack of memory is thrown, so a caller never has to take it for a fault of the
// pedigree. The conflicting rows are collected only when a vector is given for them.
PedigreeHandle make_pedigree(const Pedigree& ped, int classes, bool all_columns, int* code, int* row,
                             std::vector<int>* conflict) {
    const size_t n = static_cast<size_t>(ped.n);
    pedpoly_pedigree_columns columns{};
    columns.n = ped.n;
    // The table holds whole columns of n values one after another. With n = 10 the ids start at 0,
    // the fathers at 10, the mothers at 20 and the statuses at 40.
    columns.id = ped.table.data();
    columns.father = ped.table.data() + n;
    columns.mother = ped.table.data() + 2 * n;
    columns.status = ped.table.data() + 4 * n;
    columns.n_classes = 1;
    // These vectors must outlive both library calls below, because columns only points into them.
    std::vector<int> sex, twin, proband, liability(n);
    if (all_columns) {
        sex = ped.sex, twin = ped.twin, proband = ped.proband;
        // An optional column may be empty or short. Padding with 0 gives the library n readable
        // values behind each pointer.
        sex.resize(n, 0), twin.resize(n, 0), proband.resize(n, 0);
        for (size_t r = 0; r < n; ++r) liability[r] = class_of(ped, r);
        columns.sex = sex.data();
        columns.twin = twin.data();
        columns.proband = proband.data();
        columns.liability = liability.data();
        columns.n_classes = classes;
        // Without genotypes the pointer stays null from the initialisation above, instead of
        // pointing at an empty vector.
        if (!ped.genotype.empty()) columns.genotype = ped.genotype.data();
    }
    pedpoly_pedigree* out = nullptr;
    *code = pedpoly_pedigree_create(&columns, &out, row);
    if (*code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (*code == PEDPOLY_ERR_MENDELIAN && conflict != nullptr) {
        int count = 0;
        // Room for all n rows is given, then the vector is cut to the count reported.
        conflict->assign(n, 0);
        pedpoly_pedigree_genotype_conflict(&columns, conflict->data(), ped.n, &count);
        conflict->resize(static_cast<size_t>(std::max(0, count)));
    }
    return PedigreeHandle(out);
}

// Works on its argument and reads only options_, so threads can check different pedigrees at the
// same time without the lock. The result carries the unit and the library pedigree or the unlinked
// columns that add() will need.
AnalysisSet::Checked AnalysisSet::check(Pedigree&& pedigree) const {
    const AnalysisOptions& options = options_;
    Checked c;
    Unit& u = c.unit;
    u.ped = std::move(pedigree);
    const Pedigree& ped = u.ped;
    // A pedigree that failed on reading keeps its code and is not checked further. Otherwise a
    // base that was asked for must exceed the number phenotyped: with 12 phenotyped, 12 is refused
    // and 13 passes.
    if (ped.code != 0) {
        u.code = ped.code;
    } else if (options.base > 0 && options.base <= ped.phenotyped) {
        u.code = PEDPOLY_ERR_BAD_BASE;  // the base of the exponents printed asked for is too small
    } else {
        // The family's rows passed the library's checker when it was split;
        // their classes, twins and probands are checked by the library where
        // they are taken in (pedpoly_pedigree_create, and for unlinked
        // individuals pedpoly_analysis_add_unlinked), not again here.
        const size_t n = static_cast<size_t>(ped.n);
        // Unlinked individuals need no pedigree object. Their columns are copied because the
        // unit's own may be released before the caller is done with them, and proband and sex are
        // padded to n values as the library call reads them by row.
        if (!ped.linked) {
            for (size_t r = 0; r < n; ++r) {
                c.unlinked.status.push_back(ped.status(static_cast<int>(r)));
                c.unlinked.liability.push_back(class_of(ped, r));
            }
            c.unlinked.proband = ped.proband;
            c.unlinked.proband.resize(n, 0);
            c.unlinked.genotype = ped.genotype;
            c.unlinked.sex = ped.sex;
            c.unlinked.sex.resize(n, 0);
        } else {
            int code = 0, row = -1;
            std::vector<int> conflict;
            c.pedigree = make_pedigree(ped, options.classes, true, &code, &row, &conflict);
            if (code == PEDPOLY_ERR_MENDELIAN) {
                // Around a loop the library's peel finds what the family's checker could not.
                core::Naming naming;
                // The explanation names people by label and by where they were read, so it has to
                // be made before pack_labels() releases both.
                naming.family = ped.name;
                naming.label = ped.labels;
                naming.where = ped.where;
                core::PedigreeColumns cols;
                cols.genotype = ped.genotype.data();
                u.ped.code = code;
                u.ped.detail = core::explain(code, row, ped.n, ped.table.data(), cols, 0.5, naming, &conflict);
            }
            if (code != 0) {
                u.code = code;
                // Only fills an empty detail, so the fuller Mendelian explanation made above is
                // not overwritten.
                if (row >= 0 && u.ped.detail.empty()) u.ped.detail = "individual '" + u.ped.labels[static_cast<size_t>(row)] + "'";
            }
        }
    }
    // Comes last because the messages above still read ped.labels and ped.where.
    pack_labels(u);
    return c;
}

// Creates the empty analysis that add() fills. Any refusal except lack of memory is about the
// options, not about a pedigree, so it is thrown as an invalid argument.
void AnalysisSet::start_analysis(size_t first_block) {
    pedpoly_analysis* made = nullptr;
    int code = pedpoly_analysis_create(options_.classes, &options_.library, &made);
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != 0) throw std::invalid_argument(pedpoly_strerror(code));
    // Ownership is taken before the remaining calls, so an exception from them still frees the
    // analysis.
    analysis_.reset(made);
    // Blocks are numbered from the start of the whole source, so a share that begins at a later
    // family keeps the numbers those blocks have in the full input.
    pedpoly_analysis_set_first_block(made, static_cast<long long>(first_block));
    if (options_.ties != nullptr) {
        code = pedpoly_analysis_merge_tied(made, options_.ties);
        if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
        if (code != 0) throw std::invalid_argument(pedpoly_strerror(code));
    }
}

// Appends to the analysis and to units_, member_unit_ and families_, so calls must come one at a
// time and in input order; the constructor makes them under its lock. A unit that already failed
// is recorded but never reaches the analysis.
void AnalysisSet::add(Checked&& c) {
    Unit& u = c.unit;
    if (u.code == 0) {
        int row = -1;
        const Unlinked& un = c.unlinked;
        int code = u.ped.linked ? pedpoly_analysis_add_pedigree(analysis_.get(), c.pedigree.get())
                                : pedpoly_analysis_add_unlinked_genotypes(
                                      analysis_.get(), static_cast<int>(un.status.size()), un.status.data(),
                                      un.liability.data(), un.proband.data(), un.sex.data(),
                                      un.genotype.empty() ? nullptr : un.genotype.data(), &row);
        // With a negative row the library has named nobody, so the person is looked up here.
        if (code == PEDPOLY_ERR_UNKNOWN_SEX && row < 0) name_unknown_sex(u);
        if (code == 0) {
            // The parts of one family (consecutive) share a number: the
            // library's proband rule reads it.
            if (member_unit_.empty() || units_[member_unit_.back()].ped.family != u.ped.family) ++families_;
            // The new member is not in member_unit_ yet, so the current size is its index. Members
            // of families A, A and B get one number for the first two and the next number for the
            // third.
            code = pedpoly_analysis_set_family(analysis_.get(), static_cast<int>(member_unit_.size()),
                                               static_cast<long long>(families_));
        }
        if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
        if (code != 0) {
            u.code = code;
            if (row >= 0 && u.ped.detail.empty()) u.ped.detail = "individual '" + u.label(static_cast<size_t>(row)) + "'";
        } else {
            // The unit is pushed at the end of this method, so units_.size() is the place it will
            // have. If the second of three units is rejected, member_unit_ holds 0 and 2.
            member_unit_.push_back(units_.size());
        }
    }
    // The analysis holds its own copy: what the unit read goes at once
    // (per-person output keeps the rows it prints).
    c.pedigree.reset();
    if (!options_.keep_rows) release_input(u);
    units_.push_back(std::move(u));
}

// Takes the families from begin up to but not including end. The source is called from several
// threads at once, without the lock, so it must allow that.
AnalysisSet::AnalysisSet(const FamilyPedigrees& source, size_t begin, size_t end, const AnalysisOptions& options,
                         Progress* progress)
    : options_(options) {
    const auto start = std::chrono::steady_clock::now();
    start_analysis(begin / kFamiliesPerBlock);
    // Blocks of families, read and checked by the threads in any order and
    // handed to the analysis in input order by whichever thread finishes the
    // next one; a thread waits rather than run more than a few blocks a
    // thread ahead, so that the input held at once stays bounded.
    struct Block {
        std::vector<Checked> checked;
        io::Problems problems;
        size_t added = 0;
        std::vector<std::string> added_notes;
        bool done = false;
    };
    const size_t first = begin / kFamiliesPerBlock;
    // Blocks are aligned to the whole source, not to begin, so the first and the last may be
    // partial. If a block were 10 families, begin 5 and end 25 would give three: 5 to 9, 10 to 19
    // and 20 to 24.
    const size_t blocks = end > begin ? (end - 1) / kFamiliesPerBlock + 1 - first : 0;
    const int threads = std::max(1, options.library.threads);
    const size_t ahead = 4 * static_cast<size_t>(threads);
    // A ring of finished blocks. A claimed block lies less than "ahead" past committed, and the
    // ring is longer than that or has a slot for every block, so two pending blocks never share a
    // slot. With 4 threads ahead is 16 and the ring has at most 21 slots.
    std::vector<Block> slot(std::min(blocks, ahead + static_cast<size_t>(threads) + 1));
    std::mutex lock;
    std::condition_variable room;
    size_t next = 0, committed = 0;
    bool stop = false;
    auto worker = [&]() {
        for (;;) {
            size_t b;
            {
                std::unique_lock<std::mutex> hold(lock);
                // A thread that holds the next block to commit is already past this wait, so the
                // others are released as soon as it finishes. Stop and the end of the blocks are
                // tested too, or a waiting thread could never leave.
                room.wait(hold, [&] { return stop || next >= blocks || next < committed + ahead; });
                if (stop || next >= blocks) return;
                b = next++;
            }
            // Belongs to this thread alone until it is moved into its slot, so reading and
            // checking need no lock.
            Block out;
            try {
                // Clips the block to the range asked for, which matters only in the first and the
                // last block.
                const size_t f0 = std::max(begin, (first + b) * kFamiliesPerBlock);
                const size_t f1 = std::min(end, (first + b + 1) * kFamiliesPerBlock);
                std::vector<Pedigree> peds;
                for (size_t f = f0; f < f1; ++f) {
                    peds.clear();
                    // A family the source declines adds no pedigree, but the problems it reported
                    // stay in the block.
                    if (!source(f, peds, out.problems)) continue;
                    for (Pedigree& p : peds) {
                        // The notes must be taken before check() moves the pedigree away and
                        // releases them. Only ten are kept, while the count below takes in all of
                        // them.
                        for (const std::string& note : p.added)
                            if (out.added_notes.size() < 10) out.added_notes.push_back("family " + p.family + ": " + note);
                        out.added += p.added.size();
                        out.checked.push_back(check(std::move(p)));
                    }
                }
            } catch (...) {
                // The flag is set under the lock, so that a thread about to wait cannot miss it.
                // The exception then goes on to run_on_threads.
                const std::lock_guard<std::mutex> hold(lock);
                stop = true;
                room.notify_all();
                throw;
            }
            std::unique_lock<std::mutex> hold(lock);
            out.done = true;
            // The done flag moves into the slot with the rest and marks the block as ready to
            // commit.
            slot[b % slot.size()] = std::move(out);
            // The next blocks in order, by this thread, while they are ready.
            try {
                // If blocks 1 and 2 finish before block 0, they stay in their slots and the thread
                // that brings block 0 commits all three. The lock is held throughout, which keeps
                // the calls of add() in order and one at a time.
                while (!stop && committed < blocks && slot[committed % slot.size()].done) {
                    Block& ready = slot[committed % slot.size()];
                    for (Checked& c : ready.checked) add(std::move(c));
                    problems_.merge(ready.problems);
                    for (std::string& n : ready.added_notes)
                        if (added_notes_.size() < 10) added_notes_.push_back(std::move(n));
                    added_count_ += ready.added;
                    // Counts families, not pedigrees, with the same clipping as in reading. It
                    // must run before committed moves on.
                    if (progress != nullptr)
                        progress->advance(std::min(end, (first + committed + 1) * kFamiliesPerBlock) -
                                          std::max(begin, (first + committed) * kFamiliesPerBlock));
                    // Frees what the block held and clears done. Otherwise the ring could take the
                    // old block for the next one that falls in this slot.
                    ready = Block();
                    ++committed;
                    const int code = pedpoly_analysis_end_block(analysis_.get());
                    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
                }
            } catch (...) {
                // The lock is already held here, and taking a std::mutex twice in one thread is
                // not allowed, so this handler does not lock as the one above does.
                stop = true;
                room.notify_all();
                throw;
            }
            // Committed may have moved on, which makes room for threads waiting to claim a block.
            room.notify_all();
        }
    };
    core::run_on_threads(threads, worker);
    units_.shrink_to_fit();
    build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes each pedigree given as a family of its own. An element can be moved out because the blocks
// do not overlap, so each index is asked for once, and the vector lives until the delegated
// constructor returns.
AnalysisSet::AnalysisSet(std::vector<Pedigree> pedigrees, const AnalysisOptions& options)
    : AnalysisSet(
          [&](size_t f, std::vector<Pedigree>& out, io::Problems&) {
              out.push_back(std::move(pedigrees[f]));
              return true;
          },
          0, pedigrees.size(), options) {}

// The index is a member's, not a unit's. The text is empty when there is no analysis, no plan or
// nothing to explain.
std::string AnalysisSet::reason(size_t i) const {
    pedpoly_pedigree_plan plan{};
    if (analysis_ == nullptr || pedpoly_analysis_plan(analysis_.get(), static_cast<int>(i), &plan) != 0 ||
        plan.reason == nullptr)
        return "";
    return plan.reason;
}

size_t AnalysisSet::drop_rejected() {
    // Rejected units never reached the analysis: the others are its pedigrees.
    std::vector<Unit> kept;
    kept.reserve(member_unit_.size());
    // Members are in input order, so the units kept stay in that order. With unit 1 of four
    // rejected, member_unit_ goes from 0, 2, 3 to 0, 1, 2 and the result is 1. The analysis itself
    // does not change.
    for (size_t u : member_unit_) kept.push_back(std::move(units_[u]));
    const size_t dropped = units_.size() - kept.size();
    units_ = std::move(kept);
    for (size_t m = 0; m < member_unit_.size(); ++m) member_unit_[m] = m;
    return dropped;
}

// Why a pedigree is too complex, in the terms of the limit the library says
// refuses it: its direct plan's estimate against the budget (and who is in
// its largest set: the loops that make it large go through them), or a
// forced polynomial's term bound against the term limit.
std::string AnalysisSet::too_complex_reason(const pedpoly_analysis* analysis, size_t member) const {
    pedpoly_peel_estimate e{};
    const size_t shown_at_most = 8;
    std::vector<int> rows(shown_at_most);
    if (pedpoly_analysis_estimate(analysis, static_cast<int>(member), &e, rows.data(),
                                  static_cast<int>(rows.size())) != PEDPOLY_OK)
        return "";
    const Unit& unit = units_[member_unit_[member]];
    // The direct plan fits its budget, so the refusal must come from the polynomial's term limit.
    // If that limit does not refuse it either, there is nothing to explain and the text stays
    // empty.
    if (e.within_budget == 1) {
        long long terms = 0, limit = 0;
        if (pedpoly_analysis_term_limit(analysis, static_cast<int>(member), &terms, &limit) != PEDPOLY_ERR_TOO_COMPLEX)
            return "";
        return "its polynomial could have " + std::to_string(terms) + " terms (" +
               std::to_string(unit.ped.phenotyped) + " phenotyped individuals), more than the limit of " +
               std::to_string(limit) + " for --method polynomial; --method auto or direct peels it directly";
    }
    std::string who;
    const size_t largest = static_cast<size_t>(e.n_largest_rows);
    // The largest set can have more people than the rows asked for. A set of 11 is shown as eight
    // labels and "and 3 more".
    const size_t shown = std::min(largest, shown_at_most);
    for (size_t j = 0; j < shown; ++j) who += (j ? ", '" : "'") + unit.label(static_cast<size_t>(rows[j])) + "'";
    if (largest > shown) who += " and " + std::to_string(largest - shown) + " more";
    return "its peel would need about " + io::short_number(e.work) + " multiply-adds and " +
           io::short_number(e.peak_bytes / 1e6) + " MB (budget " + io::short_number(e.max_work) + " and " +
           io::short_number(e.max_bytes / 1e6) + " MB): " + std::to_string(e.loops) +
           " loops, largest set of " + std::to_string(e.largest_set) + " individuals (" + who + ")";
}

// Returns true when every member is ready to evaluate. False means that some were refused and
// their units carry the codes; leave_out_refused() can then go on without them.
bool AnalysisSet::prepare() {
    const auto start = std::chrono::steady_clock::now();
    // Reports of an earlier call would be indexed by members that may since have gone, so they are
    // cleared first and filled again only on success.
    reports_.clear();
    if (member_unit_.empty()) {
        // The methods that may be called on such an empty set test analysis_ for null.
        analysis_.reset();  // nothing to evaluate: a process's share without a pedigree
        return true;
    }
    std::vector<int> codes(member_unit_.size(), 0);
    const int code = pedpoly_analysis_prepare_each(analysis_.get(), codes.data());
    // Tells a refusal that belongs to particular members from a failure of the whole call.
    bool blamed = false;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] == 0) continue;
        blamed = true;
        Unit& u = units_[member_unit_[k]];
        u.code = codes[k];
        if (codes[k] == PEDPOLY_ERR_TOO_COMPLEX && u.ped.linked) u.reason = too_complex_reason(analysis_.get(), k);
        if (codes[k] == PEDPOLY_ERR_UNKNOWN_SEX) name_unknown_sex(u);
    }
    if (code != 0 && !blamed) throw std::bad_alloc();  // the set as a whole: memory
    // Added to, not set, because the constructor's time is already in it and prepare() can run
    // more than once.
    build_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) return false;
    reports_.resize(member_unit_.size());
    for (size_t k = 0; k < reports_.size(); ++k) {
        pedpoly_pedigree_plan plan{};
        pedpoly_pedigree_info info{};
        pedpoly_analysis_plan(analysis_.get(), static_cast<int>(k), &plan);
        pedpoly_analysis_describe(analysis_.get(), static_cast<int>(k), &info);
        MemberReport& r = reports_[k];
        r.method = method_used(plan.method);
        r.loops = info.loops;
        r.largest_set = plan.largest_set;
        r.terms = plan.terms;
    }
    return true;
}

// For use after prepare() returned false. Unlike drop_rejected(), this takes members out of the
// analysis too, and units that never became members go with them.
bool AnalysisSet::leave_out_refused() {
    std::vector<int> drop(member_unit_.size(), 0);
    for (size_t k = 0; k < drop.size(); ++k) drop[k] = units_[member_unit_[k]].code != 0 ? 1 : 0;
    // The flags are indexed by the analysis's present numbering, so they are applied before
    // member_unit_ is rebuilt.
    const int code = pedpoly_analysis_drop(analysis_.get(), drop.data());
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != 0) throw std::invalid_argument(pedpoly_strerror(code));
    std::vector<Unit> kept;
    for (size_t k = 0; k < drop.size(); ++k)
        if (drop[k] == 0) kept.push_back(std::move(units_[member_unit_[k]]));
    units_ = std::move(kept);
    member_unit_.resize(units_.size());
    for (size_t m = 0; m < member_unit_.size(); ++m) member_unit_[m] = m;
    // The remaining members have new indices, so plans and reports are made afresh.
    return prepare();
}

int AnalysisSet::phenotyped() const {
    int total = 0;
    // Goes through the members, so units that were rejected do not count.
    for (size_t u : member_unit_) total += units_[u].ped.phenotyped;
    return total;
}

std::array<long long, 3> AnalysisSet::method_counts() const {
    std::array<long long, 3> m{};
    // The library's counts are indexed by its own method codes and are carried over to the
    // program's indices below. Without an analysis all of them stay 0.
    long long by_method[4] = {0, 0, 0, 0};
    if (analysis_ != nullptr) pedpoly_analysis_counts_by_method(analysis_.get(), by_method, 4);
    m[used_polynomial] = by_method[PEDPOLY_METHOD_POLYNOMIAL];
    m[used_direct] = by_method[PEDPOLY_METHOD_DIRECT];
    m[used_closed_form] = by_method[PEDPOLY_METHOD_CLOSED_FORM];
    return m;
}

// The index is a member's. Needs a successful prepare(), since the failure branch reads the method
// from reports_.
MemberValue AnalysisSet::evaluate_member(size_t i, const double* x) const {
    MemberValue out;
    int m = 0;  // the natural parameters: tau's too when they are in the likelihood
    pedpoly_analysis_size(analysis_.get(), nullptr, &m);
    out.gradient.assign(static_cast<size_t>(m), 0.0);
    pedpoly_pedigree_value v{};
    const int code = pedpoly_analysis_evaluate_pedigree(analysis_.get(), static_cast<int>(i), x, &v,
                                                        out.gradient.data(), nullptr);
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    // A likelihood of 0 is a result, not a failure, so that code goes on to the normal return with
    // the library's values. Other codes give NaN and the planned method, without relying on v.
    if (code != 0 && code != PEDPOLY_ERR_IMPOSSIBLE) {
        out.loglik = std::numeric_limits<double>::quiet_NaN();
        out.code = code;
        out.method = reports_[i].method;
        return out;
    }
    out.loglik = v.loglik;
    out.method = method_used(v.method);
    out.bound = v.bound;
    out.code = v.code;
    return out;
}

bool AnalysisSet::failed_pedigree() const {
    // Stays negative unless the library names a member, so an empty set reports no failure.
    int member = -1;
    if (analysis_ != nullptr) pedpoly_analysis_failed_pedigree(analysis_.get(), &member);
    return member >= 0;
}

std::string AnalysisSet::stopped_message(int code, bool fitting) const {
    int member = -1;
    if (analysis_ != nullptr) pedpoly_analysis_failed_pedigree(analysis_.get(), &member);
    std::string where;
    // Both sizes are tested because reports_ is empty until prepare() succeeds. The place is left
    // out of the message when the member cannot be looked up.
    if (member >= 0 && static_cast<size_t>(member) < member_unit_.size() && static_cast<size_t>(member) < reports_.size()) {
        const MemberReport& r = reports_[static_cast<size_t>(member)];
        where = " in pedigree " + io::printable(units_[member_unit_[static_cast<size_t>(member)]].ped.name, 60) +
                " (largest peeling set " + std::to_string(r.largest_set) + " individuals, " +
                std::to_string(r.loops) + (r.loops == 1 ? " loop)" : " loops)");
    }
    if (code == PEDPOLY_ERR_NO_MEMORY && fitting)
        return "memory ran out while fitting" + where +
               ": a fit's steps take the Hessian, which needs more memory than an evaluation; run it with more "
               "memory, or leave that pedigree out";
    if (code == PEDPOLY_ERR_NO_MEMORY)
        return "memory ran out while evaluating" + where + ": run it with more memory, or leave that pedigree out";
    return std::string(fitting ? "the fit stopped" : "the evaluation stopped") + where + ": " + pedpoly_strerror(code);
}

std::string AnalysisSet::impossible_message(const double* x, int member) const {
    if (analysis_ == nullptr) return "";
    // With no member given, the whole set is evaluated once to find the one whose likelihood is 0.
    // Any other outcome means there is nothing to say about these values.
    if (member < 0) {
        double loglik = 0.0;
        if (pedpoly_analysis_evaluate(analysis_.get(), x, &loglik, nullptr, nullptr, nullptr, &member) !=
            PEDPOLY_ERR_IMPOSSIBLE)
            return "";
    }
    if (member < 0 || static_cast<size_t>(member) >= member_unit_.size()) return "";
    const Unit& unit = units_[member_unit_[static_cast<size_t>(member)]];
    const Pedigree& ped = unit.ped;
    int n_rows = 0;
    // The first call has no buffer and only asks for the count; the second fills a vector of that
    // size and is skipped when the count is 0.
    pedpoly_analysis_unexplained(analysis_.get(), member, x, nullptr, 0, &n_rows);
    std::vector<int> rows(static_cast<size_t>(n_rows));
    if (n_rows > 0) pedpoly_analysis_unexplained(analysis_.get(), member, x, rows.data(), n_rows, &n_rows);
    std::string s = "pedigree " + io::printable(ped.name, 60) + " has likelihood 0 at these values";
    // An empty list means that each person is possible alone, so the message points to the
    // combination instead of naming anyone.
    if (rows.empty())
        s += ": no individual alone is impossible, their combination is (check the penetrances and the statuses)";
    else
        s += ": " + std::string(rows.size() == 1 ? "individual " : "individuals ") + row_labels(unit, rows) +
             (rows.size() == 1 ? " has an affection status" : " have affection statuses") + " that no genotype gives";
    return s;
}

}  // namespace pedpoly::cli
