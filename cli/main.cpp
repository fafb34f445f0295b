// pedpoly: penetrance estimation from pedigree files with the pedpoly
// likelihood polynomials. Subcommands fit, eval, poly, simulate and draw.
#include <iostream>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "draw.h"

using namespace pedpoly::cli;

namespace {

void add_data_options(CLI::App* cmd, DataOptions& d, bool analysis) {
    cmd->add_option("files", d.files, "Pedigree files: PLINK/LINKAGE .fam/.ped (6 columns) or .csv with a header")
        ->required();
    cmd->add_option("--freq,-p", d.freq, "Frequency of allele 1 (genotype 1/1 has penetrance pen0)")->required();
    cmd->add_option("--base", d.base, "Base of the packed exponent (default: phenotyped count + 1 per pedigree)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--threads", d.threads, "Worker threads (default: all cores)")->check(CLI::NonNegativeNumber);
    cmd->add_flag("--skip-bad", d.skip_bad, "Leave out pedigrees the library rejects instead of failing");
    cmd->add_option("--one-parent", d.one_parent,
                    "A child with one known parent: add a founder as the other parent, or refuse its family")
        ->capture_default_str()
        ->check(CLI::IsMember({"add", "refuse"}));
    cmd->add_flag("--quiet,-q", d.quiet, "No progress bar");
    cmd->add_flag("--verbose,-v", d.verbose, "Timings and notes on stderr");
    if (analysis) {
        cmd->add_option("--method", d.method, "Evaluation: auto (polynomial while its error bound holds), polynomial, direct")
            ->check(CLI::IsMember({"auto", "polynomial", "direct"}));
        cmd->add_option("--tol", d.tolerance, "Largest relative error bound at which auto uses the polynomial")
            ->check(CLI::PositiveNumber);
        cmd->add_option("--poly-max", d.poly_max,
                        "With --method auto, pedigrees with more phenotyped individuals are only peeled directly")
            ->capture_default_str()
            ->check(CLI::NonNegativeNumber);
        cmd->add_option("--format", d.format, "Output: text or json")->check(CLI::IsMember({"text", "json"}));
    } else {
        d.format = "csv";
        cmd->add_option("--format", d.format, "Output: csv or json")->check(CLI::IsMember({"csv", "json"}));
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"pedpoly: likelihood polynomials of pedigrees and penetrance estimation"};
    app.require_subcommand(1);

    FitOptionsCli fit;
    CLI::App* fit_cmd = app.add_subcommand("fit", "Maximum likelihood estimates of the three penetrances");
    add_data_options(fit_cmd, fit.data, true);
    fit_cmd->add_option("--model", fit.model, "free, dominant (pen1 = pen2), recessive (pen0 = pen1), additive (pen1 = (pen0 + pen2)/2)")
        ->check(CLI::IsMember({"free", "dominant", "recessive", "additive"}));
    fit_cmd->add_option("--fix", fit.fixes, "Fixed penetrance, e.g. pen0=0.01 (repeatable)")->allow_extra_args(false);
    fit_cmd->add_option("--starts", fit.starts, "First starting points (default 3: the centre, 1/4 and 3/4 of the box); more run only when they reach different optima")
        ->check(CLI::PositiveNumber);
    fit_cmd->add_option("--eps", fit.eps, "Penetrances are kept in [eps, 1 - eps]");

    EvalOptionsCli eval;
    CLI::App* eval_cmd = app.add_subcommand("eval", "Log-likelihood and score at given penetrances");
    add_data_options(eval_cmd, eval.data, true);
    eval_cmd->add_option("--pen", eval.pen, "Penetrances pen0,pen1,pen2")->required();
    eval_cmd->add_flag("--per-family", eval.per_family, "One line per pedigree, with the method used");

    DataOptions poly;
    CLI::App* poly_cmd = app.add_subcommand("poly", "Each pedigree's likelihood polynomial");
    add_data_options(poly_cmd, poly, false);

    SimulateOptionsCli sim;
    CLI::App* sim_cmd = app.add_subcommand("simulate", "Random families written as a PLINK .fam file");
    sim_cmd->add_option("--families,-n", sim.families, "Number of families")->required();
    sim_cmd->add_option("--freq,-p", sim.freq, "Frequency of allele 1")->required();
    sim_cmd->add_option("--pen", sim.pen, "Penetrances pen0,pen1,pen2 (0, 1, 2 copies of allele 2)")->required();
    sim_cmd->add_option("--seed", sim.seed, "Random seed");
    sim_cmd->add_option("--size", sim.size, "People per family, MIN-MAX")->capture_default_str();
    sim_cmd->add_option("--missing", sim.missing, "Share of individuals with unknown status");
    sim_cmd->add_option("--output,-o", sim.output, "Output file (default: standard output)");

    DrawOptionsCli draw;
    CLI::App* draw_cmd = add_draw_command(app, draw);

    // CLI11 would only say that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands([&](CLI::App* c) { return c->get_name() == argv[1]; }).empty()) {
        std::cerr << "pedpoly: unknown subcommand '" << argv[1] << "' (expected fit, eval, poly or simulate)\n"
                  << "Run with --help for more information.\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    try {
        if (*fit_cmd) return run_fit(fit);
        if (*eval_cmd) return run_eval(eval);
        if (*poly_cmd) return run_poly(poly);
        if (*sim_cmd) return run_simulate(sim);
        if (*draw_cmd) return run_draw(draw);
    } catch (const CliError& e) {
        std::cerr << "pedpoly: " << e.what() << '\n';
        return e.status();
    } catch (const std::exception& e) {
        std::cerr << "pedpoly: " << e.what() << '\n';
        return 1;
    }
    return 2;
}
