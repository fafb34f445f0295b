/*
 * Builds an index of where each family stands in the input, so that a single family can be read
 * again without keeping all rows in memory. survey_files digests the files block by block and cuts
 * them into pieces at line starts; read_pieces runs PedigreeReader over pieces on several threads
 * and keeps run records, problems and tallies; make_index joins these into families, whose byte
 * ranges InputIndex::read_family reads again later. Parts must reach make_index in input order,
 * since a run cut in two is joined only with its direct neighbour.
 */
#include "io/input_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "io/bytes.h"
#include "io/digest.h"
#include "io/input_files.h"
#include "io/text_fields.h"

namespace pedpoly::io {

// Holds one input, either as a descriptor that it owns and closes or as bytes in memory; a
// negative fd_ marks the second. Standard input is kept in memory because a pipe cannot be read
// again from an offset. Copying is deleted because two copies would close the same descriptor.
class ByteStore {
public:
    explicit ByteStore(int fd) : fd_(fd) {}
    explicit ByteStore(std::string memory) : memory_(std::move(memory)) {}
    ~ByteStore() {
        if (fd_ >= 0) ::close(fd_);
    }
    ByteStore(const ByteStore&) = delete;
    ByteStore& operator=(const ByteStore&) = delete;

    // Up to n bytes from `offset` into out: how many (0 at the end), -1 on an error.
    long read_at(std::uint64_t offset, char* out, std::size_t n) const {
        if (fd_ < 0) {
            // Returns before the subtraction below, which would wrap for an offset past the end.
            if (offset >= memory_.size()) return 0;
            const std::size_t k = std::min<std::size_t>(n, memory_.size() - static_cast<std::size_t>(offset));
            std::memcpy(out, memory_.data() + offset, k);
            return static_cast<long>(k);
        }
        for (;;) {
            // pread leaves the descriptor's own position alone, so threads can read different
            // ranges of one store at once without a lock. It may return fewer bytes than asked
            // for, which callers have to allow for.
            const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            return static_cast<long>(got);
        }
    }

private:
    int fd_ = -1;
    std::string memory_;
};

namespace {

constexpr std::uint64_t kNone = UINT64_MAX;
constexpr std::size_t kBuffer = 256 * 1024;

// Least significant byte first on every machine, so the digest is fed the same bytes whatever the
// byte order: 258 gives 2, 1 and six zeros.
void add_word(ByteDigest& d, std::uint64_t v) {
    unsigned char bytes[8];
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xff);
    d.update(bytes, sizeof bytes);
}

// Bytes [begin, end) of a store as a stream: read as they are taken.
class RangeBuffer : public std::streambuf {
public:
    // `begin` must not exceed `end`, as the difference is unsigned. The buffer is no larger than
    // the range, which keeps it small when read_family opens one for each short run. The store is
    // held by reference and must outlive the stream.
    RangeBuffer(const ByteStore& store, std::uint64_t begin, std::uint64_t end)
        : store_(store), next_(begin), end_(end), buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kBuffer))) {}
    bool failed() const { return failed_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ >= end_ || buffer_.empty()) return traits_type::eof();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - next_));
        const long got = store_.read_at(next_, buffer_.data(), want);
        if (got <= 0) {
            // The stream shows its reader a plain end in both cases, so whoever made the buffer
            // has to ask failed() afterwards to learn of an error. Moving next_ to the end keeps a
            // later call from reading again.
            failed_ = got < 0;
            next_ = end_;
            return traits_type::eof();
        }
        next_ += static_cast<std::uint64_t>(got);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    const ByteStore& store_;
    std::uint64_t next_, end_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// Runs body(i) for i in [0, count) on up to `threads` threads, each taking
