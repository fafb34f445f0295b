// The tool's pedigree file reader on arbitrary bytes: whitespace (PLINK /
// LINKAGE) and CSV files, detected by name and header or forced, with and
// without extra columns. Malformed rows, huge fields, NUL bytes, CR line ends
// and quotes must be answered with messages, never a crash, a hang or a row
// that breaks what the reader promises: every kept row has an id, a sex and a
// status in range and a line number inside the file; every message names the
// file; families are distinct and none is empty.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "pedigree_reader.h"

using namespace pedpoly::fuzz;

namespace {

// The one call into the reader: repoint it here when the reader moves.
void read(const std::string& bytes, const std::string& name, pedpoly::cli::FileFormat format, bool extra,
          std::vector<pedpoly::cli::RawFamily>& families, std::vector<std::string>& errors) {
    std::istringstream in(bytes);
    pedpoly::cli::read_pedigree_stream(in, name, format, extra, families, errors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // First byte: the format asked for, the file's name and extra columns.
    const std::uint8_t mode = data[0];
    static const pedpoly::cli::FileFormat formats[3] = {pedpoly::cli::FileFormat::detect,
                                                        pedpoly::cli::FileFormat::whitespace,
                                                        pedpoly::cli::FileFormat::csv};
    const pedpoly::cli::FileFormat format = formats[mode % 3];
    const std::string name = (mode & 4) ? "families.csv" : "families.ped";
    const bool extra = (mode & 8) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<pedpoly::cli::RawFamily> families;
    std::vector<std::string> errors;
    read(bytes, name, format, extra, families, errors);

    long long lines = 1;
    for (char c : bytes) lines += c == '\n';
    std::set<std::string> ids;
    std::size_t rows = 0;
    for (const auto& f : families) {
        FUZZ_CHECK(!f.rows.empty(), "family '%s' without rows", f.id.c_str());
        FUZZ_CHECK(ids.insert(f.id).second, "family '%s' listed twice", f.id.c_str());
        FUZZ_CHECK(f.file == name, "family from file '%s', read '%s'", f.file.c_str(), name.c_str());
        for (const auto& r : f.rows) {
            FUZZ_CHECK(!r.id.empty(), "a row without an id at line %d", r.line);
            FUZZ_CHECK(r.sex >= 0 && r.sex <= 2 && r.status >= 0 && r.status <= 2, "line %d: sex %d, status %d",
                       r.line, r.sex, r.status);
            FUZZ_CHECK(r.line >= 1 && r.line <= lines, "line %d of a file of %lld lines", r.line, lines);
        }
        rows += f.rows.size();
    }
    FUZZ_CHECK(rows <= static_cast<std::size_t>(lines), "%zu rows from %lld lines", rows, lines);
    for (const auto& e : errors)
        FUZZ_CHECK(e.compare(0, name.size() + 1, name + ":") == 0, "message without the file's name: %.80s",
                   e.c_str());
    return 0;
}
