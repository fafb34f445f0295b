// The pedpoly tool end to end: fits recover simulated truths, eval agrees
// with the library, poly prints the library's polynomial, readers and
// splitting feed the analysis, and results do not depend on threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "core/term_bound.h"
#include "family_split.h"
#include "analysis_set.h"
#include "pedigree_reader.h"
#include "pedpoly.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

json quiet_json(const std::vector<std::string>& args) { return run_json(args, true); }

// Puts the caller's options after the output path and returns that path. The check is an EXPECT
// because a gtest ASSERT cannot be used in a function that returns a value, so after a failed run
// the caller still goes on with the path.
std::string simulate(const TempDir& dir, const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"simulate", "-o", dir.path(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path(name);
}

// Reads and splits a file with the same functions the tool is built on, so the tests can match its
// output record by record, by position and by name.
std::vector<cli::Pedigree> pedigrees_of(const std::string& path) {
    std::vector<cli::RawFamily> fams;
    std::vector<std::string> errors;
    cli::read_pedigree_file(path, fams, errors);
    EXPECT_TRUE(errors.empty());
    return cli::split_families(fams);
}

TEST(ToolFit, RecoversTheSimulatedPenetrances) {
    TempDir dir;
    // The fit below must be given the same allele frequency as the simulation, since it is an
    // input there and not estimated.
    const std::string fam =
        simulate(dir, "sim.fam", {"-n", "300", "--freq", "0.7", "--pen", "0.05,0.3,0.8", "--seed", "2024"});
    const json fit = quiet_json({"fit", fam, "--freq", "0.7", "--format", "json"});
    const double truth[3] = {0.05, 0.3, 0.8};
    EXPECT_TRUE(fit["converged"].get<bool>()) << fit["status"];
    EXPECT_EQ(fit["data"]["families"], 300);
    EXPECT_GT(fit["data"]["phenotyped"].get<int>(), 1000);
    for (int k = 0; k < 3; ++k) {
        const json& p = fit["penetrances"]["pen" + std::to_string(k)];
        const double est = p["estimate"], se = p["se"];
        EXPECT_GT(se, 0.0);
        // An upper limit on the standard error keeps the next check from passing merely because
        // the error is huge.
        EXPECT_LT(se, 0.2);
        EXPECT_LT(std::fabs(est - truth[k]), 4 * se) << "pen" << k << " = " << est << " +- " << se;
    }
    const json& ev = fit["evaluations"];
    // Points with the analytic Hessian: each evaluates every pedigree once.
    EXPECT_GT(ev["polynomial"].get<long>() + ev["direct"].get<long>(), 300 * 10);
    // A remainder would mean that some point left out a pedigree or counted one twice.
    EXPECT_EQ((ev["polynomial"].get<long>() + ev["direct"].get<long>()) % 300, 0);
    // Three first starts; more only where they reach different optima.
    EXPECT_GE(fit["runs"].size(), 3u);
    // At least two starts must agree on the best optimum, so the reported maximum does not rest on
    // a single run.
    EXPECT_GE(fit["starts_at_best"].get<int>(), 2);
}

TEST(ToolFit, RestrictedModelsAndFixedValues) {
    TempDir dir;
    const std::string fam =
        simulate(dir, "dom.fam", {"-n", "250", "--freq", "0.8", "--pen", "0.05,0.7,0.7", "--seed", "77"});
    // Gathers the three estimates in genotype order. A restricted model still reports all three
    // penetrances, even where two of them are one parameter.
    auto pens = [](const json& fit) {
        std::array<double, 3> p{};
        for (int k = 0; k < 3; ++k) p[static_cast<size_t>(k)] = fit["penetrances"]["pen" + std::to_string(k)]["estimate"];
        return p;
    };
    const json dom = quiet_json({"fit", fam, "--freq", "0.8", "--model", "dominant", "--format", "json"});
    const auto d = pens(dom);
    // Exact equality is right here: the tied penetrances are one fitted parameter reported twice,
    // not two estimates that came out close.
    EXPECT_EQ(d[1], d[2]);
    EXPECT_EQ(dom["parameters"].size(), 2u);
    EXPECT_EQ(dom["parameters"][1]["name"], "pen1=pen2");
    EXPECT_LT(std::fabs(d[1] - 0.7), 4 * dom["penetrances"]["pen1"]["se"].get<double>());
    EXPECT_TRUE(dom["converged"].get<bool>());

    const json rec = quiet_json({"fit", fam, "--freq", "0.8", "--model", "recessive", "--format", "json"});
    EXPECT_EQ(pens(rec)[0], pens(rec)[1]);
    const json add = quiet_json({"fit", fam, "--freq", "0.8", "--model", "additive", "--format", "json"});
    // The additive model puts the heterozygote halfway between the homozygotes, so pen1 is
    // computed from the other two and matches up to rounding.
    EXPECT_NEAR(pens(add)[1], 0.5 * (pens(add)[0] + pens(add)[2]), 1e-15);
    // The free model fits at least as well as each restriction of it.
    const json free = quiet_json({"fit", fam, "--freq", "0.8", "--format", "json"});
    // Each restricted model is nested in the free one, so its maximum cannot be higher. The 1e-6
    // allows for optimizers stopping slightly short of their maxima.
    for (const json* r : {&dom, &rec, &add})
        EXPECT_GE(free["log_likelihood"].get<double>(), (*r)["log_likelihood"].get<double>() - 1e-6);

    // --fix takes one value, so a file named after it stays a file.
    const json fixed = quiet_json({"fit", "--fix", "pen0=0.05", fam, "--freq", "0.8", "--format", "json"});
    EXPECT_EQ(pens(fixed)[0], 0.05);
    EXPECT_TRUE(fixed["penetrances"]["pen0"]["se"].is_null()) << "a fixed value has no standard error";
    EXPECT_TRUE(fixed["penetrances"]["pen0"]["fixed"].get<bool>());
    // Fixing pen2 under the dominant model must fix pen1 as well, because they share a parameter.
    // That leaves pen0 as the one free parameter.
    const json both = quiet_json(
        {"fit", fam, "--freq", "0.8", "--model", "dominant", "--fix", "pen2=0.6", "--format", "json"});
    EXPECT_EQ(pens(both)[1], 0.6);
    EXPECT_EQ(pens(both)[2], 0.6);
    EXPECT_EQ(both["parameters"].size(), 1u);
}

TEST(ToolFit, SameResultOnOneThreadAndOnMany) {
    TempDir dir;
    const std::string fam =
        simulate(dir, "t.fam", {"-n", "120", "--freq", "0.6", "--pen", "0.1,0.4,0.6", "--seed", "5"});
    const json one = quiet_json({"fit", fam, "--freq", "0.6", "--threads", "1", "--format", "json"});
    const json many = quiet_json({"fit", fam, "--freq", "0.6", "--threads", "4", "--format", "json"});
    // These are exact comparisons, standard errors included. Floating-point sums depend on the
    // order of addition, so the totals must not depend on which thread finishes first. The timing
    // block is left out, as it differs from run to run.
    EXPECT_EQ(one["penetrances"], many["penetrances"]);
    EXPECT_EQ(one["log_likelihood"], many["log_likelihood"]);
    EXPECT_EQ(one["evaluations"], many["evaluations"]);
}

TEST(ToolFit, ThreadsAreCappedAtThePedigreesAndTheCores) {
    // --threads 100000 once started as many threads and exhausted the task limit.
    TempDir dir;
    // hardware_concurrency may return 0 when the count is unknown, which would make the cap below
    // impossible to meet.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Two families make the pedigree count the tighter cap on a machine with more than two cores.
    // Forty make the core count the tighter one on a machine with fewer than forty.
    for (const int families : {2, 40}) {
        const std::string fam = simulate(dir, "f" + std::to_string(families) + ".fam",
                                         {"-n", std::to_string(families), "--freq", "0.6", "--pen", "0.1,0.4,0.6"});
        const json j = quiet_json({"fit", fam, "--freq", "0.6", "--threads", "100000", "--format", "json"});
        const int threads = j["timing"]["threads"].get<int>();
        EXPECT_GE(threads, 1) << families;
        EXPECT_LE(threads, std::min(families, cores)) << families;
    }
}

TEST(ToolFit, TextReport) {
    TempDir dir;
    const std::string fam =
        simulate(dir, "t.fam", {"-n", "60", "--freq", "0.6", "--pen", "0.1,0.4,0.6", "--seed", "6"});
    const RunResult r = run_tool({"fit", fam, "--freq", "0.6", "--model", "dominant"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Fragments are searched for rather than the whole report, so spacing and digits may change.
    // "= pen2" shows that pen1 is reported as tied, and "log-likelihood: -" requires a negative
    // value.
    for (const char* line : {"penetrance fit: dominant model, allele frequency p = 0.6", "data: 60 families, 60 pedigrees",
                             "estimate", "std.error", "= pen2", "log-likelihood: -", "converged: yes",
                             "evaluations: "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Timing lines are looked for on stderr, apart from the report that goes to stdout.
    const RunResult v = run_tool({"fit", fam, "--freq", "0.6", "--verbose"});
    EXPECT_NE(v.err.find("pedpoly: timing: read "), std::string::npos) << v.err;
    EXPECT_NE(v.err.find(" pedigrees in "), std::string::npos) << v.err;
}

// --ci profile: each end is where a refit with that parameter fixed there
// falls the chi-square cut-off below the maximum; an end that reaches the
// bound is the bound, flagged, with the likelihood above the cut-off there.
// df, AIC and BIC under the estimates.
TEST(ToolFit, ProfileIntervalsAndModelCriteria) {
    TempDir dir;
    // The simulated pen0 of 0.01 lies so near zero that the lower end of its interval runs into
    // the parameter's bound, the case the test needs further down.
    const std::string fam =
        simulate(dir, "t.fam", {"-n", "120", "--freq", "0.6", "--pen", "0.01,0.4,0.85", "--seed", "2"});
    const std::vector<std::string> base = {"fit", fam, "--freq", "0.6", "--format", "json", "-q"};
    // Runs the tool on the same data with extra options appended, so the profile run and every
    // refit differ in nothing but those options.
    auto fit = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = base;
        a.insert(a.end(), extra.begin(), extra.end());
        return run_json(a);
    };
    const json j = fit({"--ci", "profile"});
    // The chi-square cut-off applies to twice the log-likelihood difference, so the log-likelihood
    // itself may fall by half of 3.84.
    const double best = j["log_likelihood"].get<double>(), drop = 1.920729410347062;  // qchisq(0.95, 1) / 2
    EXPECT_EQ(j["df"], 3);
    EXPECT_EQ(j["nobs"], j["data"]["phenotyped"]);
    // Three free parameters give a penalty of 2 * 3 = 6. BIC below uses the number of phenotyped
    // people as its sample size, not the number of families.
    EXPECT_DOUBLE_EQ(j["aic"].get<double>(), -2 * best + 6);
    EXPECT_DOUBLE_EQ(j["bic"].get<double>(), -2 * best + 3 * std::log(j["nobs"].get<double>()));
    EXPECT_EQ(j["profile_level"], 0.95);
    bool some_bound = false;
    for (const char* name : {"pen0", "pen1", "pen2"}) {
        const json& p = j["estimates"][name]["profile_interval"];
        ASSERT_TRUE(p.is_object()) << name;
        const double estimate = j["estimates"][name]["estimate"].get<double>();
        EXPECT_LT(p["lower"].get<double>(), estimate) << name;
        EXPECT_GT(p["upper"].get<double>(), estimate) << name;
        for (const char* end : {"lower", "upper"}) {
            const double v = p[end].get<double>();
            // An independent check of each end: fix the penetrance there, refit the other two and
            // read the maximum. std::to_string keeps six decimals, so the fixed value can be off
            // by up to 5e-7, which the tolerance below has to absorb.
            const double at = fit({"--fix", std::string(name) + "=" + std::to_string(v)})["log_likelihood"].get<double>();
            if (p[std::string(end) + "_at_bound"].get<bool>()) {
                some_bound = true;
                // The search stopped at the bound before the likelihood had dropped far enough, so
                // the refit must still lie above the cut-off.
                EXPECT_GT(at, best - drop) << name << " " << end;
            } else {
                EXPECT_NEAR(at, best - drop, 2e-4) << name << " " << end << " at " << v;
            }
        }
    }
    // Makes sure the branch for an end at the bound was really taken. Otherwise a change in the
    // simulated data could leave it untested without notice.
    EXPECT_TRUE(some_bound) << "pen0 near 0 has its lower end at the bound";
    // A narrower level, a narrower interval; without --ci, none.
    const json half = fit({"--ci", "profile", "--level", "0.5"});
    // A 50% interval lies inside the 95% one, so its lower end is the higher of the two.
    EXPECT_GT(half["estimates"]["pen2"]["profile_interval"]["lower"].get<double>(),
              j["estimates"]["pen2"]["profile_interval"]["lower"].get<double>());
    EXPECT_FALSE(fit({})["estimates"]["pen2"].contains("profile_interval"));
    // Tied penetrances share their parameter's interval; the text marks a bound.
    const json dom = fit({"--ci", "profile", "--model", "dominant"});
    EXPECT_EQ(dom["df"], 2);
    // The whole interval objects are compared, bound flags included.
    EXPECT_EQ(dom["estimates"]["pen1"]["profile_interval"], dom["estimates"]["pen2"]["profile_interval"]);
    const RunResult text = run_tool({"fit", fam, "--freq", "0.6", "-q", "--ci", "profile"});
    ASSERT_EQ(text.status, 0) << text.err;
    // "0.000001*" is pen0's lower end at the bound, with the star that the footnote explains.
    for (const char* line : {"95% profile interval", "0.000001*", "* the interval reaches the parameter's bound",
                             "df: 3, AIC: ", ", BIC: ", "(n = "})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

// The tool's per-pedigree values against kavro + eval_fr/eval_grr and
// eval_direct called here on the same tables.
TEST(ToolEval, AgreesWithTheLibrary) {
    TempDir dir;
    const std::string fam =
        simulate(dir, "e.fam", {"-n", "40", "--freq", "0.45", "--pen", "0.2,0.5,0.9", "--seed", "3", "--size", "3-14",
                                "--missing", "0.2"});
    const double p = 0.45;
    // Evaluated away from the penetrances used to simulate, so the scores being compared need not
    // be close to zero.
    double pen[3] = {0.15, 0.55, 0.85};
    const json ev = quiet_json({"eval", fam, "--freq", "0.45", "--pen", "0.15,0.55,0.85", "--per-family", "--format", "json"});
    const auto peds = pedigrees_of(fam);
    ASSERT_EQ(ev["per_pedigree"].size(), peds.size());
    double total = 0.0;
    for (size_t i = 0; i < peds.size(); ++i) {
        const json& row = ev["per_pedigree"][i];
        // A copy, because the library functions take plain non-const pointers into the table.
        cli::Pedigree ped = peds[i];
        EXPECT_EQ(row["pedigree"], ped.name);
        EXPECT_EQ(row["phenotyped"], ped.phenotyped);
        // The base is one more than the largest exponent possible, so three exponents fit into one
        // integer as digits. Four phenotyped people give base 5 and digits 0 to 4.
        int n = ped.n, base = ped.phenotyped + 1, n_term = 0;
        double pp = p;
        // The caller provides the memory: both arrays must hold the largest number of terms
        // possible before kavro fills them and sets n_term to the number used.
        std::vector<double> coef(static_cast<size_t>(core::max_terms(ped.phenotyped)));
        std::vector<int> expo(coef.size());
        kavro(&n, ped.table.data(), &pp, &base, coef.data(), expo.data(), &n_term);
        ASSERT_GT(n_term, 0) << ped.name;
        double lnl = 0, score[3] = {0, 0, 0}, direct[4] = {0, 0, 0, 0};
        eval_fr(pen, coef.data(), expo.data(), &base, &n_term, &lnl);
        eval_grr(pen, coef.data(), expo.data(), &base, &n_term, score);
        int code = 0;
        // The direct evaluation starts again from the pedigree table and uses none of the terms,
        // so it is a second, separate check. Its first value is the log-likelihood.
        eval_direct(&n, ped.table.data(), &pp, pen, direct, &code);
        ASSERT_EQ(code, 0);
        const double got = row["log_likelihood"];
        // The tolerance is relative, with a floor for small values: a log-likelihood of -30 may
        // differ by 3e-9, one of -0.2 by 1e-10.
        EXPECT_NEAR(got, lnl, 1e-10 * std::max(1.0, std::fabs(lnl))) << ped.name;
        EXPECT_NEAR(got, direct[0], 1e-10 * std::max(1.0, std::fabs(lnl))) << ped.name;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(row["score"][k].get<double>(), score[k], 1e-8 * std::max(1.0, std::fabs(score[k]))) << ped.name;
        EXPECT_TRUE(row["method"] == "polynomial" || row["method"] == "direct");
        // Adds up the tool's own rows, not the library's values, so the last check is about the
        // tool's total agreeing with what it printed per pedigree.
        total += got;
    }
    EXPECT_NEAR(ev["log_likelihood"].get<double>(), total, 1e-9 * std::fabs(total));
}

TEST(ToolEval, MethodsAgreeAndAreCounted) {
    TempDir dir;
    const std::string fam =
        simulate(dir, "m.fam", {"-n", "50", "--freq", "0.5", "--pen", "0.1,0.4,0.7", "--seed", "9"});
    const std::vector<std::string> base = {"eval", fam, "--freq", "0.5", "--pen", "0.1,0.4,0.7", "--format", "json"};
    // Runs the same evaluation by a named method. The polynomial case goes through run_tool and
    // parses stdout by itself, because a warning on stderr is acceptable there.
    auto with = [&](const char* method) {
        auto a = base;
        a.push_back("--method");
        a.push_back(method);
        if (std::string(method) != "polynomial") return quiet_json(a);
        // A forced polynomial may pass its bound at some families: accepted
        // here, with the warning that says so.
        a.push_back("--allow-inaccurate");
        const RunResult r = run_tool(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    };
    const json aut = with("auto"), poly = with("polynomial"), direct = with("direct");
    // The direct method serves as reference because it does not expand a polynomial, whose terms
    // of opposite sign can cancel and lose digits.
    const double ref = direct["log_likelihood"];
    EXPECT_NEAR(aut["log_likelihood"].get<double>(), ref, 1e-9 * std::fabs(ref));
    EXPECT_NEAR(poly["log_likelihood"].get<double>(), ref, 1e-9 * std::fabs(ref));
    EXPECT_EQ(direct["evaluations"]["polynomial"], 0);
    // One point over 50 pedigrees makes 50 evaluations, so a forced method has to account for all
    // of them and the other for none.
    EXPECT_EQ(direct["evaluations"]["direct"], 50);
    EXPECT_EQ(poly["evaluations"]["polynomial"], 50);
    EXPECT_EQ(poly["evaluations"]["direct"], 0);
    // auto: the library's rule picks per pedigree (the cheaper path a point).
    EXPECT_EQ(aut["evaluations"]["polynomial"].get<int>() + aut["evaluations"]["direct"].get<int>(), 50);
    auto cut = base;
    // A limit of zero leaves no pedigree eligible for a polynomial. The automatic choice then
    // takes the direct path throughout, which is why the values must match exactly and not just
    // closely.
    cut.insert(cut.end(), {"--poly-max", "0"});
    const json none = quiet_json(cut);
    EXPECT_EQ(none["evaluations"]["polynomial"], 0);
    EXPECT_EQ(none["log_likelihood"], direct["log_likelihood"]);
}

TEST(ToolEval, FamCsvAndSplittingGiveTheSameAnswer) {
    TempDir dir;
    // One family id holding two separate nuclear families and three unlinked
    // individuals, in .fam (comments, CRLF, -9, a parent after its child) and CSV.
    const std::string fam = dir.write("split.fam",
                                      "# mixed\r\n"
                                      "F kid dad mom 1 2\r\n"
                                      "F dad 0 0 1 1\r\nF mom 0 0 2 -9\r\n"
                                      "F lone1 0 0 1 2\r\n\r\n"
                                      "F x 0 0 1 2\r\nF y 0 0 2 1\r\nF z x y 2 2\r\nF w x y 1 1\r\n"
                                      "F lone2 0 0 2 1\r\nF lone3 0 0 2 2\r\n");
    const std::string csv = dir.write("split.csv",
                                      "famid,id,father,mother,sex,status\n"
                                      "F,kid,dad,mom,1,2\nF,dad,,,1,1\nF,mom,,,2,0\nF,lone1,,,1,2\n"
                                      "F,x,,,1,2\nF,y,,,2,1\nF,z,x,y,2,2\nF,w,x,y,1,1\nF,lone2,,,2,1\nF,lone3,,,2,2\n");
    const std::vector<std::string> tail = {"--freq", "0.35", "--pen", "0.1,0.3,0.6", "--per-family", "--format", "json"};
    auto args = [&](const std::string& f) {
        std::vector<std::string> a = {"eval", f};
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    // Both files list the same ten people in the same order. They differ in how they write what is
    // absent: 0 for a parent and -9 for a status in one, empty parent fields and status 0 in the
    // other.
    const json a = quiet_json(args(fam)), b = quiet_json(args(csv));
    EXPECT_EQ(a["log_likelihood"], b["log_likelihood"]);
    // Compares every field of every row, so names, counts, methods and scores have to agree as
    // well as the totals.
    EXPECT_EQ(a["per_pedigree"], b["per_pedigree"]);
    ASSERT_EQ(a["per_pedigree"].size(), 3u);
    // The records follow the order in which their first members appear: kid's family, then lone1
    // with the other unlinked people, then the family of x and y.
    EXPECT_EQ(a["per_pedigree"][0]["pedigree"], "F/1");
    EXPECT_EQ(a["per_pedigree"][1]["pedigree"], "F/unlinked");
    EXPECT_EQ(a["per_pedigree"][2]["pedigree"], "F/2");
    EXPECT_EQ(a["per_pedigree"][1]["method"], "closed-form");
    EXPECT_EQ(a["per_pedigree"][1]["individuals"], 3);
    EXPECT_EQ(a["data"]["families"], 1);
    EXPECT_EQ(a["data"]["individuals"], 10);
    // Ten people less mom, whose status is unknown.
    EXPECT_EQ(a["data"]["phenotyped"], 9);
    // The unlinked individuals are counted: two affected, one unaffected.
    const double w0 = 0.35 * 0.35, w1 = 2 * 0.35 * 0.65, w2 = 0.65 * 0.65;
    // The chance that an unrelated person is affected: 0.01225 + 0.1365 + 0.2535 = 0.40225.
    // Unlinked people are independent, so their logs add up, to about -2.336 for this group.
    const double aff = w0 * 0.1 + w1 * 0.3 + w2 * 0.6;
    EXPECT_NEAR(a["per_pedigree"][1]["log_likelihood"].get<double>(), 2 * std::log(aff) + std::log(1 - aff), 1e-14);
    double sum = 0;
    for (const json& row : a["per_pedigree"]) sum += row["log_likelihood"].get<double>();
    EXPECT_NEAR(a["log_likelihood"].get<double>(), sum, 1e-13);
}

TEST(ToolEval, TextReportPerFamily) {
    TempDir dir;
    // Family A is a trio and family B a single person, so one report shows both a peeled pedigree
    // and a closed-form one.
    const std::string fam = dir.write("f.fam", "A 1 0 0 1 2\nA 2 0 0 2 1\nA 3 1 2 1 2\nB 1 0 0 1 2\n");
    const RunResult r = run_tool({"eval", fam, "--freq", "0.3", "--pen", "0.1,0.4,0.7", "--per-family"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("log-likelihood at pen = (0.1, 0.4, 0.7), p = 0.3: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("score: d/dpen0 = "), std::string::npos);
    EXPECT_NE(r.out.find("closed-form"), std::string::npos);
    EXPECT_NE(r.out.find("evaluations: 0 polynomial, 1 direct, 1 closed form"), std::string::npos) << r.out;
    // Forcing the polynomial moves the trio to the other counter. The single person stays closed
    // form whatever method is asked for.
    const RunResult poly = run_tool({"eval", fam, "--freq", "0.3", "--pen", "0.1,0.4,0.7", "--method", "polynomial"});
    EXPECT_NE(poly.out.find("evaluations: 1 polynomial, 0 direct, 1 closed form"), std::string::npos) << poly.out;
}

TEST(ToolPoly, PrintsTheLibrarysPolynomialInCsvAndJson) {
    TempDir dir;
    const std::string fam = simulate(dir, "p.fam", {"-n", "6", "--freq", "0.3", "--pen", "0.1,0.5,0.9", "--seed", "1",
                                                    "--size", "3-8"});
    // Two people without relatives, so the branch for unlinked records below is exercised too.
    const std::string extra = dir.write("lone.fam", "S 1 0 0 1 2\nS 2 0 0 2 1\n");
    const RunResult csv = run_tool({"poly", fam, extra, "--freq", "0.3"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const json js = quiet_json({"poly", fam, extra, "--freq", "0.3", "--format", "json"});
    auto peds = pedigrees_of(fam);
    // Appended in the order of the files on the command line, since the records are matched by
    // position.
    for (auto& p : pedigrees_of(extra)) peds.push_back(p);
    ASSERT_EQ(js.size(), peds.size());

    // One stream is read in step with the loops over pedigrees and terms. Each term takes exactly
    // one row, so a missing or extra row shifts everything after it and is noticed.
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "family,base,n_terms,coef,a,b,c,allele_freq");
    for (size_t i = 0; i < peds.size(); ++i) {
        cli::Pedigree& ped = peds[i];
        int base = ped.phenotyped + 1;
        std::vector<double> coef;
        std::vector<long long> expo;
        if (ped.linked) {
            int n = ped.n, n_term = 0;
            double p = 0.3;
            std::vector<double> c(static_cast<size_t>(core::max_terms(ped.phenotyped)));
            std::vector<int> e(c.size());
            kavro(&n, ped.table.data(), &p, &base, c.data(), e.data(), &n_term);
            ASSERT_GT(n_term, 0);
            // The arrays were sized for the worst case, so they are cut to the terms actually
            // written. Otherwise the size comparisons below would count unused slots.
            coef.assign(c.begin(), c.begin() + n_term);
            expo.assign(e.begin(), e.begin() + n_term);
        } else {
            // The library's expanded product of the unlinked individuals' marginals.
            std::vector<int> status;
            for (int r = 0; r < ped.n; ++r) status.push_back(ped.status(r));
            pedpoly_polynomial* poly = nullptr;
            ASSERT_EQ(pedpoly_polynomial_create_unlinked(ped.n, status.data(), 0.3, 0, &poly), PEDPOLY_OK);
            int n_term = 0;
            // The size is asked for first so that the arrays fit, then the terms are copied out,
            // and only then is the polynomial freed. Later code uses the copies.
            pedpoly_polynomial_size(poly, &n_term, nullptr);
            std::vector<double> c(static_cast<size_t>(n_term));
            std::vector<int> e(c.size());
            ASSERT_EQ(pedpoly_polynomial_terms(poly, base, c.data(), e.data(), n_term), PEDPOLY_OK);
            pedpoly_polynomial_free(poly);
            coef.assign(c.begin(), c.end());
            expo.assign(e.begin(), e.end());
        }
        const json& rec = js[i];
        EXPECT_EQ(rec["family"], ped.name);
        EXPECT_EQ(rec["base"], base);
        EXPECT_EQ(rec["allele_freq"], 0.3);
        ASSERT_EQ(rec["n_terms"], coef.size());
        ASSERT_EQ(rec["terms"].size(), coef.size());
        // The base is widened so that b * b and the divisions below are done in 64 bits.
        const long long b = base;
        for (size_t t = 0; t < coef.size(); ++t) {
            // Undoes the packing a + b * base + c * base^2. With base 4, the code 21 gives 21 % 4
            // = 1, (21 % 16) / 4 = 1 and 21 / 16 = 1, so one factor of each penetrance.
            const long long a_ = expo[t] % b, b_ = (expo[t] % (b * b)) / b, c_ = expo[t] / (b * b);
            // %.17g round-trips: the printed coefficient is the library's double.
            const json& term = rec["terms"][t];
            EXPECT_EQ(term["coef"].get<double>(), coef[t]);
            EXPECT_EQ(term["a"], a_);
            EXPECT_EQ(term["b"], b_);
            EXPECT_EQ(term["c"], c_);
            ASSERT_TRUE(std::getline(lines, line));
            std::istringstream f(line);
            std::string name, sbase, sn, scoef, sa, sb, sc;
            // The cells are read in the order of the header, so a change of columns has to be made
            // in both places.
            std::getline(f, name, ',');
            std::getline(f, sbase, ',');
            std::getline(f, sn, ',');
            std::getline(f, scoef, ',');
            std::getline(f, sa, ',');
            std::getline(f, sb, ',');
            std::getline(f, sc, ',');
            std::string sfreq;
            std::getline(f, sfreq, ',');
            EXPECT_EQ(std::strtod(sfreq.c_str(), nullptr), 0.3) << "the allele frequency on every line";
            EXPECT_EQ(name, ped.name);
            EXPECT_EQ(std::stoi(sbase), base);
            EXPECT_EQ(std::stoul(sn), coef.size());
            EXPECT_EQ(std::strtod(scoef.c_str(), nullptr), coef[t]);
            EXPECT_EQ(std::stoll(sa), a_);
            EXPECT_EQ(std::stoll(sb), b_);
            EXPECT_EQ(std::stoll(sc), c_);
            // Each phenotyped person contributes one factor, a penetrance or one minus it, so the
            // total degree cannot exceed their number. This also keeps every digit below the
            // default base.
            EXPECT_LE(a_ + b_ + c_, ped.phenotyped);
        }
    }
    EXPECT_FALSE(std::getline(lines, line)) << "no rows beyond the polynomials: " << line;

    // A base given by the user replaces the default one. With at most eight people in a family, 40
    // is well above any exponent.
    const json with_base = quiet_json({"poly", fam, "--freq", "0.3", "--base", "40", "--format", "json"});
    for (const json& rec : with_base) EXPECT_EQ(rec["base"], 40);
}

// ln L of every record `poly --format json` printed, at x (3 penetrances a
// class), from its terms: one class's a, b, c are numbers, several classes'
// arrays in class order.
std::vector<double> poly_logliks(const json& records, const std::vector<double>& x) {
    std::vector<double> out;
    for (const json& rec : records) {
        // The "classes" field appears when there are several classes. Without it the exponents are
        // plain numbers and one class is assumed.
        const size_t classes = rec.contains("classes") ? rec["classes"].size() : 1;
        // Summed in long double because unaffected people bring in terms of negative sign, and the
        // cancellation between terms costs digits.
        long double l = 0.0L;
        for (const json& t : rec["terms"]) {
            long double m = t["coef"].get<double>();
            for (size_t c = 0; c < classes; ++c)
                for (int g = 0; g < 3; ++g) {
                    // Builds the key from the genotype: 0 gives "a", 1 gives "b", 2 gives "c".
                    const json& e = t[std::string(1, static_cast<char>('a' + g))];
                    const int power = classes == 1 ? e.get<int>() : e[c].get<int>();
                    // The point is laid out class by class, three penetrances each, so class 1
                    // with genotype 2 reads x[5].
                    m *= std::pow(static_cast<long double>(x[3 * c + static_cast<size_t>(g)]), power);
                }
            l += m;
        }
        // The logarithm is taken once, after all terms are added, since the terms themselves may
        // be negative.
        out.push_back(static_cast<double>(std::log(l)));
    }
    return out;
}

// Takes the first list by value, so the caller's list is left as it was and can be extended again.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Twins share one genotype and each row's status is in its own class's
// penetrances: every polynomial `poly` prints is the likelihood `eval`
// peels directly, family by family, in csv and json alike.
TEST(ToolPoly, TwinsAndLiabilityClassesAreInThePolynomial) {
    TempDir dir;
    // Both families have twins who differ in status. In family B one twin is also a parent, so the
    // shared genotype has to be passed on to the next generation as well.
    const std::string twins = dir.write("twins.csv",
                                        "famid,id,father,mother,sex,status,twin\n"
                                        "A,1,0,0,1,2,\nA,2,0,0,2,1,\nA,3,1,2,1,2,t\nA,4,1,2,1,1,t\nA,5,1,2,2,1,\n"
                                        "B,1,0,0,1,0,\nB,2,0,0,2,1,\nB,3,1,2,2,2,x\nB,4,1,2,2,1,x\nB,5,6,3,1,1,\n"
                                        "B,6,0,0,1,2,\n");
    // The twins in family C belong to different classes, so one genotype meets two sets of
    // penetrances. People 9 and 10 have no relatives, which brings in the unlinked polynomial with
    // classes.
    const std::string classes = dir.write("classes.csv",
                                          "famid,id,father,mother,sex,status,liability,twin\n"
                                          "C,1,0,0,1,2,1,\nC,2,0,0,2,1,2,\nC,3,1,2,1,2,2,u\nC,4,1,2,1,1,1,u\n"
                                          "C,5,1,2,2,1,1,\nC,9,0,0,2,2,2,\nC,10,0,0,1,1,1,\n"
                                          "D,1,0,0,1,0,2,\nD,2,0,0,2,2,1,\nD,3,1,2,2,2,2,\n");
    struct Case {
        std::string file;
        std::vector<double> x;
        std::vector<std::string> labels;
    };
    for (const Case& c : {Case{twins, {0.1, 0.5, 0.8}, {}},
                          Case{classes, {0.1, 0.5, 0.8, 0.3, 0.2, 0.95}, {"1", "2"}}}) {
        std::string pen;
        // std::to_string writes six decimals, enough to carry these two-digit values unchanged:
        // 0.95 becomes 0.950000. A comma goes before every value but the first.
        for (double v : c.x) pen += (pen.empty() ? "" : ",") + std::to_string(v);
        const std::vector<std::string> common = {c.file, "--freq", "0.3"};
        const json polys = quiet_json(with({"poly", "--format", "json"}, common));
        // The direct method is forced so that the reference does not come from a polynomial
        // itself.
        const json direct =
            quiet_json(with({"eval", "--pen", pen, "--per-family", "--method", "direct", "--format", "json"}, common));
        ASSERT_EQ(polys.size(), direct["per_pedigree"].size());
        const std::vector<double> l = poly_logliks(polys, c.x);
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(polys[i]["family"], direct["per_pedigree"][i]["pedigree"]) << c.file;
            EXPECT_NEAR(l[i], direct["per_pedigree"][i]["log_likelihood"].get<double>(), 1e-11)
                << c.file << " " << polys[i]["family"];
            // With several classes the record lists their labels in order. With one class the
            // field must be absent, which poly_logliks relies on.
            if (!c.labels.empty()) EXPECT_EQ(polys[i]["classes"], json(c.labels));
            else EXPECT_FALSE(polys[i].contains("classes"));
        }
        // The csv lines hold the same terms, each class's exponents in its columns.
        const RunResult csv = run_tool(with({"poly"}, common));
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::istringstream lines(csv.out);
        std::string line;
        std::getline(lines, line);
        std::string header = "family,base,n_terms,coef,";
        if (c.labels.empty()) header += "a,b,c,";
        // Two classes labelled 1 and 2 give the columns 1.a, 1.b, 1.c, 2.a, 2.b, 2.c.
        for (const std::string& label : c.labels) header += label + ".a," + label + ".b," + label + ".c,";
        EXPECT_EQ(line, header + "allele_freq");
        // Five columns are fixed (family, base, n_terms, coef, allele_freq) and each class adds
        // three: 8 for one class, 11 for two.
        const size_t columns = 5 + 3 * std::max<size_t>(c.labels.size(), 1);
        for (const json& rec : polys)
            for (const json& t : rec["terms"]) {
                ASSERT_TRUE(std::getline(lines, line));
                std::vector<std::string> cells;
                std::istringstream f(line);
                // std::getline would drop an empty cell at the end of a row, but the last column
                // holds the allele frequency, so the count is right.
                for (std::string cell; std::getline(f, cell, ',');) cells.push_back(cell);
                ASSERT_EQ(cells.size(), columns) << line;
                EXPECT_EQ(std::strtod(cells[3].c_str(), nullptr), t["coef"].get<double>());
                for (size_t k = 0; k < std::max<size_t>(c.labels.size(), 1); ++k)
                    for (int g = 0; g < 3; ++g) {
                        const json& e = t[std::string(1, static_cast<char>('a' + g))];
                        // The exponents start at column 4, after coef. Class index 1 and genotype
                        // 2 give 4 + 3 + 2 = 9, the last exponent of two classes.
                        EXPECT_EQ(std::stoi(cells[4 + 3 * k + static_cast<size_t>(g)]),
                                  c.labels.empty() ? e.get<int>() : e[k].get<int>());
                    }
            }
        EXPECT_FALSE(std::getline(lines, line)) << line;
    }
    // --class-names names the classes' columns.
    const RunResult named = run_tool({"poly", classes, "--freq", "0.3", "--class-names", "young,old"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out.substr(0, named.out.find('\n')),
              "family,base,n_terms,coef,young.a,young.b,young.c,old.a,old.b,old.c,allele_freq");
    // One name for two classes is rejected with exit status 2.
    EXPECT_EQ(run_tool({"poly", classes, "--freq", "0.3", "--class-names", "young"}).status, 2);
}

// FASTLINK's example in its data file's three liability classes: each
// pedigree's polynomial in the nine penetrances is mlink's likelihood,
// which eval gives at the data file's penetrances.
TEST(ToolPoly, ThreeClassesOfALinkageDataFile) {
    // Finds the data directory from the path of this source file, by cutting the file name and
    // then the directory it is in. The test therefore needs the source tree at the path it was
    // compiled from.
    const std::string here = __FILE__;
    const std::string tests = here.substr(0, here.find_last_of('/'));
    const std::string data = tests.substr(0, tests.find_last_of('/')) + "/data/";
    const std::string ped = data + "fastlink_pedfile.dat", dat = data + "fastlink_datafile.dat";
    // Three penetrances for each of three classes, in class order. The --pen text below repeats
    // these numbers, so the two must be changed together.
    const std::vector<double> x = {0.9, 0.2, 0.05, 0.1, 0.7, 0.6, 0.8, 0.1, 0.02};
    // (A note on stderr says which locus of the data file is used.)
    const RunResult p = run_tool({"poly", ped, "--datafile", dat, "--format", "json"});
    const RunResult d = run_tool({"eval", ped, "--datafile", dat, "--pen", "0.9,0.2,0.05,0.1,0.7,0.6,0.8,0.1,0.02",
                                  "--per-family", "--method", "direct", "--format", "json"});
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(d.status, 0) << d.err;
    const json polys = json::parse(p.out), direct = json::parse(d.out);
    ASSERT_EQ(polys.size(), 2u);
    const std::vector<double> l = poly_logliks(polys, x);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(polys[i]["classes"].size(), 3u);
        EXPECT_NEAR(l[i], direct["per_pedigree"][i]["log_likelihood"].get<double>(), 1e-10);
    }
}

// A forced polynomial over the term limit is refused for its terms, in the
// terms of that limit (its direct peel would be cheap).
TEST(ToolEval, ForcedPolynomialOverTheTermLimitNamesTheTerms) {
    TempDir dir;
    std::string text = "famid,id,father,mother,sex,status\nS,f,0,0,1,2\nS,m,0,0,2,1\n";
    // Statuses alternate from 1 for c0 to 2 for c1, so all 320 children are phenotyped. With both
    // parents that makes 322.
    for (int i = 0; i < 320; ++i) text += "S,c" + std::to_string(i) + ",f,m,1," + std::to_string(1 + i % 2) + "\n";
    const std::string big = dir.write("big.csv", text);
    const RunResult r = run_tool({"eval", big, "--freq", "0.3", "--pen", "0.1,0.5,0.9", "--method", "polynomial"});
    EXPECT_EQ(r.status, 1);
    // Exponent triples with a + b + c up to 322 number 325 * 324 * 323 / 6 = 5668650, above the
    // limit of five million.
    const long long terms = core::max_terms(322);
    EXPECT_NE(r.err.find("family S: its polynomial could have " + std::to_string(terms) +
                         " terms (322 phenotyped individuals), more than the limit of 5000000"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("multiply-adds"), std::string::npos) << "not the peel's work: " << r.err;
    // The same family is accepted when no method is forced, because the direct path needs no
    // polynomial.
    EXPECT_EQ(run_tool({"eval", big, "--freq", "0.3", "--pen", "0.1,0.5,0.9"}).status, 0);
}

TEST(ToolSimulate, DeterministicAndReadable) {
    TempDir dir;
    const std::vector<std::string> args = {"simulate", "-n", "30", "--freq", "0.4", "--pen", "0.1,0.2,0.3",
                                           "--seed", "12", "--size", "5-12"};
    const RunResult a = run_tool(args), b = run_tool(args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    auto to_file = args;
    to_file.push_back("-o");
    to_file.push_back(dir.path("x.fam"));
    ASSERT_EQ(run_tool(to_file).status, 0);
    // Writing to a file must give the same bytes as writing to stdout.
    EXPECT_EQ(read_file(dir.path("x.fam")), a.out);
    auto other = args;
    // Element 8 is the value after --seed. Adding or moving an argument in the list above means
    // changing this index.
    other[8] = "13";
    EXPECT_NE(run_tool(other).out, a.out);
    const auto peds = pedigrees_of(dir.path("x.fam"));
    // One pedigree per simulated family: splitting found no family in separate parts, and the size
    // limits below hold for whole families.
    EXPECT_EQ(peds.size(), 30u);
    for (const auto& p : peds) {
        EXPECT_GE(p.n, 5);
        EXPECT_LE(p.n, 12);
        EXPECT_TRUE(p.linked);
    }
}

}  // namespace
}  // namespace pedpoly::cli_testing
