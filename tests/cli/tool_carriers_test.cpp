// carriers and cosegregation in the tool: every person's probabilities and
// the Bayes factor against sums over a nuclear family's genotypes written
// out here, CSV and JSON alike to the last bit, the errors of a fit's
// probabilities, and bad input named with its family and individual.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"

namespace pedpoly::cli_testing {
namespace {

using nlohmann::json;

// Splits on every comma and knows no quoting, so it suits only fields without commas. An empty
// line becomes a row with no fields, and the header is kept as row 0.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string f;
        std::istringstream l(line);
        while (std::getline(l, f, ',')) fields.push_back(f);
        // getline yields nothing after a final comma, so an empty last field would be lost: "a,b,"
        // reads as a and b. The pushed "" restores it, and the tests that index the last column,
        // such as risk or genotype, rely on that.
        if (!line.empty() && line.back() == ',') fields.push_back("");
        rows.push_back(fields);
    }
    return rows;
}

// Genotypes are indexed 0 to 2 by their copies of allele 2, so the same g picks a penetrance, a
// prior and a bit of Person::allowed.
constexpr double kP = 0.8;                      // frequency of allele 1
constexpr double kPen[3] = {0.05, 0.5, 0.9};    // 1/1, 1/2, 2/2

// A nuclear family: founders f, m and their children, each person's
// status (0, 1, 2) and allowed genotypes (bits; 0 untested).
struct Person {
    // Status 0 is unknown, 1 unaffected, 2 affected. In allowed, bit g stands for genotype g: 1 is
    // 1/1, 2 is 1/2, 4 is 2/2. A value of 0 means no restriction, not that nothing is possible.
    int status = 0, allowed = 0;
};

// Sum over every genotype of the family of priors, transmissions and
// factors; `phenotypes` false leaves the statuses out.
double nuclear_likelihood(const std::vector<Person>& family, bool phenotypes) {
    // Hardy-Weinberg priors of a founder; with kP = 0.8 they are 0.64, 0.32 and 0.04.
    const double w[3] = {kP * kP, 2 * kP * (1 - kP), (1 - kP) * (1 - kP)};
    auto factor = [&](const Person& q, int g) {
        // A genotype the test rules out removes the whole term, whether or not phenotypes count.
        // With allowed = 2 only g = 1 survives, since (2 >> 1) & 1 is 1.
        if (q.allowed != 0 && !((q.allowed >> g) & 1)) return 0.0;
        if (!phenotypes || q.status == 0) return 1.0;
        return q.status == 2 ? kPen[g] : 1.0 - kPen[g];
    };
    double total = 0.0;
    for (int gf = 0; gf < 3; ++gf)
        for (int gm = 0; gm < 3; ++gm) {
            double v = w[gf] * factor(family[0], gf) * w[gm] * factor(family[1], gm);
            // a and b are the chances that each parent passes on allele 2: 0, 0.5 or 1 for 0, 1 or
            // 2 copies. Two 1/2 parents give t = {0.25, 0.5, 0.25}.
            const double a = 0.5 * gf, b = 0.5 * gm;
            const double t[3] = {(1 - a) * (1 - b), a * (1 - b) + (1 - a) * b, a * b};
            // Given both parents' genotypes the children are independent, so each child is summed
            // on its own and the sums multiplied. This equals the sum over all 729 genotype
            // combinations of six people. A child with neither status nor test contributes a
            // factor of 1.
            for (std::size_t c = 2; c < family.size(); ++c) {
                double s = 0.0;
                for (int g = 0; g < 3; ++g) s += t[g] * factor(family[c], g);
                v *= s;
            }
            total += v;
        }
    return total;
}

// f (unaffected, untested), m (affected, 1/2), children: c proband
// (affected, 1/2), d (affected, untested), e (unknown, 1/1), u (unknown,
// untested).
const char* const kFamily =
    "famid,id,father,mother,sex,status,proband,genotype\n"
    "N,f,0,0,1,1,0,\nN,m,0,0,2,2,0,1/2\nN,c,f,m,1,2,1,1/2\nN,d,f,m,2,2,0,NA\nN,e,f,m,1,0,0,1/1\nN,u,f,m,2,0,0,\n";
