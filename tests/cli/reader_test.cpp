// The pedigree file readers on tricky but valid files, and the message each
// kind of bad row gets.
#include <gtest/gtest.h>

#include <sstream>

#include "case_names.h"
#include "pedigree_reader.h"

namespace pedpoly::cli {
namespace {

// Both parts can be filled at once: a row with a bad value is reported in errors and still kept in
// families.
struct Read {
    std::vector<RawFamily> families;
    std::vector<std::string> errors;
};

// Reads from memory, so no file has to exist. The name still matters: with FileFormat::detect its
// extension can select the format, and it is the prefix of the error messages.
Read read_text(const std::string& text, const std::string& name = "test.fam",
               FileFormat format = FileFormat::detect, bool extra = false) {
    Read r;
    std::istringstream in(text);
    read_pedigree_stream(in, name, format, extra, r.families, r.errors);
    return r;
}

// Family id, then per row: id father mother sex status (parents "" when missing).
std::string describe(const Read& r) {
    // Families and rows are printed in the order they were stored, so comparing the string also
    // checks that order. A row "F kid dad mom 0 2" gives "F: kid(dad,mom,0,2);".
    std::string s;
    for (const RawFamily& f : r.families) {
        s += f.id + ":";
        for (const RawRow& row : f.rows)
            s += " " + row.id + "(" + row.father + "," + row.mother + "," + std::to_string(row.sex) + "," +
                 std::to_string(row.status) + ")";
        s += ";";
    }
    return s;
}

struct GoodCase {
    const char* what;
    const char* name;
    std::string text;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoodCase; otherwise a failing case would be printed as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.what; }

class ReaderGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ReaderGood, ReadsEveryRow) {
    const GoodCase& c = GetParam();
    const Read r = read_text(c.text, c.name);
    EXPECT_TRUE(r.errors.empty()) << c.what << ": " << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(describe(r), c.expected) << c.what;
}

// Points the expected strings settle: phenotype -9 is stored as 0, sex "F" as 2, and parents "0",
// "NA" and empty all as "". Families come in order of first appearance, so rows A, B, A, B give
// two families of two. The byte order mark is a separate literal because F is a hex digit: joined
// to it, the F of "F 1" would be taken into the last \x escape.
const GoodCase good_cases[] = {
    {"comments, blank lines and tabs", "a.fam",
     "# header comment\n\n   \nF1\tdad\t0\t0\t1\t2\n  # indented comment\nF1 mom 0 0 2 1\nF1  kid  dad  mom  2  1\n",
     "F1: dad(,,1,2) mom(,,2,1) kid(dad,mom,2,1);"},
    {"CRLF line ends", "a.fam", "F1 dad 0 0 1 2\r\nF1 mom 0 0 2 1\r\nF1 kid dad mom 2 2\r\n",
     "F1: dad(,,1,2) mom(,,2,1) kid(dad,mom,2,2);"},
    {"-9 and 0 are missing phenotypes", "a.fam", "F dad 0 0 1 -9\nF mom 0 0 2 0\nF kid dad mom 0 2\n",
     "F: dad(,,1,0) mom(,,2,0) kid(dad,mom,0,2);"},
    {"string ids and a parent listed after the child", "a.fam",
     "FAM-x kid_01 Father.A Mother-B 1 2\nFAM-x Father.A 0 0 1 1\nFAM-x Mother-B 0 0 2 1\n",
     "FAM-x: kid_01(Father.A,Mother-B,1,2) Father.A(,,1,1) Mother-B(,,2,1);"},
    {"rows of a family need not be adjacent", "a.fam", "A 1 0 0 1 1\nB 1 0 0 1 2\nA 2 0 0 2 1\nB 2 0 0 2 2\n",
     "A: 1(,,1,1) 2(,,2,1);B: 1(,,1,2) 2(,,2,2);"},
    {"byte order mark", "a.fam", "\xEF\xBB\xBF" "F 1 0 0 1 2\n", "F: 1(,,1,2);"},
    {"no newline at the end", "a.fam", "F 1 0 0 1 2", "F: 1(,,1,2);"},
    {"CSV by extension, empty and 0 parents", "a.csv",
     "famid,id,father,mother,sex,status\nF,dad,,,1,2\nF,mom,0,0,2,1\nF,kid,dad,mom,2,-9\n",
     "F: dad(,,1,2) mom(,,2,1) kid(dad,mom,2,0);"},
    {"CSV detected by its header, columns in another order, quotes, CRLF", "data.txt",
     "# comment\r\nstatus,sex,ID,famid,father,mother\r\n2,1,\"a,1\",F,0,0\r\n1,2,b,F,0,0\r\n2,F,c,F,\"a,1\",b\r\n",
     "F: a,1(,,1,2) b(,,2,1) c(a,1,b,2,2);"},
    {"CSV with extra columns and NA parents", "x.csv",
     "famid,id,father,mother,sex,status,age\nF,1,NA,NA,1,1,40\nF,2,NA,NA,2,2,38\n",
     "F: 1(,,1,1) 2(,,2,2);"},
};

INSTANTIATE_TEST_SUITE_P(Files, ReaderGood, ::testing::ValuesIn(good_cases),
                         cli_testing::case_name<ReaderGood::ParamType>);

// Each row has ten columns. With extra set they are accepted under a .ped name; as a .fam file
// without it, both rows are reported, one error each.
TEST(Reader, PedFilesMayCarryGenotypeColumns) {
    const std::string text = "F 1 0 0 1 2 A A C T\nF 2 0 0 2 1 A G T T\n";
    EXPECT_TRUE(read_text(text, "x.ped", FileFormat::detect, true).errors.empty());
    const Read fam = read_text(text, "x.fam");
    ASSERT_EQ(fam.errors.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with file and line.
    EXPECT_EQ(fam.errors[0].rfind("x.fam:1: ", 0), 0u) << fam.errors[0];
    EXPECT_NE(fam.errors[0].find("expected 6 columns"), std::string::npos) << fam.errors[0];
}

struct BadCase {
    const char* what;
    const char* name;
    std::string text;
    const char* message;  // the first error, in full
    size_t rows_kept;     // a record with bad values is kept, those values unknown
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class ReaderBad : public ::testing::TestWithParam<BadCase> {};

// Compares the whole first message, then counts the rows kept over all families, which shows
// whether the bad row was dropped or stored.
TEST_P(ReaderBad, NamesFileLineAndProblem) {
    const BadCase& c = GetParam();
    const Read r = read_text(c.text, c.name);
    // Must be fatal, because errors[0] is read next.
    ASSERT_FALSE(r.errors.empty()) << c.what;
    EXPECT_EQ(r.errors[0], c.message) << c.what;
    size_t rows = 0;
    for (const RawFamily& f : r.families) rows += f.rows.size();
    EXPECT_EQ(rows, c.rows_kept) << c.what;
}

const BadCase bad_cases[] = {
    {"too few columns", "p.fam", "F 1 0 0 1 2\n# c\nF 2 0 0 1\n",
     "p.fam:3: family 'F', individual '2': expected 6 columns (family, individual, father, mother, sex, phenotype), found 5", 1},
    {"too many columns", "p.fam", "F 1 0 0 1 2 7\n",
     "p.fam:1: family 'F', individual '1': expected 6 columns (family, individual, father, mother, sex, phenotype), found 7", 0},
    {"phenotype 3", "p.fam", "F 1 0 0 1 3\n",
     "p.fam:1: family 'F', individual '1': bad phenotype value '3' (expected 1 unaffected, 2 affected, 0 or -9 missing)", 1},
    {"quantitative phenotype", "p.fam", "F 1 0 0 1 2\nF 2 0 0 1 1.5\n",
     "p.fam:2: family 'F', individual '2': bad phenotype value '1.5' (expected 1 unaffected, 2 affected, 0 or -9 missing)", 2},
    {"bad sex", "p.fam", "F 1 0 0 7 1\n", "p.fam:1: family 'F', individual '1': bad sex value '7' (expected 1 male, 2 female, 0 unknown)", 1},
    {"duplicate id in a family", "p.fam", "F 1 0 0 1 1\nG 1 0 0 1 1\n\nF 1 0 0 2 2\n",
     "p.fam:4: family 'F', individual '1': duplicate individual id '1' in family 'F' (first on line 1)", 2},
    {"individual id 0", "p.fam", "F 0 0 0 1 1\n",
     "p.fam:1: family 'F': individual id '0' is not allowed (0 and empty mean a missing parent)", 0},
    {"CSV without the required header", "p.csv", "F,1,0,0,1,1\n",
     "p.csv:1: CSV header with columns famid,id,father,mother,sex,status expected", 0},
    {"CSV row too short", "p.csv", "famid,id,father,mother,sex,status\nF,1,0,0,1\n",
     "p.csv:2: family 'F', individual '1': expected at least 6 columns, found 5", 0},
    {"CSV bad phenotype", "p.csv", "famid,id,father,mother,sex,status\nF,1,0,0,1,affected\n",
     "p.csv:2: family 'F', individual '1': bad phenotype value 'affected' (expected 1 unaffected, 2 affected, 0 or -9 missing)", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReaderBad, ::testing::ValuesIn(bad_cases),
                         cli_testing::case_name<ReaderBad::ParamType>);

TEST(Reader, EveryBadRowIsReportedNotOnlyTheFirst) {
    const Read r = read_text("F 1 0 0 1 5\nF 2 0 0 1 2\nF 3 0 0 1\nF 2 0 0 1 1\n");
    ASSERT_EQ(r.errors.size(), 3u);
    // Messages come grouped by kind: the bad phenotype, the short row, the duplicate.
    std::string all;
    // Joined into one string so that the checks below do not depend on the order of the messages.
    for (const std::string& e : r.errors) all += e + "\n";
    EXPECT_NE(all.find("test.fam:1: family 'F', individual '1': bad phenotype"), std::string::npos) << all;
    EXPECT_NE(all.find("test.fam:3: family 'F', individual '3': expected 6 columns"), std::string::npos) << all;
    EXPECT_NE(all.find("test.fam:4: family 'F', individual '2': duplicate"), std::string::npos) << all;
}

TEST(Reader, MissingFileAndDirectory) {
    std::vector<RawFamily> fams;
    std::vector<std::string> errors;
    // Both calls share one errors vector, so the reader has to append to it without clearing. The
    // directory needs its own check because on Linux opening one for reading can succeed, and only
    // the read then fails.
    read_pedigree_file("/nonexistent/dir/x.fam", fams, errors);
    read_pedigree_file("/", fams, errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "cannot open '/nonexistent/dir/x.fam': No such file or directory");
    EXPECT_EQ(errors[1], "cannot read '/': it is a directory");
}

}  // namespace
}  // namespace pedpoly::cli
