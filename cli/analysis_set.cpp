#include "analysis_set.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "general/plan.h"
#include "general/plan_detail.h"
#include "io/text_fields.h"
#include "pedpoly.h"

namespace pedpoly::cli {

namespace {

// Class of a row, 0-based: a file without classes puts everyone in class 1.
int class_of(const Pedigree& ped, size_t row) {
    const int c = row < ped.liability.size() ? ped.liability[row] : 0;
    return c > 0 ? c - 1 : 0;
}

std::string row_labels(const Pedigree& ped, const std::vector<int>& rows) {
    std::string s;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k == 5) {
            s += " and " + std::to_string(rows.size() - 5) + " more";
            break;
        }
        s += (k ? ", '" : "'") + io::printable(ped.labels[static_cast<size_t>(rows[k])], 40) + "'";
    }
    return s;
}

}  // namespace

AnalysisSet::AnalysisSet(std::vector<Pedigree> pedigrees, const AnalysisOptions& options) : options_(options) {
    const auto start = std::chrono::steady_clock::now();
    units_.resize(pedigrees.size());
    cores_.resize(pedigrees.size());
    unlinked_.resize(pedigrees.size());
    // Pedigrees are independent: checked by the analysis threads, each taking
    // the next one, every result in its own slot (the order of the input).
    std::atomic<size_t> next{0};
    std::atomic<bool> no_memory{false};
    auto worker = [&]() {
        try {
            for (size_t i = next++; i < pedigrees.size() && !no_memory; i = next++) check(i, std::move(pedigrees[i]));
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < options.set.threads && static_cast<size_t>(t) < pedigrees.size(); ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the same results
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
    if (no_memory) throw std::bad_alloc();
    build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Validates pedigree i into units_[i] and its core (or unlinked) form.
void AnalysisSet::check(size_t i, Pedigree&& pedigree) {
    const AnalysisOptions& options = options_;
    const bool correct = options.set.ascertainment == direct::Ascertainment::proband;
    {
        Unit& u = units_[i];
        u.ped = std::move(pedigree);
        const Pedigree& ped = u.ped;
        if (ped.code != 0) {
            u.code = ped.code;
            return;
        }
        if (options.base > 0 && options.base <= ped.phenotyped) {
            u.code = PEDPOLY_ERR_BAD_BASE;  // the base of the exponents printed asked for is too small
            return;
        }
        const size_t n = static_cast<size_t>(ped.n);
        std::vector<int> liability(n);
        int probands = 0;
        for (size_t r = 0; r < n; ++r) {
            liability[r] = class_of(ped, r);
            probands += r < ped.proband.size() ? ped.proband[r] : 0;
            if (liability[r] >= options.classes) {
                u.code = PEDPOLY_ERR_BAD_CLASS;
                u.ped.detail = "individual '" + ped.labels[r] + "' is in liability class " + std::to_string(liability[r] + 1) +
                               " of " + std::to_string(options.classes);
            }
        }
        if (u.code != 0) return;
        if (correct && probands == 0) {
            u.code = PEDPOLY_ERR_NO_PROBAND;
            return;
        }
        if (!ped.linked) {
            direct::UnlinkedIndividuals& un = unlinked_[i];
            for (size_t r = 0; r < n; ++r) un.status.push_back(ped.status(static_cast<int>(r)));
            un.liability = liability;
            un.proband = ped.proband;
            un.proband.resize(n, 0);
            for (size_t r = 0; r < n; ++r)
                if (un.proband[r] != 0 && un.status[r] == 0) {
                    u.code = PEDPOLY_ERR_BAD_PROBAND;
                    u.ped.detail = "proband '" + ped.labels[r] + "' has no known affection status";
                }
            return;
        }
        core::PedigreeColumns columns;
        std::vector<int> sex = ped.sex, twin = ped.twin, proband = ped.proband;
        sex.resize(n, 0), twin.resize(n, 0), proband.resize(n, 0);
        columns.sex = sex.data();
        columns.twin = twin.data();
        columns.liability = liability.data();
        columns.n_classes = options.classes;
        columns.proband = proband.data();
        int row = -1;
        const int code = core::build(ped.n, ped.table.data(), options.check_freq, columns, cores_[i], &row);
        if (code != 0) {
            u.code = code;
            if (row >= 0 && u.ped.detail.empty())
                u.ped.detail = "individual '" + ped.labels[static_cast<size_t>(row)] + "'";
        }
    }
}

// Why a pedigree's peel is refused: the plan's estimate against the budget,
// and who is in its largest set (the loops that make it large go through them).
std::string AnalysisSet::too_complex_reason(size_t i, const general::PlanBudget& budget) const {
    general::PlanEstimate e;
    general::Plan plan;
    general::make_plan(cores_[i], budget, plan, &e);
    const Pedigree& ped = units_[i].ped;
    std::string who;
    const size_t shown = std::min<size_t>(e.largest_rows.size(), 8);
    for (size_t j = 0; j < shown; ++j) {
        const size_t r = static_cast<size_t>(e.largest_rows[j]);
        who += (j ? ", '" : "'") + (r < ped.labels.size() ? ped.labels[r] : std::to_string(r)) + "'";
    }
    if (e.largest_rows.size() > shown) who += " and " + std::to_string(e.largest_rows.size() - shown) + " more";
    return "its peel would need about " + io::short_number(e.work) + " multiply-adds and " +
           io::short_number(e.peak_bytes / 1e6) + " MB (budget " + io::short_number(budget.max_work) + " and " +
           io::short_number(budget.max_bytes / 1e6) + " MB): " + std::to_string(e.loops) +
           " loops, largest set of " + std::to_string(e.largest_set) + " individuals (" + who + ")";
}

bool AnalysisSet::build(size_t begin, size_t end) {
    const auto start = std::chrono::steady_clock::now();
    built_ = false;
    first_unit_ = begin;
    std::vector<direct::SetMember> members;
    for (size_t i = begin; i < end && i < units_.size(); ++i) {
        if (units_[i].code != 0) return false;
        direct::SetMember m;
        if (units_[i].ped.linked) m.pedigree = &cores_[i];
        else m.unlinked = &unlinked_[i];
        members.push_back(m);
    }
    direct::PedigreeSetOptions set = options_.set;
    set.first_block = begin / fit::kBlockSize;
    std::vector<int> codes;
    int failed = -1;
    const int code = objective_.build(members, options_.classes, set, &failed, &codes);
    if (code != 0 && failed < 0) throw std::bad_alloc();  // the set as a whole: memory
    for (size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] == 0) continue;
        Unit& u = units_[begin + k];
        u.code = codes[k];
        if (codes[k] == PEDPOLY_ERR_TOO_COMPLEX && u.ped.linked) u.reason = too_complex_reason(begin + k, set.budget);
    }
    built_ = code == 0;
    build_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return built_;
}

void AnalysisSet::keep_share_only() {
    const size_t end = first_unit_ + objective_.size();
    for (size_t i = 0; i < units_.size(); ++i) {
        if (i >= first_unit_ && i < end) continue;
        cores_[i] = core::Pedigree{};
        unlinked_[i] = direct::UnlinkedIndividuals{};
    }
}

size_t AnalysisSet::drop_rejected() {
    size_t kept = 0;
    for (size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].code != 0) continue;
        if (kept != i) {
            units_[kept] = std::move(units_[i]);
            cores_[kept] = std::move(cores_[i]);
            unlinked_[kept] = std::move(unlinked_[i]);
        }
        ++kept;
    }
    const size_t dropped = units_.size() - kept;
    units_.resize(kept);
    cores_.resize(kept);
    unlinked_.resize(kept);
    return dropped;
}

int AnalysisSet::phenotyped() const {
    int total = 0;
    for (const Unit& u : units_) total += u.ped.phenotyped;
    return total;
}

std::string AnalysisSet::impossible_message(const double* x) const {
    const int member = objective_.first_impossible();
    if (member < 0 || first_unit_ + static_cast<size_t>(member) >= units_.size()) return "";
    const Pedigree& ped = units_[first_unit_ + static_cast<size_t>(member)].ped;
    const std::vector<int> rows = objective_.unexplained_rows(member, x);
    std::string s = "pedigree " + io::printable(ped.name, 60) + " has likelihood 0 at these values";
    if (rows.empty())
        s += ": no individual alone is impossible, their combination is (check the penetrances and the statuses)";
    else
        s += ": " + std::string(rows.size() == 1 ? "individual " : "individuals ") + row_labels(ped, rows) +
             (rows.size() == 1 ? " has an affection status" : " have affection statuses") + " that no genotype gives";
    return s;
}

}  // namespace pedpoly::cli
