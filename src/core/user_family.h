// A family as a user wrote it, made ready for the peel: children with one
// known parent completed, every rule checked, the first problem explained in
// the user's words, and the family split into its connected parts. The tool
// and the R package both do exactly this, through this one function.
#pragma once

#include <string>
#include <vector>

#include "core/explain.h"
#include "core/one_parent.h"

namespace pedpoly::core {

struct CheckedFamily {
    int code = 0;          // 0 or the first PedpolyError
    int row = -1;          // its row to blame (in `table`), -1 when none
    std::string message;   // explain() of code and row; "" when code is 0
    int n = 0;             // rows: the user's, then added founders
    std::vector<int> table;  // n x 5, column-major; ids as given, added founders' ids after every other
    std::vector<int> sex;    // per row; an added founder's is its role's
    std::vector<char> added; // 1 for an added founder
    std::vector<int> twin, proband;  // per row when given, else empty
    Naming naming;           // the input naming, extended by the added founders' labels and places
    std::vector<int> part;   // per row: connected part (0-based, in order of first row), -1 linked to nobody
};

// `table` is n x 5 with ids 1, 2, ... by label (naming.label[k - 1] for id k;
// a parent without a row has an id past the rows), `sex` n values (0, 1, 2;
// null: all 0). The sex rules of check() apply either way.
// An added founder is labelled added_parent_label(mate), made unique with
// primes, and placed "added by pedpoly".
// `twin` (group per row, 0 none) and `proband` (0/1) may be null; with them
// the checker's twin and proband rules apply too (added founders get 0).
// The labels of a family's parts, one for each distinct value of `part`
// (as CheckedFamily::part numbers rows) in order of its first row: the
// family's name alone when it has one linked part, "F/1", "F/2", ... when
// it splits, "F/unlinked" for its individuals linked to nobody (the name
// alone when nobody is linked). The tool and the R package name parts so.
std::vector<std::string> part_labels(const std::string& family, const std::vector<int>& part);

CheckedFamily check_user_family(int n, const int* table, const int* sex, OneParent one_parent, double allele_freq,
                                Naming naming, const int* twin = nullptr, const int* proband = nullptr);

}  // namespace pedpoly::core

namespace pedpoly::core {

// Every problem of a user's family, not just the first: the messages of
// check_user_family one after another, each time with the row to blame
// set aside (made a founder, its bad cell cleared, its id replaced), until
// the family passes or a problem blames no single row. At most
// `max_problems` messages. The same checker and the same words as
// check_user_family; only the repetition is new.
std::vector<std::string> every_problem(int n, const int* table, const int* sex, OneParent one_parent,
                                       double allele_freq, const Naming& naming, const int* twin = nullptr,
                                       const int* proband = nullptr, std::size_t max_problems = 100);

}  // namespace pedpoly::core
