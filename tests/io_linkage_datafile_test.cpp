// LINKAGE data files: FASTLINK's example as it is, the column layout each
// locus type takes in a pedigree file, and every reason to refuse a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "io/linkage_datafile.h"

namespace pedpoly::io {
namespace {

// Reads LINKAGE data files from disk and from strings, and checks what a pedigree reader needs
// from them: which locus is the affection locus, how many pedigree columns come before its status,
// and its frequencies and penetrances. Two parameterized suites carry most of the cases, one of
// texts that must be accepted and one of texts that must be refused with a given reason. Both go
// through the stream reader under the made-up name d.dat, which is why the expected messages begin
// with it.
std::string data_path(const std::string& name) {
    // The data directory is found beside this source file, so __FILE__ must hold a path with a
    // slash that still resolves from the directory the tests run in.
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/" + name;
}

TEST(LinkageDataFile, FastlinkExampleAsItIs) {
    LinkageData d;
    Problems problems;
    ASSERT_TRUE(read_linkage_data_file(data_path("fastlink_datafile.dat"), d, problems)) << problems.report()[0];
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(d.n_loci, 3);
    ASSERT_EQ(d.loci.size(), 3u);
    // The index counts from 0 while messages count from 1: index 1 here is the 'locus 2' of the
    // note checked below.
    EXPECT_EQ(d.affection, 1);
    EXPECT_EQ(d.loci[1].name, "Schizophrenia");
    EXPECT_EQ(d.freq(), 0.9915);
    // Written as the subtraction because the comparison is exact: the literal 0.0085 need not be
    // the same double as 1.0 - 0.9915.
    EXPECT_EQ(d.allele_freq[1], 1.0 - 0.9915);
    ASSERT_EQ(d.liability_classes(), 3);
    const std::array<double, 3> expected[] = {{1.0, 0.14, 0.0}, {0.0, 0.86, 0.0}, {1.0, 0.0, 0.0}};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.penetrance[static_cast<size_t>(c)], expected[c]) << "class " << c + 1;
    // Locus 1 (numbered alleles) takes two columns before the status.
    EXPECT_EQ(d.columns_before_affection(), 2);
    EXPECT_EQ(d.loci[1].pedigree_columns, 2);  // status and liability class
    // Ignored loci are a note, not a problem: the read succeeds and problems.empty() holds
    // although one note is kept.
    ASSERT_EQ(problems.notes().size(), 1u);
    EXPECT_NE(problems.notes()[0].find("3 loci; the affection locus (locus 2, Schizophrenia) is used and the 2 others are ignored"),
              std::string::npos)
        << problems.notes()[0];
}

struct LayoutCase {
    const char* what;
    std::string text;
    // affection is an index from 0; before counts pedigree columns, not loci. Numbered alleles
    // take 2 columns, a binary-factor locus one for each factor and a quantitative locus one for
    // each trait. In the third case 3 factors and 2 traits make 5, although only two loci come
    // first.
    int affection, before, classes;
    // Only class 1 is compared value by value; the second class of the third case is checked
    // through the class count alone.
    std::array<double, 3> pen0;  // class 1
};

const LayoutCase layout_cases[] = {
    {"one affection locus, one class, comments after every value",
     "1 0 0 5 << NO. OF LOCI\n0 0.0 0.0 0\n1\n1 2 << AFFECTION\n0.9 0.1 << FREQ\n1 << CLASSES\n0.01 0.5 0.95 << PEN\n"
     "0 0 << SEX DIFF\n 0.1 << REC\n1 0.1 0.5\n",
     0, 0, 1, {0.01, 0.5, 0.95}},
    {"values of one record spread over two lines",
     "2 0 0 5\n0 0.0 0.0 0\n2 1\n3 2\n0.5\n0.5\n1 2\n0.99 0.01\n1\n0.0 0.5\n1.0\n", 1, 2, 1, {0.0, 0.5, 1.0}},
    {"a binary-factor locus and a quantitative locus before the affection locus",
     "3 0 0 5\n0 0 0 0\n1 2 3\n2 2 << FACTORS\n0.5 0.5\n3 << NO. OF FACTORS\n1 0 1\n0 1 1\n"
     "0 2 << QUANTITATIVE\n0.3 0.7\n2 << TRAITS\n1 2 3\n4 5 6\n1 0.5 1\n2.0\n"
     "1 2\n0.25 0.75\n2\n0 0 1\n0.1 0.2 0.3\n",
     2, 5, 2, {0.0, 0.0, 1.0}},
    // The factor count is not overwritten by the factor rows: a row of an
    // identity matrix starting 0 or 1 is no count.
    {"an identity-factor locus before the affection locus",
     "2 0 0 5\n0 0 0 0\n1 2\n2 3 << BINARY FACTORS\n0.2 0.3 0.5\n3\n1 0 0\n0 1 0\n0 0 1\n"
     "1 2\n0.9 0.1\n1\n0.05 0.5 0.9\n0 0\n0.5\n1 0.1 0.5\n",
     1, 3, 1, {0.05, 0.5, 0.9}},
    {"factors of an allele spread over two lines",
     "2 0 0 5\n0 0 0 0\n1 2\n2 2\n0.4 0.6\n4\n1 1\n0 0\n0 0 1 1\n1 2\n0.9 0.1\n1\n0 0.5 1\n", 1, 4, 1, {0.0, 0.5, 1.0}},
};

class LinkageLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LinkageLayout, FindsTheAffectionLocusAndItsColumns) {
    const LayoutCase& c = GetParam();
    std::istringstream in(c.text);
    LinkageData d;
    Problems problems;
    // The message is built only on failure, and at(0) then throws if the reader failed without
    // giving a reason, where [0] would read past the end.
    ASSERT_TRUE(read_linkage_data(in, "d.dat", d, problems)) << c.what << ": " << problems.report().at(0);
    EXPECT_EQ(d.affection, c.affection) << c.what;
    EXPECT_EQ(d.columns_before_affection(), c.before) << c.what;
    EXPECT_EQ(d.liability_classes(), c.classes) << c.what;
    EXPECT_EQ(d.penetrance.at(0), c.pen0) << c.what;
}

