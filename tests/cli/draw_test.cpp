// pedpoly draw: valid SVG with one symbol per placement for the structures
// the field draws, the marks of each attribute, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

#include "cli_test_support.h"
#include "draw.h"

namespace pedpoly::cli_testing {
namespace {

// Well-formed XML in the subset an SVG writer produces: a declaration,
// elements with quoted attributes, character data without a bare '<' or '&'
// outside entities. Returns "" or the first problem.
std::string xml_problem(const std::string& doc) {
    // Names of the elements still open, innermost last. A closing tag must match the last one, and
    // whatever is left at the end was never closed.
    std::vector<std::string> open;
    size_t i = 0, roots = 0;
    if (doc.rfind("<?xml", 0) == 0) i = doc.find("?>") + 2;
    while (i < doc.size()) {
        if (doc[i] != '<') {
            if (doc[i] == '&') {
                const size_t semi = doc.find(';', i);
                // Without a semicolon only the '&' itself is taken, which equals none of the five
                // entities and is therefore reported.
                const std::string ent = doc.substr(i, semi == std::string::npos ? 1 : semi - i + 1);
                if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&apos;")
                    return "bad entity " + ent;
            }
            if (open.empty() && !std::isspace(static_cast<unsigned char>(doc[i]))) return "text outside the root";
            ++i;
            continue;
        }
        // The first '>' ends the tag even inside a quoted value. A raw '>' in an attribute thus
        // cuts the value before its closing quote, and the pattern below reports a bad tag.
        const size_t end = doc.find('>', i);
        if (end == std::string::npos) return "unclosed tag";
        std::string tag = doc.substr(i + 1, end - i - 1);
        // A second '<' before the '>' means that an earlier tag was never finished, as in "<g
        // <rect>".
        if (tag.find('<') != std::string::npos) return "'<' inside a tag";
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) return "mismatched </" + tag.substr(1) + ">";
            open.pop_back();
        } else {
            // The slash of a self-closing tag is removed before the match, since the pattern
            // allows only a name and attributes. Such an element is never pushed, but it still
            // counts as a root when nothing is open.
            const bool empty = !tag.empty() && tag.back() == '/';
            if (empty) tag.pop_back();
            // Static, so the expression is compiled once and not for each tag. Every attribute
            // needs white space before it and a double-quoted value, so x=1 and a lone attribute
            // name are both refused.
            static const std::regex element(R"(^[A-Za-z][\w:-]*(\s+[A-Za-z][\w:-]*="[^"<]*")*\s*$)");
            if (!std::regex_match(tag, element)) return "bad tag <" + tag + ">";
            // An element that starts while nothing is open is a root: "<a/><b/>" gives two and
            // fails the check at the end, and a document without elements gives none and fails
            // there too.
            if (open.empty()) ++roots;
            if (!empty) open.push_back(tag.substr(0, tag.find_first_of(" \t\n")));
        }
        i = end + 1;
    }
    if (!open.empty()) return "<" + open.back() + "> not closed";
    if (roots != 1) return "not exactly one root element";
    return "";
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each match, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// The shell's exit status tells whether xmllint is on the path. Where it is missing, the tests
// rely on xml_problem alone.
bool have_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// One pedigree and what its picture must hold. The symbol count can exceed the number of rows:
// father_and_daughter has 4 rows but 5 symbols, as f is drawn twice, and missing_parents_added has
// 3 rows and 7 symbols, as dad, mum, x and a mother for c are added.
struct DrawCase {
    const char* name;
    const char* fam;
    std::vector<std::string> extra;  // further arguments
    size_t symbols;                  // placements, repeats included
    std::vector<std::string> marks;  // each must be in the SVG
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes, so it must stay in the namespace of DrawCase.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

const DrawCase cases[] = {
    {"trio", "T f 0 0 1 1\nT m 0 0 2 1\nT c f m 1 2\n", {}, 3,
     {"<rect", "<circle", "class=\"marriage\"", "class=\"descent\"", "class=\"child\"", ">c</text>"}},
    {"three_generations",
     "G gf 0 0 1 1\nG gm 0 0 2 2\nG a gf gm 1 2\nG aw 0 0 2 1\nG b gf gm 2 0\nG bh 0 0 1 1\n"
     "G a1 a aw 1 1\nG a2 a aw 2 2\nG b1 bh b 1 2\nG b2 bh b 2 1\nG b3 bh b 1 0\n",
     {}, 11, {"class=\"sibship\"", ">?</text>", "status unknown"}},
    {"half_sibs",
     "H p 0 0 1 2\nH w1 0 0 2 1\nH w2 0 0 2 1\nH c1 p w1 1 2\nH c2 p w1 2 1\nH c3 p w2 1 1\nH c4 p w2 2 2\n", {}, 7,
     {"fill=\"black\""}},
    {"twins_and_proband", "W f 0 0 1 1\nW m 0 0 2 1\nW t1 f m 1 2\nW t2 f m 1 2\nW s f m 0 1\n",
     {"--twins", "t1,t2", "--proband", "t1"}, 5, {"class=\"twin_bar\"", "<polygon", "stroke-width=\"2\""}},
    {"first_cousins",
     "C gf 0 0 1 1\nC gm 0 0 2 1\nC s1 gf gm 1 1\nC s2 gf gm 2 1\nC w1 0 0 2 1\nC h2 0 0 1 1\n"
     "C c1 s1 w1 1 2\nC c2 h2 s2 2 1\nC k c1 c2 1 2\n",
     {}, 9, {"class=\"consanguineous_marriage\""}},
    {"marriage_loop",
     "L f1 0 0 1 1\nL m1 0 0 2 1\nL f2 0 0 1 1\nL m2 0 0 2 1\nL b1 f1 m1 1 1\nL b2 f1 m1 1 2\n"
     "L s1 f2 m2 2 1\nL s2 f2 m2 2 1\nL k1 b1 s1 1 2\nL k2 b2 s2 2 1\n",
     {}, 10, {}},
    {"father_and_daughter", "I f 0 0 1 1\nI m 0 0 2 1\nI d f m 2 1\nI k f d 1 2\n", {}, 5,
     {"class=\"repeat_link\"", ">f*</text>", "drawn twice"}},
    {"missing_parents_added", "A c dad 0 1 2\nA d mum x 2 1\nA e 0 0 1 1\n", {}, 7,
     {"stroke-dasharray=\"4,3\"", ">dad</text>", ">c&apos;s mother</text>", "added to complete"}},
    {"ids_escaped", "E a&b 0 0 1 1\nE <m> 0 0 2 1\nE \"c\" a&b <m> 1 2\n", {}, 3, {"a&amp;b", "&lt;m&gt;", "&quot;c&quot;"}},
    // Latin-1 bytes, U+FFFE and U+FFFF, a surrogate, an overlong '/', a
    // sequence cut short: each byte becomes U+FFFD; real UTF-8 stays.
    {"ids_not_xml_characters",
     "U a\xe9 0 0 1 1\nU b\xef\xbf\xbe 0 0 2 1\nU c\xef\xbf\xbf a\xe9 b\xef\xbf\xbe 1 2\n"
     "U d\xed\xa0\x80 a\xe9 b\xef\xbf\xbe 2 1\nU e\xc0\xaf a\xe9 b\xef\xbf\xbe 1 1\nU \xc3\xa9\xe2\x82 a\xe9 b\xef\xbf\xbe 2 2\n",
     {}, 6,
     {">a\xef\xbf\xbd<", ">b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd<", ">e\xef\xbf\xbd\xef\xbf\xbd<", ">\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd<"}},
};

// Holds no state and only carries the parameter. The suite is registered as Structures/DrawTool,
// which is why the plain TESTs below can use the name DrawTool as well.
class DrawTool : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawTool, WritesValidSvg) {
    const DrawCase& c = GetParam();
    TempDir dir;
    const std::string fam = dir.write("ped.fam", c.fam);
    const std::string svg_path = dir.path("out.svg");
    std::vector<std::string> args{"draw", fam, "-o", svg_path};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run_tool(args);
    // Fatal, because without a successful run there is no picture for the checks below to read.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(svg_path);
    EXPECT_EQ(xml_problem(svg), "");
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    if (have_xmllint()) {
        EXPECT_EQ(std::system(("xmllint --noout '" + svg_path + "'").c_str()), 0);
    }
    for (char b : svg) EXPECT_NE(b, '\xff') << "a byte no UTF-8 has";
    EXPECT_EQ(count(svg, "class=\"symbol\""), c.symbols);
    for (const std::string& m : c.marks) EXPECT_NE(svg.find(m), std::string::npos) << "no " << m;
    // Standard output gives the same picture.
    const RunResult to_stdout = run_tool({"draw", fam, "-o", "-"});
    // The second run is given none of the extra arguments, so its picture need only be the same
    // for cases that have none.
    if (c.extra.empty()) {
        EXPECT_EQ(to_stdout.out, svg);
    }
}

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores and no duplicates; a new case needs a name that keeps to this.
INSTANTIATE_TEST_SUITE_P(Structures, DrawTool, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command line that must fail, with its exact exit status and a part of its message. In these
// cases a wrong --proband or --twins gives 2, while an unknown family or bad data gives 1.
struct Refusal {
    const char* what;
    const char* fam;
    std::vector<std::string> args;  // after "draw FILE"
    int status;
    const char* message;
};

TEST(DrawTool, Refusals) {
    const Refusal refusals[] = {
        {"flags with two families, none chosen", "A a 0 0 1 1\nB b 0 0 1 1\n", {"--proband", "a"}, 2,
         "2 families in the input (A, B): --proband and --twins name individuals of one family"},
        {"unknown family", "A a 0 0 1 1\n", {"--family", "Z"}, 1, "no family 'Z'"},
        {"unknown proband", "A a 0 0 1 1\n", {"--proband", "q"}, 2, "--proband: no individual 'q'"},
        {"twins of one", "A a 0 0 1 1\n", {"--twins", "a"}, 2, "--twins needs two or more"},
        {"own ancestor", "A a b c 1 1\nA b a c 1 1\nA c 0 0 2 1\n", {}, 1, "is its own ancestor"},
        {"listed twice", "A a 0 0 1 1\nA a 0 0 1 1\n", {}, 1, "duplicate individual id 'a'"},
        {"unreadable row", "A a 0 0 1\n", {}, 1, "nothing was drawn"},
    };
    for (const Refusal& c : refusals) {
        TempDir dir;
        std::vector<std::string> args{"draw", dir.write("p.fam", c.fam), "-o", dir.path("x.svg")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
}

// Every family that can be drawn is, one below the other; the others are
// named with their problems (reading, the checker's), and the exit is 1.
TEST(DrawTool, DrawsEveryGoodFamilyAndNamesTheBadOnes) {
    TempDir dir;
    const std::string fam = dir.write("three.fam",
                                      "A a 0 0 1 2\nA b 0 0 2 1\nA c a b 1 2\n"
                                      "B x 0 0 1 7\nB y 0 0 2 1\nB z x y 2 1\n"
                                      "C p 0 0 1 1\nC q 0 0 2 1\nC r p q 1 2\nC s p r 1 1\n"
                                      "D u 0 0 1 1\nD v 0 0 2 2\nD w u v 2 2\n");
    const std::string svg_path = dir.path("all.svg");
    const RunResult r = run_tool({"draw", fam, "-o", svg_path});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* m : {"three.fam:4: family 'B', individual 'x': bad phenotype value '7'",
                          "three.fam:9: family 'C', individual 'r' is coded male but is the mother of 's'",
                          "2 families not drawn (B, C), as said above; 2 families drawn"})
        EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    const std::string svg = read_file(svg_path);
    EXPECT_EQ(xml_problem(svg), "");
    if (have_xmllint()) {
        EXPECT_EQ(std::system(("xmllint --noout '" + svg_path + "'").c_str()), 0);
    }
    // Three symbols each for A and D; one from B or C would raise the count.
    EXPECT_EQ(count(svg, "class=\"symbol\""), 6u);
    EXPECT_NE(svg.find(">family A</text>"), std::string::npos);
    EXPECT_NE(svg.find(">family D</text>"), std::string::npos);
    EXPECT_EQ(svg.find("family B"), std::string::npos);
    EXPECT_EQ(count(svg, "class=\"family\" transform=\"translate(0,"), 1u);  // D below A
    // The one asked for is drawn alone whatever the others hold.
    const RunResult a = run_tool({"draw", fam, "--family", "A"});
    EXPECT_EQ(a.status, 0) << a.err;
    // Empty although B and C are still in the file: their problems are not mentioned when only A
    // is asked for.
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(count(a.out, "class=\"symbol\""), 3u);
    const RunResult b = run_tool({"draw", fam, "--family", "B", "-o", dir.path("b.svg")});
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.err.find("1 family (B) cannot be drawn as said above; nothing was drawn"), std::string::npos) << b.err;
    // read_file gives an empty string for a file that cannot be opened as well as for an empty
    // one, so this holds whether or not b.svg was created.
    EXPECT_EQ(read_file(dir.path("b.svg")), "");
    // A problem of no one family leaves every picture in doubt.
    const RunResult header = run_tool({"draw", dir.write("h.csv", "famid,id,father,mother,sex\nA,a,0,0,1\n")});
    EXPECT_EQ(header.status, 1);
    EXPECT_NE(header.err.find("nothing was drawn"), std::string::npos) << header.err;
}

// Twins and probands come from the data's columns (the flags, when given,
// in their place), and every format fit reads is drawn: CSV, LINKAGE with
// its data file, named columns.
TEST(DrawTool, ReadsTheDataAsFitDoes) {
    TempDir dir;
    // The twin column puts t1 and t2 in group a, and the proband column marks t1. The flags in the
    // second run name the same people, so the two documents must be equal byte for byte.
    const std::string csv = dir.write("tw.csv",
                                      "famid,id,father,mother,sex,status,twin,proband\nT,f,0,0,1,1,,0\nT,m,0,0,2,1,,0\n"
                                      "T,t1,f,m,1,2,a,1\nT,t2,f,m,1,2,a,0\nT,s,f,m,2,1,,0\n");
    const RunResult from_data = run_tool({"draw", csv});
    ASSERT_EQ(from_data.status, 0) << from_data.err;
    EXPECT_EQ(count(from_data.out, "class=\"twin_bar\""), 1u);
    // The closing "/>" belongs to the pattern: it matches only where the stroke width is the
    // element's last attribute.
    EXPECT_EQ(count(from_data.out, "stroke-width=\"2\"/>"), 1u);  // one proband arrow
    const RunResult by_flags = run_tool({"draw", csv, "--twins", "t1,t2", "--proband", "t1"});
    ASSERT_EQ(by_flags.status, 0) << by_flags.err;
    EXPECT_EQ(by_flags.out, from_data.out);
    const RunResult other = run_tool({"draw", csv, "--proband", "s"});
    EXPECT_EQ(count(other.out, "stroke-width=\"2\"/>"), 1u);  // s only: the flag in place of the column
    EXPECT_EQ(count(other.out, "class=\"twin_bar\""), 1u);    // the data's twins stay
    // A twin of the other sex is the checker's problem, named, not drawn.
    const RunResult bad_twin = run_tool({"draw", dir.write("bt.csv",
                                                           "famid,id,father,mother,sex,status,twin\nT,f,0,0,1,1,\n"
                                                           "T,m,0,0,2,1,\nT,t1,f,m,1,2,a\nT,t2,f,m,2,2,a\n")});
    EXPECT_EQ(bad_twin.status, 1);
    EXPECT_NE(bad_twin.err.find("one is male and the other female"), std::string::npos) << bad_twin.err;

    // The data directory is found from this source file's own path, so __FILE__ must contain a
    // directory and resolve from the directory the test runs in.
    const std::string here = __FILE__;
    const std::string data = here.substr(0, here.find_last_of('/')) + "/../data/";
    const RunResult linkage = run_tool({"draw", data + "binary_factors_pedfile.dat", "--datafile",
                                        data + "binary_factors_datafile.dat", "-o", dir.path("l.svg")});
    EXPECT_EQ(linkage.status, 0) << linkage.err;
    const std::string l = read_file(dir.path("l.svg"));
    EXPECT_EQ(xml_problem(l), "");
    EXPECT_EQ(count(l, "class=\"symbol\""), 31u);
    EXPECT_EQ(count(l, "fill=\"#c8c8c8\""), 0u) << "every status read from its column";
    // The columns are named by position: id, father and mother come first, five entries are given
    // as "-", and the status is the ninth.
    const RunResult loki = run_tool({"draw", data + "loki_jvped", "--columns", "id,father,mother,-,-,-,-,-,status",
                                     "--missing", "*", "--add-founders", "-o", dir.path("k.svg")});
    EXPECT_EQ(loki.status, 0) << loki.err;
    EXPECT_EQ(xml_problem(read_file(dir.path("k.svg"))), "");
}

TEST(DrawSvg, EveryRowLabelledAndDocumentWellFormed) {
    // The writer alone, on a layout with every attribute set.
    std::vector<layout::LayoutPerson> people(4);
    people[0].sex = 1;
    people[1].sex = 2;
    people[1].added_founder = true;
    people[2].father = 0;
    people[2].mother = 1;
    people[2].status = 2;
    people[2].proband = true;
    people[3].status = 0;
    layout::PedigreeLayout l;
    layout::LayoutError e;
    ASSERT_TRUE(layout::layout_pedigree(people, l, &e));
    // The literal is split because a hex escape takes every hex digit that follows: "\x014" would
    // be one character and not a control byte followed by 4. The expected label p4 shows that the
    // control byte is dropped.
    const std::string svg = cli::pedigree_svg(l, {"p1", "p2", "p3", "p\x01" "4"}, "family <F>");
    EXPECT_EQ(xml_problem(svg), "");
    for (const char* label : {">p1<", ">p2<", ">p3<", ">p4<", "family &lt;F&gt;"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    // The checker itself catches what it must.
    EXPECT_NE(xml_problem("<svg><g></svg>"), "");
    EXPECT_NE(xml_problem("<svg>a & b</svg>"), "");
    EXPECT_NE(xml_problem("<svg x=1/>"), "");
    EXPECT_EQ(xml_problem("<svg><g a=\"1\"/>t</svg>"), "");
}

TEST(DrawSvg, ProbandArrowTouchesTheSymbolsEdge) {
    // Per sex: how far the tip may be from the centre along each axis, as a
    // share of the symbol's half size (a square's corner, a circle's point at
    // the lower left, the middle of a diamond's lower left side).
    const std::pair<int, double> shapes[] = {{1, 1.0}, {2, std::sqrt(0.5)}, {0, 0.625}};
    for (const auto& [sex, share] : shapes) {
        std::vector<layout::LayoutPerson> people(1);
        people[0].sex = sex;
        people[0].proband = true;
        layout::PedigreeLayout l;
        ASSERT_TRUE(layout::layout_pedigree(people, l, nullptr));
        const std::string svg = cli::pedigree_svg(l, {"p"}, "f");
        // The symbol's centre and half size, and the arrowhead's tip (its first point).
        std::smatch m;
        double cx = 0, cy = 0, r = 0;
        if (sex == 1) {
            // The raw strings need the delimiter re because the pattern contains )" itself, which
            // would end a plain one. The number pattern has no minus sign, so the coordinates must
            // not be negative. A rect gives its upper left corner, hence the half width added to
            // reach the centre.
            ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)")re")));
            r = std::stod(m[3]) / 2;
            cx = std::stod(m[1]) + r;
            cy = std::stod(m[2]) + r;
        } else if (sex == 2) {
            ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(<circle cx="([\d.]+)" cy="([\d.]+)" r="([\d.]+)")re")));
            cx = std::stod(m[1]);
            cy = std::stod(m[2]);
            r = std::stod(m[3]);
        } else {
            // The first point shares its x with the centre and the second, the right-hand corner,
            // shares its y. With points 50,37.5 and 62.5,50 the centre is 50,50 and the half size
            // is 12.5 / 1.25 = 10.
            ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(<polygon points="([\d.]+),([\d.]+) ([\d.]+),([\d.]+))re")));
            cx = std::stod(m[1]);
            cy = std::stod(m[4]);
            r = (std::stod(m[3]) - cx) / 1.25;  // the diamond's half diagonal is 1.25 half sizes
        }
        // The arrowhead is told from a diamond by the black fill directly after its points; [^"]*
        // cannot run past the attribute's end into another polygon.
        ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(<polygon points="([\d.]+),([\d.]+) [^"]*" fill="black"/>)re")));
        const double tx = std::stod(m[1]), ty = std::stod(m[2]);
        // SVG's y axis points down, so a tip at the lower left has a smaller x and a larger y than
        // the centre, and both differences come out positive. For a circle of radius 10 each
        // should be about 7.07, give or take 2 units.
        EXPECT_NEAR(cx - tx, share * r, 2.0) << "sex " << sex;
        EXPECT_NEAR(ty - cy, share * r, 2.0) << "sex " << sex;
    }
}

}  // namespace
}  // namespace pedpoly::cli_testing
