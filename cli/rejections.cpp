/*
 * Sorts rejected pedigrees into kinds, words one message for each kind, and decides whether too
 * many families would be skipped. group_rejections makes the kinds from one process's units;
 * to_bytes and from_bytes carry them between processes, and merge_rejections joins them, matching
 * on code and reason as the grouping does. rejection_line then picks its wording from the code,
 * the reason, the count and the examples kept. Separately, count_skipped gives the totals that
 * skip_refusal compares with the allowed share.
 */
#include "rejections.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "io/bytes.h"
#include "io/text_fields.h"
#include "pedpoly.h"

namespace pedpoly::cli {

// Every count but 1 takes the plural, 0 included; a final y becomes ies, so 2 and "family" give "2
// families".
std::string plural(size_t n, const std::string& word) {
    std::string w = word;
    if (n != 1) w += word.back() == 'y' ? "" : "s";
    if (n != 1 && word.back() == 'y') w = word.substr(0, word.size() - 1) + "ies";
    return std::to_string(n) + " " + w;
}

std::vector<RejectionKind> group_rejections(const std::vector<Unit>& units, size_t shown) {
    std::vector<RejectionKind> kinds;
    for (const Unit& u : units) {
        if (u.code == 0) continue;
        auto it = std::find_if(kinds.begin(), kinds.end(),
                               [&](const RejectionKind& k) { return k.code == u.code && k.reason == u.reason; });
        if (it == kinds.end()) {
            // The range starts at this unit's own count, since starting from 0 would hold the
            // minimum at 0. The pedigree count does start at 0, as it is raised just below.
            kinds.push_back(RejectionKind{u.code, u.reason, 0, u.ped.phenotyped, u.ped.phenotyped, {}});
            it = kinds.end() - 1;
        }
        ++it->pedigrees;
        it->min_phenotyped = std::min(it->min_phenotyped, u.ped.phenotyped);
        it->max_phenotyped = std::max(it->max_phenotyped, u.ped.phenotyped);
        // A reason set by the tool rules this out, because the checker's message would then
        // describe a different problem.
        const bool explained = u.reason.empty() &&
                               (u.ped.code != 0 || u.code == PEDPOLY_ERR_LOOP || u.code == PEDPOLY_ERR_TWO_MATES);
        it->explained = explained;
        // Only the examples stop at `shown`; the pedigree count goes on, and the difference tells
        // rejection_line that there are more.
        if (it->first.size() < shown) {
            // The frequency does not enter the words for loops and mates.
            if (explained)
                it->first.push_back(io::printable(u.ped.code != 0 ? u.ped.detail : explain_refusal(u.ped, u.code, 0.5),
                                                  400));
            else
                it->first.push_back(io::printable(u.ped.name, 60));
        }
    }
    return kinds;
}

void merge_rejections(std::vector<RejectionKind>& into, const std::vector<RejectionKind>& later, size_t shown) {
    for (const RejectionKind& k : later) {
        auto it = std::find_if(into.begin(), into.end(),
                               [&](const RejectionKind& i) { return i.code == k.code && i.reason == k.reason; });
        if (it == into.end()) {
            // A kind seen for the first time is copied whole, so its place in the list follows the
            // order in which parts are merged.
            into.push_back(k);
            continue;
        }
        it->pedigrees += k.pedigrees;
        it->min_phenotyped = std::min(it->min_phenotyped, k.min_phenotyped);
        it->max_phenotyped = std::max(it->max_phenotyped, k.max_phenotyped);
        it->explained = it->explained || k.explained;
        // Earlier parts fill the places first: with 2 examples here, 3 in the later part and a
        // limit of 3, just one is added.
        for (const std::string& f : k.first)
            if (it->first.size() < shown) it->first.push_back(f);
    }
}

std::string to_bytes(const std::vector<RejectionKind>& kinds) {
    io::ByteWriter out;
    out.number(kinds.size());
    for (const RejectionKind& k : kinds) {
        // The code is widened as a signed number first, so that a negative one comes back
        // unchanged through the matching casts in from_bytes.
        out.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(k.code)));
        out.text(k.reason);
        out.number(k.pedigrees);
        out.number(static_cast<std::uint64_t>(k.min_phenotyped));
        out.number(static_cast<std::uint64_t>(k.max_phenotyped));
        out.number(k.explained ? 1 : 0);
        out.number(k.first.size());
        for (const std::string& f : k.first) out.text(f);
    }
    return std::move(out.bytes());
}

// Fields must be read in exactly the order to_bytes writes them. When the result is false, `out`
// may already hold some kinds, so the caller has to discard it.
bool from_bytes(const std::string& bytes, std::vector<RejectionKind>& out) {
    io::ByteReader in(bytes);
    const std::uint64_t n = in.number();
    // Testing ok() as well keeps a count from damaged bytes from driving the loop after the input
    // has run out.
    for (std::uint64_t i = 0; i < n && in.ok(); ++i) {
        RejectionKind k;
        k.code = static_cast<int>(static_cast<std::int64_t>(in.number()));
        k.reason = in.text();
        k.pedigrees = static_cast<size_t>(in.number());
        k.min_phenotyped = static_cast<int>(in.number());
        k.max_phenotyped = static_cast<int>(in.number());
        k.explained = in.number() != 0;
        const std::uint64_t first = in.number();
        for (std::uint64_t f = 0; f < first && in.ok(); ++f) k.first.push_back(in.text());
        out.push_back(std::move(k));
    }
    return in.done();
}

