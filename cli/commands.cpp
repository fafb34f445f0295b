/*
 * Carries out the tool's commands: a command function checks its options, reads its input or
 * simulates it, calls the library, prints through an OutputFile and returns the exit status. Fit,
 * segregation, eval, carriers and cosegregation share one path, load_analysis, which turns the
 * pedigree files into an AnalysisSet; poly goes through load and a PolynomialSet, check lists the
 * problems of the input, and simulate reads no pedigrees. Failures travel as CliError, whose
 * status report_failure returns. Fit can be spread over several processes, so its calls on the
 * ProcessGroup have to be reached by every rank in the same order; the other analyses pass a group
 * called alone.
 */
#include "commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/run_threads.h"
#include "core/thread_count.h"
#include "io/genotypes.h"
#include "io/linkage_datafile.h"
#include "io/text_fields.h"

#include "analysis_set.h"
#include "class_model.h"
#include "family_split.h"
#ifdef PEDPOLY_WITH_MPI
#include "distributed_objective.h"
#endif
#include "family_source.h"
#include "fit_summary.h"
#include "onset_options.h"
#include "options.h"
#include "output.h"
#include "output_file.h"
#include "pedigree_reader.h"
#include "pedpoly.h"
#include "polynomial_set.h"
#include "process_group.h"
#include "progress.h"
#include "rejections.h"
#include "share_reports.h"
#include "simulation/simulate.h"
#include "thread_pool.h"

namespace pedpoly::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system's time during a run cannot make a reported
// duration negative.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// An unknown word throws CliError with 2, the status report_failure hands back for a wrong command
// line. The parsers below do the same, so a bad option can be told from a failure in the data by
// the exit status.
EvalMethod parse_method(const std::string& s) {
    if (s == "auto") return EvalMethod::automatic;
    if (s == "polynomial") return EvalMethod::polynomial;
    if (s == "direct") return EvalMethod::direct;
    throw CliError("--method must be auto, polynomial or direct, not '" + s + "'", 2);
}

Format parse_format(const std::string& s) {
    if (s == "text") return Format::text;
    if (s == "json") return Format::json;
    if (s == "csv") return Format::csv;
    throw CliError("unknown --format '" + s + "'", 2);
}

// With open set the ends are excluded: callers that fit, or compute a Bayes factor, ask for p
// strictly between 0 and 1, while eval, poly, carriers and simulate pass false. The reason for a
// refusal comes from parse_frequency and is thrown with status 2.
double frequency(const std::string& text, bool open) {
    std::string error;
    const auto p = parse_frequency(text, open, &error);
    if (!p) throw CliError(error, 2);
    return *p;
}

// Founders added for missing parents, so that the user sees what was
// assumed: the first notes ("family F: added founder ...") and their count.
void report_added_founders(const std::vector<std::string>& notes, size_t count) {
    // The count may be larger than the list of notes, because callers keep just the first few.
    // With 37 founders added and 10 notes kept, ten lines are printed and then "... and 27 more
    // added founders". With a count of 0 nothing is printed at all.
    for (const std::string& note : notes) std::cerr << "pedpoly: " << note << '\n';
    if (count > notes.size()) std::cerr << "pedpoly: ... and " << count - notes.size() << " more added founders\n";
    if (count > 0) std::cerr << "pedpoly: (children with one known parent; --one-parent refuse rejects them instead)\n";
}

// Goes through the pedigrees in order and counts every note but stores the first 10 alone, so the
// memory and the output stay small however many founders were added. The count goes on past 10
// because the other overload needs the full number for its "more" line.
void report_added_founders(const std::vector<Pedigree>& peds) {
    const size_t shown_at_most = 10;
    std::vector<std::string> notes;
    size_t count = 0;
    for (const Pedigree& p : peds)
        for (const std::string& note : p.added)
            if (++count <= shown_at_most) notes.push_back("family " + p.family + ": " + note);
    report_added_founders(notes, count);
}

// Several words may lead to one format: plink, fam and ped are the same, as are linkage-pre and
// pre-makeped. The rejected word is echoed through io::printable since it comes straight from the
// command line.
io::PedigreeFormat parse_input_format(const std::string& s) {
    if (s == "detect") return io::PedigreeFormat::detect;
    if (s == "plink" || s == "fam" || s == "ped") return io::PedigreeFormat::plink;
    if (s == "linkage-pre" || s == "pre-makeped") return io::PedigreeFormat::linkage_pre;
    if (s == "linkage-post" || s == "post-makeped") return io::PedigreeFormat::linkage_post;
    if (s == "csv") return io::PedigreeFormat::csv;
    if (s == "columns") return io::PedigreeFormat::columns;
    throw CliError("--input-format must be detect, plink, linkage-pre, linkage-post, csv or columns, not '" +
                       io::printable(s) + "'", 2);
}

io::StatusCoding parse_status_coding(const std::string& s) {
    if (s == "detect") return io::StatusCoding::detect;
    if (s == "plink") return io::StatusCoding::plink;
    if (s == "01") return io::StatusCoding::zero_one;
    if (s == "logical") return io::StatusCoding::logical;
    throw CliError("--status-coding must be detect, plink, 01 or logical, not '" + io::printable(s) + "'", 2);
}

void print_problems(const io::Problems& problems) {
    for (const std::string& line : problems.report()) std::cerr << "pedpoly: " << line << '\n';
}

// Every file a command reads: the pedigree files and the data file.
std::vector<std::string> inputs_of(const DataOptions& o) {
    // Used to refuse an output that would overwrite an input. A command that reads a further file
    // (eval's --points, carriers' --from-fit) adds it to this list itself, so a new input option
    // needs the same treatment.
    std::vector<std::string> inputs = o.files;
    if (!o.datafile.empty()) inputs.push_back(o.datafile);
    return inputs;
}

// The threads worth starting: the library's rule.
int effective_threads(int requested, size_t work) { return core::usable_threads(requested, work); }

// The LINKAGE data file of --datafile, when one is given.
struct DataFileModel {
    // False when --datafile was not given; data then holds its defaults and must not be read.
    // Callers test this before taking a frequency or penetrances from it.
    bool present = false;
    io::LinkageData data;
};

// No --datafile is not an error: the model comes back with present false. A file that cannot be
// used prints its problems first and then throws, so the user sees the details before the summary
// line. Notes are printed too but do not stop the run.
DataFileModel read_datafile(const DataOptions& o) {
    DataFileModel m;
    if (o.datafile.empty()) return m;
    io::Problems problems;
    if (!io::read_linkage_data_file(o.datafile, m.data, problems)) {
        print_problems(problems);
        throw CliError("the data file '" + io::printable(o.datafile, 200) + "' cannot be used");
    }
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    m.present = true;
    return m;
}

// --freq, or the data file's frequency of allele 1.
double frequency_of(const DataOptions& o, const DataFileModel& df, bool open) {
    // The command line wins over the data file: with --freq 0.01 and a data file that says 0.05,
    // the result is 0.01. The word "estimate" must not reach this point, so fit and segregation
    // test for it before they call.
    if (!o.freq.empty()) return frequency(o.freq, open);
    if (df.present) {
        // The range is tested here for the open case because a frequency of exactly 0 or 1 may be
        // read from the file yet leaves nothing for a fit to work with. With open false such a
        // value is passed on unchanged.
        const double p = df.data.freq();
        if (open && !(p > 0.0 && p < 1.0))
            throw CliError("the data file's allele frequency " + io::short_number(p) + " is outside (0, 1)", 2);
        return p;
    }
    throw CliError("--freq is required (or --datafile with a LINKAGE data file)", 2);
}

// How the pedigree files are read, from the command line.
io::ReadOptions read_options(const DataOptions& o, const DataFileModel& df) {
    // Translates the options and checks the combinations that make no sense alone. It runs before
    // a pedigree file is opened, so these mistakes are reported without waiting for a large input
    // to be read.
    io::ReadOptions ro;
    ro.format = parse_input_format(o.input_format);
    ro.status = parse_status_coding(o.status_coding);
    // A pointer into the caller's df, not a copy: df has to live as long as these read options,
    // and whatever still reads through them, are in use. The commands keep df as a local for their
    // whole run.
    if (df.present) ro.linkage = &df.data;
    if (!o.columns.empty()) {
        // Giving --columns is enough to choose the columns format when the format is left to
        // detection. An explicit other format is kept as it is; the opposite case, the columns
        // format without a list, is refused just below.
        ro.columns = io::split_csv(o.columns);
        if (ro.format == io::PedigreeFormat::detect) ro.format = io::PedigreeFormat::columns;
    }
    if (ro.format == io::PedigreeFormat::columns && ro.columns.empty())
        throw CliError("--input-format columns needs --columns, e.g. --columns id,father,mother,-,status", 2);
    ro.missing = o.missing;
    ro.add_missing_parents = o.add_founders;
    // The two options are accepted together or not at all. The locus says which pairs to read and
    // the allele says which of them counts as allele 2, so either alone would leave the genotypes
    // undefined.
    if (!o.risk_allele.empty() && o.genotype_locus == 0)
        throw CliError("--risk-allele goes with --genotype-locus (the .ped locus whose pairs it reads)", 2);
    if (o.genotype_locus > 0 && o.risk_allele.empty())
        throw CliError("--genotype-locus needs --risk-allele, the allele that is allele 2 (e.g. --risk-allele 2, or T)",
                       2);
    ro.genotype_locus = o.genotype_locus;
    ro.risk_allele = o.risk_allele;
    return ro;
}

