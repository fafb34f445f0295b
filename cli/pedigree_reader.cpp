#include "pedigree_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>

namespace pedpoly::cli {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

std::vector<std::string> split_whitespace(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Comma-separated fields; double quotes protect commas, "" is a quote.
std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    out.push_back(trim(field));
    return out;
}

bool is_comment_or_blank(const std::string& line) {
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '#';
    }
    return true;
}

// Column of each required field in a CSV header, -1 when absent.
struct CsvColumns {
    int famid = -1, id = -1, father = -1, mother = -1, sex = -1, status = -1;
    bool complete() const { return famid >= 0 && id >= 0 && father >= 0 && mother >= 0 && sex >= 0 && status >= 0; }
};

CsvColumns csv_columns(const std::vector<std::string>& header) {
    static const std::map<std::string, int CsvColumns::*> names = {
        {"famid", &CsvColumns::famid},   {"fid", &CsvColumns::famid},      {"family", &CsvColumns::famid},
        {"id", &CsvColumns::id},         {"iid", &CsvColumns::id},         {"individual", &CsvColumns::id},
        {"father", &CsvColumns::father}, {"pat", &CsvColumns::father},     {"mother", &CsvColumns::mother},
        {"mat", &CsvColumns::mother},    {"sex", &CsvColumns::sex},        {"status", &CsvColumns::status},
        {"affected", &CsvColumns::status}, {"phenotype", &CsvColumns::status}};
    CsvColumns cols;
    for (size_t i = 0; i < header.size(); ++i) {
        auto it = names.find(lower(header[i]));
        if (it != names.end() && cols.*(it->second) < 0) cols.*(it->second) = static_cast<int>(i);
    }
    return cols;
}

bool looks_like_csv_header(const std::string& line) {
    if (line.find(',') == std::string::npos) return false;
    return csv_columns(split_csv(line)).complete();
}

bool parse_status(const std::string& s, int& status) {
    if (s == "1") status = 1;
    else if (s == "2") status = 2;
    else if (s == "0" || s == "-9") status = 0;
    else return false;
    return true;
}

bool parse_sex(const std::string& s, int& sex) {
    const std::string l = lower(s);
    if (l == "1" || l == "m") sex = 1;
    else if (l == "2" || l == "f") sex = 2;
    else if (l == "0" || l == "-9" || l == "na" || l.empty()) sex = 0;
    else return false;
    return true;
}

// Per-stream grouping of rows into families, with the duplicate check.
class FamilyCollector {
public:
    FamilyCollector(std::string file, std::vector<RawFamily>& out) : file_(std::move(file)), out_(out) {}

    // Returns "" or the problem with this row.
    std::string add(const std::string& famid, RawRow row) {
        auto [it, fresh] = index_.emplace(famid, out_.size());
        if (fresh) out_.push_back(RawFamily{file_, famid, {}});
        RawFamily& fam = out_[it->second];
        auto& lines = first_line_[it->second];
        auto [seen, unique] = lines.emplace(row.id, row.line);
        if (!unique)
            return "duplicate individual id '" + row.id + "' in family '" + famid + "' (first on line " +
                   std::to_string(seen->second) + ")";
        fam.rows.push_back(std::move(row));
        return "";
    }

private:
    std::string file_;
    std::vector<RawFamily>& out_;
    std::unordered_map<std::string, size_t> index_;
    std::unordered_map<size_t, std::unordered_map<std::string, int>> first_line_;
};

}  // namespace

void read_pedigree_stream(std::istream& in, const std::string& name, FileFormat format,
                          bool allow_extra_columns, std::vector<RawFamily>& families,
                          std::vector<std::string>& errors) {
    FamilyCollector collector(name, families);
    CsvColumns cols;
    bool csv = format == FileFormat::csv || (format == FileFormat::detect && ends_with(name, ".csv"));
    bool header_seen = false;
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        errors.push_back(name + ":" + std::to_string(line_no) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line_no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (is_comment_or_blank(line)) continue;
        if (!header_seen) {
            header_seen = true;
            if (format == FileFormat::detect && !csv && looks_like_csv_header(line)) csv = true;
            if (csv) {
                cols = csv_columns(split_csv(line));
                if (!cols.complete()) {
                    fail("CSV header with columns famid,id,father,mother,sex,status expected");
                    return;
                }
                continue;
            }
        }
        std::vector<std::string> f = csv ? split_csv(line) : split_whitespace(line);
        std::string famid, id, father, mother, sex, status;
        if (csv) {
            const int need = std::max({cols.famid, cols.id, cols.father, cols.mother, cols.sex, cols.status}) + 1;
            if (static_cast<int>(f.size()) < need) {
                fail("expected at least " + std::to_string(need) + " columns, found " + std::to_string(f.size()));
                continue;
            }
            famid = f[static_cast<size_t>(cols.famid)];
            id = f[static_cast<size_t>(cols.id)];
            father = f[static_cast<size_t>(cols.father)];
            mother = f[static_cast<size_t>(cols.mother)];
            sex = f[static_cast<size_t>(cols.sex)];
            status = f[static_cast<size_t>(cols.status)];
        } else {
            if (f.size() != 6 && !(allow_extra_columns && f.size() > 6)) {
                fail("expected 6 columns (family, individual, father, mother, sex, phenotype), found " +
                     std::to_string(f.size()));
                continue;
            }
            famid = f[0];
            id = f[1];
            father = f[2];
            mother = f[3];
            sex = f[4];
            status = f[5];
        }
        RawRow row;
        row.line = line_no;
        if (famid.empty()) {
            fail("empty family id");
            continue;
        }
        if (id.empty() || id == "0") {
            fail("individual id '" + id + "' is not allowed (0 and empty mean a missing parent)");
            continue;
        }
        if (!parse_status(status, row.status)) {
            fail("bad phenotype value '" + status + "' (expected 1 unaffected, 2 affected, 0 or -9 missing)");
            continue;
        }
        if (!parse_sex(sex, row.sex)) {
            fail("bad sex value '" + sex + "' (expected 1 male, 2 female, 0 unknown)");
            continue;
        }
        row.id = id;
        row.father = father == "0" ? "" : father;
        row.mother = mother == "0" ? "" : mother;
        if (csv) {
            if (lower(row.father) == "na") row.father.clear();
            if (lower(row.mother) == "na") row.mother.clear();
        }
        const std::string problem = collector.add(famid, std::move(row));
        if (!problem.empty()) fail(problem);
    }
    if (in.bad()) errors.push_back(name + ": read error");
    if (csv && !header_seen && format != FileFormat::whitespace)
        errors.push_back(name + ": empty CSV file (no header)");
}

void read_pedigree_file(const std::string& path, std::vector<RawFamily>& families,
                        std::vector<std::string>& errors) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        errors.push_back("cannot read '" + path + "': it is a directory");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("cannot open '" + path + "': " + std::strerror(errno));
        return;
    }
    read_pedigree_stream(in, path, FileFormat::detect, ends_with(path, ".ped"), families, errors);
}

}  // namespace pedpoly::cli
