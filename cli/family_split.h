// Turns the families read from files into pedigrees the likelihood is computed
// on: each family checked by the library's checker (its problems explained in
// the library's words, with file and line), children with one known parent
// completed, ids mapped to integers, and the family split into its connected
// parts (through parent-child links). Individuals linked to nobody are
// gathered into one part of independent individuals per family.
#pragma once

#include <string>
#include <vector>

#include "core/one_parent.h"
#include "pedigree_reader.h"

namespace pedpoly::cli {

struct Pedigree {
    std::string name;    // family id, or "family/k" when the family has several parts
    std::string family;  // the family this part belongs to (unique across files)
    bool linked = false; // true: a pedigree with parent-child links; false: independent individuals
    int n = 0;
    std::vector<int> table;           // n x 5, column-major: id (1 + row), father, mother, aux (0), status
    std::vector<std::string> labels;  // original id of each row
    std::vector<std::string> where;   // "file:line" of each row ("added by pedpoly" for an added founder)
    std::vector<int> sex;             // 0 unknown, 1 male, 2 female, per row
    std::vector<std::string> added;   // founders added for a missing parent, one note each
    // Per row: liability class (1-based; 0 when the file has none), proband
    // flag, and twin group (0 none; shared by monozygotic twins).
    std::vector<int> liability, proband, twin;
    // Per row when some row of the family is tested (else empty): the
    // genotypes it may have (bits as PEDPOLY_GENOTYPE_*; 0 untested).
    std::vector<int> genotype;
    // Per row when the input has them (else empty): ages (NaN when
    // missing), and the values of the covariates read (row-major, one a
    // covariate; "" when missing, and for an added founder).
    std::vector<double> age, age_at_exam;
    std::vector<std::string> covariates;
    int phenotyped = 0;               // rows with status 1 or 2
    int tested = 0, tested_probands = 0;  // rows with a genotype restriction, and those that are probands
    int code = 0;                     // a PedpolyError found by the checker, before any peel
    std::string detail;               // the checker's message for `code`, naming file, line, family and individual

    int id(int row) const { return table[static_cast<size_t>(row)]; }
    int father(int row) const { return table[static_cast<size_t>(n + row)]; }
    int mother(int row) const { return table[static_cast<size_t>(2 * n + row)]; }
    int status(int row) const { return table[static_cast<size_t>(4 * n + row)]; }
};

// Parts of every family, families in input order and parts in order of their
// first row. A family id that occurs in more than one file is named file:id.
// A child with one known parent gets an added founder as the other parent,
// or (refuse) makes its family a rejected one. A family the checker refuses
// is one rejected pedigree, unsplit, with `code` and `detail` set.
std::vector<Pedigree> split_families(const std::vector<RawFamily>& families,
                                     core::OneParent one_parent = core::OneParent::add);

// The parts of one family named `name` (its id, or file:id when the id is
// in several files), appended to `out` as split_families gives them.
void split_family(const RawFamily& family, const std::string& name, core::OneParent one_parent,
                  std::vector<Pedigree>& out);

// Every problem of every family (the library's checker, each blamed row set
// aside in turn: core::every_problem), in the words split_families uses for
// the first one; families named as split_families names them.
std::vector<std::string> family_problems(const std::vector<RawFamily>& families,
                                         core::OneParent one_parent = core::OneParent::add);

// The library's message for a code the peel returned on this part (a loop,
// a parent with two mates, a base that does not decode), naming the
// individual where the checker can point at one.
std::string explain_refusal(const Pedigree& ped, int code, double allele_freq);

}  // namespace pedpoly::cli