// Reads and splits the pedigree files: every part of every family, in order.
// *classes receives the liability class labels the rows give (empty: one
// class), the rows' classes numbered 1, 2, ... in their order.
std::vector<Pedigree> read_pedigrees(const DataOptions& o, const DataFileModel& df, Timing& timing,
                                     std::vector<int>* classes) {
    const auto t_read = Clock::now();
    if (o.files.empty()) throw CliError("no pedigree file given", 2);
    // Written as a negated range so that a NaN is refused too: every comparison with NaN is false,
    // and a test for "below 0 or above 1" would let it through.
    if (!(o.max_skip >= 0.0 && o.max_skip <= 1.0)) throw CliError("--max-skip must be a share in [0, 1]", 2);
    const io::ReadOptions ro = read_options(o, df);
    std::vector<RawFamily> families;
    io::Problems problems;
    // The classes are numbered only when the reading succeeded. The numbering can add problems of
    // its own, which is why the problems are looked at after both steps and not between them.
    if (io::read_pedigree_files(o.files, ro, families, problems))
        io::number_liability_classes(families, classes, problems);
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    if (!problems.empty()) {
        print_problems(problems);
        // Running out of memory is told apart from bad input: otherwise the user would be told to
        // correct a file that may have nothing wrong with it.
        if (problems.count(io::out_of_memory_kind) > 0) throw CliError("memory ran out while reading the input");
        throw CliError(plural(problems.count(), "problem") + " in the input; nothing was analysed");
    }
    // Split one family id at a time (a family id's parts are named from the
    // files it occurs in, nothing else) and free its records as it goes, so
    // the records and the pedigrees are not both held whole. Family ids are
    // independent: split by the analysis threads, each into its own slot,
    // then joined in the order of first appearance.
    std::vector<Pedigree> peds;
    const core::OneParent one_parent = o.one_parent == "refuse" ? core::OneParent::refuse : core::OneParent::add;
    {
        // For each distinct family id, the indexes of its records, in the order in which the ids
        // first appear. Records F1, F2, F1 give the groups {0, 2} and {1}. Later steps depend on
        // this order for a result that does not vary with the number of threads.
        std::vector<std::vector<size_t>> groups;
        {
            std::unordered_map<std::string, size_t> group_of;
            group_of.reserve(families.size());
            for (size_t i = 0; i < families.size(); ++i) {
                // The emplace does nothing when the id is already known and then returns the
                // existing entry, so one lookup serves both cases. The index is taken from
                // groups.size() before the new group is appended, which makes it the position that
                // group will have.
                auto [it, fresh] = group_of.emplace(families[i].id, groups.size());
                if (fresh) groups.emplace_back();
                groups[it->second].push_back(i);
            }
        }
        std::vector<std::vector<Pedigree>> parts(groups.size());
        // The threads need no lock: an index is in exactly one group, so no two threads move from
        // the same record, and each writes to parts[g] alone. The vector of parts was sized
        // beforehand and is not resized while they run.
        core::parallel_for(groups.size(), effective_threads(o.threads, groups.size()), [&](size_t g) {
            std::vector<RawFamily> group;
            for (size_t j : groups[g]) group.push_back(std::move(families[j]));
            parts[g] = split_families(group, one_parent);
        });
        // The records were moved from, but the vector still owns its storage; clear alone would
        // keep that allocated. Both calls are needed for the space to be given back before the
        // pedigrees are joined, though shrink_to_fit is a request and not a guarantee.
        families.clear();
        families.shrink_to_fit();
        size_t total = 0;
        for (const std::vector<Pedigree>& part : parts) total += part.size();
        // Reserving the full count avoids a reallocation while joining, when an old and a new
        // block would otherwise exist together. Each part is also replaced by an empty vector as
        // soon as it has been moved out, so memory falls as the joined list fills.
        peds.reserve(total);
        for (std::vector<Pedigree>& part : parts) {
            for (Pedigree& p : part) peds.push_back(std::move(p));
            part = std::vector<Pedigree>{};
        }
    }
    if (peds.empty()) throw CliError("the input holds no individuals");
    report_added_founders(peds);
    timing.read = seconds_since(t_read);

    return peds;
}

// Reports every share's rejected pedigrees once per kind (rank 0) and, with
// --skip-bad (within --max-skip, counting those skipped `before`), says what
// is left out; otherwise fails, on every process. Returns this stage's count.
SkipCount report_rejections(const ProcessGroup& group, const std::vector<Unit>& units, const DataOptions& o,
                            const SkipCount* before = nullptr) {
    // Called on every process, even one whose share has no rejection, because the gathering needs
    // all of them. The lines for the kinds come before any refusal below, so the user has read the
    // reasons when the summary arrives.
    const GatheredRejections g = gather_rejections(group, units);
    for (const RejectionKind& k : g.kinds) std::cerr << "pedpoly: " << rejection_line(k, o.base) << '\n';
    // The limit applies to what has been left out in total, not to this stage alone. If 2
    // pedigrees were skipped earlier and 3 are rejected now, the refusal is decided on 5. The
    // number of families in the input is taken from the earlier stage, as rejected units have been
    // dropped in between.
    SkipCount skipped = g.skipped;
    if (before != nullptr) {
        skipped.pedigrees += before->pedigrees;
        skipped.families += before->families;
        skipped.individuals += before->individuals;
        skipped.total_families = before->total_families;
    }
    // Tests this stage's count, not the sum: a second call that finds nothing new must stay quiet
    // even when an earlier stage skipped some.
    if (g.skipped.pedigrees > 0 && !o.skip_bad)
        throw CliError(plural(g.skipped.pedigrees, "pedigree") + (g.skipped.pedigrees == 1 ? " was" : " were") +
                       " rejected; fix " + (g.skipped.pedigrees == 1 ? "it" : "them") +
                       " as said above, or use --skip-bad to analyse the others");
    if (g.skipped.pedigrees > 0) {
        const std::string refusal = skip_refusal(skipped, o.max_skip);
        if (!refusal.empty()) throw CliError(refusal);
        std::cerr << "pedpoly: skipped " << plural(skipped.pedigrees, "pedigree") << " of "
                  << plural(skipped.families, "family") << " (" << plural(skipped.individuals, "individual") << ") of "
                  << skipped.total_families << '\n';
    }
    // Returns this stage's numbers and not the sum printed above, so the caller has to add them to
    // its own count. Returning the sum would make load_analysis count the first stage twice.
    return g.skipped;
}

// This share's summary (units of a family are consecutive); the skipped
// counts are the whole input's.
DataSummary summarise(const std::vector<Unit>& units, int phenotyped, const SkipCount& skipped) {
    DataSummary s;
    // Remembers the previous unit's family so that a family is counted when the name changes: F1,
    // F1, F2 gives 2. This is right only while the units of a family stand next to each other. The
    // pointer refers into units, which is not modified here.
    const std::string* last = nullptr;
    for (const Unit& u : units) {
        if (last == nullptr || *last != u.ped.family) ++s.families;
        last = &u.ped.family;
        s.individuals += u.ped.n;
        s.tested += u.ped.tested;
        s.tested_probands += u.ped.tested_probands;
        if (!u.ped.linked) ++s.independent_parts;
    }
    s.pedigrees = units.size();
    s.phenotyped = phenotyped;
    s.skipped_pedigrees = skipped.pedigrees;
    s.skipped_families = skipped.families;
    return s;
}

// The pool is declared before the set that is built on it. Members are destroyed in reverse order,
// so the set goes first and the pool is still there while it does; keep this order.
struct Loaded {
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<PolynomialSet> set;
    int classes = 1;
    std::vector<int> class_labels;  // as the rows give them; empty: one class
    DataSummary summary;
    Timing timing;
};

// poly: reads, splits and builds every polynomial.
Loaded load(const DataOptions& o, const DataFileModel& df, double allele_freq, long long max_terms) {
    Loaded loaded;
    std::vector<Pedigree> peds = read_pedigrees(o, df, loaded.timing, &loaded.class_labels);
    loaded.pool = std::make_unique<ThreadPool>(effective_threads(o.threads, peds.size()));
    ThreadPool& pool = *loaded.pool;
    // A shortage of threads is no error: the run goes on with those that started, and the note
    // tells the user why it may take longer than asked.
    if (!pool.shortfall().empty())
        std::cerr << "pedpoly: note: only " << pool.size() << " of " << pool.requested()
                  << " threads could be started (" << pool.shortfall() << "); going on with " << pool.size() << '\n';

    PolynomialOptions b;
    // An empty list of labels means that the data name no classes, which is one class and not
    // zero; hence the lower limit of 1. Two labels give 2 classes.
    b.classes = loaded.classes = std::max<int>(1, static_cast<int>(loaded.class_labels.size()));
    b.allele_freq = allele_freq;
    b.base = o.base;
    b.max_terms = max_terms;
    b.progress = !o.quiet;
    loaded.set = std::make_unique<PolynomialSet>(std::move(peds), b, pool);
    loaded.timing.build = loaded.set->build_seconds();
    loaded.timing.threads = pool.size();

    if (o.verbose)
        for (const Unit& u : loaded.set->units())
            if (u.code == 0 && !u.note.empty())
                std::cerr << "pedpoly: pedigree " << io::printable(u.ped.name, 60) << ": " << u.note << '\n';
    // Poly does not spread its work, but report_rejections wants a group; this one stands for a
    // single process.
    const ProcessGroup alone(false);
    const SkipCount skipped = report_rejections(alone, loaded.set->units(), o);
    // Dropping comes after the report, which needs the rejected units to name them, and before the
    // test for emptiness and the summary, which must see the kept ones alone.
    if (skipped.pedigrees > 0) loaded.set->drop_rejected();
    if (loaded.set->units().empty()) throw CliError("no pedigree left to analyse");

    loaded.summary = summarise(loaded.set->units(), loaded.set->phenotyped(), skipped);
    return loaded;
}

// One point of eval: 3 penetrances (every class the same) or 3 a class.
std::vector<double> parse_point(const std::string& text, int classes, std::string* error) {
    // With one class the text is left wholly to parse_penetrances, whose message is passed back
    // through *error. An empty vector is the sign of failure in every branch, so callers test for
    // empty and then read the message.
    if (classes == 1) {
        const auto pen = parse_penetrances(text, error);
        if (!pen) return {};
        return {(*pen)[0], (*pen)[1], (*pen)[2]};
    }
    const std::vector<std::string> fields = io::split_csv(text);
    const size_t want = static_cast<size_t>(3 * classes);
    if (fields.size() != 3 && fields.size() != want) {
        *error = "--pen needs 3 penetrances (every class) or " + std::to_string(want) + " (3 a class, in class order), got '" +
                 io::printable(text) + "'";
        return {};
    }
    // Three values given for several classes are repeated: with 2 classes "0.01,0.5,0.9" becomes
    // 0.01, 0.5, 0.9, 0.01, 0.5, 0.9, since each added value copies the one three places back.
    // With all 6 given the loop at the end adds nothing. The result is in class order, three to a
    // class.
    std::vector<double> x;
    for (const std::string& f : fields) {
        const auto v = parse_number(io::trim(f));
        if (!v || !(*v >= 0.0 && *v <= 1.0)) {
            *error = "--pen: '" + io::printable(f) + "' is not a penetrance in [0, 1]";
            return {};
        }
        x.push_back(*v);
    }
    while (x.size() < want) x.push_back(x[x.size() - 3]);
    return x;
}

