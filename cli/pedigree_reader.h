// The tool reads pedigree files through the library's readers (src/io);
// these names keep the tool's own vocabulary for the families it splits.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "io/input_files.h"
#include "io/pedigree_file.h"

namespace pedpoly::cli {

using RawRow = io::Row;
using RawFamily = io::Family;

enum class FileFormat { detect, whitespace, csv };

// Appends the families of one stream to `families`; every problem becomes
// one message "file:line: family 'F', individual 'I': problem" in `errors`
// (all of them: this form is for tests and small inputs; the tool keeps
// problems bounded with io::Problems).
void read_pedigree_stream(std::istream& in, const std::string& name, FileFormat format,
                          bool allow_extra_columns, std::vector<RawFamily>& families,
                          std::vector<std::string>& errors);

void read_pedigree_file(const std::string& path, std::vector<RawFamily>& families,
                        std::vector<std::string>& errors);

}  // namespace pedpoly::cli
