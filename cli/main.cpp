// pedpoly: penetrance estimation from pedigree files with the pedpoly
// likelihood polynomials. Subcommands fit, segregation, eval, poly, simulate, check and draw.
#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "draw.h"
#include "io/text_fields.h"
#include "output_file.h"
#include "pedpoly.h"

using namespace pedpoly::cli;

namespace {

// CLI11's own ranges print their bound, DBL_MAX, in 300 digits.
CLI::Validator whole_number(long min, long max = 2147483647L) {
    // Builds a check that CLI11 runs on the option's text: an empty string accepts it, anything
    // else is the error shown. The bounds are captured by value because the validator runs at
    // parse time, after this call has returned. The wording only tells a min of 0 from one above
    // it, so whole_number(1) answers '0' with "expected a whole number above 0, not '0'"; a min of
    // 5 would need other words.
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const auto v = pedpoly::io::parse_long(text);
            // Text that does not parse leaves v empty, and testing that first keeps *v from being
            // read then. The default max is the largest 32-bit signed integer.
            if (!v || *v < min || *v > max)
                return "expected a whole number " + std::string(min > 0 ? "above 0" : "from 0") +
                       (max < 2147483647L ? " and at most " + std::to_string(max) : std::string()) + ", not '" +
                       pedpoly::io::printable(text) + "'";
            return "";
        },
        min > 0 ? "POSITIVE" : "NONNEGATIVE");
}

CLI::Validator positive_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto v = pedpoly::io::parse_double(text);
            // Written as !(v > 0) rather than v <= 0 because every ordered comparison with NaN is
            // false: this form refuses NaN, the other would let it through.
            if (!v || !(*v > 0.0)) return "expected a number above 0, not '" + pedpoly::io::printable(text) + "'";
            return "";
        },
        "POSITIVE");
}

// The input files and how they are read, and where the result goes: every
// command that reads pedigree files takes these.
void add_input_options(CLI::App* cmd, DataOptions& d) {
    // CLI11 keeps a reference to each field bound here and writes to it during parse, so d has to
    // stay alive and in place until then; main holds the option structs as locals for that. A
    // field whose option is not given keeps the default it had. The name without dashes makes this
    // one positional.
    cmd->add_option("files", d.files,
                    "Pedigree files ('-' for standard input): PLINK .fam/.ped, LINKAGE pedigree files before or after "
                    "makeped, .csv with a header (famid,id,father,mother,sex,status; optional liability, proband, twin, "
                    "genotype)")
        ->required();
    cmd->add_option("--datafile", d.datafile,
                    "LINKAGE data file: the affection locus's allele frequency and penetrances, and where its columns "
                    "are in a LINKAGE pedigree file");
    cmd->add_option("--input-format", d.input_format,
                    "Layout of the pedigree files: detect (default: from the name, a header line and the content), "
                    "plink, linkage-pre, linkage-post, csv, columns")
        ->check(CLI::IsMember({"detect", "plink", "linkage-pre", "linkage-post", "csv", "columns"}));
    cmd->add_option("--status-coding", d.status_coding,
                    "Status column: detect (default; refuses a column of only 0 and 1), plink (1 unaffected, 2 affected, "
                    "0/-9 missing), 01 (0 unaffected, 1 affected, NA missing: kinship2), logical (FALSE/TRUE)")
        ->check(CLI::IsMember({"detect", "plink", "01", "logical"}));
    cmd->add_option("--columns", d.columns,
                    "Names of the columns of a whitespace file without header, e.g. id,father,mother,-,status for "
                    "loki's files (famid, id, father, mother, sex, status, liability, proband, twin, genotype, - to "
                    "skip)");
    cmd->add_option("--missing", d.missing, "A further token meaning 'missing' in every column, e.g. '*'");
    cmd->add_flag("--add-founders", d.add_founders, "Parents named but not listed become founders of unknown status");
    // Loci count from 1 after the six leading columns of a .ped file, so locus L is columns 5 + 2L
    // and 6 + 2L: 7 and 8 for locus 1, 9 and 10 for locus 2. A locus of 0 would point into the
    // leading columns, hence the lower limit.
    cmd->add_option("--genotype-locus", d.genotype_locus,
                    "PLINK .ped files: each person's tested genotype is the pair of columns of this locus (1 for "
                    "columns 7 and 8); 0 0 untested. Other files give a genotype column (1/1, 1/2, 2/2, 0/1/2 copies "
                    "of allele 2, carrier, noncarrier; empty or NA untested)")
        ->check(whole_number(1));
    cmd->add_option("--risk-allele", d.risk_allele,
                    "With --genotype-locus: the allele (as the .ped file writes it) that is allele 2, whose copies "
                    "pen1 and pen2 count; every other allele is allele 1");
    cmd->add_option("--output,-o", d.output,
                    "Output file (default: standard output), written whole under a temporary name and then put in "
                    "place; an input file is refused");
}