// Points of eval: every --pen, then every line of --points; without them
// the data file's penetrances (every class).
std::vector<std::vector<double>> eval_points(const EvalOptionsCli& o, const DataFileModel& df,
                                             const std::vector<int>& class_labels) {
    const int classes = std::max<int>(1, static_cast<int>(class_labels.size()));
    std::vector<std::vector<double>> points;
    std::string error;
    // The sources are taken in a fixed order, and the data file's penetrances serve only when
    // neither option gave a point. The order matters because the results are printed in the order
    // of this list.
    for (const std::string& text : o.pens) {
        std::vector<double> x = parse_point(text, classes, &error);
        if (x.empty()) throw CliError(error, 2);
        points.push_back(std::move(x));
    }
    if (!o.points.empty()) {
        std::ifstream file;
        // Standard input unless a file name is given; "-" keeps it. The pointer lets one loop
        // serve both, and the file object is declared outside the test so that it is still open
        // while the loop reads.
        std::istream* in = &std::cin;
        if (o.points != "-") {
            file.open(o.points);
            if (!file) throw CliError("cannot open '" + io::printable(o.points, 200) + "'", 2);
            in = &file;
        }
        std::string line;
        bool too_long = false;
        long no = 0;
        while (io::read_line(*in, line, &too_long)) {
            // Counts every physical line, comments and blanks included, so that the number in an
            // error message is the one an editor shows. This also means that a header is
            // recognised on the very first line and nowhere later.
            ++no;
            if (io::is_comment_or_blank(line)) continue;
            std::string text = io::trim(line);
            if (no == 1 && io::lower(text).rfind("pen0", 0) == 0) continue;  // a header line
            std::vector<double> x = too_long ? std::vector<double>{} : parse_point(text, classes, &error);
            if (x.empty()) {
                std::string why = too_long ? std::string("line too long") : error;
                for (const char* prefix : {"--pen: ", "--pen "})
                    if (why.rfind(prefix, 0) == 0) why = why.substr(std::string(prefix).size());
                throw CliError("--points " + io::printable(o.points, 200) + ":" + std::to_string(no) + ": " + why, 2);
            }
            points.push_back(std::move(x));
        }
        if (points.empty()) throw CliError("--points " + io::printable(o.points, 200) + " holds no point", 2);
    }
    if (points.empty() && df.present) {
        std::vector<double> x;
        // Each class's penetrances are the data file's class of that label.
        for (int c = 0; c < classes; ++c) {
            // Labels count from 1 and the table from 0, so label 2 reads entry 1. The label the
            // rows give is used, not the position c: if the data hold just classes 1 and 3, the
            // second class here takes entry 2 of the table.
            const int label = class_labels.empty() ? 1 : class_labels[static_cast<size_t>(c)];
            const auto& pen = df.data.penetrance[static_cast<size_t>(label - 1)];
            x.insert(x.end(), pen.begin(), pen.end());
        }
        points.push_back(std::move(x));
    }
    if (points.empty()) throw CliError("--pen is required (or --points FILE, or --datafile)", 2);
    return points;
}

// The switch covers the enumerators without a default, so a compiler that warns about such things
// can point here when a method is added. The return after it satisfies paths the switch does not
// cover.
pedpoly_method library_method(EvalMethod m) {
    switch (m) {
        case EvalMethod::automatic: return PEDPOLY_METHOD_AUTO;
        case EvalMethod::polynomial: return PEDPOLY_METHOD_POLYNOMIAL;
        case EvalMethod::direct: return PEDPOLY_METHOD_DIRECT;
    }
    return PEDPOLY_METHOD_AUTO;
}

pedpoly_ascertainment parse_ascertainment(const std::string& s) {
    if (s == "none") return PEDPOLY_ASCERTAINMENT_NONE;
    if (s == "proband") return PEDPOLY_ASCERTAINMENT_PROBAND;
    throw CliError("--ascertainment must be none or proband, not '" + io::printable(s) + "'", 2);
}

// fit and eval: the pedigrees as the library's one objective.
struct Analysis {
    // Order of the members matters at destruction, which runs backwards: set goes before source
    // and model. The set is built with a plain pointer to this model, and moving an Analysis keeps
    // that pointer good because the model itself stays where it is on the heap.
    std::shared_ptr<pedpoly_model> model;  // a fit's, made before the set is built (before `set`: it outlives its build)
    std::unique_ptr<FamilySource> source;  // the input's index (read again for its share's families)
    std::unique_ptr<AnalysisSet> set;
    DataSummary summary;
    Timing timing;
    int classes = 1;
    std::vector<int> class_labels;    // as the rows give them; empty: one class
    std::vector<std::string> labels;  // their names
};

// The model options of a fit (labels filled in once the classes are known).
ClassModelOptions model_options(const std::string& model, const std::vector<std::string>& same,
                                const std::vector<std::string>& fixes, const std::string& prevalence,
                                const std::string& transmission, bool estimate_freq, double p, double eps) {
    // Copies the options as text; they are interpreted later by make_class_model. The labels stay
    // empty here since they are known only after the input has been indexed, and load_analysis
    // fills them in on its own copy.
    ClassModelOptions m;
    m.model = model;
    m.same = same;
    m.fixes = fixes;
    m.prevalence = prevalence;
    m.transmission = transmission;
    m.estimate_freq = estimate_freq;
    m.freq = p;
    m.eps = eps;
    return m;
}

// The pedigrees of fit and eval as the library's analysis: each process
// of `group` indexes the input with the others, then reads, checks and
// builds only its share of the families (streamed: a block of families at
// a time), and what the messages need reaches rank 0.
Analysis load_analysis(const DataOptions& o, const DataFileModel& df, bool estimate_freq, double p,
                       const ProcessGroup& group, const ClassModelOptions* fit = nullptr,
                       bool keep_rows = false) {
    Analysis a;
    const auto t_read = Clock::now();
    // The words are parsed and the share is checked before the input is indexed, so a mistyped
    // option does not cost a pass over a large file.
    const EvalMethod method = parse_method(o.method);
    const pedpoly_ascertainment ascertainment = parse_ascertainment(o.ascertainment);
    if (!(o.max_skip >= 0.0 && o.max_skip <= 1.0)) throw CliError("--max-skip must be a share in [0, 1]", 2);
    const io::ReadOptions ro = read_options(o, df);
    std::vector<std::string> same;
    if (!o.datafile.empty()) same.push_back(o.datafile);
    // The number of families is not known before the index exists, so SIZE_MAX stands for the
    // amount of work and does not limit the threads. The building further down uses the size of
    // this process's share instead.
    a.source = std::make_unique<FamilySource>(o.files, same, ro, effective_threads(o.threads, SIZE_MAX), group);
    const FamilySource& source = *a.source;
    a.timing.read = seconds_since(t_read);
    a.class_labels = source.index().class_labels;
    a.classes = std::max<int>(1, static_cast<int>(a.class_labels.size()));
    std::string error;
    if (!class_labels(a.class_labels, o.class_names, &a.labels, &error)) throw CliError(error, 2);
    AnalysisOptions ao;
    if (fit != nullptr) {
        // A fit's model first: the library builds the classes it ties in all
        // three penetrances as one.
        ClassModelOptions cmo = *fit;
        cmo.labels = a.labels;
        pedpoly_model* made = nullptr;
        if (!make_class_model(cmo, &made, &error)) throw CliError(error, 2);
        // Ownership is taken at once, with the library's own free function, so an exception from
        // any later step releases the model. The raw pointer passed as ties is merely borrowed
        // from it.
        a.model.reset(made, pedpoly_model_free);
        ao.ties = made;
    }
    // The half-open range [begin, end) of families this process builds. It can be empty on a rank
    // when there are more processes than families, and the code below must work for that: the
    // thread count, for instance, is computed for at least one item of work.
    const auto [begin, end] = source.share(group);
    ao.classes = a.classes;
    ao.keep_rows = keep_rows;
    ao.library.ascertainment = ascertainment;
    ao.library.threads = effective_threads(o.threads, std::max<size_t>(1, end - begin));
    ao.library.method = library_method(method);
    ao.library.tolerance = o.tolerance;
    ao.library.auto_max_phenotyped = o.poly_max;
    ao.library.estimate_freq = estimate_freq ? 1 : 0;
    // When the frequency is estimated, p is not passed here; it reaches the library through the
    // model's freq, set by model_options. A fixed frequency is given to the library's options
    // directly.
    ao.library.freq = estimate_freq ? 0.5 : p;
    ao.library.transmission = o.transmission ? 1 : 0;
    ao.library.chromosome = o.chromosome == "X" ? PEDPOLY_CHROMOSOME_X : PEDPOLY_CHROMOSOME_AUTOSOMAL;
    ao.library.derivatives = fit != nullptr ? 2 : 1;  // eval asks the score alone
    ao.base = o.base;
    a.timing.threads = ao.library.threads;
    const core::OneParent one_parent = o.one_parent == "refuse" ? core::OneParent::refuse : core::OneParent::add;

    const auto t_build = Clock::now();
    {
        // Declared outside the lambda because the set is given its address while it is being
        // built. Only this process's families are counted, so its total is end - begin and not the
        // size of the input.
        Progress bar("reading ", end - begin, !o.quiet);
        // The building runs inside agree because each process works on its own families and could
        // throw alone, while the others would go on to the sums below and wait for it there.
        group.agree([&]() {
            a.set = std::make_unique<AnalysisSet>(
                [&](size_t f, std::vector<Pedigree>& out, io::Problems& problems) {
                    return source.pedigrees(f, one_parent, out, problems);
                },
                begin, end, ao, &bar);
        });
        bar.finish();
    }
    // Problems met reading a family again stop the run, as reading problems do.
    size_t problems = 0;
    const io::Problems found = gather_problems(group, a.set->problems(), &problems);
    if (problems > 0) {
        for (const std::string& line : found.report()) std::cerr << "pedpoly: " << line << '\n';
        throw CliError(plural(problems, "problem") + " in the input; nothing was analysed");
    }
    size_t added = 0;
    // Each process hands in its notes and its count, and the count over all shares comes back
    // through added. At most 10 notes are asked for, the same number as the overload for whole
    // pedigrees keeps.
    const std::vector<std::string> notes = gather_notes(group, a.set->added_notes(), a.set->added_founders(), 10, &added);
    report_added_founders(notes, added);
    SkipCount skipped = report_rejections(group, a.set->units(), o);
    a.set->drop_rejected();
    // The sum over all processes decides. A rank whose own pedigrees were all rejected goes on
    // with an empty set as long as another rank still has some; stopping it alone would leave the
    // others without a partner.
    if (group.sum(static_cast<long long>(a.set->units().size())) == 0) throw CliError("no pedigree left to analyse");
    // The library's own refusals (a peel beyond the budget, ...) come with the build.
    bool ok = true;
    group.agree([&]() { ok = a.set->prepare(); });
    // One refusal anywhere takes every rank into this branch, since the report and the sum inside
    // need all of them. Flags of 0, 1, 0 add up to 1, and the two ranks without a refusal enter
    // too; the inner test on ok then keeps them from changing their sets.
    if (group.sum(ok ? 0 : 1) > 0) {
        // The earlier count goes in so that --max-skip is judged on both stages together. What
        // comes back is the second stage alone, which is why it is added to skipped afterwards for
        // the summary.
        const SkipCount more = report_rejections(group, a.set->units(), o, &skipped);
        skipped.pedigrees += more.pedigrees;
        skipped.families += more.families;
        skipped.individuals += more.individuals;
        group.agree([&]() {
            if (!ok && !a.set->leave_out_refused()) throw CliError("pedigrees were rejected while building the analysis");
        });
        if (group.sum(static_cast<long long>(a.set->units().size())) == 0) throw CliError("no pedigree left to analyse");
    }
    // Taken after prepare, so the build time includes reading the families again, the checks and
    // the library's own preparation, not just the first pass.
    a.timing.build = seconds_since(t_build);
    if (o.verbose)
        for (size_t i = 0; i < a.set->size(); ++i) {
            const MemberReport& r = a.set->report(i);
            const std::string reason = a.set->reason(i);
            if (!reason.empty() && r.method != used_closed_form)
                std::cerr << "pedpoly: pedigree " << io::printable(a.set->units()[i].ped.name, 60) << ": " << reason << '\n';
        }
    // The summary describes what is left after both rounds of rejections; taking it earlier would
    // count pedigrees that are not analysed. The skipped counts already belong to the whole input,
    // while the others are this share's before gathering.
    a.summary = gather_summary(group, summarise(a.set->units(), a.set->phenotyped(), skipped));
    return a;
}