// Same people in the same order as the rows of kFamily, as {status, allowed}; the tests index both
// by position, so a change to one needs the same change in the other. m is {2, 2}: affected, and
// only genotype 1/2 allowed. NA and an empty genotype both become 0.
const std::vector<Person> kPersons = {{1, 0}, {2, 2}, {2, 2}, {2, 0}, {0, 1}, {0, 0}};

TEST(ToolCarriers, EveryPersonsProbabilitiesAgainstTheFamilySum) {
    TempDir dir;
    const std::string file = dir.write("n.csv", kFamily);
    const std::vector<std::string> args = {"carriers", file, "--freq", "0.8", "--pen", "0.05,0.5,0.9"};
    const RunResult csv = run_tool(args);
    ASSERT_EQ(0, csv.status) << csv.err;
    const auto rows = csv_rows(csv.out);
    // The header and six persons; asserted because the loop below indexes the rows without further
    // checks.
    ASSERT_EQ(7u, rows.size()) << csv.out;
    EXPECT_EQ("family,id,status,genotype,p_11,p_12,p_22,carrier,risk", csv.out.substr(0, csv.out.find('\n')));
    std::vector<std::string> json_args = args;
    json_args.insert(json_args.end(), {"--format", "json"});
    const json j = run_json(json_args);
    ASSERT_EQ(6u, j["persons"].size());
    // Likelihood of all the data, the denominator of every person's probabilities.
    const double total = nuclear_likelihood(kPersons, true);
    const char* const names[] = {"f", "m", "c", "d", "e", "u"};
    for (std::size_t r = 0; r < kPersons.size(); ++r) {
        const auto& row = rows[r + 1];
        const json& person = j["persons"][r];
        EXPECT_EQ(names[r], row[1]);
        EXPECT_EQ(names[r], person["id"]);
        EXPECT_EQ("N", row[0]);
        double risk = 0.0;
        for (int g = 0; g < 3; ++g) {
            // P(g | data) = L(data, g) / L(data); a result's other genotypes are 0.
            std::vector<Person> fixed = kPersons;
            // Must be read from kPersons, because the next line overwrites the tested genotype.
            // For e, tested 1/1, g = 0 gives total / total = 1, while fixing g = 1 would give a
            // positive likelihood for a genotype the test excluded; that case is set to 0 instead.
            const bool allowed = kPersons[r].allowed == 0 || ((kPersons[r].allowed >> g) & 1) != 0;
            fixed[r].allowed = 1 << g;
            const double want = allowed ? nuclear_likelihood(fixed, true) / total : 0.0;
            const double got = std::stod(row[4 + static_cast<std::size_t>(g)]);
            EXPECT_NEAR(got, want, 1e-14) << names[r] << " genotype " << g;
            // CSV and JSON print the same double.
            EXPECT_EQ(got, person[std::string("p_") + (g == 0 ? "11" : g == 1 ? "12" : "22")].get<double>()) << names[r];
            // Risk is the penetrance averaged over the person's genotype probabilities, built from
            // the expected values rather than the printed ones.
            risk += want * kPen[g];
        }
        // A carrier has at least one allele 2, so the carrier column is p_12 + p_22.
        EXPECT_NEAR(std::stod(row[7]), std::stod(row[5]) + std::stod(row[6]), 1e-15);
        // Only e and u have unknown status and so get a risk. For the others it is an empty field
        // in CSV and null in JSON.
        if (kPersons[r].status == 0) {
            EXPECT_NEAR(std::stod(row[8]), risk, 1e-14) << names[r];
            EXPECT_EQ(std::stod(row[8]), person["risk"].get<double>());
        } else {
            EXPECT_EQ("", row[8]) << names[r];
            EXPECT_TRUE(person["risk"].is_null());
        }
    }
    EXPECT_EQ("1/2", rows[2][3]);
    // d was entered as NA and comes out with an empty genotype.
    EXPECT_EQ("", rows[4][3]);
    EXPECT_EQ("1/1", rows[5][3]);
}

