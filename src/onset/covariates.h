// Covariates as the models take them: one row of numbers a person, from
// columns of text. A column whose values are all numbers is numeric (one
// coefficient, named after the column); any other is a factor with one
// coefficient for each level but the reference, named column + level as R
// names them ("sexfemale"), the levels in byte order unless the column
// gives them (the first is the reference). A missing value ("") makes the
// person's whole row for that column NaN: a model refuses it where it needs
// the value (a phenotyped person) and ignores it elsewhere.
//
// The reference person of a model (onset::ModelSpec::centers) is at the
// mean of every numeric column and every factor's reference level, so that
// the curves a model reports are that person's, and the coefficients of
// covariates far from 0 (a birth year) leave the curves' parameters where
// they would be without them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pedpoly::onset {

struct CovariateColumn {
    std::string name;
    std::vector<std::string> values;  // one a person, "" when missing
    bool factor = false;              // a factor even when every value is a number
    std::vector<std::string> levels;  // the levels in order, the reference first; empty: byte order
};

struct Design {
    std::vector<std::string> names;    // coefficients, without "beta."
    std::vector<int> column;           // each coefficient's column
    std::vector<double> center;        // each coefficient's reference value: a numeric column's mean, 0 for a level
    size_t rows = 0;
    std::vector<double> x;             // rows x names.size(), row-major; NaN where the value is missing

    size_t width() const { return names.size(); }
    const double* row(size_t i) const { return x.data() + i * width(); }
    // True when person i has every value.
    bool complete(size_t i) const;
};

// The design of `columns` (each with `rows` values). Fails with *error
// naming the column: no value at all, a single value (its coefficient would
// be the baseline's), a level named twice or a value outside the levels given.
bool make_design(const std::vector<CovariateColumn>& columns, size_t rows, Design* out, std::string* error);

}  // namespace pedpoly::onset