// the next i; the first exception is thrown again once all have stopped.
// (core/run_threads.h's, which the reader's layer cannot include.)
template <class Body>
void parallel_for(std::size_t count, int threads, Body body) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex lock;
    auto worker = [&]() {
        try {
            // The atomic increment gives each index to one thread only. The bodies passed in this
            // file write to the slot of their own index, so their results need no lock.
            for (std::size_t i = next++; i < count; i = next++) body(i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure) failure = std::current_exception();
            // The other workers finish the item they hold and then find no index left.
            next = count;
        }
    };
    std::vector<std::thread> pool;
    // The calling thread works too, so it is not counted among the extra ones: 8 threads for 3
    // items start 2 more.
    const std::size_t extra = std::min<std::size_t>(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0,
                                                    count > 0 ? count - 1 : 0);
    for (std::size_t t = 0; t < extra; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the same results
        }
    }
    // What body throws on this thread is also kept in `failure`, so the call returns and the joins
    // follow; destroying a std::thread that is still joinable would end the program.
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// What a block of a file says of itself: its digest, its line ends, and
// where its first line begins (kNone: no line begins in it).
struct BlockSurvey {
    std::uint64_t digest = 0, newlines = 0, first_line = kNone;
    bool failed = false;
};

BlockSurvey survey_block(const ByteStore& store, std::uint64_t bytes, std::uint64_t begin, std::uint64_t block,
                         std::vector<char>& buffer) {
    BlockSurvey s;
    const std::uint64_t end = std::min(bytes, begin + block);
    const std::uint64_t from = begin == 0 ? 0 : begin - 1;  // the byte before: does a line begin at `begin`?
    const std::size_t want = static_cast<std::size_t>(end - from);
    buffer.resize(want);
    std::size_t have = 0;
    // A read may return less than asked for. Getting nothing before the block is full means the
    // file is shorter than its recorded size, and that counts as a failure like an error.
    while (have < want) {
        const long got = store.read_at(from + have, buffer.data() + have, want - have);
        if (got <= 0) {
            s.failed = true;
            return s;
        }
        have += static_cast<std::size_t>(got);
    }
    const char* bytes_at = buffer.data() + (begin - from);
    const std::size_t size = static_cast<std::size_t>(end - begin);
    // The extra byte in front belongs to the block before, so it is left out of both the digest
    // and the newline count.
    ByteDigest d;
    d.update(bytes_at, size);
    s.digest = d.value();
    if (begin == 0 || buffer[0] == '\n') s.first_line = begin;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes_at[i] != '\n') continue;
        ++s.newlines;
        // A newline in the block's last place begins a line in the next block, which finds it
        // through its extra byte. With blocks of 2 over "ab\ncd\n", the first block has its line
        // at 0, the second ("\nc") at 3, and the third ("d\n") has none.
        if (s.first_line == kNone && i + 1 < size) s.first_line = begin + i + 1;
    }
    return s;
}

// Opens one input: its store and size; false with a problem.
bool open_input(const std::string& path, IndexedFile& f, Problems& problems) {
    f.path = path;
    if (path == "-") {
        f.name = "<stdin>";
        try {
            std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            f.bytes = all.size();
            f.store = std::make_shared<ByteStore>(std::move(all));
        } catch (const std::bad_alloc&) {
            problems.add(out_of_memory_kind, {f.name, 0, "", ""}, "out of memory while reading '<stdin>'");
            return false;
        }
        return true;
    }
    f.name = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        problems.add("cannot open", {}, "cannot read '" + printable(path, 200) + "': it is a directory");
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The size comes from the open descriptor and not from the name, so it belongs to the very
    // file that will be read.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        problems.add("cannot open", {}, "cannot open '" + printable(path, 200) + "': " + std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    f.bytes = static_cast<std::uint64_t>(st.st_size);
    f.store = std::make_shared<ByteStore>(fd);
    return true;
}

// The layout at the start of a file, found by the reader itself.
std::shared_ptr<const FileLayout> layout_of(const IndexedFile& f, const ReadOptions& options, Problems& problems) {
    // No family is asked for: the layout is there once the reader has been constructed. The file's
    // pieces share it, since a piece that starts further down cannot see the header.
    RangeBuffer buffer(*f.store, 0, f.bytes);
    std::istream in(&buffer);
    PedigreeReader reader(in, f.name, options, problems);
    return reader.layout();
}

}  // namespace

