/*
 * Parses an age-band table line by line into parallel vectors and moves them to the caller once
 * the whole input has been read. read_incidence_file chooses standard input or a file and passes
 * the stream to read_incidence_rows, which settles the column layout on the first line with data
 * and holds later lines to the same number of fields. The first malformed line ends the reading
 * with one problem, and *out is then left as it was.
 */
#include "io/incidence_file.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <vector>

#include "io/text_fields.h"

namespace pedpoly::io {

namespace {

// One comma anywhere makes the whole line comma-separated, and blanks around its fields are then
// trimmed: "0 , 5 , 0.01" gives three fields.
std::vector<std::string> fields_of(const std::string& line) {
    if (line.find(',') != std::string::npos) {
        std::vector<std::string> f = split_csv(line);
        for (std::string& s : f) s = trim(s);
        return f;
    }
    return split_whitespace(line);
}

bool is_open(const std::string& s) {
    const std::string l = lower(s);
    return l.empty() || l == "inf" || l == "+inf" || l == "infinity" || l == "na";
}

}  // namespace

bool read_incidence_rows(std::istream& in, const std::string& name, IncidenceRows* out, Problems& problems) {
    // The layout of a two-field line without a header. A `to` of -1 means there is no last-age
    // column, which also makes the step after the loop fill in the band ends.
    int from = 0, to = -1, rate = 1;  // columns
    double per = 1.0;                 // rates given per this many person-years
    size_t width = 0;
    bool header_done = false;
    std::vector<double> froms, tos, rates;
    std::vector<long> lines;
    std::string line;
    bool too_long = false;
    long no = 0;
    auto bad = [&](const std::string& kind, long at, const std::string& message) {
        problems.add(kind, {name, at, "", ""}, message);
        return false;
    };
    while (read_line(in, line, &too_long)) {
        ++no;
        if (too_long) return bad("bad incidence table", no, "line too long");
        // Cut before the blank test, so that a line with only a comment is skipped and a comment
        // after the data adds no fields.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (is_comment_or_blank(line) || trim(line).empty()) continue;
        const std::vector<std::string> f = fields_of(line);
        if (!header_done) {
            header_done = true;
            // A first field that is not a number marks a header; this is asked of the first data
            // line only.
            if (!parse_double(f[0])) {
                from = to = rate = -1;
                // Unknown names are passed over but still count in the width. When two columns
                // could serve, the later wins, and `per` changes with the rate column so that the
                // two stay matched.
                for (size_t i = 0; i < f.size(); ++i) {
                    const std::string n = lower(f[i]);
                    const int c = static_cast<int>(i);
                    if (n == "from" || n == "age" || n == "age_from" || n == "start") from = c;
                    else if (n == "to" || n == "age_to" || n == "end") to = c;
                    else if (n == "rate") rate = c, per = 1.0;
                    else if (n == "rate_per_100000" || n == "per_100000") rate = c, per = 1e5;
                }
                if (from < 0 || rate < 0)
                    return bad("bad incidence table", no,
                               "the header must name the columns from (or age) and rate (or rate_per_100000)");
                width = f.size();
                continue;
            }
            width = f.size();
            if (width == 3) to = 1, rate = 2;
            else if (width != 2)
                return bad("bad incidence table", no,
                           "expected a band's first age and rate, or its first age, last age and rate; found " +
                               std::to_string(f.size()) + " fields");
        }
        // Equal widths keep the column indexes used below within every row.
        if (f.size() != width)
            return bad("bad incidence table", no,
                       "expected " + std::to_string(width) + " fields, found " + std::to_string(f.size()));
        const auto a = parse_double(f[static_cast<size_t>(from)]);
        const auto r = parse_double(f[static_cast<size_t>(rate)]);
        // Stays as it is for an open band. Where first ages 0, 40, 60 stand alone, all three ends
        // start out like this, and the loop at the end makes them 40, 60 and still open.
        double b = HUGE_VAL;
        if (to >= 0 && !is_open(f[static_cast<size_t>(to)])) {
            const auto v = parse_double(f[static_cast<size_t>(to)]);
            if (!v) return bad("bad incidence table", no, "the band's last age '" + printable(f[static_cast<size_t>(to)]) +
                                                             "' is not a number");
            b = *v;
        }
        if (!a) return bad("bad incidence table", no, "the band's first age '" + printable(f[static_cast<size_t>(from)]) +
                                                         "' is not a number");
        if (!r) return bad("bad incidence table", no, "the rate '" + printable(f[static_cast<size_t>(rate)]) +
                                                         "' is not a number");
        froms.push_back(*a);
        tos.push_back(b);
        // A 250 under rate_per_100000 is stored as 250 / 1e5 = 0.0025.
        rates.push_back(*r / per);
        lines.push_back(no);
    }
    if (in.bad()) return bad("read error", no, "read error after line " + std::to_string(no));
    // Bands given by their first age alone end where the next begins.
    if (to < 0)
        for (size_t i = 0; i + 1 < froms.size(); ++i) tos[i] = froms[i + 1];
    // Input without any data row also gets here and gives four empty vectors and true.
    out->from = std::move(froms);
    out->to = std::move(tos);
    out->rate = std::move(rates);
    out->lines = std::move(lines);
    return true;
}

bool read_incidence_file(const std::string& path, IncidenceRows* out, Problems& problems) {
    if (path == "-") return read_incidence_rows(std::cin, "<stdin>", out, problems);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.add("cannot open file", {path, 0, "", ""}, "cannot open the incidence table");
        return false;
    }
    return read_incidence_rows(in, path, out, problems);
}

}  // namespace pedpoly::io
