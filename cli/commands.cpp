#include "commands.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_map>
#include <thread>

#include "io/linkage_datafile.h"
#include "io/text_fields.h"

#include "family_split.h"
#include "fit.h"
#include "independent_founders.h"
#include "likelihood_set.h"
#include "model.h"
#include "options.h"
#include "output.h"
#include "pedigree_reader.h"
#include "pedpoly.h"
#include "progress.h"
#include "rejections.h"
#include "simulate.h"
#include "thread_pool.h"

namespace pedpoly::cli {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

double frequency(const std::string& text, bool open) {
    std::string error;
    const auto p = parse_frequency(text, open, &error);
    if (!p) throw CliError(error, 2);
    return *p;
}

// Founders added for missing parents, so that the user sees what was assumed.
void report_added_founders(const std::vector<Pedigree>& peds) {
    const size_t shown_at_most = 10;
    size_t count = 0;
    for (const Pedigree& p : peds)
        for (const std::string& note : p.added)
            if (++count <= shown_at_most) std::cerr << "pedpoly: family " << p.family << ": " << note << '\n';
    if (count > shown_at_most) std::cerr << "pedpoly: ... and " << count - shown_at_most << " more added founders\n";
    if (count > 0) std::cerr << "pedpoly: (children with one known parent; --one-parent refuse rejects them instead)\n";
}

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

// The threads worth starting: no more than the work items and the cores.
int effective_threads(int requested, size_t work) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int t = requested > 0 ? std::min(requested, cores) : cores;
    if (work < static_cast<size_t>(t)) t = static_cast<int>(std::max<size_t>(1, work));
    return t;
}

// The LINKAGE data file of --datafile, when one is given.
struct DataFileModel {
    bool present = false;
    io::LinkageData data;
};

// `evaluates`: eval takes the data file's penetrances; fit and poly only
// its frequency and columns.
DataFileModel read_datafile(const DataOptions& o, bool evaluates) {
    DataFileModel m;
    if (o.datafile.empty()) return m;
    io::Problems problems;
    if (!io::read_linkage_data_file(o.datafile, m.data, problems)) {
        print_problems(problems);
        throw CliError("the data file '" + io::printable(o.datafile, 200) + "' cannot be used");
    }
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    if (m.data.liability_classes() > 1 && !evaluates) {
        std::cerr << "pedpoly: note: the data file has " << m.data.liability_classes()
                  << " liability classes; one set of penetrances is used for every individual: several classes "
                     "come with the liability-class models\n";
    } else if (m.data.liability_classes() > 1) {
        const auto& pen = m.data.penetrance[0];
        std::cerr << "pedpoly: note: the data file has " << m.data.liability_classes()
                  << " liability classes; every individual is evaluated with class 1's penetrances ("
                  << io::short_number(pen[0]) << ", " << io::short_number(pen[1]) << ", " << io::short_number(pen[2])
                  << "): several classes come with the liability-class models\n";
    }
    m.present = true;
    return m;
}

// --freq, or the data file's frequency of allele 1.
double frequency_of(const DataOptions& o, const DataFileModel& df, bool open) {
    if (!o.freq.empty()) return frequency(o.freq, open);
    if (df.present) {
        const double p = df.data.freq();
        if (open && !(p > 0.0 && p < 1.0))
            throw CliError("the data file's allele frequency " + io::short_number(p) + " is outside (0, 1)", 2);
        return p;
    }
    throw CliError("--freq is required (or --datafile with a LINKAGE data file)", 2);
}

struct Loaded {
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<LikelihoodSet> set;
    DataSummary summary;
    Timing timing;
};

