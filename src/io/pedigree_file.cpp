/*
 * Reads pedigree records in several text layouts and hands them out as families, one unbroken run
 * of a family id for each call of next(). The first next() or layout() runs start(), which settles
 * the layout from the options, the file name and the first lines; lines read too far for that wait
 * in a queue and are taken again before the stream. parse() then turns a line into a Row, and
 * next() gathers rows until the id changes, keeping the row that showed the change for the
 * following call. A reader can also be resumed in the middle of a file from a FileLayout that
 * another reader found, in which case nothing is detected. Problems go to the shared list and are
 * also counted per record, so that each family knows how many it has.
 */
#include "io/pedigree_file.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "io/genotypes.h"
#include "io/text_fields.h"

namespace pedpoly::io {

namespace {

// Columns a mapped layout (CSV, named whitespace columns) can have.
struct Columns {
    // Zero-based positions, with -1 for a field that the file does not have.
    int famid = -1, id = -1, father = -1, mother = -1, sex = -1, status = -1;
    int liability = -1, proband = -1, twin = -1, age = -1, age_at_exam = -1, genotype = -1;
    // The fewest fields a row must have for every mapped index to exist: if the rightmost mapped
    // column is at index 8, a row needs 9. Columns further right are not required.
    int needed() const {
        return std::max({famid, id, father, mother, sex, status, liability, proband, twin, age, age_at_exam, genotype}) +
               1;
    }
};

// A covariate read from the sex column rather than a column of its own.
constexpr int from_sex = -2;

// Names recognised in headers, several for some fields; a header may name each field once.
int Columns::*column_of(const std::string& raw) {
    // Names are compared in lower case. The result is a pointer to a member of Columns, so callers
    // can test and set the field without a switch; null means the name is unknown.
    static const std::map<std::string, int Columns::*> names = {
        {"famid", &Columns::famid},     {"fid", &Columns::famid},         {"family", &Columns::famid},
        {"ped", &Columns::famid},       {"pedigree", &Columns::famid},    {"id", &Columns::id},
        {"iid", &Columns::id},          {"individual", &Columns::id},     {"father", &Columns::father},
        {"pat", &Columns::father},      {"fid_father", &Columns::father}, {"dadid", &Columns::father},
        {"sire", &Columns::father},     {"mother", &Columns::mother},     {"mat", &Columns::mother},
        {"momid", &Columns::mother},    {"dam", &Columns::mother},        {"sex", &Columns::sex},
        {"status", &Columns::status},   {"affected", &Columns::status},   {"aff", &Columns::status},
        {"phenotype", &Columns::status}, {"pheno", &Columns::status},     {"liability", &Columns::liability},
        {"class", &Columns::liability}, {"proband", &Columns::proband},   {"twin", &Columns::twin},
        {"age", &Columns::age},         {"age_at_exam", &Columns::age_at_exam}, {"exam_age", &Columns::age_at_exam},
        {"genotype", &Columns::genotype}, {"geno", &Columns::genotype}};
    auto it = names.find(lower(raw));
    return it == names.end() ? nullptr : it->second;
}

// `clash` (may be null) is set to the first pair of columns that name one
// field ("status" twice, or "status" and "affected"): which to read would
// be a guess.
Columns map_header(const std::vector<std::string>& header, int* known, std::string* clash = nullptr) {
    // `known` counts distinct fields, not columns: the header "id iid" gives 1, keeps column 0 for
    // the id and sets the clash to columns 1 and 2, numbered from 1 for the message. Unknown names
    // are passed over, so extra columns do no harm.
    Columns c;
    *known = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        int Columns::*m = column_of(header[i]);
        if (!m) continue;
        if (c.*m >= 0) {
            if (clash != nullptr && clash->empty())
                *clash = "columns " + std::to_string(c.*m + 1) + " ('" + printable(header[static_cast<size_t>(c.*m)]) +
                         "') and " + std::to_string(i + 1) + " ('" + printable(header[i]) + "') name the same field";
            continue;
        }
        c.*m = static_cast<int>(i);
        ++*known;
    }
    return c;
}

// The fields a header must name. A column list given in the options is held to a weaker rule in
// start(), where the family and the sex may be absent.
bool required_columns(const Columns& c) {
    return c.famid >= 0 && c.id >= 0 && c.father >= 0 && c.mother >= 0 && c.sex >= 0 && c.status >= 0;
}

// The place travels with the fields because lines may wait in the queue while the stream's own
// counters move on.
struct Line {
    long no = 0;
    std::uint64_t begin = 0, end = 0;  // its bytes, its end of line included
    std::vector<std::string> fields;
};

// Both tests expect text that is already in lower case.
bool is_true(const std::string& l) { return l == "true" || l == "t"; }
bool is_false(const std::string& l) { return l == "false" || l == "f"; }

}  // namespace

const char* format_name(PedigreeFormat f) {
    switch (f) {
        case PedigreeFormat::detect: return "detect";
        case PedigreeFormat::plink: return "plink";
        case PedigreeFormat::linkage_pre: return "linkage-pre";
        case PedigreeFormat::linkage_post: return "linkage-post";
        case PedigreeFormat::csv: return "csv";
        case PedigreeFormat::columns: return "columns";
    }
    return "?";
}

// What start() found out, in a form that another reader can resume from. It is shared as const, so
// readers on several threads can use one copy.
struct FileLayout {
    PedigreeFormat format = PedigreeFormat::detect;
    bool csv = false, mapped = false, strict_six = false, finished = false;
    Columns cols;
    std::string whole_file_family;
    long first_record = 0;
    std::uint64_t data_begin = 0;
    long data_line = 1;
};