// Adds what a command needs to compute likelihoods on top of the input options. With analysis
// true, as for fit, segregation, eval, carriers and cosegregation, the evaluation, chromosome and
// ascertainment options come too; poly passes false and gets a narrower --format instead. CLI11
// throws when a name is added twice to one command, so callers must not add one of these again.
void add_data_options(CLI::App* cmd, DataOptions& d, bool analysis) {
    add_input_options(cmd, d);
    // For fit the value may be the word 'estimate', so a check that admits numbers alone cannot be
    // attached here.
    cmd->add_option("--freq,-p", d.freq,
                    std::string("Frequency of allele 1 (genotype 1/1 has penetrance pen0); default: the data file's, with --datafile") +
                        (analysis ? "; fit: 'estimate' makes it a parameter" : ""));
    cmd->add_option("--base", d.base, "Base of the packed exponent (default: phenotyped count + 1 per pedigree)")
        ->check(whole_number(1));
    cmd->add_option("--threads", d.threads, "Worker threads (default: all cores; never more than the cores or the pedigrees)")
        ->check(whole_number(0));
    cmd->add_flag("--skip-bad", d.skip_bad, "Leave out pedigrees the library rejects instead of failing");
    // capture_default_str puts the field's value at this moment into the help text, so a default
    // that differs for one command has to be set before this call to be shown.
    cmd->add_option("--one-parent", d.one_parent,
                    "A child with one known parent: add a founder as the other parent, or refuse its family")
        ->capture_default_str()
        ->check(CLI::IsMember({"add", "refuse"}));
    cmd->add_option("--max-skip", d.max_skip,
                    "Largest share of the families --skip-bad may leave out before the run fails")
        ->capture_default_str();
    cmd->add_flag("--quiet,-q", d.quiet, "No progress bar");
    cmd->add_flag("--verbose,-v", d.verbose, "Timings and notes on stderr");
    if (analysis) {
        cmd->add_option("--method", d.method, "Evaluation: auto (polynomial while its error bound holds), polynomial, direct")
            ->check(CLI::IsMember({"auto", "polynomial", "direct"}));
        cmd->add_flag("--allow-inaccurate", d.allow_inaccurate,
                      "With --method polynomial, accept answers whose error bound exceeds --tol (a warning, exit 0)");
        cmd->add_option("--tol", d.tolerance, "Largest relative error bound at which auto uses the polynomial")
            ->check(positive_number());
        cmd->add_option("--poly-max", d.poly_max,
                        "With --method auto, pedigrees with more phenotyped individuals are only peeled directly")
            ->capture_default_str()
            ->check(whole_number(0));
        cmd->add_option("--format", d.format, "Output: text, json or csv")->check(CLI::IsMember({"text", "json", "csv"}));
        cmd->add_option("--class-names", d.class_names,
                        "Names of the liability classes, in class order, e.g. young,old (default: 1, 2, ...; classes "
                        "come from the LINKAGE data file or the CSV liability column)");
        cmd->add_option("--chromosome", d.chromosome,
                        "autosomal (default) or X: X-linked, a male carrying one allele (his class's pen0 or pen2), "
                        "a father passing his to his daughters only; every person's sex must be known")
            ->check(CLI::IsMember({"autosomal", "X"}));
        cmd->add_option("--ascertainment", d.ascertainment,
                        "none (default) or proband: each pedigree's likelihood conditioned on its probands' phenotypes "
                        "(the proband column of LINKAGE post-makeped or CSV files)")
            ->check(CLI::IsMember({"none", "proband"}));
    } else {
        // poly offers no text form, so the default becomes csv here, before parsing; set after it,
        // this would overwrite the user's choice.
        d.format = "csv";
        cmd->add_option("--format", d.format, "Output: csv or json")->check(CLI::IsMember({"csv", "json"}));
        cmd->add_option("--class-names", d.class_names,
                        "Names of the liability classes, in class order (default: 1, 2, ...), for the exponent "
                        "columns of several classes");
    }
}