// Reads, splits and builds; reports rejected pedigrees once per kind and
// leaves them out with --skip-bad (within --max-skip), otherwise fails.
Loaded load(const DataOptions& o, const DataFileModel& df, double allele_freq, EvalMethod method, long long max_terms) {
    Loaded loaded;
    const auto t_read = Clock::now();
    if (o.files.empty()) throw CliError("no pedigree file given", 2);
    if (!(o.max_skip >= 0.0 && o.max_skip <= 1.0)) throw CliError("--max-skip must be a share in [0, 1]", 2);
    io::ReadOptions ro;
    ro.format = parse_input_format(o.input_format);
    ro.status = parse_status_coding(o.status_coding);
    if (df.present) ro.linkage = &df.data;
    if (!o.columns.empty()) {
        ro.columns = io::split_csv(o.columns);
        if (ro.format == io::PedigreeFormat::detect) ro.format = io::PedigreeFormat::columns;
    }
    if (ro.format == io::PedigreeFormat::columns && ro.columns.empty())
        throw CliError("--input-format columns needs --columns, e.g. --columns id,father,mother,-,status", 2);
    ro.missing = o.missing;
    ro.add_missing_parents = o.add_founders;
    std::vector<RawFamily> families;
    io::Problems problems;
    io::read_pedigree_files(o.files, ro, families, problems);
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    if (!problems.empty()) {
        print_problems(problems);
        if (problems.count(io::out_of_memory_kind) > 0) throw CliError("memory ran out while reading the input");
        throw CliError(plural(problems.count(), "problem") + " in the input; nothing was analysed");
    }
    // Split one family id at a time (a family id's parts are named from the
    // files it occurs in, nothing else) and free its records as it goes, so
    // the records and the pedigrees are not both held whole.
    std::vector<Pedigree> peds;
    const core::OneParent one_parent = o.one_parent == "refuse" ? core::OneParent::refuse : core::OneParent::add;
    {
        std::unordered_map<std::string, std::vector<size_t>> same_id;
        for (size_t i = 0; i < families.size(); ++i) same_id[families[i].id].push_back(i);
        for (size_t i = 0; i < families.size(); ++i) {
            if (families[i].rows.empty() && families[i].id.empty()) continue;  // done with its group
            std::vector<RawFamily> group;
            for (size_t j : same_id[families[i].id]) group.push_back(std::move(families[j]));
            for (Pedigree& p : split_families(group, one_parent)) peds.push_back(std::move(p));
            for (RawFamily& f : group) {
                f.rows.clear();
                f.rows.shrink_to_fit();
            }
            for (size_t j : same_id[group[0].id]) families[j].id.clear();
        }
        families.clear();
        families.shrink_to_fit();
    }
    if (peds.empty()) throw CliError("the input holds no individuals");
    report_added_founders(peds);
    loaded.timing.read = seconds_since(t_read);

    loaded.pool = std::make_unique<ThreadPool>(effective_threads(o.threads, peds.size()));
    ThreadPool& pool = *loaded.pool;
    if (!pool.shortfall().empty())
        std::cerr << "pedpoly: note: only " << pool.size() << " of " << pool.requested()
                  << " threads could be started (" << pool.shortfall() << "); going on with " << pool.size() << '\n';

    BuildOptions b;
    b.allele_freq = allele_freq;
    b.base = o.base;
    b.method = method;
    b.max_terms = max_terms;
    b.auto_max_phenotyped = o.poly_max;
    b.progress = !o.quiet;
    loaded.set = std::make_unique<LikelihoodSet>(std::move(peds), b, pool);
    loaded.timing.build = loaded.set->build_seconds();
    loaded.timing.threads = pool.size();

    if (o.verbose)
        for (const Unit& u : loaded.set->units())
            if (u.code == 0 && !u.note.empty())
                std::cerr << "pedpoly: pedigree " << io::printable(u.ped.name, 60) << ": " << u.note << '\n';
    const std::vector<RejectionKind> kinds = group_rejections(loaded.set->units());
    for (const RejectionKind& k : kinds) std::cerr << "pedpoly: " << rejection_line(k, o.base) << '\n';
    const SkipCount skipped = count_skipped(loaded.set->units());
    if (skipped.pedigrees > 0 && !o.skip_bad)
        throw CliError(plural(skipped.pedigrees, "pedigree") + (skipped.pedigrees == 1 ? " was" : " were") +
                       " rejected; fix " +
                       (skipped.pedigrees == 1 ? "it" : "them") + " as said above, or use --skip-bad to analyse the others");
    if (skipped.pedigrees > 0) {
        const std::string refusal = skip_refusal(skipped, o.max_skip);
        if (!refusal.empty()) throw CliError(refusal);
        loaded.set->drop_rejected();
        std::cerr << "pedpoly: skipped " << plural(skipped.pedigrees, "pedigree") << " of "
                  << plural(skipped.families, "family") << " (" << plural(skipped.individuals, "individual") << ") of "
                  << skipped.total_families << '\n';
    }
    if (loaded.set->units().empty()) throw CliError("no pedigree left to analyse");

    DataSummary& s = loaded.summary;
    std::set<std::string> fams;
    for (const Unit& u : loaded.set->units()) {
        fams.insert(u.ped.family);
        s.individuals += u.ped.n;
        if (!u.ped.linked) ++s.independent_parts;
    }
    s.families = fams.size();
    s.pedigrees = loaded.set->units().size();
    s.phenotyped = loaded.set->phenotyped();
    s.skipped_pedigrees = skipped.pedigrees;
    s.skipped_families = skipped.families;
    return loaded;
}

