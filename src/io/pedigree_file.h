// Reading pedigree files, one family at a time: PLINK .fam/.ped, LINKAGE
// pedigree files before and after makeped, CSV with a header, and
// whitespace tables whose columns are named by a header line or by the
// caller (loki-style files). The tool and the R package read through here.
// CSV files and named columns may also hold ages (`age`, `age_at_exam`) and
// covariates; an age that is not a number is a bad record (whether an age
// is a possible one is the onset model's to say). A genotype column (CSV,
// named columns, a PLINK header) or a genotype pair of a PLINK .ped file
// gives a person's tested genotype (io/genotypes.h).
#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "io/linkage_datafile.h"
#include "io/problems.h"

namespace pedpoly::io {

enum class PedigreeFormat {
    detect,        // from the name (.csv, .fam), a header line, and the content
    plink,         // family, id, father, mother, sex, phenotype (.fam: nothing more; .ped: genotypes follow)
    linkage_pre,   // pedigree, id, father, mother, sex, then the loci
    linkage_post,  // pedigree, id, father, mother, first child, next paternal sib, next maternal sib, sex, proband, loci
    csv,           // comma-separated with a header naming the columns
    columns        // whitespace-separated, columns named by ReadOptions::columns
};

// How the status (affection) column is coded.
enum class StatusCoding {
    detect,    // PLINK's numbers, or TRUE/FALSE; only 0s and 1s with no 2 are refused as ambiguous
    plink,     // 1 unaffected, 2 affected, 0 or -9 missing (LINKAGE's too)
    zero_one,  // 0 unaffected, 1 affected, NA or -9 missing (kinship2)
    logical    // FALSE/TRUE (F/T), NA missing
};

struct ReadOptions {
    PedigreeFormat format = PedigreeFormat::detect;
    StatusCoding status = StatusCoding::detect;
    // LINKAGE files: where the affection locus and its liability class are.
    // Without it the status is the first locus column and there is no class.
    const LinkageData* linkage = nullptr;
    // PedigreeFormat::columns: one name per column, from famid, id, father,
    // mother, sex, status, liability, proband, twin, age, age_at_exam,
    // genotype, the covariates, and "-" for a column to skip. Without famid the whole file is one family named after the file.
    std::vector<std::string> columns;
    // A further token meaning "missing" in every column (loki's "*").
    std::string missing;
    // Parents named but not listed become founders of unknown status
    // (Row::added), as loki does.
    bool add_missing_parents = false;
    // Further columns kept for each row (Row::covariates), by their name in
    // a CSV header or in `columns`; "sex" is the sex column, kept as "male",
    // "female" or "" (unknown).
    std::vector<std::string> covariates;
    // PLINK .ped files: the genotype of each row is the pair of columns of
    // locus N (1-based: columns 7 + 2(N - 1) and 8 + 2(N - 1)), allele
    // `risk_allele` counting as allele 2 and every other as allele 1. 0: none
    // read. Other layouts carry genotypes in a genotype column, and a record
    // of one read with a locus given is a problem.
    int genotype_locus = 0;
    std::string risk_allele;
};

// A record whose values (sex, status, class, proband) are bad is kept with
// those values unknown, so that its relatives are checked against it; the
// problems are reported all the same.
struct Row {
    std::string id, father, mother;  // "" for a missing parent
    int sex = 0;                     // 0 unknown, 1 male, 2 female
    int status = 0;                  // 0 unknown, 1 unaffected, 2 affected
    int liability = 0;               // liability class, 1-based; 0 when the file has none
    int proband = 0;                 // 1 for a proband
    std::string twin;                // monozygotic twin group label, "" for none
    int genotype = 0;                // tested genotypes allowed (io/genotypes.h), 0 untested
    // Ages in years, NaN when missing: `age` is the age at onset of an
    // affected person and the age last seen at of an unaffected one.
    double age = std::numeric_limits<double>::quiet_NaN();
    double age_at_exam = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> covariates{};  // ReadOptions::covariates' values, "" when missing
    long line = 0;                   // line of the record in its file
    bool added = false;              // a founder added for a parent that had no record
};

struct Family {
    std::string file;
    std::string id;
    std::vector<Row> rows;
    // Bytes [begin, end) of the input that hold the run: from its first
    // record's line to the end of its last one's (blank, comment and bad
    // lines between them included).
    std::uint64_t begin = 0, end = 0;
    // Problems reported for this family's records (its bad records, those
    // left out, repeated ids), and the ids of the records left out.
    size_t problems = 0;
    std::vector<std::string> unread;
};

const char* format_name(PedigreeFormat format);

// Status values read under StatusCoding::detect: a whole file's decide
// whether its coding is ambiguous.
struct StatusTallies {
    long zeros = 0, ones = 0, twos = 0;
    void add(const StatusTallies& other) {
        zeros += other.zeros;
        ones += other.ones;
        twos += other.twos;
    }
};

// The problem of a file (named `name`) whose status column holds only 0s
// and 1s under StatusCoding::detect, added to `problems`; nothing otherwise.
void check_status_coding(const ReadOptions& options, const StatusTallies& tallies, const std::string& name,
                         Problems& problems);

// How a file's records are laid out (format, columns, header), as a reader
// of its start found it: shared by readers of its byte ranges.
struct FileLayout;
// The byte and line where its records begin (after a header); whether it has any.
std::uint64_t data_begin(const FileLayout& layout);
long data_line(const FileLayout& layout);
bool has_records(const FileLayout& layout);

class PedigreeReader {
public:
    // `name` is used in messages and for detection (.csv, .fam, .ped).
    PedigreeReader(std::istream& in, std::string name, ReadOptions options, Problems& problems);
    // A reader of one byte range of a file whose layout a reader of its
    // start found: `in` holds the range's bytes, beginning at byte `begin` of
    // the file (a line's first byte, at or after data_begin(layout)), which
    // is on line `line`. Runs, lines and byte places are the file's; the
    // whole file's check of the status coding is the caller's (tallies()).
    PedigreeReader(std::istream& in, std::string name, ReadOptions options, Problems& problems,
                   std::shared_ptr<const FileLayout> layout, std::uint64_t begin, long line);
    ~PedigreeReader();
    PedigreeReader(const PedigreeReader&) = delete;
    PedigreeReader& operator=(const PedigreeReader&) = delete;

    // The next family: a run of consecutive records with one family id
    // (a family whose records are not adjacent comes as several runs).
    // Bad records are reported to the problems and left out. Returns false
    // at the end of the input.
    bool next(Family& family);

    // The layout in use (known after the first call of next()).
    PedigreeFormat format() const;
    long lines_read() const;
    // The layout found at the start of the input (its first lines are read
    // now when next() has not been called yet).
    std::shared_ptr<const FileLayout> layout();
    // The status values read so far.
    StatusTallies tallies() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace pedpoly::io