// Lets a unique_ptr release the result through the library, which allocated it; plain delete would
// be wrong for memory obtained behind a C interface.
struct FitResultFree {
    void operator()(pedpoly_fit_result* r) const { pedpoly_fit_result_free(r); }
};
using FitResultHandle = std::unique_ptr<pedpoly_fit_result, FitResultFree>;

// The fit: on one process, or with PEDPOLY_MPI over every process of the
// run, rank 0 optimising while the others serve their shares' blocks (a
// rank without a block too: it answers every point with nothing). Null on
// the ranks other than 0.
FitResultHandle fit_analysis(pedpoly_analysis* analysis, int classes, const pedpoly_model* model,
                             const pedpoly_fit_options& options, const ProcessGroup& group) {
    pedpoly_fit_result* result = nullptr;
    int code = 0;
#ifdef PEDPOLY_WITH_MPI
    if (group.size() > 1) {
        // Made on every rank, before the ranks take different roles. Rank 0 uses it to ask for
        // values and the others to answer, so both sides have to agree on the number of classes.
        DistributedObjective distributed(group, analysis, classes);
        // The affection counts of every share, so that rank 0 starts where
        // one process would (and so ends bit for bit where it would).
        pedpoly_affection_counts local{}, all{};
        // A rank without an analysis leaves its counts at zero, which the braces above guarantee,
        // and so adds nothing to the sums. All seven sums are made by every rank in the same
        // order, before the test of the rank; moving one into a branch would break the pairing.
        if (analysis != nullptr) pedpoly_analysis_affection_counts(analysis, &local);
        all.phenotyped = group.sum(local.phenotyped);
        all.affected = group.sum(local.affected);
        all.parent_child = group.sum(local.parent_child);
        all.parent_child_affected = group.sum(local.parent_child_affected);
        all.sibs = group.sum(local.sibs);
        all.sibs_affected = group.sum(local.sibs_affected);
        all.probands = group.sum(local.probands);
        if (group.rank() == 0) {
            const pedpoly_objective objective = distributed.objective(&all);
            code = pedpoly_fit_objective(&objective, model, &options, &result);
            // Comes before the error code is looked at, so it is reached after a failed fit too.
            // If the throw below came first, the serving ranks would not be told that the work is
            // over.
            distributed.finish();
        } else {
            try {
                distributed.serve();
            } catch (const std::exception& e) {
                // An exception here cannot simply travel up: rank 0 is in the middle of the fit
                // and waits for this rank's answer. The whole run is therefore ended with the
                // reason.
                group.abort(std::string("while serving its share of the fit: ") + e.what(), 1);
            }
        }
        if (code != 0) throw CliError(pedpoly_strerror(code));
        return FitResultHandle(result);
    }
#else
    (void)classes;
    (void)group;
#endif
    // The way for a single process. The code returned by the call means that no fit could be
    // carried out; how a fit that did run came out is read from the result later, as the code
    // field of its summary.
    code = pedpoly_fit(analysis, model, &options, &result);
    if (code != 0) throw CliError(pedpoly_strerror(code));
    return FitResultHandle(result);
}

// The structure line of every process's share, on rank 0: counts added, the
// largest set and the first pedigree that has it.
StructureSummary combined_structure(const ProcessGroup& group, const StructureSummary& mine) {
    // With one process the own structure is already the answer. Otherwise the counts are added and
    // the sizes compared: the largest set is found first, and only ranks that reach it send a
    // name.
    if (group.size() == 1) return mine;
    StructureSummary all;
    all.with_loops = static_cast<size_t>(group.sum(static_cast<long long>(mine.with_loops)));
    all.polynomials = static_cast<size_t>(group.sum(static_cast<long long>(mine.polynomials)));
    all.most_loops = group.max(mine.most_loops);
    all.largest = static_cast<int>(group.max(mine.largest));
    // The texts come one per rank. If the largest sets are 12, 30 and 30, the list is an empty
    // text, then the names of the second and third rank, and the first non-empty one wins. As
    // shares are taken in input order, that is the earlier pedigree.
    const std::vector<std::string> names = group.gather_text(mine.largest == all.largest ? mine.largest_name : "");
    for (const std::string& n : names)
        if (!n.empty()) {
            all.largest_name = n;
            break;
        }
    return all;
}

// Why the fit stopped, on rank 0: in the words of the process whose
// pedigree stopped it (each names its own), else rank 0's.
std::string combined_stopped_message(const ProcessGroup& group, const AnalysisSet& set, int code) {
    // Every rank writes its own message, but sends it only when one of its pedigrees is the cause.
    // If none sends anything, the fallback is the own message, which on rank 0 speaks of the stop
    // in general.
    const std::string mine = set.stopped_message(code, true);
    if (group.size() == 1) return mine;
    for (const std::string& m : group.gather_text(set.failed_pedigree() ? mine : ""))
        if (!m.empty()) return m;
    return mine;
}

// The first pedigree (in the input's order) that makes x impossible, on
// rank 0: each process looks in its own share.
std::string combined_impossible_message(const ProcessGroup& group, const AnalysisSet& set, const double* x) {
    const std::string mine = set.impossible_message(x);
    for (const std::string& m : group.gather_text(mine))
        if (!m.empty()) return m;
    return "";
}

// The analysis of a large input is millions of small blocks, and freeing
// them one by one as the tool ends costs about a second per 100,000 families;
// the system takes the memory back at once. Kept reachable from here, so that
// leak checkers do not count it: the list itself is never destroyed, so the
// pointers stay in it after the static objects are gone.
void leave_to_exit(std::unique_ptr<AnalysisSet> set) {
    static std::vector<AnalysisSet*>* const left = new std::vector<AnalysisSet*>();
    left->push_back(set.release());
}

// The model as one line for the report, with parts left at their defaults omitted. The free model
// with --same B=A and --prevalence 0.01 reads "free; same B=A; prevalence 0.01"; mendelian
// transmission is not mentioned.
std::string model_text(const FitOptionsCli& o) {
    std::string s = o.model;
    for (const std::string& same : o.same) s += "; same " + same;
    if (!o.prevalence.empty()) s += "; prevalence " + o.prevalence;
    if (o.transmission != "mendelian") s += "; transmission " + o.transmission;
    return s;
}

}  // namespace

