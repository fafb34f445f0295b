// The input index (src/io/input_index) against the reader it stands for:
// every file read whole by read_pedigree_files is the oracle. Cut into
// pieces of any size (down to a byte, so that every line and every run is
// cut somewhere) and read by several threads, the index must give the same
// families in the same order with the same names, each family read again
// with the same rows (line numbers too), and the same problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "io/input_files.h"
#include "io/input_index.h"
#include "io/linkage_datafile.h"

namespace pedpoly::io {

namespace {

std::string data_path(const std::string& name) {
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/" + name;
}

std::string write(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/index_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

bool same_rows(const Family& a, const Family& b) {
    if (a.file != b.file || a.id != b.id || a.rows.size() != b.rows.size()) return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const Row &x = a.rows[r], &y = b.rows[r];
        if (x.id != y.id || x.father != y.father || x.mother != y.mother || x.sex != y.sex || x.status != y.status ||
            x.liability != y.liability || x.proband != y.proband || x.twin != y.twin || x.line != y.line ||
            x.added != y.added)
            return false;
    }
    return true;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct Case {
    const char* name;
    std::vector<std::string> files;  // paths
    ReadOptions options;
    bool problems = false;  // the whole-file reader finds some
};

// Reads the case whole (the oracle) and through the index at each block
// size and thread count, and compares.
void compare(const Case& c) {
    SCOPED_TRACE(c.name);
    Problems want_problems(1000);
    std::vector<Family> want;
    std::vector<int> want_labels;
    if (read_pedigree_files(c.files, c.options, want, want_problems))
        number_liability_classes(want, &want_labels, want_problems);
    ASSERT_EQ(!want_problems.empty(), c.problems) << (want_problems.empty() ? "" : want_problems.report()[0]);
    ASSERT_TRUE(c.problems || !want.empty());
    // Family names: the id, or file:id when the id is in several files.
    std::vector<std::string> want_names;
    for (const Family& f : want) {
        bool several = false;
        for (const Family& g : want) several = several || (g.id == f.id && g.file != f.file);
        want_names.push_back(several ? f.file + ":" + f.id : f.id);
    }
    for (std::uint64_t block : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{64}, kSurveyBlock}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("block " + std::to_string(block) + ", threads " + std::to_string(threads));
            Problems problems(1000);
            InputIndex index;
            const bool surveyed = index_files(c.files, c.options, threads, problems, index, block);
            ASSERT_TRUE(surveyed || !want_problems.empty()) << problems.report()[0];
            // A repeated id across the runs of a family is found when the
            // family is read again (the index keeps no ids of individuals).
            std::vector<Family> again(index.families.size());
            if (problems.empty()) {
                for (std::size_t f = 0; f < index.families.size(); ++f)
                    EXPECT_EQ(index.read_family(f, c.options, problems, again[f]), true);
            }
            // The same problems; the index's come from several readers, in
            // input order, the whole files' checks last.
            EXPECT_EQ(sorted(problems.report()), sorted(want_problems.report()));
            if (!want_problems.empty()) continue;
            EXPECT_EQ(index.class_labels, want_labels);
            ASSERT_EQ(index.families.size(), want.size());
            std::uint64_t records = 0;
            for (std::size_t f = 0; f < want.size(); ++f) {
                EXPECT_EQ(index.name(f), want_names[f]);
                EXPECT_TRUE(same_rows(again[f], want[f])) << want_names[f];
                records += want[f].rows.size();
            }
            EXPECT_GE(index.records, records) << "records read, an individual listed again counted again";
        }
    }
}

TEST(InputIndex, GivesTheReadersFamiliesRowsAndNamesAtAnyPieceSize) {
    LinkageData fastlink;
    Problems data_problems;
    ASSERT_TRUE(read_linkage_data_file(data_path("fastlink_datafile.dat"), fastlink, data_problems));
    ReadOptions linkage;
    linkage.linkage = &fastlink;
    ReadOptions loki;
    loki.format = PedigreeFormat::columns;
    loki.columns = {"id", "father", "mother", "-", "-", "-", "-", "-", "status"};
    loki.missing = "*";
    loki.add_missing_parents = true;
    const std::string plink = write(
        "a.fam",
        "\xEF\xBB\xBF"
        "F1 1 0 0 1 2\r\nF1 2 0 0 2 1\r\n# a comment\r\n\r\nF1 3 1 2 1 2\r\n"
        "F2 10 0 0 1 1\nF2 11 0 0 2 2\nF2 12 10 11 2 0\n"
        "F1 4 1 2 2 1\n"  // a second run of F1: joined to the first
        "F3 a 0 0 1 2\nF3 b 0 0 2 -9\nF3 c a b 1 1");  // no end of line at the end
    const std::string other = write("b.fam", "F2 20 0 0 1 2\nF2 21 0 0 2 1\nF2 22 20 21 1 2\nG 1 0 0 1 1\n");
    const std::string header = write("h.txt", "FID IID PAT MAT SEX PHENOTYPE\nH 1 0 0 1 2\nH 2 0 0 2 1\nH 3 1 2 2 2\n");
    const std::string csv = write(
        "c.csv",
        "famid,id,father,mother,sex,status,liability,proband,twin\n"
        "A,1,,,1,2,1,0,\nA,2,,,2,1,2,0,\nA,3,1,2,1,2,1,1,t\nA,4,1,2,1,2,1,0,t\n"
        "\"B, quoted\",x,,,1,1,1,0,\n\"B, quoted\",y,,,2,2,2,1,\n");
    // Class labels 1 and 3 (two classes, numbered 1 and 2), one row
    // without a label and unknown status (it joins class 1).
    const std::string gaps = write("gaps.csv",
                                   "famid,id,father,mother,sex,status,liability\nK,1,,,1,2,3\nK,2,,,2,0,\n"
                                   "K,3,1,2,1,1,1\nL,9,,,2,2,3\n");
    const Case cases[] = {
        {"plink, two files, a family in both, runs apart", {plink, other}, {}},
        {"class labels 1 and 3, and a row without one", {gaps}, {}},
        {"a whitespace header", {header}, {}},
        {"csv with classes, probands and twins", {csv}, {}},
        {"FASTLINK after makeped with its data file", {data_path("fastlink_pedfile.dat")}, linkage},
        {"loki's named columns, added founders", {data_path("loki_jvped")}, loki},
    };
    for (const Case& c : cases) compare(c);
}

TEST(InputIndex, ReportsTheReadersProblems) {
    const std::string bad = write("bad.fam", "P 1 0 0 1 2\nP 2 0 0 x 1\nP 3 1 2 1\nQ 0 0 0 1 1\nQ 5 0 0 2 2\n");
    const std::string repeated = write("repeated.fam", "P 1 0 0 1 2\nP 2 0 0 2 1\nQ 5 0 0 2 2\nP 1 0 0 1 1\n");
    const std::string ambiguous = write("zero_one.fam", "Z 1 0 0 1 1\nZ 2 0 0 2 0\nZ 3 1 2 1 1\n");
    const std::string empty_csv = write("empty.csv", "");
    const std::string bad_header = write("header.csv", "family,person\nA,1\n");
    const std::string unlabelled = write("unlabelled.csv",
                                         "famid,id,father,mother,sex,status,liability\nK,1,,,1,2,2\nK,2,,,2,1,\n");
    const Case cases[] = {
        {"bad records", {bad}, {}, true},
        {"a repeated id in a later run of a family", {repeated}, {}, true},
        {"only 0 and 1 in the status column", {ambiguous}, {}, true},
        {"an empty CSV file", {empty_csv}, {}, true},
        {"a CSV header without the columns", {bad_header}, {}, true},
        {"a phenotyped row without the class others have", {unlabelled}, {}, true},
        {"a file that is not there", {::testing::TempDir() + "/index_no_such.fam"}, {}, true},
        {"a file given twice", {ambiguous, ambiguous}, {}, true},
    };
    for (const Case& c : cases) compare(c);
}

// Processes exchange what they read of their pieces as bytes: the same runs,
// problems and tallies come back, and the index of parts read apart is the
// index of the whole.
TEST(InputIndex, PiecesReadApartAndExchangedAsBytesGiveTheSameIndex) {
    std::string text;
    for (int f = 0; f < 40; ++f)
        for (int i = 1; i <= 5; ++i)
            text += "FAM" + std::to_string(f) + " " + std::to_string(i) + " " + (i > 2 ? "1 2" : "0 0") + " " +
                    std::to_string(1 + i % 2) + " " + std::to_string(1 + (f + i) % 2) + "\n";
    const std::string path = write("parts.fam", text);
    Problems p1, p2;
    Survey survey;
    ASSERT_TRUE(survey_files({path}, {}, 2, p1, survey, 100));
    const std::size_t pieces = survey.pieces.size();
    ASSERT_GT(pieces, 10u);
    std::vector<PieceRuns> parts;
    for (std::size_t first = 0; first < pieces; first += 4) {
        const PieceRuns read = read_pieces(survey, {}, first, first + 4, 2);
        PieceRuns back;
        ASSERT_TRUE(from_bytes(to_bytes(read), back));
        ASSERT_EQ(back.runs.size(), read.runs.size());
        for (std::size_t k = 0; k < read.runs.size(); ++k) {
            EXPECT_EQ(back.runs[k].id, read.runs[k].id);
            EXPECT_EQ(back.runs[k].begin, read.runs[k].begin);
            EXPECT_EQ(back.runs[k].end, read.runs[k].end);
            EXPECT_EQ(back.runs[k].line, read.runs[k].line);
        }
        parts.push_back(std::move(back));
    }
    PieceRuns truncated;
    EXPECT_FALSE(from_bytes(to_bytes(parts.front()).substr(1), truncated));
    const InputIndex apart = make_index(survey, std::move(parts), {}, p2);
    InputIndex whole;
    ASSERT_TRUE(index_files({path}, {}, 1, p2, whole));
    ASSERT_TRUE(p2.empty());
    ASSERT_EQ(apart.families.size(), 40u);
    ASSERT_EQ(whole.families.size(), 40u);
    for (std::size_t f = 0; f < 40; ++f) {
        EXPECT_EQ(apart.name(f), whole.name(f));
        EXPECT_EQ(apart.families[f].records, 5u);
        EXPECT_EQ(apart.runs[apart.families[f].first_run].begin, whole.runs[whole.families[f].first_run].begin);
    }
}

}  // namespace

}  // namespace pedpoly::io
