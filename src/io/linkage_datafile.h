// LINKAGE data files (the "datafile.dat" of LINKAGE and FASTLINK): the
// loci in pedigree-file order, and of the affection-status locus its allele
// frequencies, liability classes and penetrances. Values on a line may be
// followed by comments ("<< GENE FREQUENCIES"), which are ignored.
#pragma once

#include <array>
#include <istream>
#include <string>
#include <vector>

#include "io/problems.h"

namespace pedpoly::io {

// The locus types of LINKAGE's data file, by their codes there.
enum class LocusType { quantitative = 0, affection = 1, binary_factors = 2, numbered_alleles = 3 };

struct Locus {
    LocusType type = LocusType::numbered_alleles;
    int n_alleles = 0;
    std::string name;          // text after the "<<" comment, when there is one
    int liability_classes = 0; // affection loci: number of classes
    int pedigree_columns = 0;  // columns this locus takes in a pedigree file
};

struct LinkageData {
    std::string file;
    int n_loci = 0;
    bool sex_linked = false;
    std::vector<Locus> loci;  // in the order of the pedigree file's columns
    // The affection locus used (the first one), as an index into loci.
    int affection = -1;
    // Its two allele frequencies (allele 1, allele 2) and, per liability
    // class, the penetrances of genotypes 1/1, 1/2, 2/2.
    std::array<double, 2> allele_freq{};
    std::vector<std::array<double, 3>> penetrance;

    // Frequency of allele 1: the genotype 1/1 has penetrance pen0.
    double freq() const { return allele_freq[0]; }
    int liability_classes() const { return static_cast<int>(penetrance.size()); }
    // Columns before the affection locus's status column, after the
    // individual's own fields (sex, and for post-makeped files the pointers
    // and the proband).
    int columns_before_affection() const;
};

// Parses a data file. Returns false (with problems added, each naming the
// file and line) when it cannot be used: no affection locus, an affection
// locus with other than two alleles, penetrances outside [0, 1], a file that
// ends early. Loci other than the affection locus are noted as ignored.
bool read_linkage_data(std::istream& in, const std::string& name, LinkageData& out, Problems& problems);

// Opens `path` ("-" = standard input) and parses it.
bool read_linkage_data_file(const std::string& path, LinkageData& out, Problems& problems);

}  // namespace pedpoly::io
