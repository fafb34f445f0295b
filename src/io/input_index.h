// The families of a set of pedigree files, found without holding them.
// Each file is cut into pieces of whole lines (blocks of kSurveyBlock
// bytes, each moved to the start of its first line) that threads, and the processes of
// a distributed run, read apart; of every run of records only its family
// id and the place of its lines are kept, and a family is read again from
// there when it is wanted (InputIndex::read_family). The families, their
// order and names are those of read_pedigree_files: runs of one id in one
// file joined in the order of their first record, an id found in several
// files named file:id. Reading problems are the reader's; a repeated id
// across the runs of a family is found when the family is read again.
//
// Three steps, so that processes can share the middle one: survey_files
// (every process, the whole input: sizes, layouts, digests, pieces),
// read_pieces (a process its pieces), make_index (every process, from all
// pieces' runs). index_files does the three in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/pedigree_file.h"
#include "io/problems.h"

namespace pedpoly::io {

// Where a file's bytes are read from, at any place and by any thread: the
// file itself, or memory for standard input (read whole when surveyed).
class ByteStore;

struct IndexedFile {
    std::string path;                          // as given ("-": standard input)
    std::string name;                          // in messages and family names: the path, or "<stdin>"
    std::uint64_t bytes = 0;
    std::uint64_t digest = 0;                  // of its bytes: the same on every machine for the same bytes
    std::shared_ptr<const FileLayout> layout;  // as found at its start
    std::shared_ptr<const ByteStore> store;
};

// Lines of one file that one reader takes: those starting in [begin, end),
// the first on line `line`.
struct Piece {
    std::uint32_t file = 0;
    std::uint64_t begin = 0, end = 0;
    long line = 1;
};

struct Survey {
    std::vector<IndexedFile> files;
    std::vector<Piece> pieces;  // in input order
};

// Opens and digests every file, finds its layout and cuts it into pieces
// (a block of `block` bytes each, moved to its first line; the digest is
// that of the same blocks, so processes compare digests of equal blocks).
// False, with the problems, when a file is given twice, cannot be opened or
// read, or memory runs out; a file whose header is bad is a problem and has
// no pieces.
inline constexpr std::uint64_t kSurveyBlock = 256 * 1024;
bool survey_files(const std::vector<std::string>& paths, const ReadOptions& options, int threads, Problems& problems,
                  Survey& out, std::uint64_t block = kSurveyBlock);

// One run of records of one family id as a piece holds it.
struct RunRecord {
    std::uint32_t file = 0;
    std::string id;
    std::uint64_t begin = 0, end = 0;  // its lines' bytes
    long line = 0;                     // of its first record
    std::uint32_t records = 0;
};

// What reading some pieces found: their runs in input order, the problems
// of their lines, and each file's status tallies.
struct PieceRuns {
    std::vector<RunRecord> runs;
    Problems problems;
    std::vector<StatusTallies> tallies;  // one a file of the survey
    // The liability class labels the records give (sorted, distinct), and
    // the problems of phenotyped records without one, which are problems
    // only when some record has a label (number_liability_classes' rule).
    std::vector<int> class_labels;
    Problems unlabelled;
};

// Reads pieces [first, last) of the survey on `threads` threads, keeping
// the first `keep_per_kind` messages of each kind of problem.
PieceRuns read_pieces(const Survey& survey, const ReadOptions& options, std::size_t first, std::size_t last,
                      int threads, std::size_t keep_per_kind = 5);

// PieceRuns as bytes and back, for the exchange between processes; false
// for bytes that are not one.
std::string to_bytes(const PieceRuns& runs);
bool from_bytes(const std::string& bytes, PieceRuns& out);

struct IndexedRun {
    std::uint64_t begin = 0, end = 0;
    long line = 0;
    std::uint32_t records = 0;
};

struct IndexedFamily {
    std::uint32_t file = 0;
    std::string id;
    bool several_files = false;  // its id occurs in several files: named file:id
    std::uint32_t runs = 0;      // its runs: InputIndex::runs[first_run, first_run + runs)
    std::size_t first_run = 0;
    std::uint64_t records = 0;   // records read (an individual listed again counted again)
};

class InputIndex {
public:
    std::vector<IndexedFile> files;
    std::vector<IndexedFamily> families;  // in the order of their first record
    std::vector<IndexedRun> runs;         // one family's together, in file order
    std::uint64_t records = 0;            // of every family
    // The liability class labels the records give, in increasing order
    // (empty: one class); read_family numbers the rows' classes 1, 2, ... so.
    std::vector<int> class_labels;

    // Its id, or file:id when the id occurs in several files.
    std::string name(std::size_t family) const;
    // Family `family` read again: its runs' records, checked as the reader
    // checks them and joined as FamilyCollector joins them (a repeated id
    // across runs is a problem), their classes numbered. False when memory ran out or the file could
    // not be read (problems say which).
    bool read_family(std::size_t family, const ReadOptions& options, Problems& problems, Family& out) const;
};

// The index from every piece's runs (parts in piece order, together every
// piece once): runs cut by a piece's end joined, families gathered and
// named, each file's status coding checked on its tallies, the liability
// classes numbered as number_liability_classes numbers them; the parts'
// problems merged into `problems` in order.
InputIndex make_index(Survey survey, std::vector<PieceRuns> parts, const ReadOptions& options, Problems& problems);

// survey_files, read_pieces of every piece and make_index in one process.
// False when the survey failed; the reading problems are in `problems`.
bool index_files(const std::vector<std::string>& paths, const ReadOptions& options, int threads, Problems& problems,
                 InputIndex& out, std::uint64_t block = kSurveyBlock);

}  // namespace pedpoly::io
