// Strict parsing of the numeric option values: the whole text must be a
// finite number, and ranges are checked with messages naming the option.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pedpoly::cli {

std::optional<double> parse_number(const std::string& text);

// "a,b,c": three penetrances in [0, 1].
std::optional<std::array<double, 3>> parse_penetrances(const std::string& text, std::string* error);

// "pen0=0.01" (also "0=0.01"): which penetrance and its value in [0, 1].
std::optional<std::pair<int, double>> parse_fix(const std::string& text, std::string* error);

// "MIN-MAX" or "N": family sizes, 3 <= MIN <= MAX.
std::optional<std::pair<int, int>> parse_size_range(const std::string& text, std::string* error);

// Allele frequency in [0, 1]; in (0, 1) when `open` (the fit needs both alleles).
std::optional<double> parse_frequency(const std::string& text, bool open, std::string* error);

}  // namespace pedpoly::cli