// Where the result goes: -o FILE, or standard output. The file is created
// only once the result is ready, so a failed run leaves none behind.
class ResultStream {
public:
    explicit ResultStream(const std::string& path) : path_(path) {
        if (!path_.empty() && path_ != "-") {
            file_.open(path_, std::ios::binary | std::ios::trunc);
            if (!file_) throw CliError("cannot create '" + io::printable(path_, 200) + "'");
        }
    }
    std::ostream& out() { return file_.is_open() ? static_cast<std::ostream&>(file_) : std::cout; }
    void close() {
        out().flush();
        if (file_.is_open()) {
            file_.close();
            if (!file_) throw CliError("cannot write '" + io::printable(path_, 200) + "'");
        } else if (!std::cout) {
            throw CliError("cannot write to standard output");
        }
    }

private:
    std::string path_;
    std::ofstream file_;
};

// Points of eval: every --pen, then every line of --points.
std::vector<std::array<double, 3>> eval_points(const EvalOptionsCli& o, const DataFileModel& df) {
    std::vector<std::array<double, 3>> points;
    std::string error;
    for (const std::string& text : o.pens) {
        const auto pen = parse_penetrances(text, &error);
        if (!pen) throw CliError(error, 2);
        points.push_back(*pen);
    }
    if (!o.points.empty()) {
        std::ifstream file;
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
            ++no;
            if (io::is_comment_or_blank(line)) continue;
            std::string text = io::trim(line);
            if (no == 1 && io::lower(text).rfind("pen0", 0) == 0) continue;  // a header line
            const auto pen = parse_penetrances(text, &error);
            if (!pen || too_long)
            {
                std::string why = too_long ? std::string("line too long") : error;
                for (const char* prefix : {"--pen: ", "--pen "})
                    if (why.rfind(prefix, 0) == 0) why = why.substr(std::string(prefix).size());
                throw CliError("--points " + io::printable(o.points, 200) + ":" + std::to_string(no) + ": " + why, 2);
            }
            points.push_back(*pen);
        }
        if (points.empty()) throw CliError("--points " + io::printable(o.points, 200) + " holds no point", 2);
    }
    if (points.empty() && df.present) points.push_back(df.data.penetrance[0]);
    if (points.empty()) throw CliError("--pen is required (or --points FILE, or --datafile)", 2);
    return points;
}

}  // namespace

