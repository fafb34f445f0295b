/*
 * Turns columns of text into the row-major matrix of numbers that the models read. make_design
 * checks one column at a time, settles whether it is numeric or a factor, and keeps its values as
 * a separate block, because the width of a row is known only after the last column. Coefficient
 * names, source columns and centres are appended in the same order as the blocks, so an index j
 * means the same coefficient in each of them. A missing value travels as NaN, which is what
 * Design::complete looks for. The caller's Design is written only on success.
 */
#include "onset/covariates.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

namespace pedpoly::onset {

namespace {

// strtod has to consume the whole text, so "12x" fails. "inf" and "nan" do parse, but are refused
// as not finite, which keeps NaN free to mean missing.
bool as_number(const std::string& s, double* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace

bool Design::complete(size_t i) const {
    const double* r = row(i);
    for (size_t j = 0; j < width(); ++j)
        if (std::isnan(r[j])) return false;
    return true;
}

bool make_design(const std::vector<CovariateColumn>& columns, size_t rows, Design* out, std::string* error) {
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    Design d;
    d.rows = rows;
    // Each column's coefficients and, per person, its values in them.
    std::vector<std::vector<double>> blocks;
    std::set<std::string> seen;
    for (size_t c = 0; c < columns.size(); ++c) {
        const CovariateColumn& col = columns[c];
        if (!seen.insert(col.name).second) {
            *error = "the covariate " + col.name + " is named twice";
            return false;
        }
        // The loops below read col.values[i] for every i below rows, so the length is settled
        // first.
        if (col.values.size() != rows) {
            *error = "the covariate " + col.name + " has " + std::to_string(col.values.size()) + " values for " +
                     std::to_string(rows) + " individuals";
            return false;
        }
        // Giving levels makes the column a factor even when the flag is off.
        bool numeric = !col.factor && col.levels.empty();
        size_t present = 0;
        double v = 0.0;
        std::set<std::string> distinct;
        for (const std::string& s : col.values) {
            if (s.empty()) continue;
            ++present;
            distinct.insert(s);
            // A single text that is not a number turns the whole column into a factor: "1", "2",
            // "x" gives three levels.
            if (numeric && !as_number(s, &v)) numeric = false;
        }
        if (present == 0) {
            *error = "the covariate " + col.name + " has no value";
            return false;
        }
        if (numeric) {
            // Compared as numbers, not as texts: "1" and "1.0" are two texts but one value.
            std::set<double> values;
            for (const std::string& s : col.values)
                if (as_number(s, &v)) values.insert(v);
            if (values.size() < 2) {
                *error = "the covariate " + col.name + " takes a single value: its effect cannot be told from the "
                         "baseline";
                return false;
            }
            d.names.push_back(col.name);
            d.column.push_back(static_cast<int>(c));
            std::vector<double> block(rows, missing);
            double sum = 0.0;
            for (size_t i = 0; i < rows; ++i)
                if (as_number(col.values[i], &v)) {
                    block[i] = v;
                    sum += v;
                }
            // In a numeric column every nonempty text has parsed, so `present` counts exactly the
            // terms of the sum. 1950, "" and 1970 give 1960.
            const double mean = sum / static_cast<double>(present);
            d.center.push_back(mean);
            blocks.push_back(std::move(block));
            continue;
        }
        std::vector<std::string> levels = col.levels;
        // The set is sorted, which gives the byte order, and its first text becomes the reference.
        if (levels.empty()) levels.assign(distinct.begin(), distinct.end());
        std::map<std::string, size_t> index;
        for (size_t l = 0; l < levels.size(); ++l)
            if (!index.emplace(levels[l], l).second) {
                *error = "the covariate " + col.name + " names its level '" + levels[l] + "' twice";
                return false;
            }
        for (const std::string& s : distinct)
            if (!index.count(s)) {
                *error = "the covariate " + col.name + " has the value '" + s + "', which is not one of its levels";
                return false;
            }
        // This counts the values seen, not the levels given. Since each value seen is a level, at
        // least two levels are left, and the block below has at least one column.
        if (distinct.size() < 2) {
            *error = "the covariate " + col.name + " takes a single value: its effect cannot be told from the baseline";
            return false;
        }
        for (size_t l = 1; l < levels.size(); ++l) {
            d.names.push_back(col.name + levels[l]);
            d.column.push_back(static_cast<int>(c));
            d.center.push_back(0.0);
        }
        // One column for each level after the reference. With levels a, b, c a person's entries
        // are 0 0 for a, 1 0 for b and 0 1 for c.
        std::vector<double> block(rows * (levels.size() - 1), 0.0);
        for (size_t i = 0; i < rows; ++i) {
            const std::string& s = col.values[i];
            double* r = block.data() + i * (levels.size() - 1);
            if (s.empty()) {
                std::fill(r, r + levels.size() - 1, missing);
                continue;
            }
            const size_t l = index[s];
            if (l > 0) r[l - 1] = 1.0;
        }
        blocks.push_back(std::move(block));
    }
    // Interleave the blocks into rows.
    const size_t w = d.names.size();
    // With a numeric column and then a three-level factor, w is 3, the number sits at offset 0 and
    // the factor at offset 1, so person 2's factor entries are x[7] and x[8].
    d.x.assign(rows * w, 0.0);
    size_t offset = 0;
    for (const std::vector<double>& block : blocks) {
        const size_t bw = rows == 0 ? 0 : block.size() / rows;
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < bw; ++j) d.x[i * w + offset + j] = block[i * bw + j];
        offset += bw;
    }
    *out = std::move(d);
    return true;
}

}  // namespace pedpoly::onset