bool survey_files(const std::vector<std::string>& paths, const ReadOptions& options, int threads, Problems& problems,
                  Survey& out, std::uint64_t block) {
    // With a block of 0 the loop that lists the jobs would never advance.
    block = std::max<std::uint64_t>(block, 1);
    out = Survey{};
    if (!check_distinct_files(paths, problems)) return false;
    bool ok = true;
    // Every path is tried before giving up, so that all files that cannot be opened are reported
    // together.
    for (const std::string& p : paths) {
        IndexedFile f;
        if (!open_input(p, f, problems)) {
            ok = false;
            continue;
        }
        out.files.push_back(std::move(f));
    }
    if (!ok) return false;
    try {
        // Every block of every file, digested and its line starts found.
        struct Job {
            std::size_t file;
            std::uint64_t begin;
        };
        // An empty file gets no job, hence no piece, and its digest is made from its size alone.
        std::vector<Job> jobs;
        for (std::size_t i = 0; i < out.files.size(); ++i)
            for (std::uint64_t b = 0; b < out.files[i].bytes; b += block) jobs.push_back(Job{i, b});
        std::vector<BlockSurvey> blocks(jobs.size());
        // One set for each file, merged in file order after the threads are done, so the order of
        // messages does not depend on which thread finished first.
        std::vector<Problems> layout_problems(out.files.size());
        parallel_for(out.files.size(), threads, [&](std::size_t i) {
            out.files[i].layout = layout_of(out.files[i], options, layout_problems[i]);
        });
        parallel_for(jobs.size(), threads, [&](std::size_t j) {
            // Kept from block to block, so a thread need not allocate afresh for each one.
            thread_local std::vector<char> buffer;
            const IndexedFile& f = out.files[jobs[j].file];
            blocks[j] = survey_block(*f.store, f.bytes, jobs[j].begin, block, buffer);
        });
        for (const Problems& p : layout_problems) problems.merge(p);
        std::size_t j = 0;
        for (std::size_t i = 0; i < out.files.size(); ++i) {
            IndexedFile& f = out.files[i];
            ByteDigest digest;
            // Jobs were listed file by file, so those of file i are the ones from `first` up to
            // where j stops.
            const std::size_t first = j;
            for (; j < jobs.size() && jobs[j].file == i; ++j) {
                if (blocks[j].failed) {
                    problems.add("read error", {f.name, 0, "", ""},
                                 "cannot read '" + printable(f.name, 200) + "' at byte " + std::to_string(jobs[j].begin));
                    ok = false;
                }
                // The file's digest is built from block digests and its size, so it depends on the
                // block size too: digests can be compared only when made with the same one.
                add_word(digest, blocks[j].digest);
            }
            const std::uint64_t size = f.bytes;
            add_word(digest, size);
            f.digest = digest.value();
            if (!has_records(*f.layout)) continue;
            // A piece a block: the lines that begin in it, numbered from the
            // line ends of the blocks before; the header's lines left out.
            const std::uint64_t data = data_begin(*f.layout);
            std::uint64_t newlines = 0;
            for (std::size_t k = first; k < j; ++k) {
                const BlockSurvey& b = blocks[k];
                if (b.first_line != kNone) {
                    // The piece reaches to the next block in which a line begins, so a line longer
                    // than a block stays whole. With blocks of 300 and lines beginning at 0 and
                    // 700, block 1 has no piece and that of block 0 is [0, 700).
                    std::uint64_t end = size;
                    for (std::size_t n = k + 1; n < j; ++n)
                        if (blocks[n].first_line != kNone) {
                            end = blocks[n].first_line;
                            break;
                        }
                    Piece piece{static_cast<std::uint32_t>(i), b.first_line, end,
                                static_cast<long>(1 + newlines + (b.first_line > jobs[k].begin ? 1 : 0))};
                    // The header can fill part of a piece or all of it. The first kind is moved up
                    // to the data; the second ends up with nothing in it and is dropped by the
                    // test below.
                    if (piece.begin < data) {
                        piece.begin = data;
                        piece.line = data_line(*f.layout);
                    }
                    if (piece.begin < piece.end) out.pieces.push_back(piece);
                }
                newlines += b.newlines;
            }
        }
    } catch (const std::bad_alloc&) {
        problems.add(out_of_memory_kind, {}, "out of memory while surveying the input files");
        return false;
    }
    return ok;
}

