// Turns the families read from files into pedigrees the likelihood is computed
// on: ids mapped to integers per family, and each family split into its
// connected parts (through parent-child links). Individuals linked to nobody
// are gathered into one part of independent individuals per family.
#pragma once

#include <string>
#include <vector>

#include "pedigree_reader.h"

namespace pedpoly::cli {

struct Pedigree {
    std::string name;    // family id, or "family/k" when the family has several parts
    std::string family;  // the family this part belongs to (unique across files)
    bool linked = false; // true: a pedigree with parent-child links (kavro); false: independent individuals
    int n = 0;
    std::vector<int> table;           // n x 5, column-major: id, father, mother, aux (0), status
    std::vector<std::string> labels;  // original id of each row
    // Per row: sex (0, 1, 2), liability class (1-based; 0 when the file has
    // none), proband flag, and twin group (0 none; shared by monozygotic twins).
    std::vector<int> sex, liability, proband, twin;
    int phenotyped = 0;               // rows with status 1 or 2
    int code = 0;                     // a PedpolyError found here, before the library sees the table
    std::string detail;               // what caused `code`, naming the individuals

    int id(int row) const { return table[static_cast<size_t>(row)]; }
    int father(int row) const { return table[static_cast<size_t>(n + row)]; }
    int mother(int row) const { return table[static_cast<size_t>(2 * n + row)]; }
    int status(int row) const { return table[static_cast<size_t>(4 * n + row)]; }
};

// Parts of every family, families in input order and parts in order of their
// first row. A family id that occurs in more than one file is named file:id.
std::vector<Pedigree> split_families(const std::vector<RawFamily>& families);

// Names the individual behind a library code where that is cheap to find
// (a parent with two mates); "" otherwise.
std::string describe_rejection(const Pedigree& ped, int code);

}  // namespace pedpoly::cli