namespace {

// What the user can do about each kind, beyond leaving the pedigree out.
std::string fix_for(int code) {
    // An empty string means there is no advice, and rejection_line then leaves out the "; " as
    // well.
    switch (code) {
        case PEDPOLY_ERR_MISSING_PARENT: return "add the parent's record, or set both parents to 0";
        case PEDPOLY_ERR_ONE_PARENT: return "give both parents or neither (0 0)";
        case PEDPOLY_ERR_SAME_PARENTS: return "correct the father or the mother column";
        case PEDPOLY_ERR_OWN_ANCESTOR: return "correct the parent columns that close the cycle";
        case PEDPOLY_ERR_LOOP: return "pedigrees with loops are not peeled yet: break the loop in the file";
        case PEDPOLY_ERR_TWO_MATES: return "parents with several mates are not peeled yet: split the family";
        case PEDPOLY_ERR_NO_PARENTS:
        case PEDPOLY_ERR_TOO_FEW_ROWS: return "";
        case PEDPOLY_ERR_TOO_DEEP: return "check the parent columns for a long chain";
        default: return "";
    }
}

std::string families_text(const RejectionKind& k) {
    std::string s;
    for (size_t i = 0; i < k.first.size(); ++i) s += (i ? ", " : "") + k.first[i];
    if (k.pedigrees > k.first.size()) s += ", ...";
    return s;
}

}  // namespace

// Needs at least one example in `first` when the kind has a single pedigree, which
// group_rejections provides as long as `shown` is not 0.
std::string rejection_line(const RejectionKind& k, int base) {
    const std::string range = k.min_phenotyped == k.max_phenotyped
                                  ? std::to_string(k.min_phenotyped)
                                  : std::to_string(k.min_phenotyped) + " to " + std::to_string(k.max_phenotyped);
    const bool one = k.pedigrees == 1;
    if (k.explained) {
        // Each message names its family and says how to fix it.
        if (one) return k.first[0];
        std::string line = plural(k.pedigrees, "pedigree") + ": " + pedpoly_strerror(k.code);
        for (const std::string& m : k.first) line += "\n  " + m;
        if (k.pedigrees > k.first.size()) line += "\n  ... and " + std::to_string(k.pedigrees - k.first.size()) + " more";
        return line;
    }
    const std::string who = one ? "family " + k.first[0] : families_text(k);
    // The largest phenotyped count decides the advice, as one base must serve the whole kind: 10
    // to 29 phenotyped leads to --base 30.
    if (k.code == PEDPOLY_ERR_BAD_BASE && k.reason.empty() && base > 0) {
        const std::string fix = "use --base " + std::to_string(k.max_phenotyped + 1) + " or leave it out";
        if (one)
            return who + ": " + pedpoly_strerror(k.code) + " (base " + std::to_string(base) + ", " + range +
                   " phenotyped): " + fix;
        return "base " + std::to_string(base) + " is too small for " + plural(k.pedigrees, "pedigree") + " with " +
               range + " phenotyped: " + fix + " (" + who + ")";
    }
    std::string what = k.reason.empty() ? pedpoly_strerror(k.code) : k.reason;
    // The stored reason is replaced here because the message should also name the methods that
    // avoid the polynomial.
    if (!k.reason.empty() && k.code == PEDPOLY_ERR_BAD_BASE)
        what = (one ? range : "too many (" + range + ")") + " phenotyped individuals for a polynomial: use --method auto or direct";
    std::string line;
    if (one) {
        // "family M: <problem> (<who is to blame>)"
        const std::string& label = k.first[0];
        // The problem goes between the name and its detail: "M (father X)" becomes "family M:
        // problem (father X)". Without " (" the whole label is the name.
        const size_t paren = label.find(" (");
        line = "family " + label.substr(0, paren) + ": " + what + (paren == std::string::npos ? "" : label.substr(paren));
    } else {
        line = plural(k.pedigrees, "pedigree") + ": " + what + ": " + who;
    }
    const std::string fix = fix_for(k.code);
    if (!fix.empty()) line += "; " + fix;
    return line;
}

SkipCount count_skipped(const std::vector<Unit>& units) {
    SkipCount s;
    // Sets of names count a family once however many of its pedigrees are rejected. If A has two
    // rejected pedigrees of 3 and 4 individuals and B has none, the result is 2 pedigrees, 1
    // family, 7 individuals and 2 families in total.
    std::set<std::string> all, bad;
    for (const Unit& u : units) {
        all.insert(u.ped.family);
        if (u.code == 0) continue;
        ++s.pedigrees;
        s.individuals += static_cast<size_t>(u.ped.n);
        bad.insert(u.ped.family);
    }
    s.families = bad.size();
    s.total_families = all.size();
    return s;
}

// The names are gone by now, so the family sums are exact only when the two parts have no family
// in common.
SkipCount& operator+=(SkipCount& a, const SkipCount& b) {
    a.pedigrees += b.pedigrees;
    a.families += b.families;
    a.individuals += b.individuals;
    a.total_families += b.total_families;
    return a;
}

std::string skip_refusal(const SkipCount& s, double max_share) {
    // Also keeps the division below from being 0 / 0 on empty input.
    if (s.total_families == 0 || s.families == 0) return "";
    const double share = static_cast<double>(s.families) / static_cast<double>(s.total_families);
    // A share equal to the limit still passes. With 3 of 40 families the share is 0.075, so a
    // limit of 0.05 refuses and the text shows 7.5%.
    if (share <= max_share) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3g%%", 100.0 * share);
    char lim[64];
    std::snprintf(lim, sizeof lim, "%.3g", max_share);
    return "--skip-bad would leave out " + std::to_string(s.families) + " of " + std::to_string(s.total_families) +
           " families (" + buf + "), more than --max-skip " + lim +
           " allows: fix the families above, or raise --max-skip (a share of the families, 0 to 1)";
}

}  // namespace pedpoly::cli
