/*
 * Runs the pedigree files of a list through a PedigreeReader, one after another, and hands each
 * family run to a callback. The list is checked for repeats before anything is read. A file that
 * cannot be opened makes the result false but the loop goes on, while exhausted memory ends it at
 * once. To gather whole families, the callback is a FamilyCollector that joins runs in the
 * caller's vector.
 */
#include "io/input_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <unordered_map>

#include "io/text_fields.h"

namespace pedpoly::io {

const char* const out_of_memory_kind = "out of memory";

bool check_distinct_files(const std::vector<std::string>& paths, Problems& problems) {
    bool ok = true;
    struct Seen {
        dev_t dev;
        ino_t ino;
        std::string path;
    };
    std::vector<Seen> seen;
    bool stdin_seen = false;
    for (const std::string& p : paths) {
        if (p == "-") {
            if (stdin_seen) {
                problems.add("file given twice", {}, "standard input ('-') is given twice");
                ok = false;
            }
            stdin_seen = true;
            continue;
        }
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;  // reported when it is opened
        // Device and inode together identify a file, so a link to a file already listed is caught
        // as well. One report per repeated path is enough, hence the break.
        for (const Seen& s : seen) {
            if (s.dev == st.st_dev && s.ino == st.st_ino) {
                problems.add("file given twice", {},
                             "'" + printable(p, 200) + "' is the same file as '" + printable(s.path, 200) +
                                 "': given twice, its families would be counted twice");
                ok = false;
                break;
            }
        }
        seen.push_back(Seen{st.st_dev, st.st_ino, p});
    }
    return ok;
}

namespace {

bool read_one(std::istream& in, const std::string& name, const ReadOptions& options, Problems& problems,
              const std::function<void(Family&&)>& on_family) {
    // Declared outside the try block so that the handler can still ask it for the line reached.
    // The try covers the callback too, so memory exhausted while storing a family is reported the
    // same way.
    PedigreeReader reader(in, name, options, problems);
    try {
        Family fam;
        while (reader.next(fam)) on_family(std::move(fam));
    } catch (const std::bad_alloc&) {
        problems.add(out_of_memory_kind, {name, reader.lines_read(), "", ""},
                     "out of memory while reading '" + printable(name, 200) + "' (at line " +
                         std::to_string(reader.lines_read()) + ")");
        return false;
    }
    return true;
}

}  // namespace

bool for_each_family(const std::vector<std::string>& paths, const ReadOptions& options, Problems& problems,
                     const std::function<void(Family&&)>& on_family) {
    if (!check_distinct_files(paths, problems)) return false;
    bool ok = true;
    for (const std::string& path : paths) {
        if (path == "-") {
            if (!read_one(std::cin, "<stdin>", options, problems, on_family)) return false;
            continue;
        }
        struct stat st {};
        // On some platforms a directory opens as a stream and fails only when read, so it is
        // recognised before the open.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            problems.add("cannot open", {}, "cannot read '" + printable(path, 200) + "': it is a directory");
            ok = false;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            problems.add("cannot open", {}, "cannot open '" + printable(path, 200) + "': " + std::strerror(errno));
            ok = false;
            continue;
        }
        if (!read_one(in, path, options, problems, on_family)) return false;
    }
    return ok;
}

void FamilyCollector::add(Family&& fam) {
    // The newline keeps the two parts apart: file "a" with family "b1" and file "ab" with family
    // "1" get different keys.
    const std::string key = fam.file + '\n' + fam.id;
    // The index stores a position, not a pointer, because the vector may move its elements as it
    // grows. The size taken here is the position that the push_back below fills.
    auto [it, fresh] = index_.emplace(key, families_.size());
    if (fresh) {
        families_.push_back(std::move(fam));
        return;
    }
    // A later run of a family already read (rare): its ids against the
    // family's, looked up only now so that nothing per individual is kept.
    Family& into = families_[it->second];
    std::unordered_map<std::string, long> lines;
    lines.reserve(into.rows.size() + fam.rows.size());
    for (const Row& r : into.rows) lines.emplace(r.id, r.line);
    for (Row& r : fam.rows) {
        // emplace leaves an existing entry alone, so the message names the line where the id was
        // first seen.
        auto [seen, unique] = lines.emplace(r.id, r.line);
        if (!unique) {
            problems_.add("duplicate individual id", {fam.file, r.line, printable(fam.id), printable(r.id)},
                          "duplicate individual id '" + printable(r.id) + "' in family '" + printable(fam.id) +
                              "' (first on line " + std::to_string(seen->second) + ")");
            continue;
        }
        into.rows.push_back(std::move(r));
    }
}

bool read_pedigree_files(const std::vector<std::string>& paths, const ReadOptions& options,
                         std::vector<Family>& families, Problems& problems) {
    FamilyCollector collector(families, problems);
    return for_each_family(paths, options, problems, [&](Family&& fam) { collector.add(std::move(fam)); });
}

}  // namespace pedpoly::io