namespace {

// fit on every process of `group`.
int fit_command(const FitOptionsCli& o, const ProcessGroup& group) {
    // The options that can be judged without the data are checked first, and the output is
    // compared with the inputs before anything is read, so that a long run cannot end in a refusal
    // that was known from the start.
    const Format format = parse_format(o.data.format);
    refuse_output_onto_inputs(o.data.output, inputs_of(o.data));
    if (!(o.eps > 0.0 && o.eps < 0.1)) throw CliError("--eps must be in (0, 0.1)", 2);
    if (o.ci != "none" && o.ci != "profile") throw CliError("--ci must be none or profile, not '" + io::printable(o.ci) + "'", 2);
    if (!(o.level > 0.0 && o.level < 1.0)) throw CliError("--level must be in (0, 1), e.g. 0.95", 2);
    const DataFileModel df = read_datafile(o.data);
    const bool estimate = o.data.freq == "estimate";
    // With --freq estimate this is the value the model starts from: the data file's frequency when
    // it lies strictly inside (0, 1), else 0.5. A frequency of 0 or 1 in the file is passed over
    // silently here, while a fixed one is refused by frequency_of.
    double p = 0.5;
    if (!estimate) p = frequency_of(o.data, df, true);
    else if (df.present && df.data.freq() > 0.0 && df.data.freq() < 1.0) p = df.data.freq();
    if (o.ci == "profile" && group.size() > 1)
        throw CliError("--ci profile refits the data once per point of each profile, which is not spread over MPI "
                       "processes: run it on one process",
                       2);
    const ClassModelOptions model_setup =
        model_options(o.model, o.same, o.fixes, o.prevalence, o.transmission, estimate, p, o.eps);
    // A copy, because the options are const and the likelihood must be built with the transmission
    // probabilities as parameters whenever the model does more than the mendelian rule.
    DataOptions data_options = o.data;
    data_options.transmission = o.transmission != "mendelian";
    Analysis data = load_analysis(data_options, df, estimate, p, group, &model_setup);
    if (data.summary.phenotyped == 0) throw CliError("no individual has a known affection status: nothing to fit");
    const std::shared_ptr<pedpoly_model> model = data.model;

    const auto t_fit = Clock::now();
    pedpoly_fit_options fo;
    pedpoly_fit_options_default(&fo);
    if (o.starts > 0) fo.first_starts = o.starts;
    // Keeps the maximum from falling below the first round: asking for more starts than the
    // default maximum raises that maximum to the same number, and asking for fewer leaves it
    // alone.
    fo.max_starts = std::max(fo.max_starts, fo.first_starts);
    std::unique_ptr<Progress> bar;
    bool fitted_once = false;  // the profiles' refits call on_run too
    auto on_run = [&](int, int expected) {
        if (fitted_once) return;
        // The bar is made at the first call because the number of expected runs is known only
        // then. A fit that never calls back therefore shows no bar, which is why finish is guarded
        // below.
        if (!bar) bar = std::make_unique<Progress>("fitting ", static_cast<size_t>(expected), !o.data.quiet);
        bar->advance();
    };
    using OnRun = decltype(on_run);
    // The library takes a plain function pointer, so this lambda captures nothing and finds the
    // real one through context. That points at a local variable, so fo must not be used once this
    // function has returned.
    fo.on_run = [](void* context, int done, int expected) { (*static_cast<OnRun*>(context))(done, expected); };
    fo.context = &on_run;
    const FitResultHandle fitted = fit_analysis(data.set->analysis(), data.classes, model.get(), fo, group);
    if (bar) bar->finish();
    fitted_once = true;
    data.timing.fit = seconds_since(t_fit);
    // What the output needs of every share reaches rank 0.
    std::array<long long, 3> methods = data.set->method_counts();
    // Summed on every rank, as is the structure after it. These come before the ranks part further
    // down, since rank 0 alone could not gather them at printing time.
    for (long long& m : methods) m = group.sum(m);
    const StructureSummary structure =
        combined_structure(group, structure_of(data.set->units(), *data.set));
    FitSummary result;
    if (group.rank() == 0) result = summarise_fit(fitted.get());
    // L = 0 at the estimate: no value the model allows explains the data.
    const bool impossible_fit = result.code == PEDPOLY_ERR_IMPOSSIBLE ||
                                (result.code == 0 && std::isinf(result.loglik) && result.loglik < 0);
    // Rank 0 knows the estimate and how the fit ended; the other ranks have an empty summary. All
    // of it goes out in one vector: x, then 1 or 0 for an impossible fit, then the code. After the
    // code is taken off, at.back() is the flag and at.data() still begins with x.
    std::vector<double> at = result.x;
    at.push_back(impossible_fit ? 1.0 : 0.0);
    at.push_back(result.code);
    group.broadcast(at);
    const int code = static_cast<int>(at.back());
    at.pop_back();
    std::string impossible, stopped;
    // Every rank takes the same decision since it rests on the broadcast values, which matters
    // because the message is gathered from all of them. An estimate that is not finite, or a
    // vector with nothing but the flag, offers no point to examine.
    if (at.back() != 0.0 && at.size() > 1 && std::isfinite(at[0]))
        impossible = combined_impossible_message(group, *data.set, at.data());
    if (code != 0 && code != PEDPOLY_ERR_IMPOSSIBLE) stopped = combined_stopped_message(group, *data.set, code);
    // From here on nothing needs the other ranks, so they end with 0, and the printing, warnings
    // and exit status belong to rank 0. A new step that gathers from all shares has to be placed
    // above this line.
    if (group.rank() != 0) return 0;
    if (!stopped.empty()) throw CliError(stopped);
    if (o.ci == "profile" && !impossible_fit) {
        // An interval is measured from the top of the likelihood, and a fit that has not converged
        // has not shown that it is there. The estimate is still printed, with a warning in place
        // of the intervals.
        if (!result.converged) {
            std::cerr << "pedpoly: warning: no profile intervals: the fit did not converge\n";
        } else {
            const auto t_profile = Clock::now();
            const int code = add_profile_intervals(result, data.set->analysis(), fitted.get(), model.get(), o.level);
            if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
            if (code != 0) throw CliError(data.set->stopped_message(code, true));
            if (o.data.verbose) std::cerr << "pedpoly: timing: profile intervals " << seconds_since(t_profile) << " s\n";
        }
    }

    // The results are written and committed before the warnings and the exit status are settled. A
    // run that ends with 1 for impossible data or 3 for lack of accuracy has therefore still left
    // its output.
    OutputFile out(o.data.output);
    print_fit(out.out(), format,
              FitReport{model_text(o), result, estimate, o.data.ascertainment, data.summary, methods,
                        structure_line(structure), data.timing});
    out.commit();
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, fit " << data.timing.fit << " s ("
                  << result.evaluations << " points), " << data.timing.threads << " threads\n";
    if (impossible_fit) {
        std::cerr << "pedpoly: the data are impossible under this model: "
                  << (impossible.empty() ? std::string("the likelihood is 0 at the estimate") : impossible) << '\n';
        return 1;
    }
    if (!result.converged) std::cerr << "pedpoly: warning: the fit did not converge (" << result.status << ")\n";
    leave_to_exit(std::move(data.set));
    if (!result.accurate) {
        std::cerr << "pedpoly: warning: at the estimate the polynomial's error bound exceeds the tolerance (--tol "
                  << o.data.tolerance << "); use --method auto, or --allow-inaccurate to accept it\n";
        // Status 3 marks a fit that was printed but whose error bound exceeds --tol. With
        // --allow-inaccurate the warning remains and the status is 0.
        if (!o.data.allow_inaccurate) return 3;
    }
    return 0;
}

}  // namespace

int run_fit(const FitOptionsCli& o) {
    // First: a process other than rank 0 is silent from here on.
    ProcessGroup group;
    return group.run([&]() { return fit_command(o, group); });
}

// Rethrows the stored exception to find its type, so the pointer must not be null. Handlers are
// tried from top to bottom and std::bad_alloc derives from std::exception, so the specific ones
// have to stay above the general one. Whatever is not a CliError ends with status 1.
int report_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CliError& e) {
        std::cerr << "pedpoly: " << e.what() << '\n';
        return e.status();
    } catch (const std::bad_alloc&) {
        std::cerr << "pedpoly: memory ran out\n";
    } catch (const std::exception& e) {
        std::cerr << "pedpoly: " << e.what() << '\n';
    }
    return 1;
}

namespace {

struct HypothesesFree {
    void operator()(pedpoly_hypotheses* t) const { pedpoly_hypotheses_free(t); }
};

// An unknown rule gives an empty text and not an error, so a row without a test can still be
// printed.
const char* p_rule_text(int rule) {
    switch (rule) {
        case PEDPOLY_P_CHI_SQUARE: return "chi-square";
        case PEDPOLY_P_CHI_BAR: return "chi-bar-square 1/2:1/2";
        case PEDPOLY_P_CONSERVATIVE: return "chi-square (conservative)";
    }
    return "";
}

}  // namespace

// Builds the likelihood once, with transmission as a parameter, and has the library fit its set of
// hypotheses on that one analysis, so their log-likelihoods can be compared. The table is then
// copied row by row into a report, printed, and followed by a warning for each fitted row that did
// not converge.
int run_segregation(const SegregationOptionsCli& o) {
    const Format format = parse_format(o.data.format);
    refuse_output_onto_inputs(o.data.output, inputs_of(o.data));
    if (!(o.eps > 0.0 && o.eps < 0.1)) throw CliError("--eps must be in (0, 0.1)", 2);
    if (!(o.level > 0.0 && o.level < 1.0)) throw CliError("--level must be in (0, 1)", 2);
    const DataFileModel df = read_datafile(o.data);
    const bool estimate = o.data.freq == "estimate";
    double p = 0.5;
    if (!estimate) p = frequency_of(o.data, df, true);
    else if (df.present && df.data.freq() > 0.0 && df.data.freq() < 1.0) p = df.data.freq();
    // The base model: the classes' ties and prevalences, p; each hypothesis
    // sets its own restrictions and transmission.
    const ClassModelOptions base = model_options("free", o.same, {}, o.prevalence, "mendelian", estimate, p, o.eps);
    // Every hypothesis on one likelihood, the one with tau.
    DataOptions data_options = o.data;
    data_options.transmission = true;
    const ProcessGroup alone(false);
    Analysis data = load_analysis(data_options, df, estimate, p, alone, &base);
    if (data.summary.phenotyped == 0) throw CliError("no individual has a known affection status: nothing to fit");

    const auto t_fit = Clock::now();
    pedpoly_fit_options fo;
    pedpoly_fit_options_default(&fo);
    if (o.starts > 0) fo.first_starts = o.starts;
    fo.max_starts = std::max(fo.max_starts, fo.first_starts);
    pedpoly_hypotheses* made = nullptr;
    const int code = pedpoly_segregation(data.set->analysis(), data.model.get(), &fo, o.level, &made);
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != PEDPOLY_OK) throw CliError(std::string("the hypotheses could not be fitted: ") + pedpoly_strerror(code));
    // Takes over the table as soon as the code says it was made, so that an exception during the
    // copying below frees it.
    const std::unique_ptr<pedpoly_hypotheses, HypothesesFree> table(made);
    data.timing.fit = seconds_since(t_fit);

    int n_rows = 0, n_lines = 0;
    pedpoly_hypotheses_size(table.get(), &n_rows, &n_lines);
    SegregationReport report{{}, {}, data.classes, estimate, p, o.data.ascertainment, o.level, data.summary,
                             structure_line(structure_of(data.set->units(), *data.set)), data.timing};
    // All names are gathered in a pass of their own, because a row gives the hypothesis it is
    // tested against as an index, and that index may be of a later row. Filling both in one loop
    // would read a name not yet there.
    std::vector<std::string> names;
    for (int i = 0; i < n_rows; ++i) {
        pedpoly_hypothesis h;
        pedpoly_hypotheses_row(table.get(), i, &h);
        names.emplace_back(h.name);
    }
    for (int i = 0; i < n_rows; ++i) {
        pedpoly_hypothesis h;
        pedpoly_hypotheses_row(table.get(), i, &h);
        HypothesisLine line;
        line.name = h.name;
        line.description = h.description;
        line.fitted = h.fitted != 0;
        line.converged = h.converged != 0;
        line.status = h.status;
        line.parameters = h.parameters;
        line.loglik = h.loglik;
        line.aic = h.aic;
        // A negative index means that the row is compared with nothing, and the name then stays
        // empty.
        if (h.against >= 0) line.against = names[static_cast<size_t>(h.against)];
        line.chisq = h.chisq;
        line.df = h.df;
        line.p = h.p;
        line.tested_on_bound = h.tested_on_bound;
        line.rule = h.rule;
        line.rule_text = p_rule_text(h.rule);
        // This pointer is lent by the table and is not freed here. It is asked for only when the
        // row was fitted, and the summary is taken while the table is alive.
        const pedpoly_fit_result* fit = nullptr;
        if (line.fitted && pedpoly_hypotheses_fit(table.get(), i, &fit) == PEDPOLY_OK) line.fit = summarise_fit(fit);
        report.rows.push_back(std::move(line));
    }
    for (int l = 0; l < n_lines; ++l) {
        const char* text = nullptr;
        pedpoly_hypotheses_reading(table.get(), l, &text);
        report.reading.emplace_back(text);
    }
    OutputFile out(o.data.output);
    print_segregation(out.out(), format, report);
    out.commit();
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, hypotheses fitted in " << data.timing.fit << " s, "
                  << data.timing.threads << " threads\n";
    for (const HypothesisLine& h : report.rows)
        if (h.fitted && !h.converged)
            std::cerr << "pedpoly: warning: the " << h.name << " fit did not converge (" << h.status << ")\n";
    leave_to_exit(std::move(data.set));
    return 0;
}

