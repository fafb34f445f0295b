/*
 * Turns a numeric pedpoly code into fixed English text: one switch yields a sentence for people,
 * the other the constant's spelling in pedpoly.h. Both return string literals, which live as long
 * as the program, so callers need neither free nor copy them, and both have a default, so the
 * result is never null. The switches are independent: a new code needs a case in each, or that
 * function gives its fallback for it. explain() in core/explain.cpp uses the sentences when it has
 * no wording of its own.
 */
#include "core/error_messages.h"

#include "pedpoly.h"

namespace pedpoly::core {

// The sentences start in lower case and end without a full stop because explain() may put a place
// and family in front, as in "row 5: family 'F1', a phenotyped person's covariate value is missing
// or not a number". Keep that form in new cases.
const char* error_message(int code) {
    switch (code) {
        case PEDPOLY_OK: return "no error";
        case PEDPOLY_ERR_TOO_FEW_ROWS: return "the pedigree has fewer than 3 rows";
        case PEDPOLY_ERR_NO_PARENTS: return "no individual in the pedigree has parents";
        case PEDPOLY_ERR_ZERO_ID: return "an individual has id 0";
        case PEDPOLY_ERR_DUPLICATE_ID: return "an id occurs more than once";
        case PEDPOLY_ERR_MISSING_PARENT: return "a parent id is not an individual of the pedigree";
        case PEDPOLY_ERR_ONE_PARENT: return "an individual has a father but no mother";
        case PEDPOLY_ERR_SAME_PARENTS: return "an individual's father and mother are the same id";
        case PEDPOLY_ERR_OWN_ANCESTOR: return "an individual is its own ancestor";
        case PEDPOLY_ERR_BAD_STATUS: return "a status is not 0 (unknown), 1 (unaffected) or 2 (affected)";
        case PEDPOLY_ERR_BAD_FREQUENCY: return "the allele frequency is not a number in [0, 1]";
        case PEDPOLY_ERR_BAD_BASE:
            // Worked limits: with k = 20 the base B must be at least 21, and 21*B^2 <= 2147483648
            // holds up to B = 10112.
            return "the exponent base must exceed the number k of phenotyped individuals and (k+1)*B^2 must not exceed 2^31";
        case PEDPOLY_ERR_LOOP: return "the pedigree has a loop (relatives with a child together)";
        case PEDPOLY_ERR_TWO_MATES: return "a parent has children with more than one mate";
        case PEDPOLY_ERR_BAD_PENETRANCE: return "a penetrance is not a number in [0, 1]";
        case PEDPOLY_ERR_BAD_COUNT: return "the number of rows is negative, too large, or the table is missing";
        // The 1000 is typed into the text, while explain() prints PEDPOLY_MAX_GENERATIONS, so a
        // change to that constant has to be repeated here.
        case PEDPOLY_ERR_TOO_DEEP: return "the pedigree spans more than 1000 generations";
        case PEDPOLY_ERR_NO_MEMORY: return "memory ran out";
        case PEDPOLY_ERR_TOO_COMPLEX: return "the pedigree's peel would need more work or memory than the budget allows";
        case PEDPOLY_ERR_BAD_TWIN: return "monozygotic twins with different parents or sexes, or a twin group of one";
        case PEDPOLY_ERR_BAD_SEX: return "a sex is not 0, 1 or 2, or a father is coded female or a mother male";
        case PEDPOLY_ERR_BAD_CLASS: return "a liability class is outside the classes given";
        case PEDPOLY_ERR_BAD_PROBAND: return "a proband flag is not 0 or 1, or a proband has unknown status";
        case PEDPOLY_ERR_NO_PROBAND: return "ascertainment correction needs a proband in every family";
        case PEDPOLY_ERR_IMPOSSIBLE: return "the likelihood is 0: the phenotypes cannot occur under these penetrances";
        case PEDPOLY_ERR_BAD_ARGUMENT: return "an argument is missing or outside its range";
        // The codes are sums of 1, 2 and 4, one bit per genotype, so 0 to 7 covers every set;
        // explain() spells 3 as "1/1 or 1/2".
        case PEDPOLY_ERR_BAD_GENOTYPE: return "a genotype restriction is not a set of genotypes (0 to 7)";
        case PEDPOLY_ERR_MENDELIAN:
            return "the genotypes cannot be inherited together: no Mendelian assignment fits these individuals";
        case PEDPOLY_ERR_UNKNOWN_SEX: return "an X-linked analysis needs every person's sex (code 1 male, 2 female)";
        case PEDPOLY_ERR_BAD_TRANSMISSION: return "a transmission probability tau is not a number in [0, 1]";
        case PEDPOLY_ERR_BAD_AGE:
            // The two literals join with no separator, so a piece that breaks between words must
            // carry its own space.
            return "an age the onset model cannot take: negative or not a number, an onset above the age at exam, an "
                   "unaffected person without an age, or an age at which no curve can give the phenotype";
        case PEDPOLY_ERR_BAD_COVARIATE: return "a phenotyped person's covariate value is missing or not a number";
        case PEDPOLY_ERR_INTERRUPTED: return "interrupted at the caller's request";
        // An int outside the list lands here, so a caller may pass on a code it does not know.
        default: return "unknown pedpoly error code";
    }
}

// Each case returns the spelling of its own label. The compiler checks the label but not the
// string, so renaming a constant means editing both.
const char* error_name(int code) {
    switch (code) {
        case PEDPOLY_OK: return "PEDPOLY_OK";
        case PEDPOLY_ERR_TOO_FEW_ROWS: return "PEDPOLY_ERR_TOO_FEW_ROWS";
        case PEDPOLY_ERR_NO_PARENTS: return "PEDPOLY_ERR_NO_PARENTS";
        case PEDPOLY_ERR_ZERO_ID: return "PEDPOLY_ERR_ZERO_ID";
        case PEDPOLY_ERR_DUPLICATE_ID: return "PEDPOLY_ERR_DUPLICATE_ID";
        case PEDPOLY_ERR_MISSING_PARENT: return "PEDPOLY_ERR_MISSING_PARENT";
        case PEDPOLY_ERR_ONE_PARENT: return "PEDPOLY_ERR_ONE_PARENT";
        case PEDPOLY_ERR_SAME_PARENTS: return "PEDPOLY_ERR_SAME_PARENTS";
        case PEDPOLY_ERR_OWN_ANCESTOR: return "PEDPOLY_ERR_OWN_ANCESTOR";
        case PEDPOLY_ERR_BAD_STATUS: return "PEDPOLY_ERR_BAD_STATUS";
        case PEDPOLY_ERR_BAD_FREQUENCY: return "PEDPOLY_ERR_BAD_FREQUENCY";
        case PEDPOLY_ERR_BAD_BASE: return "PEDPOLY_ERR_BAD_BASE";
        case PEDPOLY_ERR_LOOP: return "PEDPOLY_ERR_LOOP";
        case PEDPOLY_ERR_TWO_MATES: return "PEDPOLY_ERR_TWO_MATES";
        case PEDPOLY_ERR_BAD_PENETRANCE: return "PEDPOLY_ERR_BAD_PENETRANCE";
        case PEDPOLY_ERR_BAD_COUNT: return "PEDPOLY_ERR_BAD_COUNT";
        case PEDPOLY_ERR_TOO_DEEP: return "PEDPOLY_ERR_TOO_DEEP";
        case PEDPOLY_ERR_NO_MEMORY: return "PEDPOLY_ERR_NO_MEMORY";
        case PEDPOLY_ERR_TOO_COMPLEX: return "PEDPOLY_ERR_TOO_COMPLEX";
        case PEDPOLY_ERR_BAD_TWIN: return "PEDPOLY_ERR_BAD_TWIN";
        case PEDPOLY_ERR_BAD_SEX: return "PEDPOLY_ERR_BAD_SEX";
        case PEDPOLY_ERR_BAD_CLASS: return "PEDPOLY_ERR_BAD_CLASS";
        case PEDPOLY_ERR_BAD_PROBAND: return "PEDPOLY_ERR_BAD_PROBAND";
        case PEDPOLY_ERR_NO_PROBAND: return "PEDPOLY_ERR_NO_PROBAND";
        case PEDPOLY_ERR_IMPOSSIBLE: return "PEDPOLY_ERR_IMPOSSIBLE";
        case PEDPOLY_ERR_BAD_ARGUMENT: return "PEDPOLY_ERR_BAD_ARGUMENT";
        case PEDPOLY_ERR_BAD_GENOTYPE: return "PEDPOLY_ERR_BAD_GENOTYPE";
        case PEDPOLY_ERR_MENDELIAN: return "PEDPOLY_ERR_MENDELIAN";
        case PEDPOLY_ERR_UNKNOWN_SEX: return "PEDPOLY_ERR_UNKNOWN_SEX";
        case PEDPOLY_ERR_BAD_TRANSMISSION: return "PEDPOLY_ERR_BAD_TRANSMISSION";
        case PEDPOLY_ERR_BAD_AGE: return "PEDPOLY_ERR_BAD_AGE";
        case PEDPOLY_ERR_BAD_COVARIATE: return "PEDPOLY_ERR_BAD_COVARIATE";
        case PEDPOLY_ERR_INTERRUPTED: return "PEDPOLY_ERR_INTERRUPTED";
        // No case above returns this spelling, so it marks an unlisted code.
        default: return "PEDPOLY_ERR_UNKNOWN";
    }
}

}  // namespace pedpoly::core