PieceRuns read_pieces(const Survey& survey, const ReadOptions& options, std::size_t first, std::size_t last,
                      int threads, std::size_t keep_per_kind) {
    last = std::min(last, survey.pieces.size());
    // `last` is clamped first and `first` is then held to it, so the difference cannot wrap; a
    // range past the end gives an empty result.
    first = std::min(first, last);
    std::vector<PieceRuns> parts(last - first);
    for (PieceRuns& p : parts) p.problems = p.unlabelled = Problems(keep_per_kind);
    parallel_for(parts.size(), threads, [&](std::size_t k) {
        const Piece& piece = survey.pieces[first + k];
        const IndexedFile& f = survey.files[piece.file];
        PieceRuns& part = parts[k];
        // Sized for all files although a piece lies in one, so that the parts can be added up by
        // file number.
        part.tallies.resize(survey.files.size());
        RangeBuffer buffer(*f.store, piece.begin, piece.end);
        std::istream in(&buffer);
        // Given the file's layout and the piece's own offset and line, so that run positions and
        // line numbers count from the start of the file and not of the piece.
        PedigreeReader reader(in, f.name, options, part.problems, f.layout, piece.begin, piece.line);
        try {
            Family fam;
            std::set<int> labels;
            while (reader.next(fam)) {
                // Whether a missing label is a problem depends on there being a label anywhere in
                // the input, which one piece cannot tell. Such rows are therefore reported apart,
                // and make_index takes the reports in only when labels exist.
                for (const Row& row : fam.rows) {
                    if (row.liability > 0) labels.insert(row.liability);
                    else if (row.status != 0 && !row.added) unlabelled_class_problem(fam, row, part.unlabelled);
                }
                // Keeps where the run stands and lets its rows go. front() needs every family that
                // next() gives to have at least one row.
                part.runs.push_back(RunRecord{piece.file, std::move(fam.id), fam.begin, fam.end, fam.rows.front().line,
                                              static_cast<std::uint32_t>(fam.rows.size())});
            }
            part.class_labels.assign(labels.begin(), labels.end());
        } catch (const std::bad_alloc&) {
            part.problems.add(out_of_memory_kind, {f.name, reader.lines_read(), "", ""},
                              "out of memory while reading '" + printable(f.name, 200) + "' (at line " +
                                  std::to_string(reader.lines_read()) + ")");
        }
        if (buffer.failed())
            part.problems.add("read error", {f.name, reader.lines_read(), "", ""},
                              "read error after line " + std::to_string(reader.lines_read()));
        part.tallies[piece.file] = reader.tallies();
    });
    PieceRuns all;
    all.problems = all.unlabelled = Problems(keep_per_kind);
    all.tallies.resize(survey.files.size());
    std::size_t runs = 0;
    for (const PieceRuns& p : parts) runs += p.runs.size();
    all.runs.reserve(runs);
    for (PieceRuns& p : parts) {
        std::move(p.runs.begin(), p.runs.end(), std::back_inserter(all.runs));
        // Gives the memory back at once, which clear() would not do; otherwise the emptied records
        // of all the parts would stay until the function returns.
        p.runs = std::vector<RunRecord>();
        all.problems.merge(p.problems);
        for (std::size_t i = 0; i < p.tallies.size(); ++i) all.tallies[i].add(p.tallies[i]);
        all.unlabelled.merge(p.unlabelled);
        std::vector<int> labels;
        // Both lists must be sorted and distinct, and so is the result: {1, 3} and {2, 3} make {1,
        // 2, 3}.
        std::set_union(all.class_labels.begin(), all.class_labels.end(), p.class_labels.begin(), p.class_labels.end(),
                       std::back_inserter(labels));
        all.class_labels = std::move(labels);
    }
    return all;
}

// Values are written without names, so from_bytes has to read them in exactly this order; a change
// here needs the same change there.
std::string to_bytes(const PieceRuns& r) {
    ByteWriter out;
    out.number(r.runs.size());
    for (const RunRecord& run : r.runs) {
        out.number(run.file);
        out.text(run.id);
        out.number(run.begin);
        out.number(run.end);
        out.number(static_cast<std::uint64_t>(run.line));
        out.number(run.records);
    }
    out.text(to_bytes(r.problems));
    out.text(to_bytes(r.unlabelled));
    out.number(r.class_labels.size());
    for (int c : r.class_labels) out.number(static_cast<std::uint64_t>(c));
    out.number(r.tallies.size());
    for (const StatusTallies& t : r.tallies) {
        out.number(static_cast<std::uint64_t>(t.zeros));
        out.number(static_cast<std::uint64_t>(t.ones));
        out.number(static_cast<std::uint64_t>(t.twos));
    }
    return std::move(out.bytes());
}

