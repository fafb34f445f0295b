// Incidence table files: the layouts a registry's table comes in, and
// refusals at the line of the band they blame.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "io/incidence_file.h"
#include "onset/incidence.h"

namespace pedpoly::io {
namespace {

// Takes incidence text through two stages, the row reader and then the onset model's table
// builder, and collects the refusals of both in one problem list. A test can therefore look at the
// first problem without knowing which stage made it. The accepted layouts must come out as the
// same three bands and hazard; the refused texts are matched on a part of the message, with its
// line number where a line is to blame.
struct Parsed {
    bool ok = false;
    onset::IncidenceTable table;
    Problems problems;
    std::string first() const { return problems.empty() ? "" : problems.report()[0]; }
};

// Read, then checked by the onset model, its refusal at the line of the band it blames.
Parsed parse(const std::string& text) {
    Parsed p;
    std::istringstream in(text);
    IncidenceRows rows;
    // After a reader refusal ok is still false and the table is still empty, so only the problems
    // are worth looking at.
    if (!read_incidence_rows(in, "inc.csv", &rows, p.problems)) return p;
    int bad = -1;
    std::string error;
    p.ok = onset::IncidenceTable::make_closed(rows.from, rows.to, rows.rate, &p.table, &bad, &error);
    if (!p.ok) p.problems.add("bad incidence table", {"inc.csv", bad >= 0 ? rows.lines[static_cast<size_t>(bad)] : 0, "", ""}, error);
    return p;
}

TEST(IncidenceFile, LayoutsGiveTheSameTable) {
    const char* layouts[] = {
        "0 0\n20 0.0002\n40 0.002\n",
        "# SEER-like, per person-year\nfrom,to,rate\n0,20,0\n20,40,0.0002\n40,,0.002\n",
        "age,rate_per_100000\n0,0\n20,20\n40,200  # open-ended\n",
        "start end rate\n0 20 0\n20 40 2e-4\n40 inf 0.002\n",
    };
    for (const char* text : layouts) {
        const Parsed p = parse(text);
        ASSERT_TRUE(p.ok) << text << "\n" << p.first();
        ASSERT_EQ(p.table.bands().size(), 3u) << text;
        // By age 50 the bands give 20 years at 0, 20 at 0.0002 and 10 at 0.002, which is 0.024.
        // The tolerance leaves room for rounding.
        EXPECT_NEAR(p.table.cumulative(50.0), 20 * 0.0002 + 10 * 0.002, 1e-15) << text;
    }
}

TEST(IncidenceFile, RefusalsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"from,to,rate\n0,20,0\n25,40,0.001\n40,,0.002\n", "inc.csv:3: a gap between the band ending at age 20 and the band starting at 25"},
        {"from,to,rate\n0,20,0\n15,40,0.001\n", "inc.csv:3: an overlap between the band ending at age 20"},
        {"0 0.001\n20 -0.001\n", "inc.csv:2: the rate -0.001 of the band starting at age 20 is not a nonnegative number"},
        {"10 0.001\n20 0.002\n", "inc.csv:1: the first band starts at age 10, not 0"},
        {"0 0.001\n20 lots\n", "inc.csv:2: the rate 'lots' is not a number"},
        {"0 0.001\n20 0.002 7\n", "inc.csv:2: expected 2 fields, found 3"},
        {"band,value\n0,1\n", "inc.csv:1: the header must name the columns"},
        {"from,to,rate\n0,,0.001\n20,,0.002\n", "inc.csv:2: only the last band may be open-ended"},
        {"# nothing\n", "the incidence table has no band"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_NE(p.first().find(c.message), std::string::npos) << c.text << "\n" << p.first();
    }
    IncidenceRows rows;
    Problems problems;
    EXPECT_FALSE(read_incidence_file("/nonexistent/inc.csv", &rows, problems));
    EXPECT_NE(problems.report()[0].find("/nonexistent/inc.csv"), std::string::npos);
}

}  // namespace
}  // namespace pedpoly::io