int run_eval(const EvalOptionsCli& o) {
    const Format format = parse_format(o.data.format);
    // The file of points is an input too, so an output that would overwrite it is refused along
    // with the pedigree files.
    std::vector<std::string> inputs = inputs_of(o.data);
    if (!o.points.empty()) inputs.push_back(o.points);
    refuse_output_onto_inputs(o.data.output, inputs);
    const DataFileModel df = read_datafile(o.data);
    const double p = frequency_of(o.data, df, false);
    // Tested before the input is read, since eval_points, which makes the same check, can run only
    // when the classes are known, after the whole input has been loaded.
    if (o.pens.empty() && o.points.empty() && !df.present)
        throw CliError("--pen is required (or --points FILE, or --datafile)", 2);
    std::vector<double> tau;
    if (!o.tau.empty()) {
        std::string error;
        const auto t = parse_tau(o.tau, &error);
        if (!t) throw CliError(error, 2);
        tau.assign(t->begin(), t->end());
    }
    DataOptions data_options = o.data;
    // The likelihood has places for the transmission probabilities only when --tau gives them.
    // This choice and the vector passed for each point must agree, because the library reads x by
    // that layout.
    data_options.transmission = !tau.empty();
    const ProcessGroup alone(false);
    Analysis data = load_analysis(data_options, df, false, p, alone);
    const std::vector<std::vector<double>> points = eval_points(o, df, data.class_labels);
    pedpoly_analysis* analysis = data.set->analysis();
    std::vector<std::string> names;
    for (int c = 0; c < data.classes; ++c)
        for (int g = 0; g < 3; ++g)
            names.push_back((data.classes > 1 ? data.labels[static_cast<size_t>(c)] + "." : std::string()) + "pen" +
                            std::to_string(g));
    std::vector<EvalPoint> results;
    std::vector<std::string> impossible;
    size_t inaccurate = 0;  // points a forced polynomial answered beyond its tolerance
    size_t unbounded = 0;   // points whose score is beyond the doubles (not a bound's fault)
    bool score_nan = false;
    results.reserve(points.size());
    for (const auto& pen : points) {
        EvalPoint r;
        r.x = pen;
        r.x.push_back(p);
        // The library's point: tau after p when it is given.
        std::vector<double> x = r.x;
        // The library's order is three penetrances a class, then p, then tau. r.x is kept without
        // tau, which is the same for all points and is reported once for all of them.
        x.insert(x.end(), tau.begin(), tau.end());
        std::vector<double> gradient(x.size());
        int accurate = 1, failed = -1;
        // An impossible point is a result, not a failure: its message is kept and the loop goes
        // on, so one bad point does not lose the others. Any other code stops the command.
        const int code =
            pedpoly_analysis_evaluate(analysis, x.data(), &r.log_likelihood, gradient.data(), nullptr, &accurate, &failed);
        if (code != 0 && code != PEDPOLY_ERR_IMPOSSIBLE) throw CliError(data.set->stopped_message(code, false));
        if (code == PEDPOLY_ERR_IMPOSSIBLE) impossible.push_back(data.set->impossible_message(x.data(), failed));
        // Every entry but p's.
        const auto at_p = gradient.begin() + static_cast<long>(pen.size());
        // The derivative for p is left out because p is held fixed in eval. For one class the
        // gradient starts with 3 penetrances, so at_p is entry 3: entries 0 to 2 are copied, entry
        // 3 is passed over and the rest, if tau was given, follows.
        r.score.assign(gradient.begin(), at_p);
        r.score.insert(r.score.end(), at_p + 1, gradient.end());
        const bool finite = std::all_of(r.score.begin(), r.score.end(), [](double v) { return std::isfinite(v); });
        // A point the library calls inaccurate is counted in one of two ways. A finite score means
        // that the error bound was exceeded; an infinite or NaN entry means that the score left
        // the range of a double, for which a different warning is printed. Impossible points are
        // in neither count.
        if (!accurate && code == 0) ++(finite ? inaccurate : unbounded);
        score_nan = score_nan || std::any_of(r.score.begin(), r.score.end(), [](double v) { return std::isnan(v); });
        if (o.per_family) {
            r.per_unit.resize(data.set->size());
            for (size_t i = 0; i < data.set->size(); ++i) r.per_unit[i] = data.set->evaluate_member(i, x.data());
        }
        results.push_back(std::move(r));
    }
    EvalReport report{p, names, tau, results, data.summary, data.set->method_counts(),
                      o.per_family ? &data.set->units() : nullptr, data.set.get(),
                      structure_line(structure_of(data.set->units(), *data.set)), o.data.ascertainment};
    OutputFile out(o.data.output);
    print_eval(out.out(), format, report);
    out.commit();
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, " << data.timing.threads << " threads\n";
    for (const std::string& m : impossible) std::cerr << "pedpoly: " << m << '\n';
    // An impossible point takes precedence over the accuracy warnings: the status is 1 and those
    // are not printed. The output has been committed by then, with the results of all points.
    if (!impossible.empty()) return 1;
    if (unbounded > 0)
        std::cerr << "pedpoly: warning: at " << plural(unbounded, "point")
                  << " the score is beyond the doubles (an entry of +-inf" << (score_nan ? " or not a number" : "")
                  << ")\n";
    if (score_nan && !o.data.allow_inaccurate) return 3;
    if (inaccurate > 0) {
        std::cerr << "pedpoly: warning: at " << plural(inaccurate, "point")
                  << " the polynomial's error bound exceeds the tolerance (--tol " << o.data.tolerance
                  << "): the log-likelihood may be inaccurate; use --method auto, or --allow-inaccurate to accept it\n";
        if (!o.data.allow_inaccurate) return 3;
    }
    return 0;
}

namespace {

// The names of x's penetrances: pen0.. or <class>.pen0 ...
std::vector<std::string> penetrance_names(const Analysis& data) {
    // The order is that of x: class by class, pen0 to pen2. Classes A and B give A.pen0, A.pen1,
    // A.pen2, B.pen0 and so on; a single class has no prefix. read_fit_point matches a saved fit
    // by these names, so they have to be spelt as fit writes them.
    std::vector<std::string> names;
    for (int c = 0; c < data.classes; ++c)
        for (int g = 0; g < 3; ++g)
            names.push_back((data.classes > 1 ? data.labels[static_cast<size_t>(c)] + "." : std::string()) + "pen" +
                            std::to_string(g));
    return names;
}

// A fit's estimate and the covariance of its natural parameters, from the
// JSON `pedpoly fit --format json` wrote.
struct FitPoint {
    std::vector<double> x;           // 3 per class, then p
    std::vector<double> covariance;  // m x m; NaN where the fit has none (singular information)
};

// Rebuilds x and its covariance from a saved fit, and refuses the file unless its classes are
// those of the present data. The checks go from the outside in, from readable JSON to the order of
// the matrix, so that the message names the first thing that does not fit.
FitPoint read_fit_point(const std::string& path, const std::vector<std::string>& names) {
    const std::string shown = io::printable(path, 200);
    std::ifstream in(path);
    if (!in) throw CliError("--from-fit: cannot open '" + shown + "'", 2);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const std::exception&) {
        throw CliError("--from-fit: '" + shown + "' is not JSON (write it with pedpoly fit --format json)", 2);
    }
    if (!doc.is_object() || doc.value("command", "") != "fit")
        throw CliError("--from-fit: '" + shown + "' is not a fit's JSON (pedpoly fit --format json)", 2);
    if (!doc.contains("natural_covariance"))
        throw CliError("--from-fit: '" + shown + "' holds no penetrance model's estimate (a fit of an onset model: "
                       "carrier probabilities with each person's age are not given yet)",
                       2);
    const nlohmann::json& nc = doc["natural_covariance"];
    const nlohmann::json& pens = doc["penetrances"];
    FitPoint f;
    // One more than the penetrances, for the allele frequency, which stands last in x and in the
    // matrix. One class gives m = 4 and 16 entries.
    const size_t m = names.size() + 1;
    for (const std::string& name : names) {
        if (!pens.contains(name) || !pens[name]["estimate"].is_number())
            throw CliError("--from-fit: the fit in '" + shown + "' has no penetrance " + name +
                           " (its liability classes are not these data's)",
                           2);
        f.x.push_back(pens[name]["estimate"].get<double>());
    }
    // Every expected name has been found by now, so equal sizes mean that the fit has no further
    // penetrances. Without this test a fit with classes A, B and C would pass for data that have
    // only A and B.
    if (pens.size() != names.size())
        throw CliError("--from-fit: the fit in '" + shown + "' has other liability classes than these data", 2);
    if (!doc["allele_freq"].is_number()) throw CliError("--from-fit: '" + shown + "' has no allele frequency", 2);
    f.x.push_back(doc["allele_freq"].get<double>());
    // Filled with NaN first, so a fit without a covariance returns early with an estimate but
    // unknown errors. Zeros would wrongly say that the estimate is exact.
    f.covariance.assign(m * m, std::nan(""));
    if (nc.is_null()) return f;  // singular information: no errors
    const nlohmann::json& rows = nc["matrix"];
    const nlohmann::json& order = nc["names"];
    if (!rows.is_array() || rows.size() != m || !order.is_array() || order.size() != m)
        throw CliError("--from-fit: the covariance in '" + shown + "' does not have the fit's parameters", 2);
    for (size_t a = 0; a < m; ++a) {
        // The entries are taken by position, so a matrix in another order would give each
        // parameter the error of another. The last row is not compared by name, as it is the
        // frequency's place.
        if (a < names.size() && order[a] != names[a])
            throw CliError("--from-fit: the covariance in '" + shown + "' is not in the order of the penetrances", 2);
        for (size_t b = 0; b < m; ++b) {
            const nlohmann::json& v = rows[a][b];
            // Stored row by row: row a, column b is at a * m + b. An entry that is not a number
            // becomes NaN, so it stays unknown and is not mistaken for 0.
            f.covariance[a * m + b] = v.is_number() ? v.get<double>() : std::nan("");
        }
    }
    return f;
}