// These accessors give other code the place of the first record without the struct's definition,
// which stays in here along with Columns.
std::uint64_t data_begin(const FileLayout& layout) { return layout.data_begin; }
long data_line(const FileLayout& layout) { return layout.data_line; }
bool has_records(const FileLayout& layout) { return !layout.finished; }

void check_status_coding(const ReadOptions& options, const StatusTallies& t, const std::string& name,
                         Problems& problems) {
    // 40 zeros and 12 ones raise the problem, while a single 2 anywhere settles the coding. A
    // column of zeros alone or of ones alone passes. The tallies must cover the whole file, since
    // a part of it may lack the 2 that another part holds.
    if (options.status == StatusCoding::detect && t.twos == 0 && t.ones > 0 && t.zeros > 0)
        problems.add("ambiguous status coding", {name, 0, "", ""},
                     "the status column holds only 0 and 1 (" + std::to_string(t.zeros) + " zeros, " +
                         std::to_string(t.ones) + " ones): in PLINK's coding (0 missing, 1 unaffected, 2 affected) "
                         "nobody would be affected. If 0/1 mean unaffected/affected (kinship2), set the status coding "
                         "to 01 (tool: --status-coding 01); to read it as PLINK's coding, set it to plink");
}

// `started` guards the layout detection, `finished` means no more records will be taken, and
// `ended` keeps the closing checks from running twice. line_no and offset describe the stream,
// which may be ahead of the record being parsed while lookahead holds lines.
struct PedigreeReader::State {
    std::istream& in;
    std::string name;
    ReadOptions options;
    Problems& problems;
    PedigreeFormat format;
    bool started = false, finished = false, ended = false;
    bool csv = false, mapped = false, strict_six = false;
    Columns cols;
    std::vector<int> covariate_cols;  // per ReadOptions::covariates: its column, or from_sex
    std::string whole_file_family;  // family of every row when there is no family column
    // Lines the detection has taken from the stream but not parsed, oldest first.
    std::deque<Line> lookahead;
    long line_no = 0;
    std::uint64_t offset = 0;  // bytes of the input taken so far (of the file, for a range)
    bool range = false;        // a byte range of a file: the file's checks are the caller's
    std::string text_buffer;  // the line being read
    // The first record of the next family, already parsed, and its line's bytes.
    bool have_pending = false;
    std::string pending_family;
    Row pending_row;
    std::uint64_t pending_begin = 0, pending_end = 0;
    // Copied from line_problems when the record is parsed, because the count has moved on by the
    // time the family is started.
    size_t pending_problems = 0;
    long first_record = 0;  // line of the first record, where a header would be
    // Status values seen under StatusCoding::detect.
    StatusTallies tally;
    // Of the record parse() read last: its problems, and the family and id
    // of a record it left out (when the record names them).
    size_t line_problems = 0;
    std::string dropped_family, dropped_id;
    // Records left out before the next family's first kept record.
    struct Dropped {
        std::string family, id;
        size_t problems = 0;
    };
    std::vector<Dropped> early;

    State(std::istream& i, std::string n, ReadOptions o, Problems& p)
        : in(i), name(std::move(n)), options(std::move(o)), problems(p), format(options.format) {}

    void problem(const std::string& kind, long line, const std::string& family, const std::string& individual,
                 const std::string& message) {
        // Ids pass through printable here, so callers hand them over raw; text placed in `message`
        // they must convert themselves.
        problems.add(kind, {name, line, printable(family), printable(individual)}, message);
        ++line_problems;
    }

    // Next non-blank, non-comment line split into fields; false at the end.
    bool raw_line(Line& out) {
        // Queued lines come first, which keeps the records in file order after the detection has
        // read ahead.
        if (!lookahead.empty()) {
            out = std::move(lookahead.front());
            lookahead.pop_front();
            return true;
        }
        return stream_line(out);
    }

