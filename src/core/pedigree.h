// A pedigree checked once and then shared, read-only, by every step that
// works on it: the classic peel, the general peel, the compiled plan and the
// models. Nothing downstream re-checks what is established here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pedpoly::core {

// Optional per-row columns beside the five-column host table (id, father,
// mother, aux, status; column-major, as kavro takes it). A null pointer means
// the column is absent and its default applies.
struct PedigreeColumns {
    // 0 unknown, 1 male, 2 female. When given, a father coded 2, a mother
    // coded 1, or the father of one child who is the mother of another is
    // refused (PEDPOLY_ERR_BAD_SEX). Default: all 0, and no sex rule.
    const int* sex = nullptr;
    // Monozygotic twin group: rows sharing a nonzero value have one genotype.
    // Members must have the same parents (and the same known sex); a group of
    // one is refused (PEDPOLY_ERR_BAD_TWIN). Default: all 0.
    const int* twin = nullptr;
    // Liability class, 0-based, below n_classes (PEDPOLY_ERR_BAD_CLASS
    // otherwise). Default: every row in class 0.
    const int* liability = nullptr;
    int n_classes = 1;
    // Proband flag, 0 or 1 (PEDPOLY_ERR_BAD_PROBAND otherwise, or for a
    // proband of unknown status). Default: none.
    const int* proband = nullptr;
    // Genotype restriction: bit g set when the row may have unordered
    // genotype g (0 = 1/1, 1 = 1/2, 2 = 2/2); 0 and 7 untested
    // (PEDPOLY_ERR_BAD_GENOTYPE outside 0..7). A twin group has the
    // intersection of its members'; genotypes that no Mendelian assignment
    // fits are PEDPOLY_ERR_MENDELIAN. Default: nobody tested.
    const int* genotype = nullptr;
};

// The validated pedigree. Rows keep the host's order; parents are row
// indices. About 36 bytes a row: flat arrays only (a byte for each small
// code), since pedigrees of 10^6 people are peeled. Only the part connected to the first family (the family of the
// first row, in table order, that has parents) contributes to the
// likelihood; rows outside it have in_part == 0.
struct Pedigree {
    int n = 0;
    std::vector<int> id;               // host ids, nonzero, unique
    std::vector<int> father, mother;   // row of each parent, -1 for a founder
    std::vector<std::int8_t> status;   // 0 unknown, 1 unaffected, 2 affected
    std::vector<std::int8_t> sex;      // 0, 1, 2
    std::vector<int> liability;        // class of each row, 0 when absent
    std::vector<std::int8_t> proband;  // 0 or 1
    std::vector<int> twin_of;          // first row of the row's twin group; the row itself when not a twin
    // Allowed genotypes of each row (bits as PedigreeColumns::genotype, 7
    // untested); empty when nobody is restricted.
    std::vector<std::uint8_t> genotype;
    std::vector<char> in_part;         // 1 for rows connected to the first family
    int n_classes = 1;
    int root_father = -1;              // row of the first family's father
    int phenotyped = 0;                // rows of any part with status 1 or 2 (the exponent budget counts them all)
    int phenotyped_in_part = 0;
    int probands = 0;                  // probands in the part
    long long loops = 0;               // independent cycles of the part's individual-family graph
    int max_mates = 0;                 // most distinct mates of one parent in the part
    int mates_row = -1;                // first row (in table order) with max_mates mates, when above 1
    int loop_row = -1;                 // a row on one of the part's loops, -1 without loops
    bool has_twins = false;
    // Loop-free, one mate per parent, no twins, one class: the classic
    // (branch-ordered) peel applies and is kept bit for bit.
    bool classic = false;
    // Children of each row (CSR): children[child_begin[r] .. child_begin[r+1]).
    std::vector<int> child_begin, children;

    // Whether the classic peel applies to the structure as it stands: set
    // in `classic` by build, and again by whoever changes the classes.
    // A genotype restriction is peeled by the general peel (the classic
    // peel's host table has no column for it).
    bool classic_peel_applies() const {
        return loops == 0 && max_mates <= 1 && !has_twins && n_classes == 1 && genotype.empty();
    }

    // Allowed genotypes of row r (bit g for genotype g).
    int allowed(int r) const { return genotype.empty() ? 7 : genotype[static_cast<std::size_t>(r)]; }

    // Row of a host id, -1 when absent. A scan (no index is kept: the
    // library addresses rows, and ids only name them in messages).
    int row(int host_id) const;

    // Bytes held by the arrays (their capacity): what the pedigree costs.
    std::size_t bytes() const;
};

// Drops what only the checks and the exported building blocks read (host
// ids, sexes, the children lists), keeping what a peel reads: parents, twin
// groups, statuses, classes, probands, the part. For callers that peel a
// large pedigree and then only evaluate.
void keep_only_what_the_peel_reads(Pedigree& ped);

// Checks a host table: 0, or the first failing PedpolyError code. *row (may
// be null) receives the 0-based row of the individual to blame, -1 when no
// single row is to blame: for a duplicated id its second occurrence, for a
// cycle of ancestry a member of the cycle.
// conflict (may be null): for PEDPOLY_ERR_MENDELIAN, the rows of the
// smallest set of restricted individuals found whose genotypes cannot be
// inherited together (*row is its first); cleared otherwise.
int check(int n, const int* table, double allele_freq, const PedigreeColumns& columns, int* row,
          std::vector<int>* conflict = nullptr);

// check(), then the validated pedigree in `out` (left empty on error).
int build(int n, const int* table, double allele_freq, const PedigreeColumns& columns, Pedigree& out,
          int* row, std::vector<int>* conflict = nullptr);

// The first conflict between the sex column and parenthood, children in
// table order: the sex rule of check(), shared with its explanation and
// with the listing of every problem, so that one conflict is one problem.
// A parent's role is its sex when known, else its role towards its first
// child; a parent named in the other role conflicts.
struct SexConflict {
    enum Kind {
        none,
        coded_against,  // `row` is coded one sex and a parent only in the other's role
        both_roles,     // `row` is a parent in both roles (`child` in the one its role denies)
        swapped         // `row` is a child whose father and mother each stand in the role the other has
    };
    Kind kind = none;
    int row = -1;          // the row to blame: the parent, or the child whose parents are swapped
    int child = -1;        // the first child naming the parent in the denied role
    int other = -1;        // both_roles: the first child naming it in its own role
    int denied_role = 0;   // 1 father, 2 mother: the role `row` cannot have (coded_against, both_roles)
    int children = 0;      // coded_against: children naming it in the denied role
};
// father[i], mother[i]: rows of the parents, -1 for a founder; sex per row.
SexConflict sex_conflict(const std::vector<int>& father, const std::vector<int>& mother, const int* sex);
// The same on a host table (ids as check() takes them); parents without a
// row play no part.
SexConflict sex_conflict(int n, const int* table, const int* sex);

// The rules of check() that hold for a user's whole family before it is
// split into connected parts: every rule but the two that concern one
// peelable table (at least 3 rows, someone with parents). The tool and the R
// package run it on each family as read.
int check_family(int n, const int* table, double allele_freq, const PedigreeColumns& columns, int* row,
                 std::vector<int>* conflict = nullptr);

}  // namespace pedpoly::core
