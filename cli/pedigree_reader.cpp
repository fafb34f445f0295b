/*
 * Runs the library's pedigree readers for one open stream or one path and hands back plain
 * vectors. Problems are gathered while reading and flattened only at the end, so the messages come
 * out kind by kind, not in the order they were met. Both entry points append, so what the caller's
 * vectors already hold stays there.
 */
#include "pedigree_reader.h"

#include <limits>
#include <unordered_map>

#include "io/text_fields.h"

namespace pedpoly::cli {

namespace {

void append_all(const io::Problems& problems, std::vector<std::string>& errors) {
    for (const io::Problems::Kind& k : problems.kinds()) errors.insert(errors.end(), k.first.begin(), k.first.end());
}

}  // namespace

void read_pedigree_stream(std::istream& in, const std::string& name, FileFormat format, bool allow_extra_columns,
                          std::vector<RawFamily>& families, std::vector<std::string>& errors) {
    io::Problems problems(std::numeric_limits<size_t>::max());
    io::ReadOptions options;
    // FileFormat::detect matches neither test and leaves the default of io::ReadOptions in force.
    if (format == FileFormat::csv) options.format = io::PedigreeFormat::csv;
    if (format == FileFormat::whitespace) options.format = io::PedigreeFormat::plink;
    (void)allow_extra_columns;  // .fam files have six columns; other names may carry more
    io::PedigreeReader reader(in, name, options, problems);
    io::FamilyCollector collector(families, problems);
    RawFamily fam;
    while (reader.next(fam)) collector.add(std::move(fam));
    append_all(problems, errors);
}

void read_pedigree_file(const std::string& path, std::vector<RawFamily>& families, std::vector<std::string>& errors) {
    io::Problems problems(std::numeric_limits<size_t>::max());
    io::read_pedigree_files({path}, io::ReadOptions{}, families, problems);
    append_all(problems, errors);
}

}  // namespace pedpoly::cli
