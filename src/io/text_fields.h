// Small text helpers shared by the file readers: bounded line reading,
// field splitting, strict number parsing and safe quoting of file content
// in messages.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace pedpoly::io {

// Longest line read; the rest of a longer line is skipped (and reported by
// the caller), so one huge field cannot take all memory.
constexpr size_t max_line_bytes = 1 << 20;

// Reads one line without its "\n" or "\r\n". Returns false at the end of
// input. *too_long is set when the line was cut at max_line_bytes; the
// bytes taken from the stream (the line's end included) are added to
// *consumed when it is given.
bool read_line(std::istream& in, std::string& line, bool* too_long, std::size_t* consumed = nullptr);

std::string lower(std::string s);
std::string trim(const std::string& s);
bool ends_with_ci(const std::string& s, const std::string& suffix);

std::vector<std::string> split_whitespace(const std::string& line);
// The same into out, reusing its strings' storage (a reader's hot loop).
void split_whitespace(const std::string& line, std::vector<std::string>& out);
// Comma-separated fields; double quotes protect commas, "" is a quote.
std::vector<std::string> split_csv(const std::string& line);
void split_csv(const std::string& line, std::vector<std::string>& out);  // the same into out

bool is_comment_or_blank(const std::string& line);

// File content fit to print: control bytes (NUL included) and bytes above
// 0x7e shown as \xNN, cut after `max_chars` characters with "...".
std::string printable(const std::string& s, size_t max_chars = 40);

// The whole text must be a finite number; subnormal values such as
// 4.9e-324 are numbers (strtod reports ERANGE for them).
std::optional<double> parse_double(const std::string& text);
std::optional<long> parse_long(const std::string& text);

// A number for messages: %.6g, so no bound prints in 300 digits.
std::string short_number(double v);

}  // namespace pedpoly::io