// Where the subcommand's name is among the arguments: past the options
// given before it ("pedpoly --threads 2 fit ..."), which are the
// subcommand's. args.size() when there is none; --help and --version
// before any subcommand are the tool's own (0).
size_t subcommand_at(CLI::App& app, const std::vector<std::string>& args) {
    // The filter matters: without one, get_subcommands returns the subcommands already parsed, and
    // at this point nothing has been. With it, the search covers every registered one.
    auto is_subcommand = [&](const std::string& t) {
        return !app.get_subcommands([&](CLI::App* c) { return c->get_name() == t; }).empty();
    };
    // Whether option `name` of some subcommand takes a value.
    auto takes_value = [&](const std::string& name) {
        // The subcommand is not known yet, so the first one that has the option decides. This
        // holds as long as an option name shared by several subcommands takes a value in all of
        // them or in none; adding a flag under a name that takes a value elsewhere would make the
        // scan misstep.
        for (CLI::App* c : app.get_subcommands([](CLI::App*) { return true; })) {
            const CLI::Option* o = c->get_option_no_throw(name);
            if (o != nullptr) return o->get_items_expected_max() > 0;
        }
        return false;
    };
    // args[0] is the program's name, so the scan starts at 1 and a return of 0 is free to mean
    // help or version.
    size_t i = 1;
    while (i < args.size()) {
        const std::string& t = args[i];
        if (t == "--help" || t == "-h" || t == "--version") return 0;
        // A token that is no option ends the scan whether or not it names a subcommand; main tells
        // the two apart, which lets it report a mistyped name. A lone '-' counts as such a token,
        // as it stands for standard input.
        if (is_subcommand(t) || t.size() < 2 || t[0] != '-') return i;
        const size_t eq = t.find('=');
        // Both '--threads=2' and '-p0.3' carry their value in the same token, so only one token is
        // to be skipped. Short flags run together, such as '-qv', also land here and are one token
        // as well.
        const bool value_attached = eq != std::string::npos || (t[1] != '-' && t.size() > 2);
        const std::string name = t[1] == '-' ? t.substr(0, eq) : t.substr(0, 2);
        // Stepping over a separate value keeps it from being taken for the subcommand: in 'pedpoly
        // -o check fit a.fam' the scan goes from 1 to 3 and finds fit, not check. An option that
        // no subcommand knows counts as having no value.
        i += !value_attached && takes_value(name) ? 2 : 1;
    }
    return args.size();
}

}  // namespace

