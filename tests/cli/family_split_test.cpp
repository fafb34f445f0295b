// Splitting families into connected pedigrees, the integer tables handed to
// the library, and the structural problems found before the library runs.
#include <gtest/gtest.h>

#include <sstream>

#include "case_names.h"
#include "family_split.h"
#include "pedpoly.h"

namespace pedpoly::cli {
namespace {

// Checks how families read from text are cut into connected pedigrees, and how structural errors
// come back as a code and a message. Apart from one test that builds its families by hand, rows go
// through read_pedigree_stream, must give no read errors, and are passed to split_families. Where
// a split succeeds, describe turns the result into one string, so names, row order and parent
// links can be compared together. A faulty family stays whole with its error stored on the
// pedigree; explain_refusal is tested on pedigrees the splitter accepted.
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
            // Id 0 stands for no parent. An id carried by no row of the same pedigree comes out as
            // "?", so a parent left behind in another part, or a wrong id in the table, changes
            // the string and fails the comparison.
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
    // People with neither a parent nor a child are pooled into one free pedigree, put before the
    // linked parts and kept in file order. A shared family id does not join m1 and m2, since no
    // child names them both. G yields a single pedigree and so keeps its bare name.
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
    // Only the kid row joins the two sides: without it gf, gm and son would form one part and wf,
    // wm and wife another.
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_TRUE(peds[0].linked);
    EXPECT_EQ(peds[0].n, 7);
}

TEST(FamilySplit, SameFamilyIdInTwoFilesIsNamedByFile) {
    auto one = [](const char* file, const char* id, int status) {
        RawFamily f;
        f.file = file;
        f.id = id;
        f.rows.emplace_back();
        f.rows.back().id = "1";
        f.rows.back().sex = 1;
        f.rows.back().status = status;
        f.rows.back().liability = 1;
        return f;
    };
    // F occurs in both files, so both copies get their file name as a prefix; G occurs in one file
    // and keeps its bare id.
    std::vector<RawFamily> fams = {one("a.fam", "F", 2), one("b.fam", "F", 1), one("b.fam", "G", 1)};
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
    // With add, a second parent that is not named is filled by a new founder and is no error, so
    // the two cases that expect PEDPOLY_ERR_ONE_PARENT must set refuse.
    core::OneParent one_parent = core::OneParent::add;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.what; }

class FamilySplitProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(FamilySplitProblem, RejectsTheFamilyWithTheCheckersMessage) {
    const ProblemCase& c = GetParam();
    std::vector<RawFamily> fams;
    std::vector<std::string> errors;
    // The valid trio G is appended to every case so that the test can see the error in F stay with
    // F. It comes last, so the line numbers in the expected messages count from the first row of
    // the case text.
    std::istringstream in(c.text + "G a 0 0 1 1\nG b 0 0 2 1\nG c a b 1 2\n");
    read_pedigree_stream(in, "t.fam", FileFormat::whitespace, false, fams, errors);
    ASSERT_TRUE(errors.empty());
    const auto peds = split_families(fams, c.one_parent);
    // F stays one pedigree even when its rows would fall apart: in the case of a father without a
    // mother, x is linked to nobody, yet no separate part is made for it.
    ASSERT_EQ(peds.size(), 2u) << "the family is one rejected pedigree, unsplit";
    EXPECT_EQ(peds[0].code, c.code) << c.what;
    EXPECT_EQ(peds[0].detail, c.detail) << c.what;
    EXPECT_EQ(peds.back().code, 0) << "other families are not affected";
}

// The row number in a message is that of the individual it is about, which need not be the child:
// for a father coded female it is 1, the row of d, not 3, the row of k. In the cycle case a names
// c, c names b and b names a, and the report starts at a, in row 2. In the last case d has sex 0,
// so the conflict comes from its two roles and not from a coded sex.
const ProblemCase problem_cases[] = {
    {"missing mother", "F d 0 0 1 1\nF k d mum 1 2\n", PEDPOLY_ERR_MISSING_PARENT,
     "t.fam:2: family 'F', individual 'k' names mother 'mum', who has no row: add a founder row for 'mum'"},
    {"missing father", "F m 0 0 2 1\nF k dad m 1 2\n", PEDPOLY_ERR_MISSING_PARENT,
     "t.fam:2: family 'F', individual 'k' names father 'dad', who has no row: add a founder row for 'dad'"},
    {"father without mother, refused", "F d 0 0 1 1\nF x 0 0 2 1\nF k d 0 1 2\n", PEDPOLY_ERR_ONE_PARENT,
     "t.fam:3: family 'F', individual 'k' names father 'd' but no mother: give both parents or neither, or let "
     "pedpoly add a founder for the mother",
     core::OneParent::refuse},
    {"mother without father, refused", "F m 0 0 2 1\nF k 0 m 1 2\n", PEDPOLY_ERR_ONE_PARENT,
     "t.fam:2: family 'F', individual 'k' names mother 'm' but no father: give both parents or neither, or let "
     "pedpoly add a founder for the father",
     core::OneParent::refuse},
    {"same parents", "F d 0 0 1 1\nF k d d 1 2\n", PEDPOLY_ERR_SAME_PARENTS,
     "t.fam:2: family 'F', individual 'k' names 'd' as both father and mother: correct one of the two"},
    {"own parent", "F m 0 0 2 1\nF k k m 1 2\n", PEDPOLY_ERR_OWN_ANCESTOR,
     "t.fam:2: family 'F', individual 'k' names itself as its father: correct the father's id"},
    {"own ancestor", "F m 0 0 2 1\nF a c m 1 2\nF b a m 1 2\nF c b m 1 2\n", PEDPOLY_ERR_OWN_ANCESTOR,
     "t.fam:2: family 'F', individual 'a' is its own ancestor ('a' -> 'c' -> 'b' -> 'a', each a child of the next): "
     "correct a parent id on this cycle"},
    {"father coded female", "F d 0 0 2 1\nF m 0 0 2 1\nF k d m 1 2\n", PEDPOLY_ERR_BAD_SEX,
     "t.fam:1: family 'F', individual 'd' is coded female but is the father of 'k': correct the sex of 'd' or the "
     "parents of 'k'"},
    {"mother of one child, father of another", "F d 0 0 0 1\nF m 0 0 2 1\nF x 0 0 1 1\nF k d m 1 2\nF j x d 1 2\n",
     PEDPOLY_ERR_BAD_SEX,
     "t.fam:1: family 'F', individual 'd' is the father of 'k' and the mother of 'j': correct the parents of one of "
     "them"},
};

INSTANTIATE_TEST_SUITE_P(Structure, FamilySplitProblem, ::testing::ValuesIn(problem_cases),
                         cli_testing::case_name<FamilySplitProblem::ParamType>);

TEST(FamilySplit, OneKnownParentGetsAnAddedFounderSharedBySibs) {
    // k1 and k2 have mother m and no father; j has father d and no mother.
    const auto peds = split_text("F m 0 0 2 1\nF k1 0 m 1 2\nF k2 0 m 2 2\nF d 0 0 1 1\nF j d 0 1 1\n");
    // An added founder is appended after the rows from the file and labelled after the known
    // parent. k1 and k2 share one because they share m, which makes them full sibs; d gets a
    // separate one, and the two groups stay separate parts.
    EXPECT_EQ(describe(peds),
              "F/1[linked]: m(0,0) k1(+mate_of_m,m) k2(+mate_of_m,m) +mate_of_m(0,0);"
              "F/2[linked]: d(0,0) j(d,+mate_of_d) +mate_of_d(0,0);");
    ASSERT_EQ(peds[0].added.size(), 2u);
    EXPECT_EQ(peds[0].added[0], "added founder '+mate_of_m' as the father of the children of 'm' who have no father");
    EXPECT_EQ(peds[0].where[3], "added by pedpoly");
    EXPECT_EQ(peds[0].sex[3], 1);
    EXPECT_EQ(peds[1].sex[2], 2);
    EXPECT_EQ(peds[0].phenotyped, 3) << "the added founder has unknown status";
}

TEST(FamilySplit, AddedFounderNextToAParentWithoutARow) {
    // k's father has no row and k has no mother: the mother is added, the
    // missing father is still refused with the checker's message.
    const auto peds = split_text("F x 0 0 1 1\nF k dad 0 1 2\n");
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_EQ(peds[0].code, PEDPOLY_ERR_MISSING_PARENT);
    EXPECT_EQ(peds[0].detail,
              "t.fam:2: family 'F', individual 'k' names father 'dad', who has no row: add a founder row for 'dad'");
}

TEST(FamilySplit, PeelRefusalsNameTheIndividual) {
    // p has k1 with m1 and k2 with m2. The splitter lets this through with code 0; the refusal is
    // worded only when explain_refusal is given the pedigree and the library's code.
    const auto mates = split_text("T p 0 0 1 2\nT m1 0 0 2 1\nT m2 0 0 2 1\nT k1 p m1 1 1\nT k2 p m2 2 2\n");
    ASSERT_EQ(mates.size(), 1u);
    EXPECT_EQ(mates[0].code, 0) << "the checker accepts several mates";
    EXPECT_EQ(explain_refusal(mates[0], PEDPOLY_ERR_TWO_MATES, 0.3),
              "t.fam:1: family 'T', individual 'p' has children with 'm1' and 'm2': this peel does not handle a "
              "parent with more than one mate");
    // 3 and 4 are children of 1 and 2 and have child 5 together, which closes the loop. The checks
    // on the text leave open which individual is named.
    const auto loop = split_text("L 1 0 0 1 2\nL 2 0 0 2 1\nL 3 1 2 1 2\nL 4 1 2 2 1\nL 5 3 4 1 2\n");
    ASSERT_EQ(loop.size(), 1u);
    const std::string text = explain_refusal(loop[0], PEDPOLY_ERR_LOOP, 0.3);
    EXPECT_NE(text.find("family 'L', individual '"), std::string::npos) << text;
    EXPECT_NE(text.find("is on a loop of the pedigree"), std::string::npos) << text;
    EXPECT_EQ(explain_refusal(loop[0], PEDPOLY_ERR_BAD_BASE, 0.3).rfind("family 'L': the exponent base", 0), 0u);
}

TEST(FamilySplit, TwinAndProbandColumnsAreChecked) {
    auto split_csv = [](const std::string& text) {
        std::vector<RawFamily> fams;
        std::vector<std::string> errors;
        std::istringstream in(text);
        read_pedigree_stream(in, "t.csv", FileFormat::csv, false, fams, errors);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
        return split_families(fams);
    };
    const std::string head = "famid,id,father,mother,sex,status,twin,proband\nF,d,0,0,1,1,,0\nF,m,0,0,2,1,,0\n";
    auto twins = split_csv(head + "F,x,0,0,1,1,,0\nF,a,d,m,1,2,T1,1\nF,b,x,m,1,2,T1,0\n");
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].code, PEDPOLY_ERR_BAD_TWIN);
    EXPECT_EQ(twins[0].detail,
              "t.csv:6: family 'F', individual 'b' is in twin group 'T1' with 'a', but their parents differ: "
              "monozygotic twins have the same father and mother; correct the parents or the twin group");
    auto alone = split_csv(head + "F,a,d,m,1,2,T1,1\n");
    EXPECT_EQ(alone[0].code, PEDPOLY_ERR_BAD_TWIN);
    auto proband = split_csv(head + "F,x,0,0,1,2,,0\nF,a,d,m,1,0,,1\n");
    EXPECT_EQ(proband[0].code, PEDPOLY_ERR_BAD_PROBAND);
    EXPECT_EQ(proband[0].detail,
              "t.csv:5: family 'F', individual 'a' is a proband of unknown status: give its status, or clear its "
              "proband flag");
    // b has sex 0 and a has sex 1; an unknown sex does not count as a mismatch within a twin
    // group.
    auto fine = split_csv(head + "F,a,d,m,1,2,T1,1\nF,b,d,m,0,2,T1,0\n");
    EXPECT_EQ(fine[0].code, 0) << fine[0].detail;
}

}  // namespace
}  // namespace pedpoly::cli