int run_fit(const FitOptionsCli& o) {
    const EvalMethod method = parse_method(o.data.method);
    const Format format = parse_format(o.data.format);
    const auto kind = parse_model(o.model);
    if (!kind) throw CliError("--model must be free, dominant, recessive or additive, not '" + o.model + "'", 2);
    if (!(o.eps > 0.0 && o.eps < 0.1)) throw CliError("--eps must be in (0, 0.1)", 2);
    std::array<double, 3> fix{-1, -1, -1};
    for (const std::string& f : o.fixes) {
        std::string error;
        const auto parsed = parse_fix(f, &error);
        if (!parsed) throw CliError(error, 2);
        if (fix[static_cast<size_t>(parsed->first)] >= 0)
            throw CliError("--fix: pen" + std::to_string(parsed->first) + " is fixed twice", 2);
        fix[static_cast<size_t>(parsed->first)] = parsed->second;
    }
    const DataFileModel df = read_datafile(o.data, false);
    const double p = frequency_of(o.data, df, true);
    std::string error;
    const auto model = make_model(*kind, fix, o.eps, &error, p);
    if (!model) throw CliError(error, 2);

    Loaded data = load(o.data, df, p, method, 5'000'000);
    if (data.summary.phenotyped == 0) throw CliError("no individual has a known affection status: nothing to fit");

    const auto t_fit = Clock::now();
    LogLikelihood loglik = [&](const std::array<double, 3>& pen, std::array<double, 3>& score) {
        const PointValue v = data.set->evaluate(pen.data(), o.data.tolerance);
        score = v.score;
        return v.log_likelihood;
    };
    FitOptions fo;
    fo.starts = o.starts;
    std::unique_ptr<Progress> bar;
    fo.on_run = [&](int total_runs) {
        if (!bar) bar = std::make_unique<Progress>("fitting ", static_cast<size_t>(total_runs), !o.data.quiet);
        bar->advance();
    };
    const FitResult result = fit_model(*model, loglik, fo);
    if (bar) bar->finish();
    data.timing.fit = seconds_since(t_fit);

    ResultStream out(o.data.output);
    print_fit(out.out(), format, FitReport{*model, result, p, data.summary, data.set->method_counts(), data.timing});
    out.close();
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, fit " << data.timing.fit << " s ("
                  << result.evaluations << " points), " << data.timing.threads << " threads\n";
    if (!result.converged) std::cerr << "pedpoly: warning: the fit did not converge (" << result.status << ")\n";
    return 0;
}

int run_eval(const EvalOptionsCli& o) {
    const EvalMethod method = parse_method(o.data.method);
    const Format format = parse_format(o.data.format);
    const DataFileModel df = read_datafile(o.data, o.pens.empty() && o.points.empty());
    const double p = frequency_of(o.data, df, false);
    const std::vector<std::array<double, 3>> points = eval_points(o, df);

    Loaded data = load(o.data, df, p, method, 5'000'000);
    std::vector<EvalPoint> results;
    results.reserve(points.size());
    for (const auto& pen : points) {
        EvalPoint r;
        r.pen = pen;
        r.total = data.set->evaluate(pen.data(), o.data.tolerance, o.per_family ? &r.per_unit : nullptr);
        results.push_back(std::move(r));
    }
    EvalReport report{p, results, data.summary, data.set->method_counts(), o.per_family ? &data.set->units() : nullptr};
    ResultStream out(o.data.output);
    print_eval(out.out(), format, report);
    out.close();
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, " << data.timing.threads << " threads\n";
    return 0;
}

int run_poly(const DataOptions& o) {
    const Format format = o.format == "text" ? Format::csv : parse_format(o.format);
    if (format == Format::text) throw CliError("poly prints csv or json", 2);
    const DataFileModel df = read_datafile(o, false);
    const double p = frequency_of(o, df, false);
    Loaded data = load(o, df, p, EvalMethod::polynomial, 50'000'000);
    ResultStream out(o.output);
    {
        PolynomialWriter writer(out.out(), format, p);
        for (const Unit& u : data.set->units()) {
            PolynomialRecord rec;
            rec.name = u.ped.name;
            rec.base = u.base;
            if (u.ped.linked) {
                for (int t = 0; t < u.n_term; ++t)
                    rec.terms.emplace_back(u.coef[static_cast<size_t>(t)], u.expo[static_cast<size_t>(t)]);
            } else {
                for (const auto& [e, c] : independent_polynomial(u.ped, p, u.base)) rec.terms.emplace_back(c, e);
            }
            writer.write(rec);
        }
        writer.finish();
    }
    out.close();
    return 0;
}

int run_simulate(const SimulateOptionsCli& o) {
    SimulateOptions s;
    std::string error;
    if (o.families < 1 || o.families > 10'000'000) throw CliError("--families must be between 1 and 10000000", 2);
    s.families = o.families;
    s.allele_freq = frequency(o.freq, false);
    const auto pen = parse_penetrances(o.pen, &error);
    if (!pen) throw CliError(error, 2);
    s.pen = *pen;
    const auto size = parse_size_range(o.size, &error);
    if (!size) throw CliError(error, 2);
    s.min_size = size->first;
    s.max_size = size->second;
    if (!(o.missing >= 0.0 && o.missing < 1.0)) throw CliError("--missing must be in [0, 1)", 2);
    s.missing = o.missing;
    s.seed = o.seed;
    const auto families = simulate_families(s);
    ResultStream out(o.output);
    write_fam(out.out(), families);
    out.close();
    return 0;
}

}  // namespace pedpoly::cli