// Simulates families, fits them, then runs carriers twice: once from the fit's JSON and once with
// the fit's estimates typed in as --pen. The probabilities must agree, and only the run from the
// fit may carry standard errors.
TEST(ToolCarriers, AFitsErrorsComeWithItsEstimate) {
    TempDir dir;
    const std::string sim = dir.path("s.fam");
    ASSERT_EQ(0, run_tool({"simulate", "--families", "60", "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--seed", "4", "-o",
                           sim}).status);
    const std::string fit = dir.path("fit.json");
    const RunResult fitted = run_tool({"fit", sim, "--freq", "0.8", "--model", "dominant", "--format", "json", "-o", fit});
    ASSERT_EQ(0, fitted.status) << fitted.err;
    const json f = json::parse(read_file(fit));
    ASSERT_FALSE(f["natural_covariance"].is_null());
    // The natural covariance's diagonal is the penetrances' squared errors.
    for (std::size_t i = 0; i < 3; ++i) {
        const double se = f["penetrances"][std::string("pen") + std::to_string(i)]["se"].get<double>();
        EXPECT_NEAR(std::sqrt(f["natural_covariance"]["matrix"][i][i].get<double>()), se, 1e-12 * se) << i;
    }
    const json with = run_json({"carriers", sim, "--from-fit", fit, "--format", "json"});
    const double pen[3] = {f["penetrances"]["pen0"]["estimate"].get<double>(),
                           f["penetrances"]["pen1"]["estimate"].get<double>(),
                           f["penetrances"]["pen2"]["estimate"].get<double>()};
    std::ostringstream point;
    // 17 significant digits let each double survive the trip through text. With fewer, --pen would
    // be a slightly different point and the exact comparison of p_12 below could fail.
    point.precision(17);
    point << pen[0] << ',' << pen[1] << ',' << pen[2];
    const json plain = run_json({"carriers", sim, "--freq", "0.8", "--pen", point.str(), "--format", "json"});
    ASSERT_EQ(with["persons"].size(), plain["persons"].size());
    int positive = 0;
    for (std::size_t r = 0; r < with["persons"].size(); ++r) {
        const json& a = with["persons"][r];
        EXPECT_EQ(a["p_12"], plain["persons"][r]["p_12"]) << r;
        EXPECT_FALSE(plain["persons"][r].contains("p_12_se"));
        const double se = a["carrier_se"].get<double>();
        EXPECT_GE(se, 0.0);
        EXPECT_LT(se, 0.5);
        positive += se > 0.0;
        // The carrier probability is 1 - p_11, and subtracting from a constant leaves the standard
        // error unchanged.
        EXPECT_EQ(a["carrier_se"], a["p_11_se"]);
    }
    // Zero errors pass the bounds in the loop, so this keeps the test from passing when every
    // error is 0.
    EXPECT_GT(positive, 0);
    const RunResult csv = run_tool({"carriers", sim, "--from-fit", fit});
    // The closing newline in the pattern pins risk_se as the last column.
    EXPECT_NE(std::string::npos, csv.out.find("risk,p_11_se,p_12_se,p_22_se,carrier_se,risk_se\n"));
}

// One failing command line: name labels the failure message, says is a piece of text that stderr
// must contain.
struct BadCall {
    const char* name;
    std::vector<std::string> args;  // after the file; FIT is the fit's JSON
    const char* says;
};