// Registers every subcommand with its option struct, moves the subcommand's name to the front of
// the arguments, parses, and runs the one command chosen. The order is fixed: subcommand_at looks
// up names and options in app, so registration comes first, and the structs have the user's values
// only after parse. The exit status is the command's own, 2 for arguments that cannot be used, and
// 1 when standard output could not be written.
int main(int argc, char** argv) {
    CLI::App app{"pedpoly: likelihood polynomials of pedigrees and penetrance estimation"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "pedpoly " PEDPOLY_VERSION);

    FitOptionsCli fit;
    CLI::App* fit_cmd = app.add_subcommand("fit", "Maximum likelihood estimates of the three penetrances");
    add_data_options(fit_cmd, fit.data, true);
    fit_cmd->add_option("--model", fit.model,
                        "free, dominant (pen1 = pen2), recessive (pen0 = pen1), additive (pen1 = (pen0 + pen2)/2), "
                        "sporadic (pen0 = pen1 = pen2: no major gene; p is then not a parameter) for every liability "
                        "class; per class CLASS=MODEL, e.g. --model dominant,2=free (class 2 free, the others dominant)");
    fit_cmd->add_option("--prevalence", fit.prevalence,
                        "Population prevalence kept in every class, p^2 pen0 + 2p(1-p) pen1 + (1-p)^2 pen2 = K (one "
                        "parameter fewer), e.g. --prevalence 0.01; per class CLASS=K, e.g. 1=0.01,2=0.03");
    fit_cmd->add_option("--transmission", fit.transmission,
                        "How parents transmit allele 2 (tau_g: the probability for a parent of genotype g): mendelian "
                        "(default: tau = 0, 1/2, 1, not parameters), none (no transmission: tau0 = tau1 = tau2 = 1 - "
                        "p), equal (tau0 = tau1 = tau2 = tau, estimated), free (tau0, tau1, tau2 estimated) or het "
                        "(tau0 = 0, tau2 = 1, tau1 estimated)")
        ->check(CLI::IsMember({"mendelian", "none", "equal", "free", "het"}));
    // allow_extra_args(false) limits each --same to one value. By default a CLI11 option that
    // collects a list also takes the arguments after it, and in '--same 2=1 a.fam' the file name
    // would then be read as a second value.
    fit_cmd->add_option("--same", fit.same, "Classes sharing penetrances, e.g. --same 2=1 (class 2 has class 1's three; "
                                            "repeatable, or comma-separated)")
        ->allow_extra_args(false);
    fit_cmd->add_option("--fix", fit.fixes, "Fixed penetrance, e.g. pen0=0.01 (every class) or 2.pen0=0.01 (class 2; repeatable)")
        ->allow_extra_args(false);
    fit_cmd->add_option("--starts", fit.starts, "First starting points (default 3: from the data's prevalence and parent-child and sib covariances, one per risk allele, then ramps along the genotypes); more run only when they reach different optima; at most " + std::to_string(PEDPOLY_MAX_STARTS))
        ->check(whole_number(1, PEDPOLY_MAX_STARTS));
    fit_cmd->add_option("--eps", fit.eps, "Penetrances are kept in [eps, 1 - eps]");
    fit_cmd->add_option("--ci", fit.ci,
                        "Intervals beside the standard errors: none (default) or profile (profile likelihood: where ln "
                        "L, maximised over the other parameters, falls chi-square(1, level)/2 below its maximum; an "
                        "end that reaches a bound is the bound, marked *)")
        ->check(CLI::IsMember({"none", "profile"}));
    fit_cmd->add_option("--level", fit.level, "Coverage of the --ci intervals (default 0.95)");

    SegregationOptionsCli seg;
    CLI::App* seg_cmd = app.add_subcommand(
        "segregation", "The standard hypotheses of a segregation analysis, fitted and tested against the general model");
    add_data_options(seg_cmd, seg.data, true);
    seg_cmd->add_option("--same", seg.same, "Classes sharing penetrances, e.g. --same 2=1 (repeatable)")
        ->allow_extra_args(false);
    seg_cmd->add_option("--prevalence", seg.prevalence,
                        "Population prevalence kept in every hypothesis, e.g. 0.01, or per class 1=0.01,2=0.03");
    // Unlike fit's --level, which is a coverage such as 0.95, this is a threshold for p-values: a
    // lower value rejects fewer hypotheses.
    seg_cmd->add_option("--level", seg.level, "A hypothesis is rejected when its p-value is below this")
        ->capture_default_str();
    seg_cmd->add_option("--starts", seg.starts, "First starting points of each fit (default 3)")->check(whole_number(1));
    seg_cmd->add_option("--eps", seg.eps, "Penetrances are kept in [eps, 1 - eps]");
    // For one class, the dominant hypothesis has two free penetrances and Mendelian taus, the
    // general model three penetrances and three taus, so the test has (3 + 3) - 2 = 4 degrees of
    // freedom before bounds are considered; p counts the same in both.
    seg_cmd->footer(
        "Hypotheses: sporadic (no major gene, pen0 = pen1 = pen2), environmental (penetrances free, no transmission: "
        "tau = 1 - p), Mendelian dominant, recessive, additive and codominant (penetrances free), het (tau0 = 0, "
        "tau2 = 1, tau1 free) and general (penetrances and tau free); tau_g is the probability that a parent of "
        "genotype g transmits allele 2. Each row: free parameters, ln L, AIC and the likelihood-ratio test against "
        "the general model: chi-square on "
        "the difference of parameters, its p-value from the chi-bar-square mixture 1/2 chi2(df-1) + 1/2 chi2(df) "
        "where one parameter the hypothesis restricts is on a bound in the larger model (*), conservatively from "
        "chi2(df) where several are (**). Under the table, the classic reading.");

    EvalOptionsCli eval;
    CLI::App* eval_cmd = app.add_subcommand("eval", "Log-likelihood and score at given penetrances");
    add_data_options(eval_cmd, eval.data, true);
    // Each --pen adds a point rather than replacing the last one, and takes a single value, so the
    // file names after it remain file names.
    eval_cmd->add_option("--pen", eval.pens, "Penetrances pen0,pen1,pen2 (repeatable: one evaluation per point)")
        ->allow_extra_args(false);
    eval_cmd->add_option("--tau", eval.tau,
                         "Transmission probabilities tau0,tau1,tau2 at every point (default Mendelian, 0,0.5,1); the "
                         "score then has d/dtau0..d/dtau2 too");
    eval_cmd->add_option("--points", eval.points, "File ('-' for standard input) with one pen0,pen1,pen2 a line");
    eval_cmd->add_flag("--per-family", eval.per_family, "One line per pedigree, with the method used");

    GenotypeOptionsCli carriers;
    CLI::App* carriers_cmd = app.add_subcommand(
        "carriers", "Each person's genotype probabilities given the whole family, P(carrier) and the risk of the unknown");
    add_data_options(carriers_cmd, carriers.data, true);
    // This replaces the struct's own default, after add_data_options and before parse, so a
    // --format given by the user still wins. get_option on the next line throws if the name is not
    // registered, which also requires this order.
    carriers.data.format = "csv";
    carriers_cmd->get_option("--format")->description("Output: csv (default) or json");
    carriers_cmd->add_option("--pen", carriers.pen, "Penetrances pen0,pen1,pen2 (3 for every class, or 3 a class)");
    carriers_cmd->add_option("--from-fit", carriers.from_fit,
                             "A fit's JSON (pedpoly fit --format json): its estimate, and the standard errors of every "
                             "probability from its covariance (delta method; derivatives by central differences of "
                             "step 1e-4 in the penetrances and the allele frequency)");
    carriers_cmd->footer(
        "One row per person: family,id,status,genotype,p_11,p_12,p_22,carrier,risk: the posterior probabilities of "
        "genotypes 1/1, 1/2, 2/2 given every phenotype and genotype of the family, P(carrier) = p_12 + p_22, and for "
        "a person of unknown status the probability of being affected (empty for a known status); with --from-fit "
        "also p_11_se,p_12_se,p_22_se,carrier_se,risk_se. Numbers to round-trip precision.");

    // The same struct as for carriers, but --from-fit is not registered here, so from_fit keeps
    // its default and giving that option is a usage error.
    GenotypeOptionsCli coseg;
    CLI::App* coseg_cmd = app.add_subcommand(
        "cosegregation", "The co-segregation Bayes factor of each family and of all together (tested relatives)");
    add_data_options(coseg_cmd, coseg.data, true);
    coseg_cmd->add_option("--pen", coseg.pen, "Penetrances pen0,pen1,pen2 (3 for every class, or 3 a class)");
    coseg_cmd->footer(
        "Thompson, Easton and Goldgar (2003): L(phenotypes, genotypes | the variant is the disease allele with these "
        "penetrances) / (L(phenotypes | the same model at an unlinked locus) L(genotypes)), times the correction for "
        "the proband tested because affected, L(phenotypes | unlinked) L(proband's genotype) / L(phenotypes, "
        "proband's genotype | causal). Every family needs a proband (the proband column), affected and tested a "
        "carrier. A family's parts, and the families, multiply.");

    DataOptions poly;
    CLI::App* poly_cmd = app.add_subcommand("poly", "Each pedigree's likelihood polynomial");
    add_data_options(poly_cmd, poly, false);
    // A row with coef 0.25 and a,b,c = 2,0,1 stands for 0.25 pen0^2 pen2; at pen0 = 0.1 and pen2 =
    // 0.5 it adds 0.25 * 0.01 * 0.5 = 0.00125 to the likelihood.
    poly_cmd->footer(
        "Each pedigree's likelihood at the allele frequency given, as a polynomial in the penetrances: csv lines "
        "family,base,n_terms,coef,a,b,c,allele_freq, one a term, for coef * pen0^a * pen1^b * pen2^c (json: one "
        "record a pedigree). Monozygotic twins share one genotype. With several liability classes (the LINKAGE data "
        "file's, or the CSV liability column) the polynomial is in every class's penetrances: the columns a,b,c "
        "become L.a,L.b,L.c for each class L in class order (json: \"classes\" lists them and a term's a, b, c are "
        "arrays in that order), and the term is coef times the product over classes of L.pen0^a L.pen1^b "
        "L.pen2^c.");

    SimulateOptionsCli sim;
    // simulate reads no pedigree files, so it takes neither of the shared option sets and
    // registers its own --freq and --output.
    CLI::App* sim_cmd = app.add_subcommand(
        "simulate",
        "Random families written as a PLINK .fam file (CSV with an age column under --onset, a liability column with "
        "several classes)");
    sim_cmd->add_option("--families,-n", sim.families, "Number of families")->required();
    sim_cmd->add_option("--freq,-p", sim.freq, "Frequency of allele 1")->required();
    // Not marked required, because --onset takes its place; whether one of the two was given
    // cannot be settled by this option alone.
    sim_cmd->add_option("--pen", sim.pen,
                        "Penetrances pen0,pen1,pen2 (0, 1, 2 copies of allele 2), three a liability class: "
                        "pen0,pen1,pen2,pen0,pen1,pen2 draws each person's class (1, 2) and writes it as a column");
    sim_cmd->add_option("--class-shares", sim.class_shares,
                        "With several classes, the odds of each, e.g. 0.7,0.3 (default: equal)");
    sim_cmd->add_option("--tau", sim.tau,
                        "Transmission probabilities tau0,tau1,tau2: a parent of genotype 1/1, 1/2, 2/2 passes allele "
                        "2 with these (default Mendelian 0,0.5,1; e.g. 0.5,0.5,0.5 for none that depends on it)");
    sim_cmd->add_option("--onset", sim.onset.onset,
                        "Age-of-onset model instead of --pen: weibull or incidence; each person's onset age is drawn "
                        "from its genotype's curve, its age last seen from --censor-ages, and it is affected at its "
                        "onset when that comes first")
        ->check(CLI::IsMember({"weibull", "incidence"}));
    sim_cmd->add_option("--param", sim.params,
                        "Every parameter of the onset model, e.g. scale0=80,scale1=60,scale2=45,shape=4 (weibull) or "
                        "hr1=1.5,hr2=2 (incidence, log hazard ratios); beta.sexfemale=B acts on the women's hazard, "
                        "beta.NAME=B on a standard normal covariate NAME written as a column");
    sim_cmd->add_option("--shape", sim.onset.shape, "weibull: shared (default) or genotype (shape0..shape2)")
        ->check(CLI::IsMember({"shared", "genotype"}));
    sim_cmd->add_option("--incidence", sim.onset.incidence, "incidence: the table of age bands and yearly rates");
    sim_cmd->add_option("--censor-ages", sim.censor_ages, "Ages last seen, uniform in MIN-MAX")->capture_default_str();
    sim_cmd->add_option("--seed", sim.seed,
                        "Random seed (default 1): the same seed and options give the same file on every machine")
        ->capture_default_str();
    sim_cmd->add_option("--size", sim.size, "People per family, MIN-MAX")->capture_default_str();
    sim_cmd->add_option("--missing", sim.missing, "Share of individuals with unknown status");
    sim_cmd->add_option("--nuclear", sim.nuclear,
                        "Share of the families of at most 12 people kept nuclear (two parents and their children)")
        ->capture_default_str();
    sim_cmd->add_option("--tested", sim.tested,
                        "Tested families, written as CSV with proband and genotype columns: each family ascertained "
                        "through a proband (a member drawn at random, the family drawn again until that member is "
                        "affected), who is tested; proband (only the proband), all (everyone), or the share of the "
                        "other members tested, e.g. 0.5");
    sim_cmd->add_option("--output,-o", sim.output, "Output file (default: standard output)");

    DataOptions check;
    CLI::App* check_cmd = app.add_subcommand("check", "Every problem of every family, with file, line, family and individual");
    // Only the input options apply, and --one-parent is not among them; it is added by hand
    // because it decides whether a child with one known parent is a problem at all.
    add_input_options(check_cmd, check);
    check_cmd->add_option("--one-parent", check.one_parent, "A child with one known parent: add a founder, or refuse")
        ->capture_default_str()
        ->check(CLI::IsMember({"add", "refuse"}));

    DrawOptionsCli draw;
    CLI::App* draw_cmd = app.add_subcommand("draw", "Pictures of the families' pedigrees as SVG");
    add_input_options(draw_cmd, draw.input);
    draw_cmd->add_option("--family,-f", draw.family, "The family to draw (default: every family, one below the other)");
    draw_cmd->add_option("--proband", draw.probands,
                         "Id of a proband, marked with an arrow (repeatable; in place of the data's proband column)")
        ->allow_extra_args(false);
    draw_cmd->add_option("--twins", draw.twins,
                         "Ids of monozygotic twins, A,B[,C] (repeatable, one group each; in place of the data's twin "
                         "column)")
        ->allow_extra_args(false);
    draw_cmd->add_flag("--carriers", draw.carriers,
                       "Print each person's probability of carrying allele 2 given its family under its label "
                       "(with --freq and --pen, or --from-fit)");
    // This can be added here because draw takes add_input_options only; with add_data_options the
    // name --freq would exist already and CLI11 would throw. It fills the same field as for the
    // analysis commands, the one in the input struct.
    draw_cmd->add_option("--freq,-p", draw.input.freq, "With --carriers: the frequency of allele 1");
    draw_cmd->add_option("--pen", draw.pen, "With --carriers: penetrances pen0,pen1,pen2 (3 for every class, or 3 a class)");
    draw_cmd->add_option("--from-fit", draw.from_fit, "With --carriers: a fit's JSON, whose estimate is used");
    draw_cmd->footer(
        "Every family that can be drawn is; one that cannot (a problem in its rows, one the checker refuses) is named "
        "with its problems, and the exit status is then 1.");

    // The subcommand's name first: the options before it are its own.
    std::vector<std::string> args(argv, argv + argc);
    const size_t at = subcommand_at(app, args);
    // 0 means help or version, 1 means the name is already in place, and args.size() means there
    // is none; in those cases the order is left alone.
    if (at > 1 && at < args.size()) {
        // In 'pedpoly --threads 2 fit a.fam' the name is at 3, and rotating positions 1 to 3 gives
        // 'pedpoly fit --threads 2 a.fam'. The other arguments keep their order, which matters for
        // options followed by their values.
        const auto name = args.begin() + static_cast<long>(at);
        std::rotate(args.begin() + 1, name, name + 1);
    }
    // CLI11 would only say that a subcommand is required.
    if (at > 0 && at < args.size() &&
        app.get_subcommands([&](CLI::App* c) { return c->get_name() == args[1]; }).empty()) {
        std::cerr << "pedpoly: unknown subcommand '" << pedpoly::io::printable(args[1])
                  << "' (expected fit, segregation, eval, carriers, cosegregation, poly, simulate, check or draw)\n"
                  << "Run with --help for more information.\n";
        return 2;
    }
    try {
        std::vector<char*> pointers;
        // The loop is by reference so that data() points into args itself, not into a copy that
        // dies with each pass; args must not change until parse has returned.
        for (std::string& a : args) pointers.push_back(a.data());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions too: exit prints their text and returns
        // 0. For a real error it prints the message and returns one of CLI11's own codes, from 100
        // up, which are reduced to 2 below.
        const int rc = app.exit(e);
        // --help and --version print to standard output too.
        if (!standard_output_written()) return 1;
        return rc == 0 ? 0 : 2;
    }

    // Kept only if no branch below runs; require_subcommand(1) makes parse fail before that.
    int status = 2;
    try {
        // A CLI11 App converts to true once it was parsed, and exactly one subcommand was, so the
        // order of these tests does not matter. A new subcommand needs a branch here as well as
        // its registration, and its name in the list of the unknown-subcommand message.
        if (*fit_cmd) status = run_fit(fit);
        else if (*seg_cmd) status = run_segregation(seg);
        else if (*eval_cmd) status = run_eval(eval);
        else if (*poly_cmd) status = run_poly(poly);
        else if (*check_cmd) status = run_check(check);
        else if (*sim_cmd) status = run_simulate(sim);
        else if (*draw_cmd) status = run_draw(draw);
        else if (*carriers_cmd) status = run_carriers(carriers);
        else if (*coseg_cmd) status = run_cosegregation(coseg);
    } catch (...) {
        // current_exception is set only while a handler runs, so it is taken here, and
        // report_failure turns it into the exit status.
        status = report_failure(std::current_exception());
    }
    // A command can succeed and its output still fail to be written, for example on a full disk;
    // that turns 0 into 1. A failure keeps its own status.
    if (!standard_output_written() && status == 0) status = 1;
    return status;
}