// On false, `out` may already be partly filled and should not be used.
bool from_bytes(const std::string& bytes, PieceRuns& out) {
    out = PieceRuns();
    ByteReader in(bytes);
    const std::uint64_t runs = in.number();
    // Each run takes up bytes, so a count above the total length cannot be right. Refusing it here
    // keeps a damaged count from making reserve ask for a huge amount of memory.
    if (!in.ok() || runs > bytes.size()) return false;
    out.runs.reserve(static_cast<std::size_t>(runs));
    for (std::uint64_t i = 0; i < runs && in.ok(); ++i) {
        RunRecord r;
        r.file = static_cast<std::uint32_t>(in.number());
        r.id = in.text();
        r.begin = in.number();
        r.end = in.number();
        r.line = static_cast<long>(in.number());
        r.records = static_cast<std::uint32_t>(in.number());
        out.runs.push_back(std::move(r));
    }
    if (!from_bytes(in.text(), out.problems) || !from_bytes(in.text(), out.unlabelled)) return false;
    const std::uint64_t labels = in.number();
    for (std::uint64_t i = 0; i < labels && in.ok(); ++i) out.class_labels.push_back(static_cast<int>(in.number()));
    const std::uint64_t files = in.number();
    for (std::uint64_t i = 0; i < files && in.ok(); ++i) {
        StatusTallies t;
        t.zeros = static_cast<long>(in.number());
        t.ones = static_cast<long>(in.number());
        t.twos = static_cast<long>(in.number());
        out.tallies.push_back(t);
    }
    return in.done();
}

InputIndex make_index(Survey survey, std::vector<PieceRuns> parts, const ReadOptions& options, Problems& problems) {
    InputIndex index;
    index.files = std::move(survey.files);
    std::vector<StatusTallies> tallies(index.files.size());
    // Runs in input order; a run a piece's end cut in two is one again.
    std::vector<RunRecord> runs;
    Problems unlabelled;
    for (PieceRuns& p : parts) {
        problems.merge(p.problems);
        unlabelled.merge(p.unlabelled);
        std::vector<int> labels;
        std::set_union(index.class_labels.begin(), index.class_labels.end(), p.class_labels.begin(),
                       p.class_labels.end(), std::back_inserter(labels));
        index.class_labels = std::move(labels);
        for (std::size_t i = 0; i < p.tallies.size() && i < tallies.size(); ++i) tallies[i].add(p.tallies[i]);
        for (RunRecord& r : p.runs) {
            // A run cut by a piece's end is the last of one piece and the first of the next, in
            // the same part or across two. Cut into 3 and 2 records, it becomes one of 5 that
            // keeps the first half's begin and line and takes the second half's end.
            if (!runs.empty() && runs.back().file == r.file && runs.back().id == r.id) {
                runs.back().end = r.end;
                runs.back().records += r.records;
                continue;
            }
            runs.push_back(std::move(r));
        }
        p = PieceRuns();
    }
    // The coding is judged on the tallies of a whole file, so this has to wait until every part
    // has been added.
    for (std::size_t i = 0; i < index.files.size(); ++i) check_status_coding(options, tallies[i], index.files[i].name, problems);
    if (!index.class_labels.empty()) {
        problems.merge(unlabelled);
        if (!index.files.empty()) check_class_count(index.class_labels, index.files.front().name, problems);
    }
    // Families in the order of their first run; an id's files counted.
    std::vector<std::size_t> family_of(runs.size());
    {
        // by_key joins the runs of one id within one file. first_file remembers, over all files,
        // where an id was first met, and turns to UINT32_MAX once a second file has it.
        std::unordered_map<std::string, std::size_t> by_key;
        std::unordered_map<std::string, std::uint32_t> first_file;
        by_key.reserve(runs.size());
        first_file.reserve(runs.size());
        for (std::size_t k = 0; k < runs.size(); ++k) {
            RunRecord& r = runs[k];
            auto [it, fresh] = by_key.emplace(std::to_string(r.file) + '\n' + r.id, index.families.size());
            family_of[k] = it->second;
            if (fresh) {
                IndexedFamily f;
                f.file = r.file;
                f.id = r.id;
                index.families.push_back(std::move(f));
                auto [seen, first] = first_file.emplace(r.id, r.file);
                if (!first && seen->second != r.file) seen->second = UINT32_MAX;  // in several files
            }
            IndexedFamily& f = index.families[it->second];
            ++f.runs;
            f.records += r.records;
            index.records += r.records;
        }
        // A separate pass, because the first family with an id is made before a later file can
        // show that it has the id too.
        for (IndexedFamily& f : index.families) {
            auto it = first_file.find(f.id);
            f.several_files = it != first_file.end() && it->second == UINT32_MAX;
        }
    }
    // Each family's runs together, in file order.
    std::size_t at = 0;
    // Turns the counts into places: families with 2, 1 and 3 runs start at 0, 2 and 3. `runs` is
    // then set to zero, serves as the write position in the loop below and ends up at its count
    // again. As that loop goes through the runs in input order, each family's stay in order.
    for (IndexedFamily& f : index.families) {
        f.first_run = at;
        at += f.runs;
        f.runs = 0;
    }
    index.runs.resize(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        IndexedFamily& f = index.families[family_of[k]];
        index.runs[f.first_run + f.runs++] = IndexedRun{runs[k].begin, runs[k].end, runs[k].line, runs[k].records};
    }
    return index;
}

