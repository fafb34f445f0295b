/*
 * Turns raw input into lines, lines into fields, and fields into numbers or printable text. The
 * splitters that fill a caller's vector do the work, and the versions returning a vector wrap
 * them. Number parsers accept a field only when the whole of it is consumed, and report failure as
 * an empty optional rather than a default value.
 */
#include "io/text_fields.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pedpoly::io {

bool read_line(std::istream& in, std::string& line, bool* too_long, std::size_t* consumed) {
    line.clear();
    *too_long = false;
    // Reading from the buffer directly sets only eofbit at the end, never failbit, so callers go
    // by the return value.
    std::streambuf* buf = in.rdbuf();
    if (!buf) return false;
    bool any = false;
    std::size_t taken = 0;
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        // Set by a lone newline too, so an empty line returns true, as does a last line without a
        // newline; only input with nothing left returns false.
        any = true;
        ++taken;
        if (c == '\n') break;
        // Past the limit, bytes are still taken and counted up to the newline, so the next call
        // starts on a fresh line and *consumed keeps matching the position in the input.
        if (line.size() < max_line_bytes) line.push_back(static_cast<char>(c));
        else *too_long = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (consumed != nullptr) *consumed += taken;
    return any;
}

std::string lower(std::string s) {
    // The cast matters because a negative char is undefined behaviour for the cctype functions.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool ends_with_ci(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == lower(suffix);
}

std::vector<std::string> split_whitespace(const std::string& line) {
    std::vector<std::string> out;
    split_whitespace(line, out);
    return out;
}

void split_whitespace(const std::string& line, std::vector<std::string>& out) {
    size_t used = 0, i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i) {
            if (used < out.size()) out[used].assign(line, i, j - i);
            else out.emplace_back(line, i, j - i);
            ++used;
        }
        i = j;
    }
    // Drops fields left over from an earlier, longer line.
    out.resize(used);
}

std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> out;
    split_csv(line, out);
    return out;
}

namespace {

void trim_in_place(std::string& s) {
    size_t e = s.size();
    while (e > 0 && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    s.erase(e);
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    s.erase(0, b);
}

}  // namespace

// Quotes are a state, not a field boundary: "a, ""b""",c gives the fields a, "b" and c, the first
// holding a comma, and a quote may also open in mid-field. An unclosed quote runs to the end of
// the line. Spaces at a field's ends are trimmed even when they were quoted.
void split_csv(const std::string& line, std::vector<std::string>& out) {
    size_t used = 0;
    // The next field, its storage reused (out may grow: only the field being
    // filled is held).
    auto next_field = [&]() -> std::string& {
        if (used == out.size()) out.emplace_back();
        std::string& f = out[used++];
        f.clear();
        return f;
    };
    std::string* field = &next_field();
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                *field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                *field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            trim_in_place(*field);
            // Fetched anew for each field, since growing the vector may move its strings.
            field = &next_field();
        } else {
            *field += c;
        }
    }
    // The last field has no comma after it, so it is finished here; an empty line thus gives one
    // empty field, and "a," gives two.
    trim_in_place(*field);
    out.resize(used);
}

bool is_comment_or_blank(const std::string& line) {
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '#';
    }
    return true;
}

std::string printable(const std::string& s, size_t max_chars) {
    std::string out;
    size_t shown = 0;
    for (unsigned char c : s) {
        // The limit counts input bytes, so an escaped byte counts once though it prints as four
        // characters.
        if (shown == max_chars) {
            out += "...";
            break;
        }
        if (c < 0x20 || c > 0x7e) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        ++shown;
    }
    return out;
}

std::optional<double> parse_double(const std::string& text) {
    // strtod would skip leading whitespace, so it is refused first.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end is compared with the string's size, so "12a" fails, and so does text with a NUL
    // inside.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    // ERANGE on underflow still gives the nearest (subnormal or zero) value;
    // only overflow is refused, and isfinite caught that.
    return v;
}

std::optional<long> parse_long(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // On overflow strtol returns the nearest limit of long, a plausible value, so errno, cleared
    // beforehand, is what tells it apart.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

std::string short_number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace pedpoly::io
