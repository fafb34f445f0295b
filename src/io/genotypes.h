// Genotype results as the readers take them, one rule for the tool and R: a
// token of a genotype column (CSV, named columns, R data frames) or a PLINK
// .ped genotype pair becomes a restriction, the set of unordered genotypes
// the person may have (bit g for genotype g: 0 = 1/1, 1 = 1/2, 2 = 2/2, as
// pedpoly.h's PEDPOLY_GENOTYPE_*; 0 untested).
#pragma once

#include <optional>
#include <string>

namespace pedpoly::io {

constexpr int kUntested = 0;
constexpr int kGenotype11 = 1, kGenotype12 = 2, kGenotype22 = 4;
constexpr int kCarrier = kGenotype12 | kGenotype22;

// A genotype column's token: 1/1, 1/2 (or 2/1), 2/2; 0, 1, 2 (copies of
// allele 2); carrier (1/2 or 2/2), noncarrier (1/1); empty or NA untested.
// Case and surrounding blanks do not matter. nullopt for anything else.
std::optional<int> parse_genotype(const std::string& token);

// What parse_genotype takes, for messages.
extern const char* const genotype_tokens;

// A PLINK genotype pair at a biallelic reading of the locus: each allele
// that is `risk_allele` (case-insensitive) counts as allele 2, any other as
// allele 1; both `missing` (PLINK's 0) untested. nullopt for a pair with one
// allele missing, which PLINK does not write.
std::optional<int> genotype_of_pair(const std::string& a, const std::string& b, const std::string& risk_allele,
                                    bool a_missing, bool b_missing);

// A restriction in words: "1/1", "1/2", "2/2", "carrier" (1/2 or 2/2),
// "1/1 or 1/2", "1/1 or 2/2", "" untested (0 or 7); "?" outside 0..7.
const char* genotype_name(int restriction);

}  // namespace pedpoly::io
