// The typed API's simulator: its rows are the library's simulator's (the
// one the tool writes), its refusals name the option, and an onset model
// takes its covariates from the values given.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pedpoly.h"
#include "simulation/simulate.h"

namespace {

// Runs the simulator through the C API and holds its output against the C++ simulator and against
// the options given. simulate turns options into an owning Simulation, whose deleter
// SimulationFree releases the handle, and rows_of copies the handle's columns into a Rows value
// that can be indexed freely. The tests compare rows one by one at the same seed, change an
// otherwise accepted set of options to provoke refusals, and check what ages and covariates look
// like under an onset model.
struct SimulationFree {
    void operator()(pedpoly_simulation* s) const { pedpoly_simulation_free(s); }
};
using Simulation = std::unique_ptr<pedpoly_simulation, SimulationFree>;

struct Rows {
    std::vector<int> family, id, father, mother, sex, status, genotype, liability;
    std::vector<double> age, covariates;
};

// Asks for the sizes first, because pedpoly_simulation_rows writes through bare pointers and the
// vectors have to be long enough before the call.
Rows rows_of(const pedpoly_simulation* s) {
    pedpoly_simulation_info info{};
    EXPECT_EQ(pedpoly_simulation_describe(s, &info), PEDPOLY_OK);
    const size_t n = static_cast<size_t>(info.rows);
    Rows r;
    for (auto* v : {&r.family, &r.id, &r.father, &r.mother, &r.sex, &r.status, &r.genotype, &r.liability}) v->resize(n);
    r.age.resize(n);
    // Covariates share one array, row after row: covariate c of row i is at i * n_covariates + c.
    // With no covariates the vector stays empty.
    r.covariates.resize(n * static_cast<size_t>(info.n_covariates));
    EXPECT_EQ(pedpoly_simulation_rows(s, r.family.data(), r.id.data(), r.father.data(), r.mother.data(), r.sex.data(),
                                      r.status.data(), r.genotype.data(), r.liability.data(), r.age.data(),
                                      r.covariates.data()),
              PEDPOLY_OK);
    return r;
}

// A refusal is reported as a test failure with the library's message, and the null handle is still
// wrapped, since unique_ptr does not call its deleter on null.
Simulation simulate(const pedpoly_simulation_options& o) {
    pedpoly_simulation* s = nullptr;
    char why[300] = "";
    EXPECT_EQ(pedpoly_simulate(&o, &s, why, sizeof why), PEDPOLY_OK) << why;
    return Simulation(s);
}

TEST(TypedApiSimulation, RowsAreTheLibrarySimulatorsFamilies) {
    const double pen[6] = {0.05, 0.4, 0.8, 0.1, 0.3, 0.6};
    const double share[2] = {1, 2};
    pedpoly_simulation_options o;
    pedpoly_simulation_options_default(&o);
    o.families = 120;
    o.freq = 0.6;
    o.n_classes = 2;
    o.pen = pen;
    o.class_share = share;
    o.missing = 0.1;
    o.seed = 17;
    o.min_size = 3;
    o.max_size = 15;
    const Simulation s = simulate(o);
    // The same settings again for the C++ simulator. Options not set here keep their defaults on
    // both sides, so the comparison also depends on those defaults agreeing.
    pedpoly::simulation::SimulateOptions cpp;
    cpp.families = 120;
    cpp.allele_freq = 0.6;
    // The flat array of six on the C side holds three penetrances per class, class after class;
    // here the classes are separate vectors.
    cpp.pen = {{0.05, 0.4, 0.8}, {0.1, 0.3, 0.6}};
    cpp.class_share = {1, 2};
    cpp.missing = 0.1;
    cpp.seed = 17;
    cpp.min_size = 3;
    cpp.max_size = 15;
    const auto families = pedpoly::simulation::simulate_families(cpp);
    const Rows r = rows_of(s.get());
    // k counts rows across families and is not reset. The assertion on k inside the loop stops
    // before reading past the columns, and the check after it catches surplus rows.
    size_t k = 0;
    for (size_t f = 0; f < families.size(); ++f)
        for (size_t i = 0; i < families[f].size(); ++i, ++k) {
            const auto& x = families[f][i];
            ASSERT_LT(k, r.id.size());
            EXPECT_EQ(r.family[k], static_cast<int>(f));
            EXPECT_EQ(r.id[k], static_cast<int>(i) + 1);
            // The C++ members hold parents as indexes from 0 while the API gives ids from 1, so
            // index 0 becomes id 1 and -1 becomes 0.
            EXPECT_EQ(r.father[k], x.father + 1);
            EXPECT_EQ(r.mother[k], x.mother + 1);
            EXPECT_EQ(r.sex[k], x.sex);
            EXPECT_EQ(r.status[k], x.status);
            EXPECT_EQ(r.genotype[k], x.genotype);
            EXPECT_EQ(r.liability[k], x.liability);
            EXPECT_TRUE(std::isnan(r.age[k])) << "no onset model, no age";
        }
    EXPECT_EQ(k, r.id.size());
    char label[16];
    // Labels count from 1, so family index 6 gives FAM007. Index 120 is one past the last of the
    // 120 families and is refused.
    ASSERT_EQ(pedpoly_simulation_family_label(s.get(), 6, label, sizeof label), PEDPOLY_OK);
    EXPECT_STREQ(label, "FAM007");
    EXPECT_EQ(pedpoly_simulation_family_label(s.get(), 120, label, sizeof label), PEDPOLY_ERR_BAD_ARGUMENT);
    // FAM001 takes six characters and a terminating zero, seven bytes, so a buffer of six is one
    // too short.
    EXPECT_EQ(pedpoly_simulation_family_label(s.get(), 0, label, 6), PEDPOLY_ERR_BAD_ARGUMENT) << "no room for FAM001";
}

TEST(TypedApiSimulation, RefusalsSayWhichOptionIsOutOfRange) {
    const double pen[3] = {0.1, 0.5, 0.9}, bad_pen[3] = {0.1, 0.5, 1.5}, share[1] = {0};
    // set changes an otherwise accepted set of options, and message is a fragment to look for in
    // the refusal, not its full text.
    struct Case {
        const char* what;
        void (*set)(pedpoly_simulation_options&);
        const char* message;
    };
    // A lambda without captures converts to the plain function pointer in Case, and such a lambda
    // can still name static variables. The local arrays are therefore reached through static
    // pointers.
    static const double* const good = pen;
    static const double* const bad = bad_pen;
    static const double* const zero = share;
    const Case cases[] = {
        {"no families", [](pedpoly_simulation_options& o) { o.families = 0; }, "number of families"},
        {"sizes reversed", [](pedpoly_simulation_options& o) { o.min_size = 9, o.max_size = 5; }, "family sizes"},
        {"a pair", [](pedpoly_simulation_options& o) { o.min_size = 2; }, "family sizes"},
        {"frequency", [](pedpoly_simulation_options& o) { o.freq = 1.5; }, "allele frequency"},
        {"missing", [](pedpoly_simulation_options& o) { o.missing = 1.0; }, "unknown statuses"},
        {"nuclear", [](pedpoly_simulation_options& o) { o.nuclear_share = -0.1; }, "nuclear families"},
        {"penetrance", [](pedpoly_simulation_options& o) { o.pen = bad; }, "every penetrance"},
        {"no penetrances", [](pedpoly_simulation_options& o) { o.pen = nullptr; }, "give the penetrances"},
        {"classes", [](pedpoly_simulation_options& o) { o.n_classes = 9; }, "n_classes"},
        {"shares", [](pedpoly_simulation_options& o) { o.class_share = zero; }, "not all be 0"},
    };
    for (const Case& c : cases) {
        pedpoly_simulation_options o;
        pedpoly_simulation_options_default(&o);
        o.pen = good;
        // Runs after the usable penetrances are set, so that the cases on penetrances can replace
        // them or take them away.
        c.set(o);
        // Starting from null would let the check below pass even if the call had left s untouched.
        // The made-up pointer is only compared, not followed.
        pedpoly_simulation* s = reinterpret_cast<pedpoly_simulation*>(&o);  // overwritten with NULL
        char why[300] = "";
        EXPECT_EQ(pedpoly_simulate(&o, &s, why, sizeof why), PEDPOLY_ERR_BAD_ARGUMENT) << c.what;
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_NE(std::string(why).find(c.message), std::string::npos) << c.what << ": " << why;
    }
    pedpoly_simulation* s = nullptr;
    EXPECT_EQ(pedpoly_simulate(nullptr, &s, nullptr, 0), PEDPOLY_ERR_BAD_ARGUMENT);
    pedpoly_simulation_info info{};
    EXPECT_EQ(pedpoly_simulation_describe(nullptr, &info), PEDPOLY_ERR_BAD_ARGUMENT);
}

TEST(TypedApiSimulation, AnOnsetModelTakesItsCovariatesFromTheValues) {
    pedpoly_onset_setup setup;
    pedpoly_onset_setup_default(&setup);
    const char* names[] = {"scale0", "scale1", "scale2", "shape", "beta.sexfemale", "beta.z"};
    const double values[] = {120, 70, 50, 3, 0.6, 0.2};
    pedpoly_simulation_options o;
    pedpoly_simulation_options_default(&o);
    o.families = 60;
    o.onset = &setup;
    o.n_values = 6;
    o.value_names = names;
    o.values = values;
    o.censor_min = 30;
    o.censor_max = 80;
    o.missing = 0.1;
    const Simulation s = simulate(o);
    pedpoly_simulation_info info{};
    ASSERT_EQ(pedpoly_simulation_describe(s.get(), &info), PEDPOLY_OK);
    EXPECT_EQ(info.ages, 1);
    // The two covariates come from the value names beginning with beta: sexfemale first, then z at
    // index 1.
    ASSERT_EQ(info.n_covariates, 2);
    const char* name = nullptr;
    ASSERT_EQ(pedpoly_simulation_covariate(s.get(), 1, &name), PEDPOLY_OK);
    EXPECT_STREQ(name, "z");
    const Rows r = rows_of(s.get());
    for (size_t i = 0; i < r.id.size(); ++i) {
        // Covariate 0 is the indicator of sex 2. With two covariates per row it sits at the even
        // positions of the array.
        EXPECT_EQ(r.covariates[2 * i], r.sex[i] == 2 ? 1.0 : 0.0);
        // An unknown status has no age. Status 1 has an age inside the censoring range of 30 to
        // 80, and status 2 has one no later than its upper end.
        if (r.status[i] == 0) EXPECT_TRUE(std::isnan(r.age[i]));
        if (r.status[i] == 1) EXPECT_TRUE(r.age[i] >= 30 && r.age[i] <= 80);
        if (r.status[i] == 2) EXPECT_LE(r.age[i], 80);
    }
    // A parameter the model lacks, or one left out, is the model's refusal.
    const char* wrong[] = {"scale0", "scale1", "scale2", "shape", "beta.sexfemale", "scale9"};
    o.value_names = wrong;
    pedpoly_simulation* out = nullptr;
    char why[300] = "";
    EXPECT_EQ(pedpoly_simulate(&o, &out, why, sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_NE(std::string(why).find("no parameter 'scale9'"), std::string::npos) << why;
    o.value_names = names;
    // Five values leave out beta.z, and penetrances are now given beside the onset model. The
    // message checked is the one saying that these two exclude each other.
    o.n_values = 5;
    const double pen[3] = {0.1, 0.2, 0.3};
    o.pen = pen;
    EXPECT_EQ(pedpoly_simulate(&o, &out, why, sizeof why), PEDPOLY_ERR_BAD_ARGUMENT);
    EXPECT_NE(std::string(why).find("exclude each other"), std::string::npos) << why;
}

}  // namespace