// The point of carriers and cosegregation: --pen at --freq (or the data
// file's), or a fit's estimate.
std::vector<double> genotype_point(const GenotypeOptionsCli& o, const DataFileModel& df, const Analysis& data,
                                   double p) {
    std::vector<double> x;
    std::string error;
    if (!o.pen.empty()) {
        // The point ends up as the three penetrances of each class followed by p, the layout the
        // library expects. --pen is preferred to the data file when both are given, as --freq is
        // in frequency_of.
        x = parse_point(o.pen, data.classes, &error);
        if (x.empty()) throw CliError(error, 2);
    } else if (df.present) {
        for (int c = 0; c < data.classes; ++c) {
            const int label = data.class_labels.empty() ? 1 : data.class_labels[static_cast<size_t>(c)];
            const auto& pen = df.data.penetrance[static_cast<size_t>(label - 1)];
            x.insert(x.end(), pen.begin(), pen.end());
        }
    } else {
        throw CliError("--pen is required (or --datafile, or carriers --from-fit FIT.json)", 2);
    }
    x.push_back(p);
    return x;
}

}  // namespace

CarrierResult carrier_rows(const GenotypeOptionsCli& o) {
    // Both would set the same values as the fit, and taking one silently would hide the conflict.
    // Refused before any file is read.
    if (!o.from_fit.empty() && (!o.pen.empty() || !o.data.freq.empty()))
        throw CliError("--from-fit gives the penetrances and the allele frequency: leave out --pen and --freq", 2);
    const DataFileModel df = read_datafile(o.data);
    const ProcessGroup alone(false);
    double p = 0.5;
    FitPoint fitted;
    Analysis data;
    if (o.from_fit.empty()) {
        p = frequency_of(o.data, df, false);
        data = load_analysis(o.data, df, false, p, alone, nullptr, true);
    } else {
        // The fit's allele frequency first: the analysis is built at it.
        data = load_analysis(o.data, df, false, 0.5, alone, nullptr, true);
    }
    const std::vector<std::string> names = penetrance_names(data);
    std::vector<double> x;
    if (!o.from_fit.empty()) {
        fitted = read_fit_point(o.from_fit, names);
        x = fitted.x;
        // The frequency is the last entry of a fit's x. It was read from a file and not through an
        // option, so its range is checked here; 0 and 1 themselves are allowed.
        p = x.back();
        if (!(p >= 0.0 && p <= 1.0)) throw CliError("--from-fit: the fit's allele frequency is outside [0, 1]", 2);
    } else {
        x = genotype_point(o, df, data, p);
    }
    pedpoly_analysis* analysis = data.set->analysis();
    const bool errors = !o.from_fit.empty();
    CarrierResult result;
    std::vector<CarrierRow>& rows = result.rows;
    std::vector<double> prob, prob_se, risk, risk_se;
    for (size_t i = 0; i < data.set->size(); ++i) {
        const Unit& u = data.set->units()[data.set->unit_of(i)];
        const size_t n = static_cast<size_t>(u.ped.n);
        // The buffers are shared by all pedigrees and reset for each, with three probabilities and
        // one risk a person. A pedigree of 5 people uses 15 and 5 entries. The capacity passed to
        // the library is the number of people, not of doubles.
        prob.assign(3 * n, 0.0), prob_se.assign(3 * n, 0.0), risk.assign(n, 0.0), risk_se.assign(n, 0.0);
        int got = 0;
        const int cap = static_cast<int>(n);
        const int idx = static_cast<int>(i);
        // The covariance is needed for the errors, so they exist only with --from-fit. Without it
        // the plain call is made, and the rows get NaN further down in place of the zeros the
        // buffers hold.
        const int code = errors ? pedpoly_analysis_posterior_errors(analysis, idx, x.data(), fitted.covariance.data(), cap,
                                                                    prob.data(), prob_se.data(), risk.data(),
                                                                    risk_se.data(), &got)
                                : pedpoly_analysis_posteriors(analysis, idx, x.data(), cap, prob.data(), risk.data(), &got);
        if (code == PEDPOLY_ERR_IMPOSSIBLE) throw CliError(data.set->impossible_message(x.data(), idx));
        if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
        if (code != 0) throw CliError("pedigree " + io::printable(u.ped.name, 60) + ": " + pedpoly_strerror(code));
        // The rows below are matched to people by position alone. Another number of rows would
        // mean that the two sides order or count them differently, so this is treated as an error
        // in the program and not in the data.
        if (static_cast<size_t>(got) != n) throw std::logic_error("the library's rows are not the pedigree's");
        for (size_t r = 0; r < n; ++r) {
            CarrierRow c;
            c.family = u.ped.family;
            c.id = u.label(r);
            c.status = u.ped.status(static_cast<int>(r));
            c.genotype = u.ped.genotype.empty() ? std::string() : io::genotype_name(u.ped.genotype[r]);
            for (size_t g = 0; g < 3; ++g) {
                // Person r's three probabilities stand together: for person 2 they are entries 6,
                // 7 and 8. The carrier probability adds the last two of them.
                c.p[g] = prob[3 * r + g];
                c.p_se[g] = errors ? prob_se[3 * r + g] : std::nan("");
            }
            c.carrier = c.p[1] + c.p[2];
            c.carrier_se = c.p_se[0];  // P(carrier) = 1 - P(1/1)
            c.risk = risk[r];
            c.risk_se = errors ? risk_se[r] : std::nan("");
            rows.push_back(std::move(c));
        }
    }
    result.names = names;
    result.x = x;
    result.errors = errors;
    result.data = data.summary;
    return result;
}

int run_carriers(const GenotypeOptionsCli& o) {
    const Format format = parse_format(o.data.format);
    // One row a person with many columns has no text layout, so the format must be chosen; this is
    // said before the analysis is run.
    if (format == Format::text) throw CliError("carriers writes --format csv or json", 2);
    std::vector<std::string> inputs = inputs_of(o.data);
    if (!o.from_fit.empty()) inputs.push_back(o.from_fit);
    refuse_output_onto_inputs(o.data.output, inputs);
    const CarrierResult r = carrier_rows(o);
    OutputFile out(o.data.output);
    print_carriers(out.out(), format, CarrierReport{r.names, r.x, o.from_fit, r.errors, r.rows, r.data});
    out.commit();
    return 0;
}

int run_cosegregation(const GenotypeOptionsCli& o) {
    const Format format = parse_format(o.data.format);
    refuse_output_onto_inputs(o.data.output, inputs_of(o.data));
    if (o.data.ascertainment != "none")
        throw CliError("the co-segregation Bayes factor has its own correction for the probands: leave out "
                       "--ascertainment",
                       2);
    const DataFileModel df = read_datafile(o.data);
    const ProcessGroup alone(false);
    const double p = frequency_of(o.data, df, true);
    Analysis data = load_analysis(o.data, df, false, p, alone, nullptr, true);
    const std::vector<std::string> names = penetrance_names(data);
    const std::vector<double> x = genotype_point(o, df, data, p);
    pedpoly_analysis* analysis = data.set->analysis();
    const size_t n = data.set->size();
    std::vector<pedpoly_cosegregation> values(n);
    int failed = -1, row = -1;
    const int code = pedpoly_analysis_cosegregation(analysis, x.data(), static_cast<int>(n), values.data(), &failed, &row);
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    if (code != 0) {
        // The library names the failing pedigree and person by index, or gives -1 when it cannot.
        // The messages below are then built around "the data" as a whole, or leave the individual
        // out.
        const Unit* u = failed >= 0 ? &data.set->units()[data.set->unit_of(static_cast<size_t>(failed))] : nullptr;
        const std::string family = u != nullptr ? "family " + io::printable(u->ped.family, 60) : std::string("the data");
        std::string who;
        if (u != nullptr && row >= 0) who = ", individual '" + io::printable(u->label(static_cast<size_t>(row)), 60) + "'";
        switch (code) {
            case PEDPOLY_ERR_NO_PROBAND:
                throw CliError(family + " has no proband: the Bayes factor corrects for the proband tested because "
                                        "affected; mark the affected carrier who led to the family (proband column)");
            case PEDPOLY_ERR_PROBAND_NOT_CARRIER: {
                const int status = row >= 0 ? u->ped.status(row) : 0;
                // The genotype is a set of bits, one for each genotype still possible, so 7 allows
                // all three and says as little as 0, which means none recorded. A set that still
                // contains 1/1 has not shown the person to be a carrier.
                const int g = row >= 0 && !u->ped.genotype.empty() ? u->ped.genotype[static_cast<size_t>(row)] : 0;
                // Joins up to two reasons: an unaffected proband without a test reads "unaffected
                // and untested". For an affected one the first part is empty and the " and " is
                // left out.
                std::string why = status != 2 ? (status == 1 ? "unaffected" : "of unknown status") : "";
                const std::string result = g == 0 || g == 7 ? "untested" : (g & PEDPOLY_GENOTYPE_11) ? "not a carrier" : "";
                if (!result.empty()) why += (why.empty() ? "" : " and ") + result;
                throw CliError(family + who + ": the proband is " + why +
                               "; the Bayes factor needs every proband affected and tested a carrier (1/2 or 2/2)");
            }
            case PEDPOLY_ERR_IMPOSSIBLE:
                throw CliError(family + ": its phenotypes (or its probands' phenotypes and genotypes) have likelihood 0 "
                                        "under this model: no Bayes factor");
            default: throw CliError(family + ": " + pedpoly_strerror(code));
        }
    }
    // A family's parts multiply; so do the families.
    std::vector<CosegregationRow> families;
    // Maps a family's name to its row, so the rows keep the order in which families first appear,
    // whatever the order inside the map.
    std::unordered_map<std::string, size_t> at;
    CosegregationRow all;
    // The values are logarithms, so adding them multiplies what they stand for. Two parts with
    // log10 Bayes factors 0.5 and 0.7 give 1.2, a factor of about 16. The numbers of probands and
    // tested people are plain sums.
    auto add = [](CosegregationRow& to, const pedpoly_cosegregation& v) {
        to.probands += v.probands;
        to.tested += v.tested;
        to.log10_bf += v.log10_bf;
        to.log10_uncorrected += v.log10_uncorrected;
        to.log10_correction += v.log10_correction;
        to.ln_joint += v.ln_joint;
        to.ln_phenotypes += v.ln_phenotypes;
        to.ln_genotypes += v.ln_genotypes;
        to.ln_proband_joint += v.ln_proband_joint;
        to.ln_proband_genotypes += v.ln_proband_genotypes;
    };
    for (size_t i = 0; i < n; ++i) {
        const std::string& family = data.set->units()[data.set->unit_of(i)].ped.family;
        const auto [it, fresh] = at.emplace(family, families.size());
        if (fresh) {
            families.emplace_back();
            families.back().family = family;
        }
        // The index is used and not a reference kept from before, because emplace_back may move
        // the rows to new storage.
        add(families[it->second], values[i]);
        add(all, values[i]);
    }
    OutputFile out(o.data.output);
    print_cosegregation(out.out(), format, CosegregationReport{names, x, families, all, data.summary});
    out.commit();
    return 0;
}

