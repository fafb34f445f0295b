/*
 * Feeds pedigree files one after another through PedigreeReader and hands each family run to a
 * callback; behind read_pedigree_files that callback is a collector which joins runs sharing file
 * and id. Files are compared by device and inode before the first one is read. Numbering the
 * liability classes is a separate pass over the finished families, because every label must be
 * known before any can be numbered. Failures go into Problems and make the result false, while the
 * work goes on where it can, so that one call reports several of them.
 */
#include "io/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

#include "io/text_fields.h"
#include "pedpoly.h"

namespace pedpoly::io {

const char* const out_of_memory_kind = "out of memory";

namespace {

// A file's identity: the same device and inode is the same file, however named.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// stat follows symbolic links, so a link and its target compare equal. "-" is asked through
// descriptor 0, which lets a file redirected to standard input match its own name. On false, *id
// is untouched.
bool file_id(const std::string& path, FileId* id) {
    struct stat st {};
    if (path == "-" ? ::fstat(0, &st) != 0 : ::stat(path.c_str(), &st) != 0) return false;
    *id = FileId{st.st_dev, st.st_ino};
    return true;
}

std::string named(const std::string& path) {
    return path == "-" ? std::string("standard input ('-')") : "'" + printable(path, 200) + "'";
}

}  // namespace

bool check_distinct_files(const std::vector<std::string>& paths, Problems& problems) {
    bool ok = true;
    std::vector<std::pair<FileId, std::string>> seen;
    bool stdin_seen = false;
    for (const std::string& p : paths) {
        if (p == "-") {
            if (stdin_seen) {
                problems.add("file given twice", {}, "standard input ('-') is given twice");
                ok = false;
                continue;
            }
            // The first "-" still goes on to the identity test, since standard input may be a file
            // that the list also names.
            stdin_seen = true;
        }
        FileId id;
        if (!file_id(p, &id)) continue;  // reported when it is opened
        // A repeated file is stored too, but the search stops at the first match, so a third
        // naming is again reported against the first.
        for (const auto& [other, other_path] : seen) {
            if (other == id) {
                problems.add("file given twice", {},
                             named(p) + " is the same file as " + named(other_path) +
                                 ": given twice, its families would be counted twice");
                ok = false;
                break;
            }
        }
        seen.emplace_back(id, p);
    }
    return ok;
}

bool check_output_apart(const std::string& output, const std::vector<std::string>& inputs, Problems& problems) {
    // A new file is no input, and writing a device or a pipe destroys nothing.
    struct stat st {};
    if (output.empty() || output == "-" || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const FileId out{st.st_dev, st.st_ino};
    for (const std::string& p : inputs) {
        FileId in;
        // An input that has no name or cannot be examined cannot be matched, so it is passed over
        // like one that differs.
        if (p.empty() || !file_id(p, &in) || !(in == out)) continue;
        problems.add("output onto an input", {},
                     "the output file '" + printable(output, 200) + "' is the input " +
                         (p == "-" ? std::string("on standard input") : "file " + named(p)) +
                         ": writing the result there would destroy it; write it to another file");
        return false;
    }
    return true;
}

namespace {

bool read_one(std::istream& in, const std::string& name, const ReadOptions& options, Problems& problems,
              const std::function<void(Family&&)>& on_family) {
    // Declared outside the try block so that the handler can still ask how many lines were read.
    // The block covers on_family as well: memory running out while the caller stores a family is
    // reported here with the line reached.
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
    // A file that cannot be opened is skipped and the others are still read, so on_family may have
    // received families although the result is false. Running out of memory ends the whole loop
    // instead.
    bool ok = true;
    for (const std::string& path : paths) {
        if (path == "-") {
            if (!read_one(std::cin, "<stdin>", options, problems, on_family)) return false;
            continue;
        }
        struct stat st {};
        // Opening a directory for reading can succeed on POSIX systems and fail only at the first
        // read, so directories are ruled out beforehand.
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
    // The newline keeps "ab" + "c" apart from "a" + "bc". With the file in the key, one id in two
    // files makes two families. The index holds positions, not pointers, because push_back may
    // move the families.
    const std::string key = fam.file + '\n' + fam.id;
    auto [it, fresh] = index_.emplace(key, families_.size());
    if (fresh) {
        families_.push_back(std::move(fam));
        return;
    }
    // A later run of a family already read (rare): its ids against the
    // family's, looked up only now so that nothing per individual is kept.
    Family& into = families_[it->second];
    into.problems += fam.problems;
    into.unread.insert(into.unread.end(), fam.unread.begin(), fam.unread.end());
    std::unordered_map<std::string, long> lines;
    lines.reserve(into.rows.size() + fam.rows.size());
    // emplace keeps the entry already there, so a repeated id is reported with the line where it
    // first stood, and the row read first is the one that stays.
    for (const Row& r : into.rows) lines.emplace(r.id, r.line);
    for (Row& r : fam.rows) {
        auto [seen, unique] = lines.emplace(r.id, r.line);
        if (!unique) {
            problems_.add("duplicate individual id", {fam.file, r.line, printable(fam.id), printable(r.id)},
                          "duplicate individual id '" + printable(r.id) + "' in family '" + printable(fam.id) +
                              "' (first on line " + std::to_string(seen->second) + ")");
            ++into.problems;
            continue;
        }
        into.rows.push_back(std::move(r));
    }
}

void unlabelled_class_problem(const Family& family, const Row& row, Problems& problems) {
    problems.add("no liability class", {family.file, row.line, printable(family.id), printable(row.id)},
                 "no liability class, though other rows have one: give its class (its penetrances depend on it)");
}

bool check_class_count(const std::vector<int>& labels, const std::string& file, Problems& problems) {
    if (labels.size() <= PEDPOLY_MAX_CLASSES) return true;
    std::string list;
    for (int c : labels) {
        // Tested before each label, so the list may pass 60 characters by one label before it is
        // cut.
        if (list.size() > 60) {
            list += ", ...";
            break;
        }
        list += (list.empty() ? "" : ", ") + std::to_string(c);
    }
    problems.add("too many liability classes", {file, 0, "", ""},
                 "the rows give " + std::to_string(labels.size()) + " liability classes (" + list +
                     "); an analysis takes at most " + std::to_string(PEDPOLY_MAX_CLASSES) +
                     ": merge classes, or analyse groups of classes apart");
    return false;
}

// `labels` must be sorted and distinct for the binary search. With {1, 3, 7}, label 7 is found at
// offset 2 and becomes 3; a row without a label, or with one not listed, becomes 1. Run it once
// per family: a second run would take the new 3 for the old label 3 and make it 2.
void renumber_classes(Family& family, const std::vector<int>& labels) {
    if (labels.empty()) return;
    for (Row& r : family.rows) {
        const auto at = std::lower_bound(labels.begin(), labels.end(), r.liability);
        r.liability = r.liability > 0 && at != labels.end() && *at == r.liability ? static_cast<int>(at - labels.begin()) + 1 : 1;
    }
}

bool number_liability_classes(std::vector<Family>& families, std::vector<int>* labels, Problems& problems) {
    labels->clear();
    std::set<int> present;
    for (const Family& f : families)
        for (const Row& r : f.rows)
            if (r.liability > 0) present.insert(r.liability);
    // Past this line some row has a label, so families.front() exists.
    if (present.empty()) return true;
    labels->assign(present.begin(), present.end());
    bool ok = check_class_count(*labels, families.front().file, problems);
    for (Family& f : families) {
        // Must come before renumber_classes, which gives rows without a label class 1 and so makes
        // them look labelled.
        for (const Row& r : f.rows)
            if (r.liability <= 0 && r.status != 0 && !r.added) {
                unlabelled_class_problem(f, r, problems);
                ok = false;
            }
        renumber_classes(f, *labels);
    }
    return ok;
}

bool read_pedigree_files(const std::vector<std::string>& paths, const ReadOptions& options,
                         std::vector<Family>& families, Problems& problems) {
    // The collector's index starts empty: families already in the vector stay and are not joined
    // with new ones.
    FamilyCollector collector(families, problems);
    return for_each_family(paths, options, problems, [&](Family&& fam) { collector.add(std::move(fam)); });
}

}  // namespace pedpoly::io
