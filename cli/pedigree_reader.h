// Reads pedigree files: PLINK/LINKAGE whitespace-separated 6-column files and
// CSV files with a header. Ids stay strings here; families are grouped by
// family id in order of first appearance.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace pedpoly::cli {

struct RawRow {
    std::string id, father, mother;  // "" for a missing parent
    int sex = 0;                     // 0 unknown, 1 male, 2 female
    int status = 0;                  // 0 unknown, 1 unaffected, 2 affected
    int line = 0;
};

struct RawFamily {
    std::string file;
    std::string id;
    std::vector<RawRow> rows;
};

enum class FileFormat { detect, whitespace, csv };

// Appends the families of one file to `families`; every bad row adds a
// message "file:line: problem" to `errors` (and is left out).
void read_pedigree_file(const std::string& path, std::vector<RawFamily>& families,
                        std::vector<std::string>& errors);

// Same from a stream; `name` is used in messages and for format detection
// (extension .csv) when `format` is detect. `allow_extra_columns` accepts
// rows longer than six fields in whitespace files (genotypes of a .ped).
void read_pedigree_stream(std::istream& in, const std::string& name, FileFormat format,
                          bool allow_extra_columns, std::vector<RawFamily>& families,
                          std::vector<std::string>& errors);

}  // namespace pedpoly::cli