// Reads without stopping at problems: they are left in the caller's object, since the caller wants
// to list them all. Lack of memory is the exception, because the list would then be incomplete.
// The class labels are not needed here, but numbering them finds further problems.
std::vector<RawFamily> read_input_families(const DataOptions& o, io::Problems& problems) {
    if (o.files.empty()) throw CliError("no pedigree file given", 2);
    const DataFileModel df = read_datafile(o);
    const io::ReadOptions ro = read_options(o, df);
    std::vector<RawFamily> families;
    std::vector<int> classes;
    if (io::read_pedigree_files(o.files, ro, families, problems))
        io::number_liability_classes(families, &classes, problems);
    if (problems.count(io::out_of_memory_kind) > 0) {
        print_problems(problems);
        throw CliError("memory ran out while reading the input");
    }
    return families;
}

int run_check(const DataOptions& o) {
    refuse_output_onto_inputs(o.output, inputs_of(o));
    // Every reading problem is listed, not just the first few of a kind.
    io::Problems problems(1000000);
    const std::vector<RawFamily> families = read_input_families(o, problems);
    const core::OneParent one_parent = o.one_parent == "refuse" ? core::OneParent::refuse : core::OneParent::add;
    std::vector<std::string> lines;
    // Notes stand in front and are not problems. Their number is subtracted again when the
    // checker's lines are counted, so a file with notes alone still gives "no problems" and status
    // 0.
    for (const std::string& n : problems.notes()) lines.push_back("note: " + n);
    lines.insert(lines.end(), problems.in_order().begin(), problems.in_order().end());
    // A family id may occur in several files, and its records must be judged together, as they are
    // when pedigrees are really read. This index finds them all from any one of them.
    std::unordered_map<std::string, std::vector<size_t>> same_id;
    for (size_t i = 0; i < families.size(); ++i) same_id[families[i].id].push_back(i);
    size_t bad_families = 0, individuals = 0;
    std::set<std::string> done;
    for (size_t i = 0; i < families.size(); ++i) {
        // The first record of an id handles the whole family and the later ones are passed over.
        // Records F1, F2, F1 are checked as F1 with both its records, then F2, so the report
        // follows the order of the input.
        if (!done.insert(families[i].id).second) continue;
        std::vector<RawFamily> group;
        for (size_t j : same_id[families[i].id]) {
            individuals += families[j].rows.size();
            // Copied and not moved, unlike in read_pedigrees, because families is const here and
            // its size is still used in the final line.
            group.push_back(families[j]);
        }
        const std::vector<std::string> found = family_problems(group, one_parent);
        bad_families += found.empty() ? 0 : 1;
        lines.insert(lines.end(), found.begin(), found.end());
    }
    OutputFile out(o.output);
    for (const std::string& l : lines) out.out() << l << '\n';
    // What remains after the notes and the reading problems are the checker's lines. With 1 note,
    // 2 reading problems and 7 lines in all, 4 came from the checker and the total reported is 6.
    const size_t checked = lines.size() - problems.notes().size() - problems.count();
    const size_t count = problems.count() + checked;
    if (count == 0)
        out.out() << "no problems: " << plural(families.size(), "family") << ", " << plural(individuals, "individual")
                  << '\n';
    else
        out.out() << plural(count, "problem") << ": " << problems.count() << " in reading, " << checked << " in "
                  << plural(bad_families, "family") << " the checker refuses; " << plural(families.size(), "family")
                  << " read\n";
    out.commit();
    // The status follows the count, so a script can use the command as a test; the list has been
    // written in either case.
    return count == 0 ? 0 : 1;
}

int run_poly(const DataOptions& o) {
    // A format of text is taken as CSV here, because polynomials have no text layout; other words
    // go through the common parser.
    const Format format = o.format == "text" ? Format::csv : parse_format(o.format);
    if (format == Format::text) throw CliError("poly prints csv or json", 2);
    refuse_output_onto_inputs(o.output, inputs_of(o));
    const DataFileModel df = read_datafile(o);
    const double p = frequency_of(o, df, false);
    Loaded data = load(o, df, p, 50'000'000);
    std::vector<std::string> labels;
    std::string error;
    if (!class_labels(data.class_labels, o.class_names, &labels, &error)) throw CliError(error, 2);
    OutputFile out(o.output);
    {
        // The writer lives in a block of its own, so it is finished and gone before the output is
        // committed. The records are written one at a time, and the entries of polynomials() and
        // units() with the same index belong together.
        PolynomialWriter writer(out.out(), format, p, labels);
        for (size_t i = 0; i < data.set->units().size(); ++i) {
            const PolynomialTerms& poly = data.set->polynomials()[i];
            PolynomialRecord rec;
            rec.name = data.set->units()[i].ped.name;
            rec.base = poly.base;
            rec.coef = poly.coef;
            rec.expo = poly.expo;
            writer.write(rec);
        }
        writer.finish();
    }
    out.commit();
    return 0;
}

int run_simulate(const SimulateOptionsCli& o) {
    simulation::SimulateOptions s;
    std::string error;
    s.families = o.families;
    s.allele_freq = frequency(o.freq, false);
    // Two kinds of model exclude each other: penetrances through --pen, or an onset model with
    // --param. Each branch refuses the other's options, so none is silently ignored.
    const bool onset = has_onset(o.onset);
    if (onset) {
        if (!o.pen.empty()) throw CliError("--pen and --onset exclude each other: an onset model's curves give the risks", 2);
        const auto values = parse_named_values(o.params, "--param", &error);
        if (!values) throw CliError(o.params.empty() ? "--onset needs --param with every parameter of its model, e.g. "
                                                       "--param scale0=80,scale1=60,scale2=45,shape=4"
                                                     : error, 2);
        if (!simulation::set_onset(onset_spec(o.onset, 1, {}), *values, &s, &error)) throw CliError("--param: " + error, 2);
        // Turns MIN-MAX into the comma list parse_ages takes: "20-90" becomes "20,90". The search
        // starts at the second character so that a leading minus sign is not taken for the
        // separator. Without a dash the text is passed on unchanged, and the test for two values
        // below decides.
        const auto range = parse_ages(io::trim(o.censor_ages).find('-', 1) == std::string::npos
                                          ? o.censor_ages
                                          : o.censor_ages.substr(0, o.censor_ages.find('-', 1)) + "," +
                                                o.censor_ages.substr(o.censor_ages.find('-', 1) + 1),
                                      "--censor-ages", &error);
        if (!range || range->size() != 2) throw CliError("--censor-ages expects MIN-MAX ages, e.g. 20-90", 2);
        s.censor_min = (*range)[0];
        s.censor_max = (*range)[1];
    } else {
        if (o.pen.empty()) throw CliError("--pen is required (or --onset with --param)", 2);
        if (!o.params.empty()) throw CliError("--param goes with --onset", 2);
        const auto pen = parse_class_penetrances(o.pen, &error);
        if (!pen) throw CliError(error, 2);
        s.pen = *pen;
    }
    if (!o.class_shares.empty()) {
        const auto shares = parse_numbers(o.class_shares, "--class-shares", &error);
        if (!shares) throw CliError(error, 2);
        s.class_share = *shares;
    }
    if (!o.tau.empty()) {
        const auto tau = parse_tau(o.tau, &error);
        if (!tau) throw CliError(error, 2);
        s.tau = *tau;
    }
    const auto size = parse_size_range(o.size, &error);
    if (!size) throw CliError(error, 2);
    s.min_size = size->first;
    s.max_size = size->second;
    s.missing = o.missing;
    s.nuclear_share = o.nuclear;
    s.seed = o.seed;
    if (!o.tested.empty()) {
        if (onset) throw CliError("--tested goes with --pen (tested families under an onset model are not simulated)", 2);
        const std::string t = io::trim(o.tested);
        // The number is parsed before the words are compared, which does no harm since the words
        // are tested first. As a number the share must lie strictly between 0 and 1; the two ends
        // have the words proband and all, so "0" and "1" are refused.
        const auto share = parse_number(t);
        if (t == "proband") s.test_share = 0.0;
        else if (t == "all") s.test_share = 1.0;
        else if (share && *share > 0.0 && *share < 1.0) s.test_share = *share;
        else throw CliError("--tested takes proband, all, or the share of the other members tested, in (0, 1)", 2);
    }
    // The parsers above look at one option at a time; this checks the options together, once all
    // are set and before any family is drawn.
    const std::string why = simulation::check(s);
    if (!why.empty()) throw CliError(why, 2);
    const auto families = simulation::simulate_families(s);
    OutputFile out(o.output);
    // CSV is chosen when there is something to record beyond a plain pedigree: ages of onset,
    // several classes or tested genotypes. A test share of 0.0 counts too, since the proband is
    // tested then; a negative share means that nobody is.
    if (onset || s.classes() > 1 || s.test_share >= 0.0)
        simulation::write_csv(out.out(), families, s.classes(), onset,
                              onset ? s.onset->spec().covariates : std::vector<std::string>(), s.test_share >= 0.0);
    else simulation::write_fam(out.out(), families);
    out.commit();
    return 0;
}

}  // namespace pedpoly::cli