    // The same from the stream only, past the lines looked ahead.
    bool stream_line(Line& out) {
        std::string& text = text_buffer;  // one buffer for every line
        bool too_long = false;
        for (;;) {
            // The start is noted before the read and the offset grows by the bytes taken, so
            // consecutive lines share a boundary: a first line of 21 bytes covers [0, 21) and the
            // next begins at 21.
            const std::uint64_t begin = offset;
            std::size_t taken = 0;
            if (!read_line(in, text, &too_long, &taken)) break;
            offset += taken;
            ++line_no;
            // A UTF-8 byte order mark would otherwise become part of the first field. Its three
            // bytes are already in the offset, so the places stay those of the file.
            if (line_no == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
            if (too_long) {
                problem("line too long", line_no, "", "",
                        "line longer than " + std::to_string(max_line_bytes) + " bytes (left out)");
                // The line's bytes and number have been counted by now, so the lines after it keep
                // their true places.
                continue;
            }
            if (is_comment_or_blank(text)) continue;
            out.no = line_no;
            out.begin = begin;
            out.end = offset;
            // The split happens as the line is read, so `csv` must be right before the line is
            // taken. start() sets it first and splits the one line again when it changes its mind.
            if (csv) split_csv(text, out.fields);
            else split_whitespace(text, out.fields);
            return true;
        }
        return false;
    }

    bool is_missing_token(const std::string& t) const {
        // NA counts as missing only where columns are mapped. In a plain PLINK or LINKAGE file a
        // person or parent may be called NA; in a CSV file that id is refused.
        return t.empty() || (!options.missing.empty() && t == options.missing) || ((csv || mapped) && lower(t) == "na");
    }

    // Where each covariate is: a column named in `names` (a header, or the
    // column list), or the sex column. False, with the problem reported, when
    // one is not there.
    bool find_covariates(const std::vector<std::string>* names, long line) {
        // Fills one entry for each requested covariate, in the order of the options, and parse()
        // relies on that order. Sex is taken from the parsed sex field even if a header names such
        // a column. Names are compared without regard to case and the first match counts.
        covariate_cols.clear();
        for (const std::string& c : options.covariates) {
            if (lower(c) == "sex") {
                covariate_cols.push_back(from_sex);
                continue;
            }
            int at = -1;
            for (size_t i = 0; names != nullptr && i < names->size() && at < 0; ++i)
                if (lower((*names)[i]) == lower(c)) at = static_cast<int>(i);
            if (at < 0) {
                problem("missing covariate column", line, "", "",
                        names == nullptr ? "the covariate '" + printable(c) + "' needs a CSV file or named columns "
                                           "(only sex is read from the other layouts)"
                                         : "no column '" + printable(c) + "' for the covariate of that name");
                // Ends the reading, since rows without a requested covariate are not what the
                // caller asked for.
                finished = true;
                return false;
            }
            covariate_cols.push_back(at);
        }
        return true;
    }

    int covariate_needed() const {
        int n = 0;
        // from_sex is -2 and gives -1 here, so it does not raise the count.
        for (int c : covariate_cols) n = std::max(n, c + 1);
        return n;
    }

    void start() {
        started = true;
        // Options that cannot work are refused before any line is read, so the complaint appears
        // once and not for every record.
        if (options.genotype_locus < 0 || (options.genotype_locus > 0 && trim(options.risk_allele).empty())) {
            problem("bad genotype locus", 0, "", "",
                    options.genotype_locus < 0 ? "the genotype locus must be a locus number from 1"
                                               : "a genotype locus needs the risk allele, the allele that is allele 2 "
                                                 "(tool: --risk-allele)");
            finished = true;
            return;
        }
        Line first;
        // Sniff with CSV splitting only when the layout is or may be CSV.
        const bool maybe_csv = format == PedigreeFormat::csv ||
                               (format == PedigreeFormat::detect && ends_with_ci(name, ".csv"));
        csv = maybe_csv;
        // No line besides blanks and comments. That is a problem for a CSV file, which needs a
        // header, while other layouts just have no families.
        if (!raw_line(first)) {
            if (format == PedigreeFormat::csv || maybe_csv) problem("empty file", 0, "", "", "empty CSV file (no header)");
            finished = true;
            return;
        }
        // Split at whitespace, a comma-separated header without spaces is a single field. It is
        // accepted as CSV only if it names all the required columns, so an odd one-word line is
        // not mistaken for one. No other line has been read yet, so switching `csv` on now affects
        // all the records.
        if (format == PedigreeFormat::detect && !csv && first.fields.size() == 1 &&
            first.fields[0].find(',') != std::string::npos) {
            // A header such as famid,id,father,... without a .csv name.
            const std::vector<std::string> header = split_csv(first.fields[0]);
            int known = 0;
            if (required_columns(map_header(header, &known))) {
                csv = true;
                first.fields = header;
            }
        }
        if (csv) {
            format = PedigreeFormat::csv;
            int known = 0;
            std::string clash;
            cols = map_header(first.fields, &known, &clash);
            mapped = true;
            if (!clash.empty()) {
                problem("bad header", first.no, "", "", "CSV header: " + clash + "; rename or remove one of them");
                finished = true;
            } else if (!required_columns(cols)) {
                problem("bad header", first.no, "", "", "CSV header with columns famid,id,father,mother,sex,status expected");
                finished = true;
                return;
            }
            // The header line is used up here and not queued, so the first record is the line
            // after it.
            find_covariates(&first.fields, first.no);
            return;
        }
        if (format == PedigreeFormat::columns) {
            mapped = true;
            int known = 0;
            std::string clash;
            cols = map_header(options.columns, &known, &clash);
            if (!clash.empty()) {
                problem("bad column list", 0, "", "", "the column list's " + clash + "; name each field once");
                finished = true;
                return;
            }
            for (const std::string& c : options.columns) {
                bool covariate = false;
                for (const std::string& k : options.covariates) covariate = covariate || lower(k) == lower(c);
                // An unknown name is reported but does not end the reading, since its column is
                // merely not read. A "-" marks a column to skip on purpose.
                if (c != "-" && !column_of(c) && !covariate)
                    problem("bad column list", 0, "", "", "unknown column name '" + printable(c) +
                                                              "' (expected famid, id, father, mother, sex, status, "
                                                              "liability, proband, twin, age, age_at_exam, "
                                                              "genotype, a covariate or -)");
            }
            if (cols.id < 0 || cols.father < 0 || cols.mother < 0 || cols.status < 0) {
                problem("bad column list", 0, "", "", "the column list must name id, father, mother and status");
                finished = true;
                return;
            }
            // Without a family column the file is one family, named after the last part of its
            // path: data/fam7.txt gives fam7.txt.
            if (cols.famid < 0) {
                const size_t slash = name.find_last_of('/');
                whole_file_family = slash == std::string::npos ? name : name.substr(slash + 1);
            }
            // In this layout the names come from the options, so the first line is already a
            // record and goes back into the queue.
            lookahead.push_back(std::move(first));
            find_covariates(&options.columns, 0);
            return;
        }
        // A whitespace header line (FID IID PAT MAT SEX PHENOTYPE).
        int known = 0;
        std::string clash;
        const Columns header = map_header(first.fields, &known, &clash);
        // Four known names including an id, with a first field that is not a number, make a
        // header. "FID IID PAT MAT SEX PHENOTYPE" maps six; a record such as "1 3 1 2 1 2" maps
        // none.
        if (known >= 4 && header.id >= 0 && !parse_long(first.fields[0])) {
            if (format == PedigreeFormat::detect || format == PedigreeFormat::plink) {
                if (!clash.empty()) {
                    problem("bad header", first.no, "", "", "header line: " + clash + "; rename or remove one of them");
                    finished = true;
                    return;
                }
                if (!required_columns(header)) {
                    problem("bad header", first.no, "", "",
                            "header line without all of the columns family, id, father, mother, sex, status");
                    finished = true;
                    return;
                }
                // From here on the header's positions decide, not PLINK's fixed ones. The format
                // is still plink, but `mapped` makes parse() take the mapped branch.
                cols = header;
                mapped = true;
                format = PedigreeFormat::plink;
                find_covariates(&first.fields, first.no);
                return;
            }
            // `first` is overwritten with the following line, so what is queued below is a record.
            // A file that holds nothing but the header has no families.
            if (!raw_line(first)) {  // a header before LINKAGE records: skip it
                finished = true;
                return;
            }
        }
        // Must precede detect_layout, which takes the first family's id from the front of the
        // queue.
        lookahead.push_back(std::move(first));
        if (format == PedigreeFormat::detect) detect_layout();
        // Set after the detection because the format may only now have become plink. A .fam file
        // must then have exactly six columns, where a .ped file may have more.
        strict_six = format == PedigreeFormat::plink && ends_with_ci(name, ".fam");
        find_covariates(nullptr, 0);
    }

    // Post-makeped files are told apart by their pointers: every first
    // child names a child of the individual, every next sib a sib.
    void detect_layout() {
        // Takes lines until the family id changes, so the whole first run is at hand, up to a
        // limit of 100000 lines. The line that shows the change is queued as well, or its record
        // would be lost.
        const std::string fam = lookahead.front().fields.empty() ? "" : lookahead.front().fields[0];
        Line l;
        while (lookahead.size() < 100000) {
            // Has to read from the stream: raw_line would return the very lines queued here and
            // make no progress.
            if (!stream_line(l)) break;
            const bool same = !l.fields.empty() && l.fields[0] == fam;
            lookahead.push_back(std::move(l));
            if (!same) break;
        }
        std::vector<const std::vector<std::string>*> rows;
        for (const Line& x : lookahead)
            if (!x.fields.empty() && x.fields[0] == fam) rows.push_back(&x.fields);
        bool post = !rows.empty();
        bool pointer_seen = false;
        // Maps an individual's id to its fields, which live in the queue. Nothing is added to or
        // removed from the queue while these pointers are in use. For a repeated id the first row
        // is kept.
        std::unordered_map<std::string, const std::vector<std::string>*> by_id;
        for (const auto* r : rows) {
            // A row with fewer than nine fields cannot hold the three pointers, the sex and the
            // proband, so one such row rules the post-makeped layout out.
            if (r->size() < 9) post = false;
            else by_id.emplace((*r)[1], r);
        }
        for (const auto* r : rows) {
            if (!post) break;
            const auto& f = *r;
            const std::string& sex = f[7];
            if (sex != "0" && sex != "1" && sex != "2") post = false;
            // "0" points nowhere and proves nothing. Any other value must name a listed individual
            // that satisfies the given relation; one failure rules the layout out.
            auto check = [&](const std::string& ptr, auto&& ok) {
                if (ptr == "0") return;
                pointer_seen = true;
                auto it = by_id.find(ptr);
                if (it == by_id.end() || !ok(*it->second)) post = false;
            };
            // If individual 1 has the pointer 3 here, row 3 must name 1 as its father or mother.
            // In a pre-makeped file this column is the sex, whose values seldom fit that.
            check(f[4], [&](const std::vector<std::string>& c) { return c[2] == f[1] || c[3] == f[1]; });
            // The next paternal sib must have the same known father, and the next maternal sib the
            // same known mother. Without the test for "0" two founders would pass as sibs.
            check(f[5], [&](const std::vector<std::string>& c) { return c[2] == f[2] && f[2] != "0"; });
            check(f[6], [&](const std::vector<std::string>& c) { return c[3] == f[3] && f[3] != "0"; });
        }
        // Rows whose pointers are all 0 would pass every check, so at least one pointer must have
        // been seen. Failing that, a data file in the options speaks for LINKAGE records and its
        // absence for PLINK.
        if (post && pointer_seen) format = PedigreeFormat::linkage_post;
        else if (options.linkage) format = PedigreeFormat::linkage_pre;
        else format = PedigreeFormat::plink;
    }

    bool parse_sex(const std::string& t, int& sex) const {
        const std::string l = lower(t);
        // The result is 1 male, 2 female or 0 unknown. False is kept for text that is none of
        // these, which the caller reports.
        if (l == "1" || l == "m" || l == "male") sex = 1;
        else if (l == "2" || l == "f" || l == "female") sex = 2;
        else if (l == "0" || l == "-9" || l == "na" || is_missing_token(t)) sex = 0;
        else return false;
        return true;
    }

    // The status under the coding in force; false with *expected set when
    // the token does not fit.
    bool parse_status(const std::string& t, int& status, std::string* expected) {
        StatusCoding coding = options.status;
        const bool linkage = format == PedigreeFormat::linkage_pre || format == PedigreeFormat::linkage_post;
        // LINKAGE files use 1 and 2 by definition, so they take the PLINK coding at once. Their
        // values are not tallied, and check_status_coding has nothing to object to.
        if (linkage && coding == StatusCoding::detect) coding = StatusCoding::plink;
        const std::string l = lower(t);
        const bool missing = is_missing_token(t) || l == "na";
        switch (coding) {
            case StatusCoding::detect:
                // Only the plain digits 0, 1 and 2 are tallied; -9, missing tokens and words say
                // nothing about which numeric coding is used.
                if (t == "1") { status = 1; ++tally.ones; return true; }
                if (t == "2") { status = 2; ++tally.twos; return true; }
                if (t == "0") { status = 0; ++tally.zeros; return true; }
                if (t == "-9" || missing) { status = 0; return true; }
                if (is_true(l)) { status = 2; return true; }
                if (is_false(l)) { status = 1; return true; }
                *expected = "expected 1 unaffected, 2 affected, 0 or -9 missing";
                return false;
            case StatusCoding::plink:
                if (t == "1") status = 1;
                else if (t == "2") status = 2;
                else if (t == "0" || t == "-9" || missing) status = 0;
                else {
                    *expected = "expected 1 unaffected, 2 affected, 0 or -9 missing";
                    return false;
                }
                return true;
            case StatusCoding::zero_one:
                // The stored scale is the same for all codings: 0 missing, 1 unaffected, 2
                // affected. With this coding a file's 0 therefore becomes 1 and its 1 becomes 2.
                if (t == "0") status = 1;
                else if (t == "1") status = 2;
                else if (t == "-9" || missing) status = 0;
                else {
                    *expected = "with the 0/1 coding: 0 unaffected, 1 affected, NA or -9 missing";
                    return false;
                }
                return true;
            case StatusCoding::logical:
                if (is_true(l)) status = 2;
                else if (is_false(l)) status = 1;
                else if (missing) status = 0;
                else {
                    *expected = "with the logical coding: TRUE affected, FALSE unaffected, NA missing";
                    return false;
                }
                return true;
        }
        return false;
    }

    // The empty string stands for "no parent" in a Row, whichever way the file writes it.
    std::string parent(const std::string& t) const { return t == "0" || is_missing_token(t) ? std::string() : t; }

    // One record into (family, row); false, with the problem reported, for a bad one.
    // One record into (family, row). A record whose values are bad is kept
    // with those values unknown, every problem of it reported, so that its
    // relatives are checked against it; false, with the problems reported,
    // for a record that cannot be read as a person (dropped_* say whom).
    bool parse(const Line& l, std::string& family, Row& row) {
        const auto& f = l.fields;
        row = Row{};
        row.line = l.no;
        // Starts the count afresh for this record. next() has to use or copy it before it parses
        // another line.
        line_problems = 0;
        dropped_family.clear();
        dropped_id.clear();
        // Remembered for the header test below. A resumed reader gets it from the layout, so the
        // first line of a later piece is not taken for the top of the file.
        if (first_record == 0) first_record = l.no;
        // The family a record names, for messages; a short record may not
        // reach the family column at all.
        const size_t fam_column = static_cast<size_t>(mapped && cols.famid >= 0 ? cols.famid : 0);
        // A guess for messages about a record too short to be read. It is empty when the family
        // column itself is not reached.
        const std::string fam_guess = mapped && cols.famid < 0 ? whole_file_family
                                      : fam_column < f.size() ? f[fam_column]
                                                              : std::string();
        std::string sex, status, liability, proband, age, exam, genotype;
        bool genotype_pair = false;  // genotype holds a .ped pair's first allele, second_allele its second
        std::string second_allele;
        if (mapped) {
            const int need = std::max(cols.needed(), covariate_needed());
            if (static_cast<int>(f.size()) < need) {
                // A field of a short row if the row reaches it, else empty, so that the message
                // can name as much of the person as is there.
                const auto known = [&](int c) { return c >= 0 && static_cast<size_t>(c) < f.size() ? f[static_cast<size_t>(c)] : ""; };
                dropped_family = cols.famid < 0 ? whole_file_family : known(cols.famid);
                dropped_id = known(cols.id);
                problem("wrong number of columns", l.no, dropped_family, dropped_id,
                        "expected at least " + std::to_string(need) + " columns, found " + std::to_string(f.size()));
                return false;
            }
            // An absent column gives an empty string, which the code below treats as not given.
            // Present columns are within the row because `need` covers the highest of them.
            auto at = [&](int c) { return c < 0 ? std::string() : f[static_cast<size_t>(c)]; };
            family = cols.famid < 0 ? whole_file_family : at(cols.famid);
            row.id = at(cols.id);
            row.father = parent(at(cols.father));
            row.mother = parent(at(cols.mother));
            sex = at(cols.sex);
            status = at(cols.status);
            liability = at(cols.liability);
            proband = at(cols.proband);
            const std::string twin = at(cols.twin);
            row.twin = twin == "0" || is_missing_token(twin) ? std::string() : twin;
            age = at(cols.age);
            exam = at(cols.age_at_exam);
            genotype = at(cols.genotype);
            for (int c : covariate_cols) {
                // The entry for sex is left empty for now and filled in once the sex has been
                // parsed, which keeps the list in step with covariate_cols.
                const std::string v = c == from_sex ? std::string() : at(c);
                row.covariates.push_back(is_missing_token(v) ? std::string() : v);
            }
        } else {
            size_t status_col = 5, sex_col = 4;
            size_t need = 6;
            bool has_class = false;
            const LinkageData* ld = options.linkage;
            if (format == PedigreeFormat::linkage_post) {
                sex_col = 7;
                status_col = 9;
            }
            if (format != PedigreeFormat::plink && ld) {
                // The loci ahead of the affection locus push its status to the right. In a
                // post-makeped file with 2 such columns the status is at 9 + 2 = 11, a class
                // column at 12, and a record needs 13 fields.
                status_col += static_cast<size_t>(ld->columns_before_affection());
                has_class = ld->liability_classes() > 1;
            }
            need = status_col + 1 + (has_class ? 1 : 0);
            const bool bad_count = strict_six ? f.size() != 6 : f.size() < need;
            if (bad_count) {
                std::string layout;
                if (format == PedigreeFormat::plink) layout = "(family, individual, father, mother, sex, phenotype)";
                else if (format == PedigreeFormat::linkage_pre) layout = "(pedigree, id, father, mother, sex, then the loci)";
                else layout = "(pedigree, id, father, mother, first child, next paternal sib, next maternal sib, sex, proband, then the loci)";
                // The record counts against a person only if it has an id field. Otherwise both
                // names stay empty and the problem belongs to no family.
                if (f.size() > 1) dropped_family = fam_guess, dropped_id = f[1];
                problem("wrong number of columns", l.no, dropped_family, dropped_id,
                        std::string("expected ") + (strict_six ? "" : "at least ") + std::to_string(need) + " columns " +
                            layout + ", found " + std::to_string(f.size()));
                return false;
            }
            family = f[0];
            row.id = f[1];
            row.father = parent(f[2]);
            row.mother = parent(f[3]);
            sex = f[sex_col];
            status = f[status_col];
            if (has_class) liability = f[status_col + 1];
            if (format == PedigreeFormat::linkage_post) proband = f[8];
            row.covariates.assign(covariate_cols.size(), std::string());
            // Zero-based place of the locus's first allele after the six leading columns: locus 1
            // is at 6 and 7, locus 3 at 10 and 11. The max keeps locus 0, meaning none, from
            // turning into a huge unsigned number.
            const size_t locus_at = 6 + 2 * static_cast<size_t>(std::max(0, options.genotype_locus - 1));
            // A row too short for the pair leaves genotype_pair false, and the branch on genotype
            // loci below then reports the missing columns.
            if (options.genotype_locus > 0 && format == PedigreeFormat::plink && !strict_six && f.size() >= locus_at + 2) {
                genotype_pair = true;
                genotype = f[locus_at];
                second_allele = f[locus_at + 1];
            }
        }
        if (family.empty()) {
            problem("empty family id", l.no, "", row.id, "empty family id");
            return false;
        }
        // Such an id would be confused with the marks for a missing parent, so no child could
        // refer to the person.
        if (row.id.empty() || row.id == "0" || is_missing_token(row.id)) {
            problem("individual id 0", l.no, family, "",
                    "individual id '" + printable(row.id) + "' is not allowed (0 and empty mean a missing parent)");
            return false;
        }
        dropped_family = family;  // from here on a record that is left out names its person
        dropped_id = row.id;
        std::string expected;
        const bool status_read = parse_status(status, row.status, &expected);
        if (!status_read) {
            std::string hint;
            // Neither empty nor NA, and without a digit: the look of a column title. Only on the
            // first record of an unmapped layout does this make the line a header.
            const bool wordlike = !status.empty() && status.find_first_of("0123456789") == std::string::npos &&
                                  lower(status) != "na";
            // A header line would be no person: left out, so that its words are no parents.
            const bool header = !mapped && l.no == first_record && wordlike;
            if (header)
                hint = "; if line " + std::to_string(l.no) + " is a header, name its columns famid (or FID), id (or "
                       "IID), father, mother, sex, status";
            // For LINKAGE records this replaces the hint about a header, since a missing data file
            // is the likelier reason for reading the wrong column.
            if ((format == PedigreeFormat::linkage_pre || format == PedigreeFormat::linkage_post) && !options.linkage)
                hint = "; without a data file the status is read from the first locus column: give the LINKAGE "
                       "data file (tool: --datafile)";
            problem("bad phenotype value", l.no, family, row.id,
                    "bad phenotype value '" + printable(status) + "' (" + expected + hint + ")");
            row.status = 0;
            if (header) {
                dropped_family = family;
                dropped_id = row.id;
                return false;
            }
        }
        if (!parse_sex(sex, row.sex)) {
            problem("bad sex value", l.no, family, row.id,
                    "bad sex value '" + printable(sex) + "' (expected 1 male, 2 female, 0 unknown)");
            // The person is kept with unknown sex. A covariate taken from the sex column then
            // becomes empty too, as it is filled from row.sex just below.
            row.sex = 0;
        }
        for (size_t k = 0; k < covariate_cols.size(); ++k)
            if (covariate_cols[k] == from_sex) row.covariates[k] = row.sex == 1 ? "male" : row.sex == 2 ? "female" : "";
        for (auto [text, out, what] : {std::tuple{&age, &row.age, "age"}, std::tuple{&exam, &row.age_at_exam, "age at exam"}}) {
            if (text->empty() || is_missing_token(*text)) continue;
            const auto v = parse_double(*text);
            if (!v) {
                problem("bad age", l.no, family, row.id,
                        std::string("bad ") + what + " '" + printable(*text) +
                            "' (expected a number of years, or empty or NA when unknown)");
                continue;  // the record is kept, its age unknown
            }
            *out = *v;
        }
        // A locus was asked for but this record gave no pair. The columns in the message count
        // from 1: locus 2 is columns 9 and 10, which are indices 8 and 9 in the code above.
        if (options.genotype_locus > 0 && !genotype_pair) {
            const size_t first_column = 7 + 2 * static_cast<size_t>(options.genotype_locus - 1);
            const std::string why =
                format == PedigreeFormat::plink && !mapped && !strict_six
                    ? "has " + std::to_string(f.size()) + " columns, and genotype locus " +
                          std::to_string(options.genotype_locus) + " is columns " + std::to_string(first_column) +
                          " and " + std::to_string(first_column + 1)
                    : std::string("is in a layout without genotype pairs (") +
                          (strict_six ? "a .fam file has six columns" : mapped ? "a file with a header names its columns"
                                                                                 : "LINKAGE loci are not read") +
                          "): genotype loci are read from PLINK .ped files; give other files a genotype column";
            problem("no genotype columns", l.no, family, row.id, "the record " + why);
        } else if (genotype_pair) {
            // Each allele's missing flag is worked out here because what counts as missing depends
            // on the layout and the options. No result means that one allele of the two is
            // missing.
            const auto g = genotype_of_pair(genotype, second_allele, options.risk_allele,
                                            genotype == "0" || is_missing_token(genotype),
                                            second_allele == "0" || is_missing_token(second_allele));
            if (!g)
                problem("bad genotype", l.no, family, row.id,
                        "genotype '" + printable(genotype) + " " + printable(second_allele) +
                            "' at locus " + std::to_string(options.genotype_locus) +
                            " has one allele missing (0): give both alleles, or 0 0 when untested");
            else
                row.genotype = *g;
        } else if (!genotype.empty() && !is_missing_token(genotype)) {
            const auto g = parse_genotype(genotype);
            if (!g)
                problem("bad genotype", l.no, family, row.id,
                        "bad genotype '" + printable(genotype) + "' (" + genotype_tokens + ")");
            else
                row.genotype = *g;
        }
        if (!liability.empty() && !is_missing_token(liability)) {
            const auto c = parse_long(liability);
            const int classes = options.linkage ? options.linkage->liability_classes() : 0;
            // With a data file of 3 classes, class 4 is refused. Without one `classes` is 0, which
            // switches that limit off, and only the bounds 1 and 1000000 apply.
            if (!c || *c < 1 || (classes > 0 && *c > classes) || *c > 1000000) {
                problem("bad liability class", l.no, family, row.id,
                        "bad liability class '" + printable(liability) + "' (expected " +
                            (classes > 0 ? "1 to " + std::to_string(classes) + ", the classes of the data file"
                                         : std::string("a class number from 1")) + ")");
            } else {
                row.liability = static_cast<int>(*c);
            }
        }
        if (!proband.empty() && !is_missing_token(proband)) {
            const std::string p = lower(proband);
            if (p == "1" || is_true(p)) row.proband = 1;
            else if (p == "0" || is_false(p)) row.proband = 0;
            else if (format == PedigreeFormat::linkage_post && parse_long(p) && *parse_long(p) > 1) {
                // A copy of someone else: no person of its own.
                problem("loop breaker", l.no, family, row.id,
                        "proband column " + printable(proband) + " marks a copy made by makeped to break a loop; "
                        "give the pedigree file before makeped broke the loops (loops are kept as they are)");
                return false;
            } else {
                problem("bad proband value", l.no, family, row.id,
                        "bad proband value '" + printable(proband) + "' (expected 1 proband, 0 not)");
            }
        }
        // A proband whose status was unreadable is no second problem.
        if (!status_read) row.proband = 0;
        return true;
    }

    // Checks of one family's run of records: repeated ids, added founders.
    void finish_family(Family& fam) {
        // Maps an id to the index of its first row in `kept`. Rows are moved over in order, so the
        // survivors keep the order of the file.
        std::unordered_map<std::string, size_t> first;
        std::vector<Row> kept;
        kept.reserve(fam.rows.size());
        for (Row& r : fam.rows) {
            auto [it, fresh] = first.emplace(r.id, kept.size());
            if (fresh) {
                kept.push_back(std::move(r));
                continue;
            }
            const Row& a = kept[it->second];
            // loki lists an individual again to give further variables; the
            // pedigree fields must then agree.
            const bool same = a.father == r.father && a.mother == r.mother && a.sex == r.sex &&
                              a.status == r.status && a.liability == r.liability;
            // In the column-list layout a repeat with equal pedigree fields is dropped without a
            // message. In the other layouts any repeat is a problem, even an identical one; the
            // first row stays in both cases.
            if (format == PedigreeFormat::columns && same) continue;
            problem("duplicate individual id", r.line, fam.id, r.id,
                    "duplicate individual id '" + printable(r.id) + "' in family '" + printable(fam.id) +
                        "' (first on line " + std::to_string(a.line) + ")");
            // Counted directly on the family: line_problems belongs to the record parsed last,
            // which may be the first one of the next family.
            ++fam.problems;
        }
        fam.rows = std::move(kept);
        if (!options.add_missing_parents) return;
        // The count is fixed before rows are appended, so the loop covers the listed persons.
        // Added rows are founders without parents and need no visit.
        const size_t listed = fam.rows.size();
        for (size_t i = 0; i < listed; ++i) {
            for (int k = 0; k < 2; ++k) {
                // A copy and not a reference, because the push_back below may move the rows to new
                // memory.
                const std::string p = k == 0 ? fam.rows[i].father : fam.rows[i].mother;
                if (p.empty() || first.count(p)) continue;
                Row added;
                added.id = p;
                // The sex follows from the role. If only child 3 with father 1 and mother 2 is
                // listed, the rows become 3, 1 (male) and 2 (female), the added two carrying the
                // child's line number.
                added.sex = k == 0 ? 1 : 2;
                added.line = fam.rows[i].line;
                added.added = true;
                // Recorded before the row is appended, so the size is the index it will get. A sib
                // that names the same parent then finds it and adds no second row.
                first.emplace(p, fam.rows.size());
                fam.rows.push_back(added);
            }
        }
    }

    void end_checks() {
        if (ended) return;
        ended = true;
        if (in.bad()) problem("read error", line_no, "", "", "read error after line " + std::to_string(line_no));
        // A reader of a byte range has tallied just its own part, so the caller sums the tallies
        // and makes the check for the whole file.
        if (!range) check_status_coding(options, tally, name, problems);
    }

    std::shared_ptr<const FileLayout> layout() {
        // Meant to be asked before any family is taken: data_begin is the place of the next unread
        // record, which is the first one only until then.
        if (!started) start();
        auto l = std::make_shared<FileLayout>();
        l->format = format;
        l->csv = csv;
        l->mapped = mapped;
        l->strict_six = strict_six;
        l->cols = cols;
        l->whole_file_family = whole_file_family;
        Line first;
        // After a header the queue is empty, so one line is read to find where the records begin.
        // It stays queued and next() will still return it.
        if (lookahead.empty() && !finished && stream_line(first)) lookahead.push_back(std::move(first));
        l->finished = finished || lookahead.empty();
        l->data_begin = lookahead.empty() ? offset : lookahead.front().begin;
        l->data_line = lookahead.empty() ? line_no + 1 : lookahead.front().no;
        l->first_record = first_record != 0 ? first_record : l->data_line;
        return l;
    }

    // Takes the place of start(), so the caller must already have put the stream at byte `begin`,
    // the start of line `line`. Nothing here moves the stream; the two numbers serve to count on
    // from there.
    void resume(const FileLayout& l, std::uint64_t begin, long line) {
        started = true;
        range = true;
        format = l.format;
        csv = l.csv;
        mapped = l.mapped;
        strict_six = l.strict_six;
        cols = l.cols;
        whole_file_family = l.whole_file_family;
        first_record = l.first_record;
        finished = l.finished;
        offset = begin;
        // stream_line adds one before it uses the number, so the first line read becomes `line`.
        line_no = line - 1;
    }

    // The problems of a record left out go to its family: `fam` when the
    // record names it, else the next run's if that is the record's family
    // (a problem no family can be told from is the file's).
    void attribute_dropped(Family* fam) {
        // The id is noted as unread besides the count, so that relatives who name this person as a
        // parent can be told apart from those who name someone not in the file.
        if (fam != nullptr && dropped_family == fam->id) {
            fam->problems += line_problems;
            if (!dropped_id.empty()) fam->unread.push_back(dropped_id);
            return;
        }
        early.push_back(Dropped{dropped_family, dropped_id, line_problems});
    }

    void take_early(Family& fam) {
        for (const Dropped& d : early) {
            if (d.family != fam.id) continue;
            fam.problems += d.problems;
            if (!d.id.empty()) fam.unread.push_back(d.id);
        }
        // Entries for other families are dropped as well: they had their chance with the run that
        // followed them, and their problems are already in the shared list.
        early.clear();
    }

    // Returns one run for each call. A family id that comes back after another family starts a new
    // run, which the caller has to join. The closing checks run on the call that returns false, so
    // a caller must read on until then to get them.
    bool next(Family& fam) {
        if (!started) start();
        fam = Family{};
        fam.file = name;
        // No record waits, as on the first call or after the last family. Records that cannot be
        // read are set aside until a good one tells which family comes next.
        if (!have_pending) {
            // Find the first good record of the next family.
            for (;;) {
                Line l;
                if (finished || !raw_line(l)) {
                    finished = true;
                    end_checks();
                    return false;
                }
                if (parse(l, pending_family, pending_row)) {
                    have_pending = true;
                    pending_begin = l.begin;
                    pending_end = l.end;
                    pending_problems = line_problems;
                    break;
                }
                attribute_dropped(nullptr);
            }
        }
        fam.id = pending_family;
        fam.rows.push_back(std::move(pending_row));
        fam.begin = pending_begin;
        fam.end = pending_end;
        fam.problems = pending_problems;
        // Follows the setting of fam.id and fam.problems, because it compares with the one and
        // adds to the other.
        take_early(fam);
        have_pending = false;
        Line l;
        while (!finished && raw_line(l)) {
            std::string family;
            Row row;
            if (!parse(l, family, row)) {
                attribute_dropped(&fam);
                continue;
            }
            if (family != fam.id) {
                // The first record of the next family has already been taken from the input, so
                // all of it is stored: id, row, place and problem count.
                pending_family = std::move(family);
                pending_row = std::move(row);
                pending_begin = l.begin;
                pending_end = l.end;
                // Has to be saved before finish_family runs, since a duplicate reported there
                // raises line_problems again.
                pending_problems = line_problems;
                have_pending = true;
                break;
            }
            fam.problems += line_problems;
            fam.rows.push_back(std::move(row));
            fam.end = l.end;
        }
        // The input ran out inside this family. It is still returned with true, and the next call
        // ends the reading.
        if (!have_pending) finished = true;
        finish_family(fam);
        return true;
    }
};

PedigreeReader::PedigreeReader(std::istream& in, std::string name, ReadOptions options, Problems& problems)
    : s_(std::make_unique<State>(in, std::move(name), std::move(options), problems)) {}

PedigreeReader::PedigreeReader(std::istream& in, std::string name, ReadOptions options, Problems& problems,
                               std::shared_ptr<const FileLayout> layout, std::uint64_t begin, long line)
    : s_(std::make_unique<State>(in, std::move(name), std::move(options), problems)) {
    // The layout is dereferenced at once and its contents copied, so it must not be null, but the
    // reader does not hold on to it.
    s_->resume(*layout, begin, line);
}

// Defined where State is complete, which the unique_ptr needs in order to delete it.
PedigreeReader::~PedigreeReader() = default;

bool PedigreeReader::next(Family& family) { return s_->next(family); }

// Still the format given in the options, possibly detect, until next() or layout() has run the
// detection.
PedigreeFormat PedigreeReader::format() const { return s_->format; }

// Counts the lines taken from the stream, including blank ones, comments and lines still queued,
// so it can be ahead of the last family returned.
long PedigreeReader::lines_read() const { return s_->line_no; }

std::shared_ptr<const FileLayout> PedigreeReader::layout() { return s_->layout(); }

// The counts so far under the detect coding. For readers of byte ranges the caller adds these up
// and passes the sum to check_status_coding.
StatusTallies PedigreeReader::tallies() const { return s_->tally; }

}  // namespace pedpoly::io
