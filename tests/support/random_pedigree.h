// Random connected, loop-free pedigrees in which every parent has one mate.
// They grow by attaching new people at exactly one existing individual at a
// time (a mate with children, or parents and siblings above a founder), so the
// marriage graph stays a tree and no individual is reachable along two paths.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace pedpoly::testing {

struct PedRow {
    int id = 0, father = 0, mother = 0, aux = 0, status = 0;
};

struct RandomPedigreeOptions {
    int size = 10;                 // stop growing once at least this many individuals exist
    int max_children = 4;          // children per new family: 1 .. max_children
    double p_phenotyped = 0.7;     // probability that an individual has status 1 or 2
    double p_affected = 0.35;      // among the phenotyped, probability of status 2
    int max_phenotyped = -1;       // cap on individuals with status 1 or 2 (-1: none)
    double p_up = 0.3;             // probability a step adds parents above a founder
    bool random_ids = true;        // arbitrary distinct nonzero ids instead of 1..n
    bool shuffle = true;           // random input order
    int max_size = -1;             // hard cap on the number of individuals (-1: size + a family)
};

std::vector<PedRow> random_pedigree(std::mt19937_64& rng, const RandomPedigreeOptions& opt);

// Column-major n x 5 table as the host passes it.
std::vector<int> to_table(const std::vector<PedRow>& rows);

// Number of individuals with status 1 or 2.
int phenotyped_count(const std::vector<PedRow>& rows);

}  // namespace pedpoly::testing
