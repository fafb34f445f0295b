// The pedigree readers of src/io: files written by other programs (FASTLINK,
// loki) read as they are, layout detection, status codings, headers,
// standard input, files given twice, bounded problem reports, and content
// that must never reach a message raw.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "io/input_files.h"
#include "io/linkage_datafile.h"
#include "io/pedigree_file.h"
#include "io/text_fields.h"
#include "support/process_memory.h"

namespace pedpoly::io {

// The readers split every line into one reused vector: a line after a longer
// one must not keep the longer one's fields, and quotes and spaces come out
// as from a fresh split.
TEST(TextFields, SplittingIntoAReusedVectorEqualsAFreshSplit) {
    // The order matters: eight fields are followed by two and then by none, so leftovers of a
    // longer line would show. The last line starts with an identifier too long for the usual
    // in-place string buffer, after shorter strings have used the same slot.
    const std::vector<std::string> lines = {"FAM1 1 0 0 1 2 extra fields here", "a b", "", "  x\t y  ",
                                            "one_long_identifier_beyond_sso 2 3"};
    const std::vector<std::string> csv = {"f,1,,,1,2,2,1", " a , \"b, c\" ,\"\"\"q\"\"\"", "", ",", "x"};
    // Shared by both loops on purpose, so the first CSV line is split into a vector still holding
    // the whitespace splitter's fields.
    std::vector<std::string> reused;
    for (const std::string& line : lines) {
        split_whitespace(line, reused);
        EXPECT_EQ(reused, split_whitespace(line)) << line;
    }
    for (const std::string& line : csv) {
        split_csv(line, reused);
        EXPECT_EQ(reused, split_csv(line)) << line;
    }
    // Comparing the two overloads would miss a mistake they share, so a few results are also
    // spelled out. Here the spaces around a field go, the comma inside quotes stays, and a doubled
    // quote inside quotes becomes one, which leaves a, then b, c and then q in quotes.
    split_csv(" a , \"b, c\" ,\"\"\"q\"\"\"", reused);
    EXPECT_EQ(reused, (std::vector<std::string>{"a", "b, c", "\"q\""}));
    // One comma separates two empty fields. The whitespace splitter differs: runs of blanks at the
    // ends or between words give no empty field.
    split_csv(",", reused);
    EXPECT_EQ(reused, (std::vector<std::string>{"", ""}));
    split_whitespace("  x\t y  ", reused);
    EXPECT_EQ(reused, (std::vector<std::string>{"x", "y"}));
}
namespace {

// Looks beside this source file, so the path in __FILE__ must contain a slash and resolve from the
// working directory of the tests.
std::string data_path(const std::string& name) {
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/" + name;
}

struct Read {
    std::vector<Family> families;
    // High enough that the small inputs here keep their problems in full; the test of the bounded
    // report makes its own list with a limit of 5.
    Problems problems{1000};
    PedigreeFormat format = PedigreeFormat::detect;
    std::string first_problem() const { return problems.empty() ? "" : problems.report()[0]; }
};

// Runs the same two steps for every text: the reader hands out one run of a family at a time and
// the collector joins runs of the same family. The name is more than a label for messages, since
// it becomes the family id when the layout has no family column.
Read read_text(const std::string& text, const std::string& name, ReadOptions options = {}) {
    Read r;
    std::istringstream in(text);
    PedigreeReader reader(in, name, options, r.problems);
    FamilyCollector collector(r.families, r.problems);
    Family f;
    while (reader.next(f)) collector.add(std::move(f));
    // Asked for after the loop, when the content has been seen, so under detection this is the
    // layout the reader settled on.
    r.format = reader.format();
    return r;
}

// "F: id(father,mother,sex,status,class,proband);"
std::string describe(const std::vector<Family>& families) {
    std::string s;
    for (const Family& f : families) {
        s += f.id + ":";
        // Twin and added marks appear only when set, which keeps the expected strings of ordinary
        // rows to six values. Ages, covariates and line numbers are left out, so tests of those
        // must look at the rows themselves.
        for (const Row& r : f.rows)
            s += " " + r.id + "(" + r.father + "," + r.mother + "," + std::to_string(r.sex) + "," +
                 std::to_string(r.status) + "," + std::to_string(r.liability) + "," + std::to_string(r.proband) +
                 (r.twin.empty() ? "" : ",t" + r.twin) + (r.added ? ",added" : "") + ")";
        s += ";";
    }
    return s;
}

LinkageData fastlink_data() {
    LinkageData d;
    Problems p;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_TRUE(read_linkage_data_file(data_path("fastlink_datafile.dat"), d, p));
    return d;
}

// Opened in binary so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which shows up later as a missing family rather than here.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PedigreeFile, FastlinkPostMakepedWithItsDataFile) {
    const LinkageData d = fastlink_data();
    ReadOptions o;
    // The options hold a pointer to the data file's contents, so d has to outlive the read.
    o.linkage = &d;
    const Read r = read_text(slurp(data_path("fastlink_pedfile.dat")), "pedfile.dat", o);
    EXPECT_TRUE(r.problems.empty()) << r.first_problem();
    EXPECT_EQ(r.format, PedigreeFormat::linkage_post);
    ASSERT_EQ(r.families.size(), 2u);
    EXPECT_EQ(r.families[0].rows.size(), 17u);
    EXPECT_EQ(r.families[1].rows.size(), 14u);
    // Status 2 with the class of the affection locus (columns 12 and 13),
    // sex from column 8, the proband from column 9; the pointers ignored.
    const std::string s = describe(r.families);
    // Cutting at ' 4(' keeps the first three individuals. The leading space matters, since '4('
    // alone would also match inside ' 14('.
    EXPECT_EQ(s.substr(0, s.find(" 4(")), "1: 1(,,1,2,3,1) 2(,,2,2,2,0) 3(1,2,2,2,2,0)");
    EXPECT_NE(s.find(" 14(11,10,2,2,1,0)"), std::string::npos) << s;
    EXPECT_NE(s.find("2: 1(,,1,2,3,1) 2(,,2,2,2,0)"), std::string::npos) << s;
}

TEST(PedigreeFile, FastlinkWithoutItsDataFileSaysWhatIsMissing) {
    const Read r = read_text(slurp(data_path("fastlink_pedfile.dat")), "pedfile.dat");
    EXPECT_EQ(r.format, PedigreeFormat::linkage_post);
    ASSERT_FALSE(r.problems.empty());
    EXPECT_NE(r.first_problem().find("pedfile.dat:6: family '1', individual '6': bad phenotype value '3'"), std::string::npos)
        << r.first_problem();
    EXPECT_NE(r.first_problem().find("give the LINKAGE data file (tool: --datafile)"), std::string::npos);
}

TEST(PedigreeFile, FastlinkPreMakepedFormGivesTheSameFamilies) {
    // Drop the three pointer columns and the proband column.
    std::istringstream post(slurp(data_path("fastlink_pedfile.dat")));
    std::string line, pre;
    while (std::getline(post, line)) {
        std::istringstream f(line);
        std::vector<std::string> v;
        std::string x;
        while (f >> x) v.push_back(x);
        // Counted from 0, v[4] to v[6] are the pointers and v[8] is the proband column. Sex, v[7],
        // moves up behind the mother, and from v[9] on the locus columns are copied in order.
        pre += v[0] + " " + v[1] + " " + v[2] + " " + v[3] + " " + v[7];
        for (size_t i = 9; i < v.size(); ++i) pre += " " + v[i];
        pre += "\n";
    }
    const LinkageData d = fastlink_data();
    ReadOptions o;
    o.linkage = &d;
    const Read a = read_text(pre, "pre.dat", o);
    // The same text is read once more with the layout named, to show that detection and an
    // explicit choice lead to the same rows.
    o.format = PedigreeFormat::linkage_pre;
    const Read forced = read_text(pre, "pre.dat", o);
    // The options object is reused, so the forced layout has to be undone before the post-makeped
    // file is read.
    o.format = PedigreeFormat::detect;
    const Read post_read = read_text(slurp(data_path("fastlink_pedfile.dat")), "pedfile.dat", o);
    EXPECT_TRUE(a.problems.empty()) << a.first_problem();
    EXPECT_EQ(a.format, PedigreeFormat::linkage_pre);
    // Same rows but for the proband column, which only the post-makeped form has.
    std::string expected = describe(post_read.families);
    // Works because the probands of this file are in class 3: their rows end in ',3,1)' and become
    // ',3,0)'. Each replacement removes one match and cannot create another, so the loop ends.
    for (size_t at; (at = expected.find(",3,1)")) != std::string::npos;) expected.replace(at, 5, ",3,0)");
    EXPECT_EQ(describe(a.families), expected);
    EXPECT_EQ(describe(forced.families), expected);
}

TEST(PedigreeFile, LokiExamplePedigreeWithNamedColumns) {
    ReadOptions o;
    o.format = PedigreeFormat::columns;
    // One name for each column in file order, with '-' for a column to skip. No sex column is
    // named, so the rows that are read keep sex 0.
    o.columns = {"id", "father", "mother", "-", "-", "-", "-", "-", "status"};
    o.missing = "*";
    // Individual 3 is named as the father of 9, so the row made up for it has sex 1. It comes
    // after the rows that were read and carries the added mark.
    o.add_missing_parents = true;
    const Read r = read_text(slurp(data_path("loki_jvped")), "jvped", o);
    EXPECT_TRUE(r.problems.empty()) << r.first_problem();
    ASSERT_EQ(r.families.size(), 1u);
    // The column list has no family, so the whole file is one family named after the file.
    EXPECT_EQ(r.families[0].id, "jvped");
    // Individual 2 is listed twice with the same fields (loki's repeated
    // records): kept once. Parent 3 has no record: added as a founder.
    EXPECT_EQ(describe(r.families),
              "jvped: 1(,,0,0,0,0) 2(,,0,0,0,0) 4(1,2,0,0,0,0) 5(1,2,0,0,0,0) 6(,,0,1,0,0) 7(1,2,0,0,0,0) "
              "8(,,0,2,0,0) 9(3,4,0,1,0,0) 10(5,6,0,0,0,0) 11(5,6,0,1,0,0) 12(7,8,0,2,0,0) 13(9,10,0,1,0,0) "
              "14(11,12,0,1,0,0) 15(13,14,0,2,0,0) 3(,,1,0,0,0,added);");
    // Without --add-founders the absent parent is left for the checker to report.
    o.add_missing_parents = false;
    // One row fewer than the 15 above: the made-up founder 3 is gone, and the repeated record of
    // individual 2 is still merged.
    EXPECT_EQ(read_text(slurp(data_path("loki_jvped")), "jvped", o).families[0].rows.size(), 14u);
}

struct Good {
    const char* what;
    const char* name;
    std::string text;
    ReadOptions options;
    // In the form describe() writes, where status is already translated: 2 affected, 1 unaffected,
    // 0 unknown, whatever coding the file used.
    const char* expected;
};

void PrintTo(const Good& c, std::ostream* os) { *os << c.what; }

// Changes the status coding and leaves the other options at their defaults, so a table entry can
// state it in one expression.
ReadOptions coding(StatusCoding c) {
    ReadOptions o;
    o.status = c;
    return o;
}

// The same digits can mean different things here. Under the 0/1 coding a file's 1, 0 and NA become
// 2, 1 and 0; under PLINK's coding 1 and 0 stay 1 and 0. Read this way, the two cases with 0 and 1
// give different families from similar rows.
const Good good_cases[] = {
    {"PLINK header line", "x.txt", "FID IID PAT MAT SEX PHENOTYPE\nF a 0 0 1 2\nF b 0 0 2 1\n", {},
     "F: a(,,1,2,0,0) b(,,2,1,0,0);"},
    {"header in another order", "x.txt", "IID FID SEX PAT MAT AFF\na F 1 0 0 2\n", {}, "F: a(,,1,2,0,0);"},
    {"kinship2 0/1 coding set explicitly", "k.csv", "famid,id,father,mother,sex,affected\nF,a,0,0,1,1\nF,b,0,0,2,0\nF,c,a,b,1,NA\n",
     coding(StatusCoding::zero_one), "F: a(,,1,2,0,0) b(,,2,1,0,0) c(a,b,1,0,0,0);"},
    {"0/1 read as PLINK's when asked", "k.fam", "F a 0 0 1 1\nF b 0 0 2 0\n", coding(StatusCoding::plink),
     "F: a(,,1,1,0,0) b(,,2,0,0,0);"},
    {"logical status detected", "l.csv", "famid,id,father,mother,sex,affected\nF,a,NA,NA,1,TRUE\nF,b,NA,NA,2,FALSE\nF,c,a,b,2,NA\n",
     {}, "F: a(,,1,2,0,0) b(,,2,1,0,0) c(a,b,2,0,0,0);"},
    {"pedtools' aff column", "p.csv", "fid,id,fid_father,mother,sex,aff\nF,1,0,0,1,2\nF,2,0,0,2,1\n", {},
     "F: 1(,,1,2,0,0) 2(,,2,1,0,0);"},
    {"CSV optional columns liability, proband, twin", "o.csv",
     "famid,id,father,mother,sex,status,liability,proband,twin\nF,a,,,1,2,1,0,\nF,b,,,2,1,2,1,\nF,c,a,b,1,2,1,0,T1\nF,d,a,b,1,2,1,0,T1\n",
     {}, "F: a(,,1,2,1,0) b(,,2,1,2,1) c(a,b,1,2,1,0,tT1) d(a,b,1,2,1,0,tT1);"},
    {"only 2s and 0s are PLINK's", "z.fam", "F a 0 0 1 2\nF b 0 0 2 0\n", {}, "F: a(,,1,2,0,0) b(,,2,0,0,0);"},
    {"a .ped with genotypes", "g.ped", "F a 0 0 1 2 A A C T\nF b 0 0 2 1 A G T T\n", {},
     "F: a(,,1,2,0,0) b(,,2,1,0,0);"},
    {"non-adjacent runs of a family are joined", "r.fam", "A 1 0 0 1 1\nB 1 0 0 1 2\nA 2 0 0 2 2\n", {},
     "A: 1(,,1,1,0,0) 2(,,2,2,0,0);B: 1(,,1,2,0,0);"},
};

class Readers : public ::testing::TestWithParam<Good> {};

TEST_P(Readers, ReadEveryRow) {
    const Good& c = GetParam();
    const Read r = read_text(c.text, c.name, c.options);
    // Checked apart from the rows, because a reader can report a problem on one line and still
    // return the families of the others.
    EXPECT_TRUE(r.problems.empty()) << c.what << ": " << r.first_problem();
    EXPECT_EQ(describe(r.families), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Files, Readers, ::testing::ValuesIn(good_cases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct Bad {
    const char* what;
    const char* name;
    // The case with a NUL in an id gives its length, 14, to std::string. Without it the text would
    // stop inside the id and never reach the bad status 7 that the message is about.
    std::string text;
    ReadOptions options;
    const char* message;  // must appear in the first problem
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.what; }

const Bad bad_cases[] = {
    {"kinship2's 0/1 coding under detection", "k.csv", "famid,id,father,mother,sex,affected\nF,a,0,0,1,1\nF,b,0,0,2,0\n", {},
     "the status column holds only 0 and 1 (1 zeros, 1 ones): in PLINK's coding (0 missing, 1 unaffected, 2 affected) "
     "nobody would be affected. If 0/1 mean unaffected/affected (kinship2), set the status coding to 01 (tool: "
     "--status-coding 01)"},
    {"2 under the 0/1 coding", "k.fam", "F a 0 0 1 2\n", coding(StatusCoding::zero_one),
     "k.fam:1: family 'F', individual 'a': bad phenotype value '2' (with the 0/1 coding: 0 unaffected, 1 affected, NA or -9 missing)"},
    {"a number under the logical coding", "l.fam", "F a 0 0 1 1\n", coding(StatusCoding::logical),
     "bad phenotype value '1' (with the logical coding: TRUE affected, FALSE unaffected, NA missing)"},
    {"NUL byte in an id", "n.fam", std::string("F a\0b 0 0 1 7\n", 14), {},
     "n.fam:1: family 'F', individual 'a\\x00b': bad phenotype value '7'"},
    {"header with unknown names", "u.fam", "FAMILY PERSON DAD MOM GENDER TRAIT\nF a 0 0 1 2\n", {},
     "u.fam:1: family 'FAMILY', individual 'PERSON': bad phenotype value 'TRAIT' (expected 1 unaffected, 2 affected, 0 or -9 "
     "missing; if line 1 is a header, name its columns famid (or FID), id (or IID), father, mother, sex, status)"},
    {"header without a status column", "h.txt", "FID IID PAT MAT SEX\nF a 0 0 1\n", {},
     "h.txt:1: header line without all of the columns"},
    {"CSV column named twice", "d.csv", "famid,id,father,mother,sex,status,status\nF,a,0,0,1,2,1\n", {},
     "d.csv:1: CSV header: columns 6 ('status') and 7 ('status') name the same field; rename or remove one of them"},
    {"CSV columns naming one field", "s.csv", "famid,id,father,mother,sex,affected,phenotype\nF,a,0,0,1,2,1\n", {},
     "columns 6 ('affected') and 7 ('phenotype') name the same field"},
    {"header line naming a field twice", "w.txt", "FID IID PAT MAT SEX PHENOTYPE IID\nF a 0 0 1 2 b\n", {},
     "w.txt:1: header line: columns 2 ('IID') and 7 ('IID') name the same field"},
    {"column list naming a field twice", "c.txt", "1 0 0 2 1\n",
     [] {
         // A lambda called on the spot, since an array initializer has no room for the statements
         // that set several options.
         ReadOptions o;
         o.format = PedigreeFormat::columns;
         o.columns = {"id", "father", "mother", "status", "status"};
         return o;
     }(),
     "the column list's columns 4 ('status') and 5 ('status') name the same field"},
    {"liability class beyond the data file's", "c.csv", "famid,id,father,mother,sex,status,liability\nF,a,0,0,1,2,0\n", {},
     "bad liability class '0' (expected a class number from 1)"},
    {"post-makeped loop breaker", "lb.dat",
     "1 1 0 0 3 0 0 1 0 2\n1 2 0 0 3 0 0 2 0 1\n1 3 1 2 0 0 0 1 2 2\n", {},
     "individual '3': proband column 2 marks a copy made by makeped to break a loop"},
    {"unknown name in a column list", "c.txt", "1 0 0 2\n",
     [] {
         ReadOptions o;
         o.format = PedigreeFormat::columns;
         // Only 'dad' is wrong. The names of a column list are checked like those of a header, and
         // an unknown one is refused rather than skipped; '-' is the way to skip a column.
         o.columns = {"id", "dad", "mother", "status"};
         return o;
     }(),
     "unknown column name 'dad'"},
    {"an age that is not a number", "a.csv", "famid,id,father,mother,sex,status,age\nF,a,0,0,1,2,forty\n", {},
     "a.csv:2: family 'F', individual 'a': bad age 'forty' (expected a number of years, or empty or NA when unknown)"},
    {"an age at exam that is not a number", "a.csv", "famid,id,father,mother,sex,status,age_at_exam\nF,a,0,0,1,2,1e999\n", {},
     "bad age at exam '1e999'"},
    {"a covariate the header does not name", "c.csv", "famid,id,father,mother,sex,status\nF,a,0,0,1,2\n",
     [] {
         ReadOptions o;
         o.covariates = {"cohort"};
         return o;
     }(),
     "c.csv:1: no column 'cohort' for the covariate of that name"},
    {"a covariate other than sex from a .fam", "c.fam", "F a 0 0 1 2\n",
     [] {
         ReadOptions o;
         // sex passes because a .fam has a sex column of its own; the message is about cohort, for
         // which the layout has no place.
         o.covariates = {"sex", "cohort"};
         return o;
     }(),
     "the covariate 'cohort' needs a CSV file or named columns"},
    {"loki record repeated with other fields", "j.txt", "1 * * 1\n1 * * 2\n",
     [] {
         ReadOptions o;
         o.format = PedigreeFormat::columns;
         o.columns = {"id", "father", "mother", "status"};
         // With '*' as missing, both records are the same founder and differ only in status. That
         // makes them a duplicate, while the repeated record in loki's example has equal fields
         // and is merged.
         o.missing = "*";
         return o;
     }(),
     "j.txt:2: family 'j.txt', individual '1': duplicate individual id '1' in family 'j.txt' (first on line 1)"},
};

class ReaderProblems : public ::testing::TestWithParam<Bad> {};

TEST_P(ReaderProblems, NameFileLineFamilyAndIndividual) {
    const Bad& c = GetParam();
    const Read r = read_text(c.text, c.name, c.options);
    // Fatal, so that a wrongly accepted text is reported as having no problem, with its
    // description, before its first problem is searched.
    ASSERT_FALSE(r.problems.empty()) << c.what;
    EXPECT_NE(r.first_problem().find(c.message), std::string::npos) << c.what << ":\n" << r.first_problem();
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderProblems, ::testing::ValuesIn(bad_cases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// One rule for the classes (the tool's and R's): the labels present, in
// order, numbered 1, 2, ...; a refusal names the limit or the row.
TEST(PedigreeFile, LiabilityClassesAreTheLabelsPresent) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> labels;
        // Does double duty: an empty string also says that the numbering must fail.
        std::string classes;  // describe() after numbering, "" when refused
        const char* problem;
    };
    const std::string head = "famid,id,father,mother,sex,status,liability\n";
    std::string nine = head;
    // Nine labels, 10 to 90, one more than the limit of 8. They are far apart, so the refusal
    // depends on how many distinct labels there are and the message has to list the labels
    // themselves.
    for (int c = 1; c <= 9; ++c) nine += "F,i" + std::to_string(c) + ",0,0,1,2," + std::to_string(10 * c) + "\n";
    // In the third case the labels 7 and 5 sort to 5, 7, so label 5 becomes class 1 and label 7
    // class 2: a goes to 2, c to 1, and b, with neither label nor status, joins class 1. With a
    // known status, as in the fourth case, b is refused instead.
    const Case cases[] = {
        {"labels 1 and 3 are two classes", head + "F,a,0,0,1,2,3\nF,b,0,0,2,1,1\nF,c,a,b,1,2,3\n", {1, 3},
         "F: a(,,1,2,2,0) b(,,2,1,1,0) c(a,b,1,2,2,0);", ""},
        {"no label, one class", head + "F,a,0,0,1,2,NA\nF,b,0,0,2,1,\n", {}, "F: a(,,1,2,0,0) b(,,2,1,0,0);", ""},
        {"an unlabelled individual of unknown status joins the first class",
         head + "F,a,0,0,1,2,7\nF,b,0,0,2,0,NA\nF,c,a,b,1,1,5\n", {5, 7}, "F: a(,,1,2,2,0) b(,,2,0,1,0) c(a,b,1,1,1,0);",
         ""},
        {"an unlabelled phenotyped individual", head + "F,a,0,0,1,2,7\nF,b,0,0,2,1,NA\n", {7}, "",
         "c.csv:3: family 'F', individual 'b': no liability class, though other rows have one"},
        {"more classes than an analysis takes", nine, {10, 20, 30, 40, 50, 60, 70, 80, 90}, "",
         "c.csv: the rows give 9 liability classes (10, 20, 30, 40, 50, 60, 70, 80, 90); an analysis takes at most 8"},
    };
    for (const Case& c : cases) {
        // Not const, because the numbering replaces the labels in the rows by class numbers.
        Read r = read_text(c.text, "c.csv");
        ASSERT_TRUE(r.problems.empty()) << c.what << ": " << r.first_problem();
        // Starts with a value no case expects, so the check below fails if the function leaves the
        // vector alone, even where the right answer is an empty list.
        std::vector<int> labels = {-1};
        const bool ok = number_liability_classes(r.families, &labels, r.problems);
        // Checked for refused cases too: the labels found are handed back even when the numbering
        // fails.
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_EQ(ok, c.classes != "") << c.what;
        if (ok) {
            EXPECT_EQ(describe(r.families), c.classes) << c.what;
        } else {
            EXPECT_NE(r.first_problem().find(c.problem), std::string::npos) << c.what << ": " << r.first_problem();
        }
    }
}

// Ages and covariates: from a CSV header in any order and case, from named
// whitespace columns, and sex from the sex column of any layout.
TEST(PedigreeFile, AgesAndCovariates) {
    ReadOptions o;
    // The order asked for here is the order of the values in each row, whatever the order in the
    // file. 'Cohort' must match the header's 'cohort', and sex is taken from the pedigree's own
    // column.
    o.covariates = {"Cohort", "sex"};
    const Read csv = read_text("famid,id,father,mother,sex,status,cohort,AGE,age_at_exam\n"
                               "F,a,0,0,1,2,1950,42.5,50\nF,b,0,0,2,1,NA,,61\nF,c,a,b,0,0,1960s,NA,\n",
                               "x.csv", o);
    ASSERT_TRUE(csv.problems.empty()) << csv.first_problem();
    ASSERT_EQ(csv.families.size(), 1u);
    const std::vector<Row>& rows = csv.families[0].rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].age, 42.5);
    EXPECT_EQ(rows[0].age_at_exam, 50.0);
    // An unknown age is NaN, which compares unequal to everything including itself, so it has to
    // be tested with isnan.
    EXPECT_TRUE(std::isnan(rows[1].age));
    EXPECT_EQ(rows[1].age_at_exam, 61.0);
    EXPECT_TRUE(std::isnan(rows[2].age) && std::isnan(rows[2].age_at_exam));
    EXPECT_EQ(rows[0].covariates, (std::vector<std::string>{"1950", "male"}));
    // Covariates stay text, so '1960s' is accepted in the same column as '1950'. A missing value
    // is the empty string, both for NA and for an unknown sex.
    EXPECT_EQ(rows[1].covariates, (std::vector<std::string>{"", "female"}));
    EXPECT_EQ(rows[2].covariates, (std::vector<std::string>{"1960s", ""}));

    ReadOptions named;
    named.format = PedigreeFormat::columns;
    // bmi can be used as a column name here because a covariate asks for it.
    named.columns = {"id", "father", "mother", "-", "age", "status", "bmi"};
    named.covariates = {"bmi"};
    named.missing = "*";
    // The missing marker '*' applies to every kind of field: the second row gets NaN for its age
    // and an empty string for bmi.
    const Read loki = read_text("1 * * x 33 2 21.5\n2 * * x * 1 *\n", "p.txt", named);
    ASSERT_TRUE(loki.problems.empty()) << loki.first_problem();
    ASSERT_EQ(loki.families.size(), 1u);
    EXPECT_EQ(loki.families[0].rows[0].age, 33.0);
    EXPECT_TRUE(std::isnan(loki.families[0].rows[1].age));
    EXPECT_EQ(loki.families[0].rows[0].covariates, (std::vector<std::string>{"21.5"}));
    EXPECT_EQ(loki.families[0].rows[1].covariates, (std::vector<std::string>{""}));

    ReadOptions sex_only;
    sex_only.covariates = {"sex"};
    // No header names a sex column here; the value 2 in the fixed fifth column is what turns into
    // 'female'.
    const Read fam = read_text("F a 0 0 1 2\nF b 0 0 2 1\n", "s.fam", sex_only);
    ASSERT_TRUE(fam.problems.empty()) << fam.first_problem();
    EXPECT_EQ(fam.families[0].rows[1].covariates, (std::vector<std::string>{"female"}));
}

TEST(PedigreeFile, ProblemsAreCountedButOnlyTheFirstFewKept) {
    std::string text;
    for (int i = 1; i <= 1000; ++i) text += "F " + std::to_string(i) + " 0 0 1 7\n";
    // One problem of another kind after the thousand, with a valid status, so that only its sex is
    // at fault.
    text += "F x 0 0 9 2\n";
    Read r;
    std::istringstream in(text);
    // The limit holds for each kind of problem separately, so the flood of bad statuses does not
    // push out the single bad sex on the last line.
    Problems problems(5);
    PedigreeReader reader(in, "big.fam", {}, problems);
    Family f;
    while (reader.next(f)) {
    }
    // Counting goes on past the limit: 1000 statuses and 1 sex, though only 6 messages are kept.
    EXPECT_EQ(problems.count(), 1001u);
    EXPECT_EQ(problems.count("bad phenotype value"), 1000u);
    const auto report = problems.report();
    ASSERT_EQ(report.size(), 7u);  // 5 kept + the count line, then the other kind
    EXPECT_EQ(report[5], "... and 995 more (bad phenotype value, 1000 in all)");
    EXPECT_NE(report[6].find("big.fam:1001: family 'F', individual 'x': bad sex value '9'"), std::string::npos);
}

TEST(PedigreeFile, FamiliesComeOneAtATime) {
    std::istringstream in("A 1 0 0 1 2\nA 2 0 0 2 1\nB 1 0 0 1 2\nA 3 0 0 1 1\n");
    Problems problems;
    PedigreeReader reader(in, "s.fam", {}, problems);
    Family f;
    std::vector<std::string> runs;
    while (reader.next(f)) runs.push_back(f.id + std::to_string(f.rows.size()));
    // The reader gives family A twice, with 2 rows and then 1, because it does not look back over
    // earlier families. Putting the runs together is left to the collector, which is not used
    // here.
    EXPECT_EQ(runs, (std::vector<std::string>{"A2", "B1", "A1"}));
}

TEST(PedigreeFile, OverlongLineIsCutAndReported) {
    // The id in the second record is 2 MiB long (2 << 20 bytes), with an ordinary record before
    // and after it.
    const std::string text = "F a 0 0 1 2\nF " + std::string(2 << 20, 'x') + " 0 0 1 2\nF b 0 0 2 1\n";
    const Read r = read_text(text, "long.fam");
    // Exactly one: the rest of the cut line must be skipped, not read as more lines with problems
    // of their own.
    EXPECT_EQ(r.problems.count("line too long"), 1u);
    EXPECT_EQ(describe(r.families), "F: a(,,1,2,0,0) b(,,2,1,0,0);");
}

// An endless file of one family: each line a new individual.
class EndlessFamily : public std::streambuf {
protected:
    // Called when the characters of the last line are used up, so line_ can be overwritten. The
    // ids count up from id1, which keeps the reader from ever seeing a duplicate.
    int_type underflow() override {
        line_ = "F id" + std::to_string(++n_) + " 0 0 1 2\n";
        // The stream reads straight from line_, so these pointers hold only until the next call
        // assigns a new line.
        setg(&line_[0], &line_[0], &line_[0] + line_.size());
        return traits_type::to_int_type(line_[0]);
    }

private:
    std::string line_;
    long n_ = 0;
};

TEST(PedigreeFile, RunningOutOfMemoryNamesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    // The address-space limit and the replaced standard input cannot easily be undone, so they are
    // set in a child process that ends with the test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit rl = {};
        getrlimit(RLIMIT_AS, &rl);
        const unsigned long long used = pedpoly::testing::address_space_bytes();
        if (used == 0) _exit(3);
        // The limit counts what is already mapped, so it is set 64 MiB above the present use:
        // enough to start reading, yet soon filled by an endless family. Only the soft limit
        // changes. Exit code 3 stands for a failure in this preparation.
        rl.rlim_cur = static_cast<rlim_t>(used + (64ull << 20));
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        EndlessFamily source;
        std::cin.rdbuf(&source);
        Problems problems;
        std::vector<Family> families;
        // Success would mean that the endless input came to an end. The checks have their own exit
        // codes because a child process cannot report a failed assertion to the parent.
        if (read_pedigree_files({"-"}, {}, families, problems)) _exit(4);
        if (problems.count(out_of_memory_kind) != 1) _exit(5);
        const std::string message = problems.report().at(0);
        // The line number is left out of the comparison, since it depends on how many rows fit in
        // memory.
        if (message.find("out of memory while reading '<stdin>' (at line ") == std::string::npos) _exit(6);
        // _exit skips destructors, exit handlers and the flushing of buffers copied from the
        // parent, so the child does not run the rest of the test program's shutdown.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exception nobody catches would abort the child with a signal, so this separates a crash
    // from a wrong but orderly result.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: read to the end, 5: no out-of-memory problem, 6: the file not named";
}

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it creates.
        char tmpl[] = "/tmp/pedpoly-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The files go first: rmdir removes only an empty directory, so a test has to create its
        // files through write() for the clean-up to work.
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the content can be
        // read back as soon as write() returns.
        std::ofstream(path, std::ios::binary) << content;
        files_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(TempFiles, SameFileTwiceIsRefusedHoweverSpelled) {
    const std::string a = write("a.fam", "F a 0 0 1 2\n");
    const std::string b = write("b.fam", "G a 0 0 1 2\n");
    // Another spelling of the path of a.fam. Comparing the strings would not find the repetition.
    const std::string a2 = dir_ + "/./a.fam";
    std::vector<Family> fams;
    Problems problems;
    EXPECT_FALSE(read_pedigree_files({a, b, a2}, {}, fams, problems));
    ASSERT_EQ(problems.count("file given twice"), 1u);
    EXPECT_NE(problems.report()[0].find("is the same file as '" + a + "': given twice, its families would be counted twice"),
              std::string::npos)
        << problems.report()[0];
    // A fresh list, so that the first message is about standard input and not left over from the
    // files above.
    Problems twice_stdin;
    EXPECT_FALSE(read_pedigree_files({"-", "-"}, {}, fams, twice_stdin));
    EXPECT_EQ(twice_stdin.report().at(0), "standard input ('-') is given twice");
}

TEST_F(TempFiles, StandardInputForEveryFormat) {
    const LinkageData d = fastlink_data();
    struct Case {
        std::string text;
        ReadOptions options;
        size_t families;
    };
    ReadOptions linkage;
    linkage.linkage = &d;
    const Case cases[] = {
        {"F a 0 0 1 2\nF b 0 0 2 1\nF c a b 1 2\n", {}, 1},
        {"famid,id,father,mother,sex,status\nF,a,0,0,1,2\nG,b,0,0,2,1\n", {}, 2},
        {slurp(data_path("fastlink_pedfile.dat")), linkage, 2},
    };
    for (const Case& c : cases) {
        std::istringstream fake(c.text);
        // The name '-' stands for std::cin, so the text is fed in by exchanging its buffer. The
        // old buffer is put back before fake goes out of scope, or std::cin would point into a
        // destroyed object.
        std::streambuf* saved = std::cin.rdbuf(fake.rdbuf());
        std::vector<Family> fams;
        Problems problems;
        const bool ok = read_pedigree_files({"-"}, c.options, fams, problems);
        std::cin.rdbuf(saved);
        std::cin.clear();
        EXPECT_TRUE(ok);
        EXPECT_TRUE(problems.empty()) << problems.report().at(0);
        EXPECT_EQ(fams.size(), c.families) << c.text.substr(0, 40);
        // The size check above does not stop the test, so the first family is looked at only if
        // there is one.
        if (!fams.empty()) {
            EXPECT_EQ(fams[0].file, "<stdin>");
        }
    }
    // A data file from standard input too.
    std::istringstream fake(slurp(data_path("fastlink_datafile.dat")));
    // The data file reader takes '-' by the same route, and its penetrances must equal those read
    // from the file by name.
    std::streambuf* saved = std::cin.rdbuf(fake.rdbuf());
    LinkageData from_stdin;
    Problems problems;
    EXPECT_TRUE(read_linkage_data_file("-", from_stdin, problems));
    std::cin.rdbuf(saved);
    std::cin.clear();
    EXPECT_EQ(from_stdin.penetrance, d.penetrance);
}

TEST_F(TempFiles, MissingFileAndDirectoryAreNamed) {
    std::vector<Family> fams;
    Problems problems;
    // Both paths fail in different ways, and the first failure must not hide the second: each gets
    // its own message, in the order given.
    EXPECT_FALSE(read_pedigree_files({"/nonexistent/x.fam", "/"}, {}, fams, problems));
    const auto report = problems.report();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], "cannot open '/nonexistent/x.fam': No such file or directory");
    EXPECT_EQ(report[1], "cannot read '/': it is a directory");
}

}  // namespace
TEST(PedigreeFile, ARecordShorterThanTheFamilyColumnIsAProblemNotACrash) {
    // The header puts famid sixth; the second record has two fields. Found by
    // fuzzing: the family named in the message was read past the record.
    const Read r = read_text("status,sex,mother,father,id,famid\n2,1,,,1,A\n2,1\n1,2,,,2,A\n", "short.csv");
    EXPECT_EQ(r.problems.count(), 1u);
    ASSERT_EQ(r.families.size(), 1u);
    EXPECT_EQ(r.families[0].rows.size(), 2u);
    const std::vector<std::string> report = r.problems.report();
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report[0].find("short.csv:3"), std::string::npos) << report[0];
}

}  // namespace pedpoly::io
