/*
 * Groups problems by kind, counting every one but holding only the first few messages of each.
 * add() takes a single problem with its place, while add_counted() takes a kind that has already
 * been tallied; merge() and from_bytes() both feed it, so tallies from a later reader or from
 * bytes combine in the same way. The in-order messages and their places are filled by add() alone,
 * so merging or a trip through bytes does not carry them over.
 */
#include "io/problems.h"

#include <algorithm>

#include "io/bytes.h"

namespace pedpoly::io {

std::string describe(const Location& w) {
    std::string s = w.file;
    if (w.line > 0) s += ":" + std::to_string(w.line);
    std::string who;
    if (!w.family.empty()) who = "family '" + w.family + "'";
    if (!w.individual.empty()) who += (who.empty() ? "" : ", ") + std::string("individual '") + w.individual + "'";
    if (!who.empty()) s += (s.empty() ? "" : ": ") + who;
    return s;
}

void Problems::add(const std::string& kind, const Location& where, const std::string& message) {
    ++total_;
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind; });
    if (it == kinds_.end()) {
        kinds_.push_back(Kind{kind, 0, {}});
        it = kinds_.end() - 1;
    }
    // Counted before the cap is tested, so the count can exceed the kept messages; report() takes
    // its "more" figure from that difference.
    ++it->count;
    if (it->first.size() < keep_) {
        const std::string at = describe(where);
        it->first.push_back(at.empty() ? message : at + ": " + message);
        // Text and place are pushed together, so the same index in order_ and places_ means the
        // same problem.
        order_.push_back(it->first.back());
        places_.push_back(where);
    }
}

void Problems::note(const std::string& text) {
    if (std::find(notes_.begin(), notes_.end(), text) == notes_.end()) notes_.push_back(text);
}

void Problems::add_counted(const Kind& kind) {
    total_ += kind.count;
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind.name; });
    if (it == kinds_.end()) {
        kinds_.push_back(Kind{kind.name, 0, {}});
        it = kinds_.end() - 1;
    }
    it->count += kind.count;
    // Messages already here have precedence: with room for 5, 4 kept and 3 arriving, one is taken,
    // the count becomes 7 and report() says 2 more.
    for (const std::string& m : kind.first)
        if (it->first.size() < keep_) it->first.push_back(m);
}

void Problems::merge(const Problems& later) {
    for (const Kind& k : later.kinds_) add_counted(k);
    for (const std::string& n : later.notes_) note(n);
}

size_t Problems::count(const std::string& kind) const {
    for (const Kind& k : kinds_)
        if (k.name == kind) return k.count;
    return 0;
}

std::vector<std::string> Problems::report() const {
    std::vector<std::string> out;
    for (const Kind& k : kinds_) {
        out.insert(out.end(), k.first.begin(), k.first.end());
        if (k.count > k.first.size())
            out.push_back("... and " + std::to_string(k.count - k.first.size()) + " more (" + k.name + ", " +
                          std::to_string(k.count) + " in all)");
    }
    return out;
}

std::string to_bytes(const Problems& problems) {
    ByteWriter out;
    out.number(problems.kinds().size());
    for (const Problems::Kind& k : problems.kinds()) {
        out.text(k.name);
        out.number(k.count);
        out.number(k.first.size());
        for (const std::string& m : k.first) out.text(m);
    }
    out.number(problems.notes().size());
    for (const std::string& n : problems.notes()) out.text(n);
    return std::move(out.bytes());
}

// Reads fields in exactly the order to_bytes() writes them, so the two must change together.
// Results are added to what out already holds, and kinds read before a failure stay in it.
bool from_bytes(const std::string& bytes, Problems& out) {
    ByteReader in(bytes);
    const std::uint64_t kinds = in.number();
    for (std::uint64_t i = 0; i < kinds && in.ok(); ++i) {
        Problems::Kind k;
        k.name = in.text();
        k.count = static_cast<size_t>(in.number());
        const std::uint64_t first = in.number();
        for (std::uint64_t m = 0; m < first && in.ok(); ++m) k.first.push_back(in.text());
        out.add_counted(k);
    }
    const std::uint64_t notes = in.number();
    for (std::uint64_t i = 0; i < notes && in.ok(); ++i) out.note(in.text());
    return in.done();
}

}  // namespace pedpoly::io
