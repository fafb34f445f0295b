// The pedigree file readers on arbitrary bytes: the tool's reader
// (whitespace and CSV files, detected by name and header or forced), and the
// library's reader with every format it accepts (PLINK .fam and .ped,
// LINKAGE before and after makeped, with or without a LINKAGE data file,
// CSV, named whitespace columns), every status coding, a missing-value token
// and added founders. Malformed rows, huge fields, NUL bytes, CR line ends
// and quotes must be answered with messages, never a crash, a hang or a row
// that breaks what the readers promise: every kept row has an id, a sex and
// a status in range and a line number inside the file; every message names
// the file; families are distinct and none is empty.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "io/input_files.h"
#include "io/linkage_datafile.h"
#include "io/pedigree_file.h"
#include "pedigree_reader.h"
#include "pedpoly.h"

using namespace pedpoly::fuzz;

namespace {

// The one call into the tool's reader: repoint it here when the reader moves.
void read_as_tool(const std::string& bytes, const std::string& name, pedpoly::cli::FileFormat format, bool extra,
                  std::vector<pedpoly::io::Family>& families, std::vector<std::string>& errors) {
    std::istringstream in(bytes);
    pedpoly::cli::read_pedigree_stream(in, name, format, extra, families, errors);
}

// The library's reader with the options the header bytes ask for (see below).
void read_as_library(const std::uint8_t* data, std::size_t size, std::string& name, std::string& bytes,
                     std::vector<pedpoly::io::Family>& families, std::vector<std::string>& errors) {
    namespace io = pedpoly::io;
    ByteReader header(data, size);
    const std::uint8_t how = header.byte(), what = header.byte();
    static const io::PedigreeFormat formats[6] = {io::PedigreeFormat::detect,      io::PedigreeFormat::plink,
                                                  io::PedigreeFormat::linkage_pre, io::PedigreeFormat::linkage_post,
                                                  io::PedigreeFormat::csv,         io::PedigreeFormat::columns};
    static const io::StatusCoding codings[4] = {io::StatusCoding::detect, io::StatusCoding::plink,
                                                io::StatusCoding::zero_one, io::StatusCoding::logical};
    static const char* const names[5] = {"families.ped", "families.csv", "families.fam", "families.pre",
                                         "families.txt"};
    static const std::vector<std::string> column_sets[4] = {
        {"famid", "id", "father", "mother", "sex", "status"},
        {"id", "father", "mother", "sex", "status"},
        {"famid", "id", "father", "mother", "-", "sex", "status", "liability", "proband", "twin"},
        {"id", "father", "mother", "-", "-", "-", "-", "-", "status"}};  // loki's
    io::ReadOptions options;
    options.format = formats[how % 6];
    options.status = codings[(how / 6) % 4];
    name = names[what % 5];
    if (what & 0x08) options.missing = "*";
    options.add_missing_parents = (what & 0x10) != 0;
    options.columns = column_sets[(what >> 6) & 3];
    if ((how / 24) & 1) {
        // Ages and covariates: sex from the sex column, bmi a column of its own.
        options.covariates = {"sex", "bmi"};
        for (const char* c : {"age", "age_at_exam", "bmi"}) options.columns.emplace_back(c);
    }
    std::size_t at = size - header.remaining();
    io::LinkageData linkage;
    if (what & 0x20) {
        // A LINKAGE data file first: two bytes of length, then its text.
        const std::size_t length = header.u16();
        const std::size_t start = size - header.remaining();
        at = std::min(size, start + length);
        std::istringstream text(std::string(reinterpret_cast<const char*>(data) + start, at - start));
        io::Problems problems(std::numeric_limits<std::size_t>::max());
        if (io::read_linkage_data(text, "families.dat", linkage, problems)) options.linkage = &linkage;
        for (const io::Problems::Kind& k : problems.kinds())
            for (const std::string& e : k.first)
                FUZZ_CHECK(e.compare(0, 13, "families.dat:") == 0, "data file message without its name: %.80s",
                           e.c_str());
    }
    bytes.assign(reinterpret_cast<const char*>(data) + at, size - at);
    std::istringstream in(bytes);
    io::Problems problems(std::numeric_limits<std::size_t>::max());
    io::PedigreeReader reader(in, name, options, problems);
    io::FamilyCollector collector(families, problems);
    io::Family family;
    while (reader.next(family)) collector.add(std::move(family));
    for (const io::Problems::Kind& k : problems.kinds()) errors.insert(errors.end(), k.first.begin(), k.first.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // First byte: below 0x10, the tool's reader, with the format asked for
    // (byte % 3: detect, whitespace, CSV), the file's name (bit 2:
    // families.csv, else families.ped) and extra columns (bit 3); the rest
    // is the file. From 0x10 on, the library's reader: the next byte the
    // format (% 6: detect, PLINK, LINKAGE pre- and post-makeped, CSV, named
    // columns), the status coding (/ 6 % 4: detect, PLINK, 0/1, logical) and
    // ages and covariates (/ 24 % 2: columns age, age_at_exam and bmi named
    // too, covariates sex and bmi);
    // the byte after it the name (% 5: .ped .csv .fam .pre .txt), "*" as
    // missing (bit 3), added founders (bit 4), a LINKAGE data file (bit 5:
    // two bytes of length and its text follow) and the named columns (bits
    // 6-7: one of four sets); the rest is the file.
    const std::uint8_t mode = data[0];
    std::vector<pedpoly::io::Family> families;
    std::vector<std::string> errors;
    std::string name, bytes;
    if (mode < 0x10) {
        static const pedpoly::cli::FileFormat formats[3] = {pedpoly::cli::FileFormat::detect,
                                                            pedpoly::cli::FileFormat::whitespace,
                                                            pedpoly::cli::FileFormat::csv};
        name = (mode & 4) ? "families.csv" : "families.ped";
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
        read_as_tool(bytes, name, formats[mode % 3], (mode & 8) != 0, families, errors);
    } else {
        read_as_library(data + 1, size - 1, name, bytes, families, errors);
    }

    long long lines = 1;
    for (char c : bytes) lines += c == '\n';
    std::set<std::string> ids;
    std::size_t rows = 0;
    for (const auto& f : families) {
        FUZZ_CHECK(!f.rows.empty(), "family '%s' without rows", f.id.c_str());
        FUZZ_CHECK(ids.insert(f.id).second, "family '%s' listed twice", f.id.c_str());
        FUZZ_CHECK(f.file == name, "family from file '%s', read '%s'", f.file.c_str(), name.c_str());
        for (const auto& r : f.rows) {
            FUZZ_CHECK(!r.id.empty(), "a row without an id at line %ld", r.line);
            FUZZ_CHECK(r.sex >= 0 && r.sex <= 2 && r.status >= 0 && r.status <= 2, "line %ld: sex %d, status %d",
                       r.line, r.sex, r.status);
            FUZZ_CHECK(r.liability >= 0 && (r.proband == 0 || r.proband == 1), "line %ld: liability %d, proband %d",
                       r.line, r.liability, r.proband);
            FUZZ_CHECK(r.line >= 1 && r.line <= lines, "line %ld of a file of %lld lines", r.line, lines);
            FUZZ_CHECK((std::isnan(r.age) || std::isfinite(r.age)) &&
                           (std::isnan(r.age_at_exam) || std::isfinite(r.age_at_exam)),
                       "line %ld: an age that is neither missing nor a number", r.line);
            if (!r.covariates.empty()) {
                FUZZ_CHECK(r.covariates.size() == 2, "line %ld: %zu covariate values for 2", r.line, r.covariates.size());
                const std::string sex = r.sex == 1 ? "male" : r.sex == 2 ? "female" : "";
                FUZZ_CHECK(r.covariates[0] == sex, "line %ld: the sex covariate is not the sex", r.line);
            }
            if (r.added) {
                // A founder for a parent without a record: no parents, no phenotype.
                FUZZ_CHECK(r.father.empty() && r.mother.empty() && r.status == 0,
                           "added founder '%s' with parents or a status", r.id.c_str());
            } else {
                ++rows;
            }
        }
    }
    FUZZ_CHECK(rows <= static_cast<std::size_t>(lines), "%zu rows from %lld lines", rows, lines);
    for (const auto& e : errors)
        FUZZ_CHECK(e.compare(0, name.size() + 1, name + ":") == 0, "message without the file's name: %.80s",
                   e.c_str());

    // The liability classes: the labels present, ascending, and every row
    // numbered into them; a refusal names the file.
    std::vector<int> labels;
    pedpoly::io::Problems class_problems(std::numeric_limits<std::size_t>::max());
    const bool classes_ok = pedpoly::io::number_liability_classes(families, &labels, class_problems);
    FUZZ_CHECK(classes_ok == class_problems.empty(), "classes %s with %zu problems", classes_ok ? "accepted" : "refused",
               class_problems.count());
    for (std::size_t c = 0; c < labels.size(); ++c)
        FUZZ_CHECK(labels[c] >= 1 && (c == 0 || labels[c] > labels[c - 1]), "class label %d after %d", labels[c],
                   c == 0 ? 0 : labels[c - 1]);
    FUZZ_CHECK(!classes_ok || labels.size() <= PEDPOLY_MAX_CLASSES, "%zu classes accepted", labels.size());
    for (const auto& f : families)
        for (const auto& r : f.rows)
            FUZZ_CHECK(!classes_ok || (labels.empty() ? r.liability == 0
                                                      : r.liability >= 1 && r.liability <= static_cast<int>(labels.size())),
                       "line %ld: class %d of %zu", r.line, r.liability, labels.size());
    for (const std::string& e : class_problems.report())
        FUZZ_CHECK(e.compare(0, name.size() + 1, name + ":") == 0, "class message without the file's name: %.80s",
                   e.c_str());
    return 0;
}
