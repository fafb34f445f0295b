// How far kavro's stored coefficients can be from the exact coefficients of
// the pedigree's likelihood polynomial, from the pedigree's size alone.
#pragma once

namespace pedpoly::evaluation {

// Every stored coefficient c~ of a polynomial satisfies
//   |c~ - c| <= relative * |c|   (c the exact coefficient),
// and the underflows of the computation that produced it move the value at
// any point of [0, 1]^3 by at most `absolute` in all.
struct CoefficientError {
    double relative;
    double absolute;
};

// The coefficients as stored doubles of exact values: one rounding each.
CoefficientError stored_coefficients();

// kavro's coefficients for a pedigree of `people` rows of which `phenotyped`
// have status 1 or 2 (the proof is in peel_rounding.cpp). Counts that are
// not positive, or an error that cannot be bounded below 1, give +inf.
CoefficientError peel_coefficients(long long people, long long phenotyped);

}  // namespace pedpoly::evaluation
