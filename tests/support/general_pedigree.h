// Pedigrees for the general peel's tests: rows with twins and liability
// classes, random pedigrees with loops, several mates and twins, and a
// core::Pedigree filled directly from rows (no validation: the rows must
// already be a valid pedigree), so the planner can be tested on its own.
#pragma once

#include <cstddef>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/pedigree.h"

namespace pedpoly::testing {

struct GeneralRow {
    int id = 0, father = 0, mother = 0, status = 0;
    int twin = 0;       // nonzero: monozygotic twin group
    int liability = 0;  // class, 0-based
    int sex = 0;
    int genotype = 0;   // allowed genotypes (bit g for genotype g), 0 untested
};

// The validated form of `rows`, filled by hand: the part is the component,
// through parent links, of the first row (in table order) that has parents.
core::Pedigree hand_pedigree(const std::vector<GeneralRow>& rows, int n_classes = 1);

struct GeneralPedigreeOptions {
    int size = 8;                // individuals, at most
    int founders = 3;            // initial founders
    double p_phenotyped = 0.7;
    double p_affected = 0.4;
    double p_twin = 0.1;         // a new child gets a twin
    int n_classes = 1;
    bool shuffle = true;
    bool random_ids = true;
};

// A connected random pedigree: each new family picks two existing people of
// different sex as parents, freely (so loops, inbreeding and several mates
// are common), or a new founder married in. Twins share parents and sex.
std::vector<GeneralRow> random_general_pedigree(std::mt19937_64& rng, const GeneralPedigreeOptions& opt);

// The pedigree as the library validates it (core::build with the twin,
// liability and sex columns); returns its code.
int built_pedigree(const std::vector<GeneralRow>& rows, int n_classes, double allele_freq, core::Pedigree& out);

// Host table (column-major n x 5: id, father, mother, aux 0, status) and the
// optional twin and liability columns.
std::vector<int> general_table(const std::vector<GeneralRow>& rows);

// The same pedigree with rows in another order and ids renamed.
// A loop-free pedigree of n people, for large cases: couples of a descendant
// and a new founder with 1-4 children each, about half phenotyped.
std::vector<GeneralRow> random_loop_free_rows(int n, std::mt19937_64& rng);

std::vector<GeneralRow> shuffle_and_rename(std::mt19937_64& rng, const std::vector<GeneralRow>& rows);

// The oracles' order of the rows: parents first, and the first member of a
// twin group before the others. index: row of each id; twin_first: the
// first row of each twin group. Throws std::runtime_error on a cycle.
struct OracleOrder {
    std::vector<std::size_t> order;
    std::unordered_map<int, std::size_t> index, twin_first;
};
OracleOrder parents_first(const std::vector<GeneralRow>& rows);

}  // namespace pedpoly::testing
