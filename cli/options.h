// Strict parsing of the numeric option values: the whole text must be a
// finite number, and ranges are checked with messages naming the option.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pedpoly::cli {

std::optional<double> parse_number(const std::string& text);

// "a,b,c": three penetrances in [0, 1].
std::optional<std::array<double, 3>> parse_penetrances(const std::string& text, std::string* error);

// "t0,t1,t2": the probabilities that a parent of genotype 1/1, 1/2, 2/2
// transmits allele 2, each in [0, 1].
std::optional<std::array<double, 3>> parse_tau(const std::string& text, std::string* error);

// "pen0=0.01" (also "0=0.01"): which penetrance and its value in [0, 1].
std::optional<std::pair<int, double>> parse_fix(const std::string& text, std::string* error);

// "a,b,c[,d,e,f...]": three penetrances a liability class (their range is
// the simulator's to check).
std::optional<std::vector<std::array<double, 3>>> parse_class_penetrances(const std::string& text, std::string* error);

// "a,b,...": numbers; `option` names the option in messages.
std::optional<std::vector<double>> parse_numbers(const std::string& text, const std::string& option, std::string* error);

// "MIN-MAX" or "N": family sizes (their range is the simulator's to check).
std::optional<std::pair<int, int>> parse_size_range(const std::string& text, std::string* error);

// Allele frequency in [0, 1]; in (0, 1) when `open` (the fit needs both alleles).
std::optional<double> parse_frequency(const std::string& text, bool open, std::string* error);

// "name=value,name=value" (--param, --fix): the pairs in order; `option`
// names the option in messages.
std::optional<std::vector<std::pair<std::string, double>>> parse_named_values(const std::string& text,
                                                                              const std::string& option,
                                                                              std::string* error);

// "50,70,80": ages from 0, in increasing order.
std::optional<std::vector<double>> parse_ages(const std::string& text, const std::string& option, std::string* error);

}  // namespace pedpoly::cli
