/*
 * Turns genotype text into restriction bit masks, and masks back into words for messages. Both
 * parsers return nullopt for input they cannot interpret, which callers must keep apart from
 * kUntested, a valid result.
 */
#include "io/genotypes.h"

#include "io/text_fields.h"

namespace pedpoly::io {

const char* const genotype_tokens =
    "expected 1/1, 1/2, 2/2, 0, 1 or 2 (copies of allele 2), carrier, noncarrier, or empty or NA when untested";

std::optional<int> parse_genotype(const std::string& token) {
    const std::string t = lower(trim(token));
    if (t.empty() || t == "na") return kUntested;
    // A lone 0 counts copies of allele 2, so it means 1/1 and not a missing result.
    if (t == "1/1" || t == "0" || t == "noncarrier" || t == "non-carrier") return kGenotype11;
    if (t == "1/2" || t == "2/1" || t == "1") return kGenotype12;
    if (t == "2/2" || t == "2") return kGenotype22;
    if (t == "carrier") return kCarrier;
    return std::nullopt;
}

std::optional<int> genotype_of_pair(const std::string& a, const std::string& b, const std::string& risk_allele,
                                    bool a_missing, bool b_missing) {
    if (a_missing && b_missing) return kUntested;
    if (a_missing || b_missing) return std::nullopt;
    const std::string risk = lower(risk_allele);
    // With risk allele A, the pair a and G holds one copy and becomes 1/2.
    const int copies = (lower(a) == risk ? 1 : 0) + (lower(b) == risk ? 1 : 0);
    return copies == 0 ? kGenotype11 : copies == 1 ? kGenotype12 : kGenotype22;
}

const char* genotype_name(int restriction) {
    // Indexed by the mask: 5 is 1 + 4, hence 1/1 or 2/2.
    static const char* const names[8] = {"", "1/1", "1/2", "1/1 or 1/2", "2/2", "1/1 or 2/2", "carrier", ""};
    return restriction >= 0 && restriction <= 7 ? names[restriction] : "?";
}

}  // namespace pedpoly::io