std::string InputIndex::name(std::size_t family) const {
    const IndexedFamily& f = families[family];
    // The file's name is put in front only where the id alone would be ambiguous: family 12 found
    // in two files is "b.fam:12" for the one in b.fam.
    return f.several_files ? files[f.file].name + ":" + f.id : f.id;
}

bool InputIndex::read_family(std::size_t family, const ReadOptions& options, Problems& problems, Family& out) const {
    const IndexedFamily& f = families[family];
    const IndexedFile& file = files[f.file];
    std::vector<Family> joined;
    // The same joining as when whole files are read, so an id repeated across runs is reported and
    // left out here as well.
    FamilyCollector collector(joined, problems);
    for (std::size_t k = f.first_run; k < f.first_run + f.runs; ++k) {
        const IndexedRun& run = runs[k];
        RangeBuffer buffer(*file.store, run.begin, run.end);
        std::istream in(&buffer);
        PedigreeReader reader(in, file.name, options, problems, file.layout, run.begin, run.line);
        try {
            Family part;
            while (reader.next(part)) collector.add(std::move(part));
        } catch (const std::bad_alloc&) {
            problems.add(out_of_memory_kind, {file.name, run.line, printable(f.id), ""},
                         "out of memory while reading family '" + printable(f.id) + "' of '" +
                             printable(file.name, 200) + "'");
            return false;
        }
        if (buffer.failed()) {
            problems.add("read error", {file.name, run.line, printable(f.id), ""},
                         "cannot read family '" + printable(f.id) + "' of '" + printable(file.name, 200) + "' again");
            return false;
        }
    }
    // The recorded ranges hold one id of one file, which the collector joins into one family. Any
    // other number means that the bytes no longer match the index.
    if (joined.size() != 1) {
        problems.add("read error", {file.name, f.runs > 0 ? runs[f.first_run].line : 0, printable(f.id), ""},
                     "family '" + printable(f.id) + "' of '" + printable(file.name, 200) +
                         "' is not where it was read (did the file change while it was read?)");
        return false;
    }
    out = std::move(joined.front());
    // Uses the labels of the whole input and not just the family's own, so that class numbers
    // agree between families: with labels 1 and 3 in all, a family that has only 3 gets class 2.
    renumber_classes(out, class_labels);
    return true;
}

// Does the steps in one go, with all pieces as a single part. Once the survey has succeeded the
// result is true, so bad records and failed reads of pieces show only in `problems`.
bool index_files(const std::vector<std::string>& paths, const ReadOptions& options, int threads, Problems& problems,
                 InputIndex& out, std::uint64_t block) {
    Survey survey;
    if (!survey_files(paths, options, threads, problems, survey, block)) return false;
    std::vector<PieceRuns> parts;
    parts.push_back(read_pieces(survey, options, 0, survey.pieces.size(), threads, problems.keep_per_kind()));
    out = make_index(std::move(survey), std::move(parts), options, problems);
    return true;
}

}  // namespace pedpoly::io
