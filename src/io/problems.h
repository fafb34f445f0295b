// Problems found while reading input files, kept bounded: every kind of
// problem is counted, and only its first few messages are kept, so a file
// with a million bad lines costs a few lines of memory and prints a summary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pedpoly::io {

// Where a problem is: any part may be empty (line 0 = no line).
struct Location {
    std::string file;
    long line = 0;
    std::string family;
    std::string individual;
};

// "file:line: family 'F', individual 'I'" (the parts that are known).
std::string describe(const Location& where);

class Problems {
public:
    explicit Problems(size_t keep_per_kind = 5) : keep_(keep_per_kind) {}

    struct Kind {
        std::string name;                 // e.g. "bad sex value"
        size_t count = 0;
        std::vector<std::string> first;   // the first messages, in full
    };

    // `kind` groups messages ("bad phenotype value"); `message` is the full
    // text without the location.
    void add(const std::string& kind, const Location& where, const std::string& message);
    // A remark that is not an error (a data file's ignored loci); kept once.
    void note(const std::string& text);
    // The problems another reader found after these (a later part of the
    // input): counts added, their first messages kept as far as room is
    // left, their notes.
    void merge(const Problems& later);
    // A kind counted elsewhere (merge's step): its count and first messages.
    void add_counted(const Kind& kind);

    size_t count() const { return total_; }
    size_t keep_per_kind() const { return keep_; }
    size_t count(const std::string& kind) const;
    bool empty() const { return total_ == 0; }
    const std::vector<Kind>& kinds() const { return kinds_; }
    const std::vector<std::string>& notes() const { return notes_; }

    // Every kept message, each kind followed by "... and N more <kind>"
    // when some were not kept.
    std::vector<std::string> report() const;
    // Every kept message in the order they were added (a line's problems
    // together, lines in file order), and where each is.
    const std::vector<std::string>& in_order() const { return order_; }
    const std::vector<Location>& in_order_places() const { return places_; }

private:
    size_t keep_;
    size_t total_ = 0;
    std::vector<Kind> kinds_;
    std::vector<std::string> notes_;
    std::vector<std::string> order_;
    std::vector<Location> places_;
};

// Problems as bytes and back (kinds, counts, first messages, notes), for
// the exchange between processes; false for bytes that are not one.
std::string to_bytes(const Problems& problems);
bool from_bytes(const std::string& bytes, Problems& out);

}  // namespace pedpoly::io
