/*
 * Parses option text into numbers, tuples and lists for the commands. Parsers that take an error
 * pointer write a message into it and return nothing at the first bad item, so a caller gets
 * either a complete value or one reason. Numbers go through parse_number, apart from family sizes,
 * which use parse_integer. Penetrances and transmission probabilities share one parser and differ
 * in the wording of its messages alone. The error pointer must lead to a string, since it is
 * written without a null check.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "io/text_fields.h"

namespace pedpoly::cli {

namespace {

std::optional<long> parse_integer(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so it is reset
    // first. The test of *end refuses trailing text such as "12x". Empty text is turned away above
    // because strtol would give 0 for it with end already at the terminator.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> parse_number(const std::string& text) { return io::parse_double(text); }

namespace {

// "a,b,c": three probabilities, one for each genotype, named <name>0..2.
std::optional<std::array<double, 3>> parse_genotype_probabilities(const std::string& text, const std::string& option,
                                                                  const std::string& name, const std::string& what,
                                                                  std::string* error) {
    std::array<double, 3> out{};
    size_t pos = 0;
    for (size_t k = 0; k < 3; ++k) {
        const size_t comma = text.find(',', pos);
        // A comma must follow the first two items and none the third: "0.1,0.2" fails at k = 1 and
        // "0.1,0.2,0.3,0.4" at k = 2.
        if ((k < 2) != (comma != std::string::npos)) {
            *error = option + " needs three comma-separated " + what + " (" + name + "0," + name + "1," + name +
                     "2), got '" + io::printable(text) + "'";
            return std::nullopt;
        }
        const std::string item = text.substr(pos, k < 2 ? comma - pos : std::string::npos);
        const auto v = parse_number(item);
        if (!v) {
            *error = option + ": '" + io::printable(item) + "' is not a number";
            return std::nullopt;
        }
        if (*v < 0.0 || *v > 1.0) {
            *error = option + ": " + name + std::to_string(k) + " = " + io::printable(item) + " is outside [0, 1]";
            return std::nullopt;
        }
        out[k] = *v;
        // After the third item comma is npos, and adding 1 wraps to 0, but the loop ends before
        // pos is read again.
        pos = comma + 1;
    }
    return out;
}

}  // namespace

std::optional<std::array<double, 3>> parse_penetrances(const std::string& text, std::string* error) {
    return parse_genotype_probabilities(text, "--pen", "pen", "penetrances", error);
}

std::optional<std::array<double, 3>> parse_tau(const std::string& text, std::string* error) {
    return parse_genotype_probabilities(text, "--tau", "tau", "transmission probabilities", error);
}

std::optional<std::pair<int, double>> parse_fix(const std::string& text, std::string* error) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        *error = "--fix expects pen0=VALUE, pen1=VALUE or pen2=VALUE, got '" + io::printable(text) + "'";
        return std::nullopt;
    }
    std::string name = text.substr(0, eq);
    // Dropping the prefix lets "pen1=0.2" and "1=0.2" both yield the pair (1, 0.2).
    if (name.rfind("pen", 0) == 0) name = name.substr(3);
    if (name != "0" && name != "1" && name != "2") {
        *error = "--fix: unknown penetrance '" + io::printable(text.substr(0, eq)) + "' (expected pen0, pen1 or pen2)";
        return std::nullopt;
    }
    const auto v = parse_number(text.substr(eq + 1));
    if (!v || *v < 0.0 || *v > 1.0) {
        *error = "--fix: value '" + io::printable(text.substr(eq + 1)) + "' is not a penetrance in [0, 1]";
        return std::nullopt;
    }
    return std::make_pair(name[0] - '0', *v);
}

std::optional<std::vector<std::array<double, 3>>> parse_class_penetrances(const std::string& text, std::string* error) {
    const std::vector<std::string> fields = io::split_csv(text);
    if (fields.empty() || fields.size() % 3 != 0) {
        *error = "--pen needs three comma-separated penetrances (pen0,pen1,pen2) a liability class, got '" +
                 io::printable(text) + "'";
        return std::nullopt;
    }
    std::vector<std::array<double, 3>> out(fields.size() / 3);
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto v = parse_number(io::trim(fields[i]));
        if (!v) {
            *error = "--pen: '" + io::printable(fields[i]) + "' is not a number";
            return std::nullopt;
        }
        // Field i belongs to class i / 3 and genotype i % 3: among six fields, the one at i = 4 is
        // pen1 of the second class. Values are stored without a range check.
        out[i / 3][i % 3] = *v;
    }
    return out;
}

std::optional<std::vector<double>> parse_numbers(const std::string& text, const std::string& option, std::string* error) {
    std::vector<double> out;
    for (const std::string& item : io::split_csv(text)) {
        const auto v = parse_number(io::trim(item));
        if (!v) {
            *error = option + " expects numbers separated by commas; '" + io::printable(item) + "' is not one";
            return std::nullopt;
        }
        out.push_back(*v);
    }
    if (out.empty()) {
        *error = option + " is empty";
        return std::nullopt;
    }
    return out;
}

std::optional<std::pair<int, int>> parse_size_range(const std::string& text, std::string* error) {
    // Searching from position 1 leaves a leading minus with its number, so "-5" is read as one
    // negative value and refused. "4-30" gives 4 and 30, and "7", which has no dash, gives 7
    // twice.
    const size_t dash = text.find('-', 1);
    const auto lo = parse_integer(dash == std::string::npos ? text : text.substr(0, dash));
    const auto hi = parse_integer(dash == std::string::npos ? text : text.substr(dash + 1));
    // The upper limit keeps both values within int for the casts below. The two are not compared
    // with each other here.
    if (!lo || !hi || *lo < 0 || *hi < 0 || *lo > 1'000'000'000 || *hi > 1'000'000'000) {
        *error = "--size expects MIN-MAX people a family, e.g. 4-30, got '" + io::printable(text) + "'";
        return std::nullopt;
    }
    return std::make_pair(static_cast<int>(*lo), static_cast<int>(*hi));
}

std::optional<double> parse_frequency(const std::string& text, bool open, std::string* error) {
    const auto v = parse_number(text);
    if (!v) {
        *error = "--freq: '" + io::printable(text) + "' is not a number";
        return std::nullopt;
    }
    // The ranges are written as negated conditions so that a NaN, which fails these comparisons,
    // would be refused too.
    if (open ? !(*v > 0.0 && *v < 1.0) : !(*v >= 0.0 && *v <= 1.0)) {
        *error = "--freq: the allele frequency " + io::printable(text) + " is outside " +
                 (open ? "(0, 1) (the penetrances are not identifiable when one allele is absent)" : "[0, 1]");
        return std::nullopt;
    }
    return v;
}

std::optional<std::vector<std::pair<std::string, double>>> parse_named_values(const std::string& text,
                                                                              const std::string& option,
                                                                              std::string* error) {
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& item : io::split_csv(text)) {
        const size_t eq = item.find('=');
        // Without '=' eq is npos and name takes the whole item, but v is then empty and the item
        // is refused. Repeated names are kept as separate pairs, in order.
        const std::string name = io::trim(item.substr(0, eq));
        const auto v = eq == std::string::npos ? std::nullopt : parse_number(io::trim(item.substr(eq + 1)));
        if (name.empty() || !v) {
            *error = option + " expects NAME=VALUE items separated by commas, e.g. scale0=45,shape=3.5; got '" +
                     io::printable(item) + "'";
            return std::nullopt;
        }
        out.emplace_back(name, *v);
    }
    if (out.empty()) {
        *error = option + " is empty";
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<double>> parse_ages(const std::string& text, const std::string& option, std::string* error) {
    std::vector<double> ages;
    for (const std::string& item : io::split_csv(text)) {
        const auto v = parse_number(io::trim(item));
        // An age must exceed the one before it, so "50,50" is refused, and 0 can stand only in
        // first place. The empty test keeps back() from being called on the first item.
        if (!v || *v < 0.0 || (!ages.empty() && *v <= ages.back())) {
            *error = option + " expects ages from 0 in increasing order, e.g. 50,70,80; got '" + io::printable(text) + "'";
            return std::nullopt;
        }
        ages.push_back(*v);
    }
    if (ages.empty()) {
        *error = option + " is empty";
        return std::nullopt;
    }
    return ages;
}

}  // namespace pedpoly::cli
