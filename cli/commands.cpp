#include "commands.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>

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

// The checker's message when it refused the family (it names the file, line,
// family and individual); the peel's refusals of loops and mates explained
// the same way; anything else as the library states it.
std::string rejection_message(const Unit& u, double allele_freq) {
    if (u.ped.code != 0) return u.ped.detail;
    if (u.reason.empty() && (u.code == PEDPOLY_ERR_LOOP || u.code == PEDPOLY_ERR_TWO_MATES))
        return explain_refusal(u.ped, u.code, allele_freq);
    return "family " + u.ped.name + ": " + (u.reason.empty() ? pedpoly_strerror(u.code) : u.reason);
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

struct Loaded {
    std::unique_ptr<LikelihoodSet> set;
    DataSummary summary;
    Timing timing;
};

// Reads, splits and builds; reports rejected pedigrees and leaves them out
// with --skip-bad, otherwise fails.
Loaded load(const DataOptions& o, double allele_freq, EvalMethod method, ThreadPool& pool, long long max_terms) {
    Loaded loaded;
    const auto t_read = Clock::now();
    if (o.files.empty()) throw CliError("no pedigree file given", 2);
    std::vector<RawFamily> families;
    std::vector<std::string> errors;
    for (const std::string& f : o.files) read_pedigree_file(f, families, errors);
    if (!errors.empty()) {
        const size_t shown = std::min<size_t>(errors.size(), 20);
        for (size_t i = 0; i < shown; ++i) std::cerr << "pedpoly: " << errors[i] << '\n';
        if (errors.size() > shown) std::cerr << "pedpoly: ... and " << errors.size() - shown << " more problems\n";
        throw CliError(std::to_string(errors.size()) + (errors.size() == 1 ? " problem" : " problems") +
                       " in the input; nothing was analysed");
    }
    std::vector<Pedigree> peds =
        split_families(families, o.one_parent == "refuse" ? core::OneParent::refuse : core::OneParent::add);
    if (peds.empty()) throw CliError("the input holds no individuals");
    report_added_founders(peds);
    loaded.timing.read = seconds_since(t_read);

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

    std::set<std::string> bad_families;
    size_t bad = 0;
    for (const Unit& u : loaded.set->units()) {
        if (u.code == 0) {
            if (!u.note.empty() && o.verbose) std::cerr << "pedpoly: pedigree " << u.ped.name << ": " << u.note << '\n';
            continue;
        }
        ++bad;
        bad_families.insert(u.ped.family);
        std::cerr << "pedpoly: " << rejection_message(u, allele_freq) << '\n';
    }
    if (bad > 0 && !o.skip_bad)
        throw CliError(std::to_string(bad) + (bad == 1 ? " pedigree was" : " pedigrees were") +
                       " rejected; use --skip-bad to analyse the others");
    if (bad > 0) {
        loaded.set->drop_rejected();
        std::cerr << "pedpoly: skipped " << bad << (bad == 1 ? " pedigree" : " pedigrees") << " of "
                  << bad_families.size() << (bad_families.size() == 1 ? " family" : " families") << '\n';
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
    s.skipped_pedigrees = bad;
    s.skipped_families = bad_families.size();
    return loaded;
}

}  // namespace

int run_fit(const FitOptionsCli& o) {
    const double p = frequency(o.data.freq, true);
    const EvalMethod method = parse_method(o.data.method);
    const Format format = parse_format(o.data.format);
    if (format == Format::csv) throw CliError("fit prints text or json", 2);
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
    std::string error;
    const auto model = make_model(*kind, fix, o.eps, &error, p);
    if (!model) throw CliError(error, 2);

    ThreadPool pool(o.data.threads);
    Loaded data = load(o.data, p, method, pool, 5'000'000);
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

    print_fit(std::cout, format, FitReport{*model, result, p, data.summary, data.set->method_counts(), data.timing});
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, fit " << data.timing.fit << " s ("
                  << result.evaluations << " points), " << data.timing.threads << " threads\n";
    if (!result.converged) std::cerr << "pedpoly: warning: the fit did not converge (" << result.status << ")\n";
    return 0;
}

int run_eval(const EvalOptionsCli& o) {
    const double p = frequency(o.data.freq, false);
    const EvalMethod method = parse_method(o.data.method);
    const Format format = parse_format(o.data.format);
    if (format == Format::csv) throw CliError("eval prints text or json", 2);
    std::string error;
    const auto pen = parse_penetrances(o.pen, &error);
    if (!pen) throw CliError(error, 2);

    ThreadPool pool(o.data.threads);
    Loaded data = load(o.data, p, method, pool, 5'000'000);
    std::vector<PointValue> per_unit;
    const PointValue total = data.set->evaluate(pen->data(), o.data.tolerance, &per_unit);
    EvalReport report{*pen, p, total, data.summary, data.set->method_counts()};
    if (o.per_family) {
        report.units = &data.set->units();
        report.per_unit = &per_unit;
    }
    print_eval(std::cout, format, report);
    if (o.data.verbose)
        std::cerr << "pedpoly: timing: read " << data.timing.read << " s, built " << data.summary.pedigrees
                  << " pedigrees in " << data.timing.build << " s, " << data.timing.threads << " threads\n";
    return 0;
}

int run_poly(const DataOptions& o) {
    const double p = frequency(o.freq, false);
    const Format format = o.format == "text" ? Format::csv : parse_format(o.format);
    if (format == Format::text) throw CliError("poly prints csv or json", 2);
    ThreadPool pool(o.threads);
    Loaded data = load(o, p, EvalMethod::polynomial, pool, 50'000'000);
    PolynomialWriter writer(std::cout, format);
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
    if (o.output.empty() || o.output == "-") {
        write_fam(std::cout, families);
        std::cout.flush();
        if (!std::cout) throw CliError("cannot write to standard output");
    } else {
        std::ofstream out(o.output);
        if (!out) throw CliError("cannot create '" + o.output + "'");
        write_fam(out, families);
        out.close();
        if (!out) throw CliError("cannot write '" + o.output + "'");
    }
    return 0;
}

}  // namespace pedpoly::cli