TEST(ToolCarriers, BadCallsAreNamed) {
    TempDir dir;
    const std::string file = dir.write("n.csv", kFamily);
    const std::string fit = dir.path("fit.json");
    // A real fit is needed so that the case giving both --from-fit and --pen fails for the
    // combination, not for an unreadable file.
    ASSERT_EQ(0, run_tool({"fit", file, "--freq", "0.8", "--format", "json", "-o", fit}).status);
    const std::string not_fit = dir.write("x.json", "{\"command\": \"eval\"}");
    const BadCall cases[] = {
        {"no point", {"--freq", "0.8"}, "--pen is required"},
        {"pen and fit", {"--from-fit", fit, "--pen", "0.1,0.2,0.3"}, "leave out --pen and --freq"},
        {"not a fit", {"--from-fit", not_fit}, "is not a fit's JSON"},
        {"text", {"--freq", "0.8", "--pen", "0.1,0.2,0.3", "--format", "text"}, "csv or json"},
    };
    for (const BadCall& c : cases) {
        std::vector<std::string> args = {"carriers", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tool(args);
        EXPECT_NE(0, r.status) << c.name;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << ": " << r.err;
    }
    // Data the point cannot give name the pedigree.
    const std::string impossible = dir.write("i.csv", "famid,id,father,mother,sex,status,genotype\n"
                                                      "Q,a,0,0,1,2,1/1\nQ,b,0,0,2,1,\nQ,c,a,b,1,1,\n");
    // a is affected with genotype 1/1, whose penetrance is 0 here, so the family's likelihood is 0
    // and there is nothing to divide by.
    const RunResult r = run_tool({"carriers", impossible, "--freq", "0.8", "--pen", "0,0.5,0.9"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Q")) << r.err;
}

TEST(ToolCosegregation, TheBayesFactorAgainstTheFamilySums) {
    TempDir dir;
    const std::string file = dir.write("n.csv", kFamily);
    const json j = run_json({"cosegregation", file, "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--format", "json"});
    // The five likelihoods: with and without each part of the data.
    std::vector<Person> genotypes = kPersons, phenotypes = kPersons, proband = kPersons, proband_alone = kPersons;
    for (std::size_t r = 0; r < kPersons.size(); ++r) {
        phenotypes[r].allowed = 0;
        // Index 2 is c, the proband. Both copies keep only c's genotype; they differ in whether
        // the statuses are counted in the calls below.
        if (r != 2) proband[r].allowed = proband_alone[r].allowed = 0;
    }
    const double joint = nuclear_likelihood(kPersons, true), lp = nuclear_likelihood(phenotypes, true),
                 lg = nuclear_likelihood(genotypes, false), lpro = nuclear_likelihood(proband, true),
                 lgpro = nuclear_likelihood(proband_alone, false);
    // lp cancels, leaving (joint / lpro) / (lg / lgpro): the probability of the relatives'
    // genotypes given the proband's, with the phenotypes over without them. The two factors stay
    // apart because the tool reports each one's logarithm.
    const double bf = joint / (lp * lg) * (lp * lgpro / lpro);
    const json& fam = j["families"][0];
    EXPECT_EQ("N", fam["family"]);
    EXPECT_NEAR(fam["bf"].get<double>() / bf, 1.0, 1e-12);
    EXPECT_NEAR(fam["log10_bf"].get<double>(), std::log10(bf), 1e-12);
    EXPECT_NEAR(fam["log10_uncorrected"].get<double>(), std::log10(joint / (lp * lg)), 1e-12);
    EXPECT_NEAR(fam["log10_correction"].get<double>(), std::log10(lp * lgpro / lpro), 1e-12);
    EXPECT_EQ(1, fam["probands"]);
    // m, c and e have genotypes; NA and empty fields do not count as tested.
    EXPECT_EQ(3, fam["tested"]);
    EXPECT_EQ(j["combined"]["log10_bf"], fam["log10_bf"]);
    // Two families multiply; the text names the thresholds beside the numbers.
    const std::string two = kFamily;
    // The header line is cut off, since in the middle of the joined file it would be read as a
    // person.
    std::string copy = std::string(kFamily).substr(std::string(kFamily).find('\n') + 1);
    // "N," occurs only as the family field at the start of a row; d's NA is not followed by a
    // comma there, so it is left alone. Individual ids repeat in both families and are told apart
    // by the family alone.
    for (std::size_t at = 0; (at = copy.find("N,", at)) != std::string::npos; at += 2) copy[at] = 'M';
    const std::string both = dir.write("both.csv", two + copy);
    const json b = run_json({"cosegregation", both, "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--format", "json"});
    EXPECT_EQ(2u, b["families"].size());
    // The factors multiply, so equal families add the same logarithm twice.
    EXPECT_NEAR(b["combined"]["log10_bf"].get<double>(), 2 * std::log10(bf), 1e-12);
    const RunResult text = run_tool({"cosegregation", both, "--freq", "0.8", "--pen", "0.05,0.5,0.9"});
    EXPECT_EQ(0, text.status) << text.err;
    EXPECT_NE(std::string::npos, text.out.find("all families")) << text.out;
    EXPECT_NE(std::string::npos, text.out.find("Tavtigian")) << text.out;
    const RunResult csv = run_tool({"cosegregation", both, "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--format", "csv"});
    EXPECT_EQ(0, csv.status);
    EXPECT_EQ(4u, csv_rows(csv.out).size()) << csv.out;
}

TEST(ToolCosegregation, ProbandsThatCannotBeUsedAreNamed) {
    TempDir dir;
    // Each case is a trio that differs from a usable one only in c's status, proband flag or
    // genotype.
    struct Case {
        const char* name;
        const char* rows;
        const char* says;
    } cases[] = {
        {"no proband", "N,f,0,0,1,1,0,\nN,m,0,0,2,2,0,1/2\nN,c,f,m,1,2,0,1/2\n", "family N has no proband"},
        {"unaffected proband", "N,f,0,0,1,1,0,\nN,m,0,0,2,2,0,1/2\nN,c,f,m,1,1,1,1/2\n",
         "individual 'c': the proband is unaffected"},
        {"untested proband", "N,f,0,0,1,1,0,\nN,m,0,0,2,2,0,1/2\nN,c,f,m,1,2,1,\n",
         "individual 'c': the proband is untested"},
        {"non-carrier proband", "N,f,0,0,1,1,0,\nN,m,0,0,2,2,0,1/2\nN,c,f,m,1,2,1,noncarrier\n",
         "individual 'c': the proband is not a carrier"},
    };
    for (const Case& c : cases) {
        const std::string file =
            dir.write("c.csv", std::string("famid,id,father,mother,sex,status,proband,genotype\n") + c.rows);
        const RunResult r = run_tool({"cosegregation", file, "--freq", "0.8", "--pen", "0.05,0.5,0.9"});
        EXPECT_EQ(1, r.status) << c.name;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << ": " << r.err;
    }
    const std::string file = dir.write("n.csv", kFamily);
    // The family itself is usable here and only the option is refused, hence exit status 2 where
    // the bad data above gave 1.
    const RunResult r = run_tool({"cosegregation", file, "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--ascertainment",
                                  "proband"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("own correction")) << r.err;
}

}  // namespace
}  // namespace pedpoly::cli_testing

namespace pedpoly::cli_testing {
namespace {

// Families simulated with known penetrances, ascertained through an
// affected proband and half their members tested: the fit corrected for
// the probands' phenotypes and genotypes recovers the truth within its
// standard errors.
TEST(ToolSimulateTested, TheCorrectedFitRecoversTheTruth) {
    TempDir dir;
    const std::string file = dir.path("t.csv");
    ASSERT_EQ(0, run_tool({"simulate", "--families", "400", "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--tested", "0.5",
                           "--seed", "7", "-o", file})
                     .status);
    const json fit = run_json({"fit", file, "--freq", "0.8", "--ascertainment", "proband", "--format", "json"});
    EXPECT_EQ("the probands' phenotypes and genotypes", fit["conditioned_on"]);
    // Every family's proband is tested, although --tested 0.5 covers only half of the members.
    EXPECT_EQ(400, fit["data"]["tested_probands"]);
    for (int g = 0; g < 3; ++g) {
        const json& e = fit["penetrances"][std::string("pen") + std::to_string(g)];
        // The fixed seed makes the sample repeatable, so this bound of 3.5 standard errors does
        // not fail now and then by chance.
        EXPECT_LT(std::fabs(e["estimate"].get<double>() - kPen[g]), 3.5 * e["se"].get<double>()) << "pen" << g;
    }
}

TEST(ToolSimulateTested, EachFamilyHasOneAffectedTestedProband) {
    const RunResult r = run_tool({"simulate", "--families", "50", "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--tested",
                                  "proband", "--seed", "3"});
    ASSERT_EQ(0, r.status) << r.err;
    const auto rows = csv_rows(r.out);
    ASSERT_EQ("famid,id,father,mother,sex,status,proband,genotype", r.out.substr(0, r.out.find('\n')));
    std::map<std::string, int> probands;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(8u, row.size()) << i;
        if (row[6] == "1") {
            // A family enters the map only through a proband row, so 50 keys, each with count 1,
            // prove exactly one proband in each family.
            ++probands[row[0]];
            EXPECT_EQ("2", row[5]);
            EXPECT_TRUE(row[7] == "1/1" || row[7] == "1/2" || row[7] == "2/2") << row[7];
        } else {
            EXPECT_EQ("", row[7]);
        }
    }
    EXPECT_EQ(50u, probands.size());
    for (const auto& [family, count] : probands) EXPECT_EQ(1, count) << family;
    for (const char* bad : {"none", "1.5", "0"}) {
        const RunResult b = run_tool({"simulate", "--families", "5", "--freq", "0.8", "--pen", "0.05,0.5,0.9", "--tested", bad});
        EXPECT_EQ(2, b.status) << bad;
        EXPECT_NE(std::string::npos, b.err.find("--tested takes")) << b.err;
    }
    // With all penetrances 0 nobody is ever affected, so no family can supply a proband. The
    // options are well formed, so the status is 1, not the 2 of a bad --tested value.
    const RunResult nobody = run_tool({"simulate", "--families", "5", "--freq", "0.8", "--pen", "0,0,0", "--tested", "all"});
    EXPECT_EQ(1, nobody.status);
    EXPECT_NE(std::string::npos, nobody.err.find("no affected proband")) << nobody.err;
}

}  // namespace
}  // namespace pedpoly::cli_testing

namespace pedpoly::cli_testing {
namespace {

// Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// draw marks the tested and, with --carriers, prints everyone's P(carrier)
// from the same rows carriers writes.
TEST(ToolDrawCarriers, EveryPersonHasItsProbabilityUnderItsLabel) {
    TempDir dir;
    const std::string file = dir.write("n.csv", kFamily);
    const RunResult plain = run_tool({"draw", file});
    ASSERT_EQ(0, plain.status) << plain.err;
    // One genotype label each for m, c and e, the three tested persons.
    EXPECT_EQ(3u, count_of(plain.out, "class=\"genotype\""));
    EXPECT_EQ(0u, count_of(plain.out, "class=\"carrier\""));
    const RunResult with = run_tool({"draw", file, "--carriers", "--freq", "0.8", "--pen", "0.05,0.5,0.9"});
    ASSERT_EQ(0, with.status) << with.err;
    EXPECT_EQ(6u, count_of(with.out, "class=\"carrier\""));
    // m and c are tested 1/2, e is 1/1.
    EXPECT_EQ(2u, count_of(with.out, "P(+) 100%"));
    // The pattern starts at "P(+) ", so the "0%" that ends "100%" is not counted here.
    EXPECT_EQ(1u, count_of(with.out, "P(+) 0%"));
    // A penetrance has no use in a plain drawing, so without --carriers it is refused as a usage
    // error.
    const RunResult alone = run_tool({"draw", file, "--pen", "0.05,0.5,0.9"});
    EXPECT_EQ(2, alone.status);
    EXPECT_NE(std::string::npos, alone.err.find("go with --carriers")) << alone.err;
}

}  // namespace
}  // namespace pedpoly::cli_testing