// Test names may hold only letters, digits and underscores, so the index serves as the name and
// the what text, with its spaces and commas, goes into the messages.
INSTANTIATE_TEST_SUITE_P(Files, LinkageLayout, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct BadCase {
    const char* what;
    // A std::string, because one case holds a NUL byte. That case passes its length, 31,
    // explicitly; built from the bare literal the text would end at the NUL and the bad field
    // would read as a plain 0.
    std::string text;
    const char* message;  // must appear in the first problem
};

const BadCase bad_cases[] = {
    {"no affection locus", "1 0 0 5\n0 0 0 0\n1\n3 2\n0.5 0.5\n", "no affection-status locus"},
    {"three-allele affection locus", "1 0 0 5\n0 0 0 0\n1\n1 3\n0.2 0.3 0.5\n1\n0 0 0 0 0 1\n",
     "locus 1: the affection locus has 3 alleles; only two-allele models are supported"},
    {"penetrance above 1", "1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 0.5\n1\n0 0.5 1.5\n", "penetrance 1.5 is outside [0, 1]"},
    {"frequencies that do not add up", "1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 0.6\n1\n0 0.5 1\n", "do not add up to 1"},
    {"file ends early", "1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 0.5\n2\n0 0.5 1\n",
     "the data file ends before the penetrances of liability class 2 of locus 1"},
    {"not a number", "1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 x\n", "d.dat:5: 'x' is not a number"},
    {"sex-linked", "1 0 1 5\n", "sex-linked loci are not supported"},
    {"unknown locus type", "1 0 0 5\n0 0 0 0\n1\n7 2\n", "unknown locus type 7"},
    {"type 4 is no LINKAGE locus type", "2 0 0 5\n0 0 0 0\n1 2\n4 2\n0.5 0.5\n1\n1\n0\n",
     "d.dat:4: locus 1: unknown locus type 4 (expected 0 quantitative, 1 affection status, 2 binary factors or 3 "
     "numbered alleles)"},
    {"a negative number of factors", "2 0 0 5\n0 0 0 0\n1 2\n2 2\n0.5 0.5\n-2\n",
     "locus 1: the number of factors must be a whole number from 1 to 1000, not -2"},
    {"a factor other than 0 or 1", "2 0 0 5\n0 0 0 0\n1 2\n2 2\n0.5 0.5\n2\n1 0\n-1 1\n",
     "the factors of allele 2 of locus 1 are 0 or 1, not -1"},
    {"factor rows that end early", "2 0 0 5\n0 0 0 0\n1 2\n2 3\n0.2 0.3 0.5\n3\n1 0 0\n0 1 0\n",
     "the data file ends before the factors of allele 3 of locus 1"},
    {"empty file", "", "the data file ends before the number of loci"},
    {"NUL byte shown escaped", std::string("1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 0\0x5\n", 31), "'0\\x00x5' is not a number"},
    // Counts beyond any integer (found by fuzz_reader: they were cast to long).
    {"number of loci beyond long", "2e26 0 0 5\n", "the number of loci must be a whole number from 1 to 10000"},
    {"number of alleles beyond long", "1 0 0 5\n0 0 0 0\n1\n1 1e300\n", "bad number of alleles"},
    {"liability classes beyond long", "1 0 0 5\n0 0 0 0\n1\n1 2\n0.5 0.5\n-3e19\n", "bad number of liability classes"},
};

// GoogleTest finds this overload through the namespace of BadCase and prints the case by its
// description instead of dumping the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class LinkageBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(LinkageBad, RefusedWithFileLineAndReason) {
    const BadCase& c = GetParam();
    std::istringstream in(c.text);
    LinkageData d;
    Problems problems;
    EXPECT_FALSE(read_linkage_data(in, "d.dat", d, problems)) << c.what;
    // Must stop the test here: the next check indexes the report, which is empty when there is no
    // problem.
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_NE(problems.report()[0].find(c.message), std::string::npos) << c.what << ": " << problems.report()[0];
}

INSTANTIATE_TEST_SUITE_P(Files, LinkageBad, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LinkageDataFile, MissingFileIsNamed) {
    LinkageData d;
    Problems problems;
    EXPECT_FALSE(read_linkage_data_file("/nonexistent/datafile.dat", d, problems));
    // The whole message is compared, including the system's own text for a file that does not
    // exist.
    EXPECT_EQ(problems.report().at(0), "cannot open '/nonexistent/datafile.dat': No such file or directory");
}

}  // namespace
}  // namespace pedpoly::io
