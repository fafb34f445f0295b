// Splitting families into connected pedigrees, the integer tables handed to
// the library, and the structural problems found before the library runs.
#include <gtest/gtest.h>

#include <sstream>

#include "case_names.h"
#include "family_split.h"
#include "pedpoly.h"

namespace pedpoly::cli {
namespace {

std::vector<Pedigree> split_text(const std::string& text) {
    std::vector<RawFamily> fams;
    std::vector<std::string> errors;
    std::istringstream in(text);
    read_pedigree_stream(in, "t.fam", FileFormat::whitespace, false, fams, errors);
    EXPECT_TRUE(errors.empty());
    return split_families(fams);
}

// "name[linked|free]: label(father label, mother label) ..." with the table's
// parent ids translated back through the labels.
std::string describe(const std::vector<Pedigree>& peds) {
    std::string s;
    for (const Pedigree& p : peds) {
        s += p.name + (p.linked ? "[linked]" : "[free]") + ":";
        for (int r = 0; r < p.n; ++r) {
            auto label_of = [&](int id) -> std::string {
                if (id == 0) return "0";
                for (int q = 0; q < p.n; ++q)
                    if (p.id(q) == id) return p.labels[static_cast<size_t>(q)];
                return "?";
            };
            s += " " + p.labels[static_cast<size_t>(r)] + "(" + label_of(p.father(r)) + "," + label_of(p.mother(r)) +
                 ")";
        }
        s += ";";
    }
    return s;
}

TEST(FamilySplit, ConnectedFamilyKeepsItsName) {
    const auto peds = split_text("F kid dad mom 1 2\nF dad 0 0 1 1\nF mom 0 0 2 0\n");
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_EQ(describe(peds), "F[linked]: kid(dad,mom) dad(0,0) mom(0,0);");
    EXPECT_EQ(peds[0].phenotyped, 2);
    EXPECT_EQ(peds[0].code, 0);
    // Integer ids are unique and nonzero.
    for (int r = 0; r < peds[0].n; ++r) EXPECT_GT(peds[0].id(r), 0);
    EXPECT_NE(peds[0].id(0), peds[0].id(1));
}

TEST(FamilySplit, DisconnectedPartsAndUnlinkedIndividuals) {
    // Two nuclear families, a couple without children and a lone individual,
    // all under one family id; and a second family of one singleton.
    const auto peds = split_text(
        "F s1 0 0 1 2\n"
        "F a 0 0 1 1\nF b 0 0 2 2\nF c a b 1 2\n"
        "F x 0 0 1 1\nF y 0 0 2 1\nF z x y 2 2\nF w x y 1 1\n"
        "F m1 0 0 1 1\nF m2 0 0 2 2\n"
        "G only 0 0 2 2\n");
    EXPECT_EQ(describe(peds),
              "F/unlinked[free]: s1(0,0) m1(0,0) m2(0,0);"
              "F/1[linked]: a(0,0) b(0,0) c(a,b);"
              "F/2[linked]: x(0,0) y(0,0) z(x,y) w(x,y);"
              "G[free]: only(0,0);");
    for (const Pedigree& p : peds) EXPECT_EQ(p.family, p.name.substr(0, 1));
}

TEST(FamilySplit, ExtendedPedigreeLinkedThroughMarriagesStaysWhole) {
    // Grandparents, their son, his wife (with her own parents) and their child.
    const auto peds = split_text(
        "F gf 0 0 1 1\nF gm 0 0 2 1\nF son gf gm 1 2\nF wife wf wm 2 1\n"
        "F wf 0 0 1 1\nF wm 0 0 2 2\nF kid son wife 1 2\n");
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_TRUE(peds[0].linked);
    EXPECT_EQ(peds[0].n, 7);
}

TEST(FamilySplit, SameFamilyIdInTwoFilesIsNamedByFile) {
    std::vector<RawFamily> fams = {{"a.fam", "F", {{"1", "", "", 1, 2, 1}}}, {"b.fam", "F", {{"1", "", "", 1, 1, 1}}},
                                   {"b.fam", "G", {{"1", "", "", 1, 1, 1}}}};
    const auto peds = split_families(fams);
    ASSERT_EQ(peds.size(), 3u);
    EXPECT_EQ(peds[0].name, "a.fam:F");
    EXPECT_EQ(peds[1].name, "b.fam:F");
    EXPECT_EQ(peds[2].name, "G");
}

struct ProblemCase {
    const char* what;
    std::string text;
    int code;
    const char* detail;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.what; }

class FamilySplitProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(FamilySplitProblem, FlagsThePartWithTheLibrarysCode) {
    const ProblemCase& c = GetParam();
    const auto peds = split_text(c.text + "G a 0 0 1 1\nG b 0 0 2 1\nG c a b 1 2\n");
    ASSERT_GE(peds.size(), 2u);
    EXPECT_EQ(peds[0].code, c.code) << c.what;
    EXPECT_EQ(peds[0].detail, c.detail) << c.what;
    EXPECT_EQ(peds.back().code, 0) << "other families are not affected";
}

const ProblemCase problem_cases[] = {
    {"missing mother", "F d 0 0 1 1\nF k d mum 1 2\n", PEDPOLY_ERR_MISSING_PARENT,
     "individual 'k' lists mother 'mum', who is not in the family"},
    {"missing father", "F m 0 0 2 1\nF k dad m 1 2\n", PEDPOLY_ERR_MISSING_PARENT,
     "individual 'k' lists father 'dad', who is not in the family"},
    {"father without mother", "F d 0 0 1 1\nF k d 0 1 2\n", PEDPOLY_ERR_ONE_PARENT,
     "individual 'k' has a father but no mother"},
    {"mother without father", "F m 0 0 2 1\nF k 0 m 1 2\n", PEDPOLY_ERR_ONE_PARENT,
     "individual 'k' has a mother but no father"},
    {"same parents", "F d 0 0 1 1\nF k d d 1 2\n", PEDPOLY_ERR_SAME_PARENTS,
     "individual 'k' has 'd' as both father and mother"},
    {"own parent", "F m 0 0 2 1\nF k k m 1 2\n", PEDPOLY_ERR_OWN_ANCESTOR, "individual 'k' is listed as its own parent"},
};

INSTANTIATE_TEST_SUITE_P(Structure, FamilySplitProblem, ::testing::ValuesIn(problem_cases),
                         cli_testing::case_name<FamilySplitProblem::ParamType>);

TEST(FamilySplit, TwoMatesAreDescribedByName) {
    const auto peds = split_text("T p 0 0 1 2\nT m1 0 0 2 1\nT m2 0 0 2 1\nT k1 p m1 1 1\nT k2 p m2 2 2\n");
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_EQ(peds[0].code, 0) << "left to the library";
    EXPECT_EQ(describe_rejection(peds[0], PEDPOLY_ERR_TWO_MATES), "'p' has children with 'm1' and 'm2'");
    EXPECT_EQ(describe_rejection(peds[0], PEDPOLY_ERR_LOOP), "");
}

}  // namespace
}  // namespace pedpoly::cli
