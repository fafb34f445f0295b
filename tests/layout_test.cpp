// Pedigree pictures: the layout's placements on the structures the field
// draws (trio, three generations, half-sibs, twins, a first-cousin marriage,
// a marriage loop, a child of a father and his daughter), the properties
// every picture must have, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "layout/pedigree_layout.h"

namespace pedpoly::layout {
namespace {

// Tolerance for comparing coordinates computed in floating point. It also serves as a margin in
// the side tests below, so that a segment which merely touches another does not count as crossing
// it.
constexpr double kEps = 1e-9;
constexpr double kCentred = 0.05;  // centred to the eye: a twentieth of the spacing

// "id father mother sex status" per line; "0" is no parent. Rows in order.
struct Built {
    std::vector<LayoutPerson> people;
    // Maps a written id to its zero-based index in people, which is also the row number the layout
    // reports.
    std::map<std::string, int> row;
};

// Works in two passes: the people are stored first with their parents' ids kept as text, then
// those ids are turned into rows. Reading stops at the first line that does not parse, and the
// order of lines in the text becomes the row order the tests rely on.
Built build(const std::string& text) {
    Built b;
    std::istringstream in(text);
    std::string id, f, m;
    int sex, status;
    std::vector<std::pair<std::string, std::string>> parents;
    while (in >> id >> f >> m >> sex >> status) {
        b.row[id] = static_cast<int>(b.people.size());
        LayoutPerson p;
        p.sex = sex;
        p.status = status;
        b.people.push_back(p);
        parents.emplace_back(f, m);
    }
    // Runs after all rows are read, so a child may be written above its parents. The father's id
    // alone decides whether parents are set: with "0" there, both keep their defaults.
    for (size_t r = 0; r < parents.size(); ++r)
        if (parents[r].first != "0") {
            // at() throws on an id that has no row, so a mistyped test pedigree stops the test
            // instead of quietly turning a child into a founder.
            b.people[r].father = b.row.at(parents[r].first);
            b.people[r].mother = b.row.at(parents[r].second);
        }
    return b;
}

// The result points into l.symbols, so the layout must outlive it. A row without a symbol of copy
// 0 gives nullptr.
const Symbol* first_copy(const PedigreeLayout& l, int row) {
    for (const Symbol& s : l.symbols)
        if (s.row == row && s.copy == 0) return &s;
    return nullptr;
}

// Counts segments, not relationships: a marriage drawn as a double line contributes two.
int count_kind(const PedigreeLayout& l, LineKind k) {
    return static_cast<int>(std::count_if(l.lines.begin(), l.lines.end(), [&](const Segment& s) { return s.kind == k; }));
}

// Proper crossings between descent, sibship and child lines (segments that
// meet only at a shared end do not count; overlapping collinear pieces do).
int crossings(const PedigreeLayout& l) {
    // Marriage lines, twin bars and repeat links are left out here; the links have their own rules
    // in expect_links_clear.
    std::vector<Segment> segs;
    for (const Segment& s : l.lines)
        if (s.kind == LineKind::descent || s.kind == LineKind::sibship || s.kind == LineKind::child) segs.push_back(s);
    // Twice the signed area of the triangle a, b, c; its sign tells on which side of the line
    // through a and b the point c lies. With a = (0,0) and b = (2,0), the point (1,1) gives 2 and
    // (1,-1) gives -2.
    auto cross = [](double ax, double ay, double bx, double by, double cx, double cy) {
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    int count = 0;
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size(); ++j) {
            const Segment &a = segs[i], &b = segs[j];
            const double d1 = cross(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), d2 = cross(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
            const double d3 = cross(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), d4 = cross(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
            // Both halves are needed: the first says that b's ends lie on opposite sides of the
            // line through a, the second the same with the roles swapped. One alone would accept
            // segments that cross only if extended. Collinear segments give zeros and fail here,
            // which is why shared stretches are tested separately afterwards.
            if (((d1 > kEps && d2 < -kEps) || (d1 < -kEps && d2 > kEps)) &&
                ((d3 > kEps && d4 < -kEps) || (d3 < -kEps && d4 > kEps)))
                ++count;
            // Two sibship lines on one level sharing a stretch.
            if (a.kind == LineKind::sibship && b.kind == LineKind::sibship && std::fabs(a.y0 - b.y0) < kEps &&
                std::min(a.x1, b.x1) > std::max(a.x0, b.x0) + kEps)
                ++count;
        }
    return count;
}

// What every picture must satisfy.
void expect_sound(const std::vector<LayoutPerson>& people, const PedigreeLayout& l) {
    const int n = static_cast<int>(people.size());
    // Number of symbols per row, filled in the loop below and then compared with what the symbols
    // themselves say in copies.
    std::vector<int> drawn(static_cast<size_t>(n), 0);
    for (const Symbol& s : l.symbols) {
        // ASSERT, not EXPECT, because the row is used as an index straight after. It leaves this
        // function only; the calling test goes on.
        ASSERT_GE(s.row, 0);
        ASSERT_LT(s.row, n);
        ++drawn[static_cast<size_t>(s.row)];
        // An unknown sex (0) may be replaced by the one that parenthood implies, so only a sex
        // given in the input has to come through unchanged.
        if (people[static_cast<size_t>(s.row)].sex != 0) {
            EXPECT_EQ(s.sex, people[static_cast<size_t>(s.row)].sex);
        }
        EXPECT_EQ(s.status, people[static_cast<size_t>(s.row)].status);
        EXPECT_EQ(s.added_founder, people[static_cast<size_t>(s.row)].added_founder);
        EXPECT_GE(s.x, l.min_x);
        EXPECT_LE(s.x, l.max_x);
    }
    int repeats = 0;
    for (int r = 0; r < n; ++r) {
        EXPECT_GE(drawn[static_cast<size_t>(r)], 1) << "row " << r << " is not drawn";
        // A row drawn three times adds 2, so the sum is the number of symbols beyond one per
        // person.
        repeats += drawn[static_cast<size_t>(r)] - 1;
    }
    for (const Symbol& s : l.symbols) EXPECT_EQ(s.copies, drawn[static_cast<size_t>(s.row)]) << "row " << s.row;
    // Every repeat is marked by a link that reaches it.
    int linked = 0;
    for (const Symbol& s : l.symbols) {
        if (s.copy == 0) continue;
        // The link's second end must be the repeat, either at its centre or at the middle of its
        // top edge. A link drawn in the other direction would not be found.
        const bool reached = std::any_of(l.lines.begin(), l.lines.end(), [&](const Segment& k) {
            return k.kind == LineKind::repeat_link && std::fabs(k.x1 - s.x) < kEps &&
                   (std::fabs(k.y1 - s.y) < kEps || std::fabs(k.y1 - (s.y - kSymbolSize / 2)) < kEps);
        });
        linked += reached;
    }
    EXPECT_EQ(linked, repeats);
    // Holds both ways: a picture with repeats has links, and one without repeats has no stray
    // dashed line.
    EXPECT_EQ(repeats > 0, count_kind(l, LineKind::repeat_link) > 0);
    // No two symbols overlap.
    for (size_t i = 0; i < l.symbols.size(); ++i)
        for (size_t j = i + 1; j < l.symbols.size(); ++j) {
            const Symbol &a = l.symbols[i], &b = l.symbols[j];
            // Symbols on different levels may share an x. On one level the centres must be at
            // least one unit apart, the same unit at which mates and twins are expected to stand.
            if (std::fabs(a.y - b.y) < kEps) {
                EXPECT_GE(std::fabs(a.x - b.x), 1.0 - kEps) << "rows " << a.row << " and " << b.row << " overlap";
            }
        }
    // Children below both parents, each reached by a line to its top.
    for (int r = 0; r < n; ++r) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        // A negative father marks a founder, who has no line from above. Testing the father is
        // enough, since the layout refuses a person with just one parent.
        if (p.father < 0) continue;
        // The line from the parents goes to the first copy; further copies stand beside a mate and
        // hang on a repeat link instead.
        const Symbol* c = first_copy(l, r);
        ASSERT_NE(c, nullptr);
        // y grows downwards, so a later generation has the larger value.
        EXPECT_GT(c->y, first_copy(l, p.father)->y);
        EXPECT_GT(c->y, first_copy(l, p.mother)->y);
        const bool reached = std::any_of(l.lines.begin(), l.lines.end(), [&](const Segment& s) {
            return s.kind == LineKind::child && std::fabs(s.x1 - c->x) < kEps &&
                   std::fabs(s.y1 - (c->y - kSymbolSize / 2)) < kEps;
        });
        EXPECT_TRUE(reached) << "no line down to row " << r;
    }
    // Mates side by side in one generation, joined by a marriage line.
    std::map<std::pair<int, int>, int> matings;
    // The map keeps one entry per couple however many children they have. A couple without
    // children does not appear in the input at all, so no marriage line is asked for it.
    for (const LayoutPerson& p : people)
        if (p.father >= 0) ++matings[{p.father, p.mother}];
    for (const auto& [mates, kids] : matings) {
        bool joined = false;
        // Tries each pair of copies, since the mates may be joined at a repeat instead of at their
        // first copies: a father married to his daughter is joined to her at his second symbol,
        // one generation down.
        for (const Symbol& a : l.symbols)
            for (const Symbol& b : l.symbols) {
                if (a.row != mates.first || b.row != mates.second || std::fabs(a.y - b.y) > kEps) continue;
                // The line must run from the right edge of the left mate to the left edge of the
                // right one, whichever of them is the father. The slack of 0.1 in y admits the two
                // strokes of a consanguineous marriage, which need not lie exactly at the symbols'
                // centre height.
                for (const Segment& s : l.lines)
                    if ((s.kind == LineKind::marriage || s.kind == LineKind::consanguineous_marriage) &&
                        std::fabs(s.y0 - a.y) < 0.1 &&
                        std::fabs(std::min(s.x0, s.x1) - (std::min(a.x, b.x) + kSymbolSize / 2)) < kEps &&
                        std::fabs(std::max(s.x0, s.x1) - (std::max(a.x, b.x) - kSymbolSize / 2)) < kEps)
                        joined = true;
            }
        EXPECT_TRUE(joined) << "rows " << mates.first << " and " << mates.second << " are not joined";
    }
}

// Midpoint of the first copies of two mates, and the centre of children's span.
double mid(const PedigreeLayout& l, int a, int b) { return 0.5 * (first_copy(l, a)->x + first_copy(l, b)->x); }
// Centre between the outermost children, not their mean: children at 0, 1 and 5 give 2.5, not 2.
// The order of the rows does not matter.
double span_centre(const PedigreeLayout& l, const std::vector<int>& rows) {
    double lo = 1e300, hi = -1e300;
    for (int r : rows) {
        lo = std::min(lo, first_copy(l, r)->x);
        hi = std::max(hi, first_copy(l, r)->x);
    }
    return 0.5 * (lo + hi);
}

// One pedigree with the picture expected of it; text is in the format that build reads.
struct Structure {
    const char* name;
    const char* text;
    int generations;
    // Symbols expected beyond one per person.
    int repeats;
    int consanguineous;  // marriages drawn double
    // Crossings are tested only where this is true; the soundness checks run regardless.
    bool crossing_free;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Structure. Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Structure& s, std::ostream* os) { *os << s.name; }

// The tests below pick entries by position (0 is the trio, 7 the uncle and niece) and refer to
// people by row, so new structures belong at the end and the lines of a text must keep their
// order. The names become test names and therefore must be unique and made of letters, digits and
// underscores.
const Structure structures[] = {
    {"trio", "f 0 0 1 1\nm 0 0 2 1\nc f m 1 2\n", 2, 0, 0, true},
    {"three_generations",
     "gf 0 0 1 1\ngm 0 0 2 2\na gf gm 1 2\naw 0 0 2 1\nb gf gm 2 0\nbh 0 0 1 1\n"
     "a1 a aw 1 1\na2 a aw 2 2\nb1 bh b 1 2\nb2 bh b 2 1\nb3 bh b 1 0\n",
     3, 0, 0, true},
    {"half_sibs", "p 0 0 1 2\nw1 0 0 2 1\nw2 0 0 2 1\nc1 p w1 1 2\nc2 p w1 2 1\nc3 p w2 1 1\nc4 p w2 2 2\nc5 p w2 2 0\n",
     2, 0, 0, true},
    {"twins", "f 0 0 1 1\nm 0 0 2 1\ns f m 2 1\nt1 f m 1 2\nt2 f m 1 2\n", 2, 0, 0, true},
    {"first_cousins",
     "gf 0 0 1 1\ngm 0 0 2 1\ns1 gf gm 1 1\ns2 gf gm 2 1\nw1 0 0 2 1\nh2 0 0 1 1\n"
     "c1 s1 w1 1 2\nc2 h2 s2 2 1\nx1 s1 w1 2 1\nx2 h2 s2 1 1\nk c1 c2 1 2\n",
     4, 0, 1, true},
    {"marriage_loop",
     "f1 0 0 1 1\nm1 0 0 2 1\nf2 0 0 1 1\nm2 0 0 2 1\nb1 f1 m1 1 1\nb2 f1 m1 1 2\n"
     "s1 f2 m2 2 1\ns2 f2 m2 2 1\nk1 b1 s1 1 2\nk2 b2 s2 2 1\n",
     3, 0, 0, true},  // the loop forces a crossing: the sibship line breaks round it
    {"father_and_daughter", "f 0 0 1 1\nm 0 0 2 1\nd f m 2 1\nk f d 1 2\n", 3, 1, 1, true},
    {"uncle_and_niece",
     "gf 0 0 1 1\ngm 0 0 2 1\nu gf gm 1 1\ns gf gm 2 1\nh 0 0 1 1\nn h s 2 1\nk u n 1 2\n", 4, 1, 1, true},
};

class Layout : public ::testing::TestWithParam<Structure> {};

TEST_P(Layout, IsSoundAndAsExpected) {
    const Structure& c = GetParam();
    Built b = build(c.text);
    // The text format has no column for twins, so the group is set here on rows 3 and 4, t1 and
    // t2. Other tests that need the twins have to do the same.
    if (std::string(c.name) == "twins") b.people[3].twin_group = b.people[4].twin_group = 1;
    PedigreeLayout l;
    LayoutError error;
    ASSERT_TRUE(layout_pedigree(b.people, l, &error)) << error.message;
    expect_sound(b.people, l);
    // Generations are numbered from 0, so the largest number plus one is their count.
    EXPECT_EQ(*std::max_element(l.generation.begin(), l.generation.end()) + 1, c.generations);
    EXPECT_EQ(static_cast<int>(l.symbols.size()) - static_cast<int>(b.people.size()), c.repeats);
    // Two segments for each such marriage, because it is drawn as a double line.
    EXPECT_EQ(count_kind(l, LineKind::consanguineous_marriage), 2 * c.consanguineous);
    if (c.crossing_free) {
        EXPECT_EQ(crossings(l), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, Layout, ::testing::ValuesIn(structures),
                         [](const auto& info) { return std::string(info.param.name); });

// EXPECT is used because the ASSERT macros return without a value and so do not compile in a
// function that returns a layout. A refusal is therefore recorded as a failure and the caller
// still receives l.
PedigreeLayout laid_out(const Built& b) {
    PedigreeLayout l;
    LayoutError error;
    EXPECT_TRUE(layout_pedigree(b.people, l, &error)) << error.message;
    return l;
}

TEST(LayoutPlaces, TrioChildUnderTheMarriage) {
    const Built b = build(structures[0].text);
    const PedigreeLayout l = laid_out(b);
    EXPECT_NEAR(first_copy(l, 2)->x, mid(l, 0, 1), kCentred);
    EXPECT_NEAR(std::fabs(first_copy(l, 0)->x - first_copy(l, 1)->x), 1.0, kEps);
    EXPECT_LT(first_copy(l, 0)->x, first_copy(l, 1)->x) << "husband on the left";
    // One entry per row, in input order: both founders at 0 and their child at 1.
    EXPECT_EQ(l.generation, (std::vector<int>{0, 0, 1}));
}

TEST(LayoutPlaces, ThreeGenerationsFoundersBesideTheirMates) {
    const Built b = build(structures[1].text);
    const PedigreeLayout l = laid_out(b);
    EXPECT_EQ(l.generation, (std::vector<int>{0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    auto at = [&](const char* id) { return first_copy(l, b.row.at(id))->x; };
    EXPECT_NEAR(std::fabs(at("a") - at("aw")), 1.0, kEps);
    EXPECT_NEAR(std::fabs(at("b") - at("bh")), 1.0, kEps);
    // Married-in mates stand outside the sibship a, b.
    EXPECT_GT(std::fabs(at("aw") - at("b")), std::fabs(at("a") - at("b")));
    // For each marriage, the middle of the children's span must lie under the middle of the two
    // mates. The mates' own midpoint is used, so the test holds for either mirror image of the
    // picture.
    for (const auto& [fa, mo, kids] :
         std::vector<std::tuple<const char*, const char*, std::vector<const char*>>>{
             {"gf", "gm", {"a", "b"}}, {"a", "aw", {"a1", "a2"}}, {"bh", "b", {"b1", "b2", "b3"}}}) {
        std::vector<int> rows;
        for (const char* k : kids) rows.push_back(b.row.at(k));
        EXPECT_NEAR(span_centre(l, rows), mid(l, b.row.at(fa), b.row.at(mo)), kCentred) << fa << " and " << mo;
    }
}

TEST(LayoutPlaces, HalfSibshipsUnderTheirOwnMarriage) {
    const Built b = build(structures[2].text);
    const PedigreeLayout l = laid_out(b);
    auto at = [&](const char* id) { return first_copy(l, b.row.at(id))->x; };
    // The shared parent between his two mates.
    EXPECT_GT((at("p") - at("w1")) * (at("w2") - at("p")), 0.0);
    // p, w1 and w2 are rows 0, 1 and 2, so m1 and m2 are the middles of his two marriages; rows 3
    // and 4 are the children with w1, rows 5 to 7 those with w2.
    const double m1 = mid(l, 0, 1), m2 = mid(l, 0, 2);
    const double s1 = span_centre(l, {3, 4}), s2 = span_centre(l, {5, 6, 7});
    // A relative test: each sibship must lie closer to its own marriage than to the other one. It
    // does not depend on which mate stands on the left.
    EXPECT_LT(std::fabs(s1 - m1), std::fabs(s1 - m2));
    EXPECT_LT(std::fabs(s2 - m2), std::fabs(s2 - m1));
    // The sibships do not interleave.
    EXPECT_TRUE(std::max(at("c1"), at("c2")) < std::min({at("c3"), at("c4"), at("c5")}) ||
                std::max({at("c3"), at("c4"), at("c5")}) < std::min(at("c1"), at("c2")));
}

TEST(LayoutPlaces, TwinsSideBySideFromOnePoint) {
    Built b = build(structures[3].text);
    // Only the equality of the two values matters here: any shared group number marks the pair, as
    // the 1 used elsewhere does.
    b.people[3].twin_group = b.people[4].twin_group = 7;
    const PedigreeLayout l = laid_out(b);
    const Symbol *t1 = first_copy(l, 3), *t2 = first_copy(l, 4);
    EXPECT_NEAR(std::fabs(t1->x - t2->x), 1.0, kEps);
    std::vector<Segment> to_twins;
    for (const Segment& s : l.lines)
        if (s.kind == LineKind::child && (std::fabs(s.x1 - t1->x) < kEps || std::fabs(s.x1 - t2->x) < kEps))
            to_twins.push_back(s);
    // Exactly one line per twin; the ASSERT also protects the indexing that follows.
    ASSERT_EQ(to_twins.size(), 2u);
    // Both lines start from one point midway between the twins and spread to them. Twins at 2 and
    // 3 would hang from 2.5.
    EXPECT_NEAR(to_twins[0].x0, to_twins[1].x0, kEps);
    EXPECT_NEAR(to_twins[0].x0, 0.5 * (t1->x + t2->x), kEps);
    EXPECT_EQ(count_kind(l, LineKind::twin_bar), 1);
}

// Each cousin also has a sibling in the same generation (x1 and x2), so the layout has to order
// both sibships in such a way that c1 and c2 end up next to each other.
TEST(LayoutPlaces, FirstCousinsMarriedSideBySide) {
    const Built b = build(structures[4].text);
    const PedigreeLayout l = laid_out(b);
    auto at = [&](const char* id) { return first_copy(l, b.row.at(id))->x; };
    EXPECT_NEAR(std::fabs(at("c1") - at("c2")), 1.0, kEps);
    EXPECT_NEAR(at("k"), 0.5 * (at("c1") + at("c2")), kCentred);
}

TEST(LayoutPlaces, FatherRepeatedBesideHisDaughter) {
    const Built b = build(structures[6].text);
    const PedigreeLayout l = laid_out(b);
    // Collects pointers into l.symbols, which stay valid because l is const and lives to the end
    // of the test.
    std::vector<const Symbol*> father;
    for (const Symbol& s : l.symbols)
        if (s.row == 0) father.push_back(&s);
    ASSERT_EQ(father.size(), 2u);
    const Symbol* d = first_copy(l, 2);
    // The order of the two symbols in the layout is not assumed; the one with a non-zero copy
    // number is the repeat.
    const Symbol* beside = father[0]->copy == 0 ? father[1] : father[0];
    EXPECT_EQ(beside->copies, 2);
    EXPECT_NEAR(beside->y, d->y, kEps);
    EXPECT_NEAR(std::fabs(beside->x - d->x), 1.0, kEps);
    // The father's first symbol stays in his own generation, above his daughter; just the repeat
    // comes down to her level.
    EXPECT_LT(first_copy(l, 0)->y, d->y);
}

// Marks one person for each attribute and leaves row 0 unmarked, so that a flag copied to everyone
// would show.
TEST(LayoutPlaces, AttributesReachTheSymbols) {
    Built b = build(structures[0].text);
    b.people[2].proband = true;
    b.people[1].added_founder = true;
    const PedigreeLayout l = laid_out(b);
    EXPECT_TRUE(first_copy(l, 2)->proband);
    EXPECT_FALSE(first_copy(l, 0)->proband);
    EXPECT_TRUE(first_copy(l, 1)->added_founder);
}

// Text under the labels (a tested genotype's mark, a carrier probability)
// moves each generation kTextLine further down per line and the sibship
// lines with it, so that the text stays between a symbol and its children's
// line; the picture is otherwise the same.
TEST(LayoutPlaces, TextUnderTheSymbolsMovesTheGenerationsApart) {
    const Built plain = build(structures[1].text);
    const PedigreeLayout l0 = laid_out(plain);
    for (int lines = 1; lines <= 2; ++lines) {
        Built b = plain;
        b.people[3].genotype = 2;
        // The genotype is on row 3 and the probability on row 7. Two lines are expected although
        // no single person has both, since the spacing is common to the whole picture.
        if (lines == 2) b.people[7].carrier = 0.5;
        ASSERT_EQ(text_lines(b.people), lines);
        const PedigreeLayout l = laid_out(b);
        expect_sound(b.people, l);
        // Symbols sit at whole multiples of the generation gap, so widening the gap multiplies
        // every y by one factor; the top generation stays at 0.
        const double stretch = (kGenerationGap + kTextLine * lines) / kGenerationGap;
        // The two layouts are compared index by index, which needs equal sizes and the same order
        // of symbols.
        ASSERT_EQ(l.symbols.size(), l0.symbols.size());
        for (size_t i = 0; i < l.symbols.size(); ++i) {
            EXPECT_NEAR(l.symbols[i].x, l0.symbols[i].x, kEps);
            EXPECT_NEAR(l.symbols[i].y, l0.symbols[i].y * stretch, kEps);
        }
        for (size_t i = 0; i < l.lines.size(); ++i) {
            if (l.lines[i].kind != LineKind::sibship) continue;
            // The generation of the parents above the line: a sibship line lies between two
            // levels, so rounding its height down in units of the gap gives the upper one. kEps
            // keeps a value just below a whole number from falling to the level before.
            const double generation = std::floor(l0.lines[i].y0 / kGenerationGap + kEps);
            // Measured from the parents' level, the line moves down by the full height of the
            // text. The children's level moves by the same amount, so the distance from the line
            // to the children is unchanged.
            EXPECT_NEAR(l.lines[i].y0 - generation * (kGenerationGap + kTextLine * lines),
                        l0.lines[i].y0 - generation * kGenerationGap + kTextLine * lines, kEps);
        }
        EXPECT_EQ(first_copy(l, 3)->genotype, 2);
        if (lines == 2) {
            EXPECT_EQ(first_copy(l, 7)->carrier, 0.5);
        }
    }
}

TEST(LayoutPlaces, GenotypeMarksAndCarrierLabels) {
    // Codes outside 1 to 6, here 0, 7 and 9, must give an empty mark.
    const std::pair<int, const char*> marks[] = {{0, ""},      {1, "-/-"},       {2, "+/-"},  {3, "-/?"},
                                                 {4, "+/+"},   {5, "+/+ or -/-"}, {6, "+/?"}, {7, ""}, {9, ""}};
    for (const auto& [g, mark] : marks) EXPECT_STREQ(genotype_mark(g), mark) << g;
    // Rounding must not turn an uncertain person into a certain one: 0.004 reads <1% instead of
    // 0%, and 0.995 reads >99% instead of 100%. The two certain labels belong to exactly 0 and 1;
    // between them 0.426 rounds to 43%. NaN gives no label.
    const std::pair<double, const char*> labels[] = {{0.0, "P(+) 0%"},     {1e-9, "P(+) <1%"},  {0.004, "P(+) <1%"},
                                                     {0.426, "P(+) 43%"},  {0.995, "P(+) >99%"}, {0.9951, "P(+) >99%"},
                                                     {1.0, "P(+) 100%"},   {std::nan(""), ""}};
    for (const auto& [p, label] : labels) EXPECT_EQ(carrier_label(p), label) << p;
}

// Row x has neither parents nor children, and g to j share nobody with the trio. Such parts have
// no line between them, so their spacing has to come from the layout itself.
TEST(LayoutPlaces, UnrelatedPeopleAndSeparateFamiliesDoNotOverlap) {
    const Built b = build(std::string(structures[0].text) + "x 0 0 0 0\n" +
                          "g 0 0 1 1\nh 0 0 2 2\ni g h 0 1\nj g h 2 0\n");
    const PedigreeLayout l = laid_out(b);
    expect_sound(b.people, l);
    EXPECT_EQ(crossings(l), 0);
}

// A random pedigree (reported as read wrongly): a woman with three mates,
// one of them her own son, beside unrelated families.
const char* const kRandom =
    "1 0 0 1 2\n2 0 0 2 0\n3 1 2 1 1\n4 1 2 2 1\n5 0 0 1 2\n6 0 0 1 0\n7 6 2 2 0\n8 0 0 1 1\n9 5 2 1 1\n"
    "10 0 0 2 1\n11 0 0 2 0\n12 6 2 1 1\n13 6 2 1 1\n14 8 10 2 1\n15 0 0 1 1\n16 0 0 2 1\n17 0 0 1 0\n"
    "18 0 0 1 1\n19 6 11 2 1\n20 3 2 1 2\n21 5 2 1 0\n22 15 14 1 1\n23 0 0 1 1\n24 0 0 2 1\n25 5 2 1 1\n"
    "26 23 16 1 2\n27 5 2 2 1\n28 6 2 2 1\n29 5 24 2 0\n";

// Returns copies in the layout's order, so a caller may sort or merge them without touching the
// picture.
std::vector<Segment> of_kind(const PedigreeLayout& l, LineKind k) {
    std::vector<Segment> out;
    for (const Segment& s : l.lines)
        if (s.kind == k) out.push_back(s);
    return out;
}

// Whether segments a and b cross, each away from the other's ends.
bool passes(const Segment& a, const Segment& b) {
    auto cross = [](double ax, double ay, double bx, double by, double cx, double cy) {
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    const double d1 = cross(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), d2 = cross(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
    const double d3 = cross(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), d4 = cross(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
    // Strict on both sides, so touching does not count. For a from (0,0) to (2,0) and b from
    // (1,-1) to (1,1), d1 is -2 and d2 is 2, and the segments pass. If b stops at (1,0), d2 is 0
    // and they do not, which is how a descent line may end on its own sibship line.
    const bool b_sides = (d1 > kEps && d2 < -kEps) || (d1 < -kEps && d2 > kEps);
    const bool a_sides = (d3 > kEps && d4 < -kEps) || (d3 < -kEps && d4 > kEps);
    return b_sides && a_sides;
}

// The sibship lines of one generation: none is passed by another family's
// descent line, and two that overlap run at least `gap` apart (a clear gap
// where a few families overlap; crowded random pedigrees stack more).
void expect_sibship_lines_apart(const PedigreeLayout& l, double gap = 0.15) {
    const std::vector<Segment> sib = of_kind(l, LineKind::sibship), down = of_kind(l, LineKind::descent);
    for (const Segment& d : down)
        for (const Segment& s : sib)
            EXPECT_FALSE(passes(d, s)) << "descent at x " << d.x0 << " through the sibship line at y " << s.y0;
    for (size_t i = 0; i < sib.size(); ++i)
        for (size_t j = i + 1; j < sib.size(); ++j) {
            const Segment &a = sib[i], &b = sib[j];
            if (std::fabs(a.y0 - b.y0) > kGenerationGap / 2) continue;  // other generations
            // Compares x0 and x1 as left and right ends, so it relies on sibship lines being
            // stored from left to right.
            if (std::min(a.x1, b.x1) <= std::max(a.x0, b.x0) + kEps) continue;   // side by side
            if (std::fabs(a.y0 - b.y0) < kEps) continue;  // one line broken round a crossing
            EXPECT_GE(std::fabs(a.y0 - b.y0), gap - kEps) << "sibship lines at x " << a.x0 << " and " << b.x0;
        }
}

// The dashed links: through no symbol but the person's copies, under no
// label, across no line of descent, and across marriage lines only where
// the person is one of the mates.
void expect_links_clear(const PedigreeLayout& l) {
    const double h = kSymbolSize / 2;
    for (const Segment& k : of_kind(l, LineKind::repeat_link)) {
        // Stays -1 for a segment with neither end on a repeated person's symbol, as a middle piece
        // of a bent link would be. The checks below allow for that.
        int row = -1;  // the person linked, where the segment ends on a copy
        for (const Symbol& s : l.symbols)
            for (const auto& [px, py] : {std::pair{k.x0, k.y0}, std::pair{k.x1, k.y1}})
                if (s.copies > 1 && std::fabs(px - s.x) <= h + kEps && std::fabs(py - s.y) <= h + kEps) row = s.row;
        for (const Segment& s : l.lines) {
            // Links may cross each other; any other line that this segment properly crosses needs
            // the excuse tested next.
            if (s.kind == LineKind::repeat_link || !passes(k, s)) continue;
            // The marriage line must start at the right edge of one of the person's copies or end
            // at its left edge. When row is -1 the segment does not tell whose link it is, so any
            // repeated person's marriage is accepted.
            const bool own_marriage =
                (s.kind == LineKind::marriage || s.kind == LineKind::consanguineous_marriage) &&
                std::any_of(l.symbols.begin(), l.symbols.end(), [&](const Symbol& c) {
                    return (c.row == row || (row < 0 && c.copies > 1)) && std::fabs(c.y - s.y0) < 0.1 &&
                           (std::fabs(c.x + h - s.x0) < kEps || std::fabs(c.x - h - s.x1) < kEps);
                });
            EXPECT_TRUE(own_marriage) << line_kind_name(s.kind) << " line crossed by the link of row " << row;
        }
        // A label hangs under its symbol, about the symbol's width.
        for (const Symbol& s : l.symbols) {
            // The box kept free for a label: 0.6 wide, from just under the symbol to 0.3 below its
            // lower edge.
            const double bx0 = s.x - 0.3, bx1 = s.x + 0.3, by0 = s.y + h + 0.02, by1 = s.y + h + 0.3;
            // The segment is sampled at 199 inner points instead of being intersected with the
            // boxes. The step grows with the length: a link 10 units long is tested every 0.05.
            const int steps = 200;
            for (int t = 1; t < steps; ++t) {
                const double px = k.x0 + (k.x1 - k.x0) * t / steps, py = k.y0 + (k.y1 - k.y0) * t / steps;
                EXPECT_FALSE(px > bx0 && px < bx1 && py > by0 && py < by1) << "the link of row " << row << " under row " << s.row;
                // The person's own copies are excepted because the link ends on them. For other
                // symbols, running exactly along the edge is allowed; entering the square is not.
                if (s.row != row) {
                    EXPECT_FALSE(std::fabs(px - s.x) < h - kEps && std::fabs(py - s.y) < h - kEps)
                        << "the link of row " << row << " through row " << s.row;
                }
            }
        }
    }
}

TEST(LayoutReads, RandomPedigreeSibshipsApartAndLinksClear) {
    const Built b = build(kRandom);
    const PedigreeLayout l = laid_out(b);
    expect_sound(b.people, l);
    EXPECT_EQ(crossings(l), 0);
    expect_sibship_lines_apart(l);
    expect_links_clear(l);
}

// The twins are laid out here as ordinary siblings, since no twin group is set.
TEST(LayoutReads, EveryStructureSibshipsApartAndLinksClear) {
    for (const Structure& c : structures) {
        SCOPED_TRACE(c.name);
        const PedigreeLayout l = laid_out(build(c.text));
        expect_sibship_lines_apart(l);
        expect_links_clear(l);
    }
}

// The descent line meets the sibship line at its centre where nothing is in
// the way: half-sibships each under their own marriage, and single children
// of a free marriage straight under it.
// Loki's example: a loop of two marriages between cousins, everyone's sex 0.
const char* const kLoki =
    "1 0 0 0 0\n2 0 0 0 0\n3 0 0 0 0\n4 1 2 0 0\n5 1 2 0 0\n6 0 0 0 1\n7 1 2 0 0\n8 0 0 0 2\n"
    "9 3 4 0 1\n10 5 6 0 0\n11 5 6 0 1\n12 7 8 0 2\n13 9 10 0 1\n14 11 12 0 1\n15 13 14 0 2\n";

TEST(LayoutReads, DescentMeetsTheSibshipAtItsCentre) {
    // Where every sibship fits under its marriage: each descent line at its
    // sibship line's centre; in the loops, single children straight down.
    for (const auto& [text, only_single] :
         std::vector<std::pair<const char*, bool>>{{structures[0].text, false}, {structures[1].text, false},
                                                   {structures[2].text, false}, {structures[5].text, false},
                                                   {kLoki, true}}) {
        const PedigreeLayout l = laid_out(build(text));
        // A sibship line broken round a crossing line is one line.
        std::vector<Segment> sib = of_kind(l, LineKind::sibship);
        // Orders by level and then from left to right, so that the pieces of one broken line
        // become neighbours for the merge below.
        std::sort(sib.begin(), sib.end(), [](const Segment& a, const Segment& b) {
            return a.y0 < b.y0 - kEps || (std::fabs(a.y0 - b.y0) < kEps && a.x0 < b.x0);
        });
        // i is not advanced after a merge, so the next piece is compared with the line already
        // lengthened. Pieces 0 to 1, 1.1 to 2 and 2.1 to 3 on one level become a single line from
        // 0 to 3; a break of 0.2 or more keeps two lines apart.
        for (size_t i = 1; i < sib.size();)
            if (std::fabs(sib[i].y0 - sib[i - 1].y0) < kEps && sib[i].x0 - sib[i - 1].x1 < 0.2) {
                sib[i - 1].x1 = sib[i].x1;
                sib.erase(sib.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        const std::vector<Segment> child = of_kind(l, LineKind::child);
        for (const Segment& d : of_kind(l, LineKind::descent)) {
            bool found = false;
            // A descent line belongs to the sibship line that lies at the height of its lower end
            // and spans its x.
            for (const Segment& s : sib)
                if (std::fabs(s.y0 - d.y1) < kEps && d.x0 > s.x0 - kEps && d.x0 < s.x1 + kEps) {
                    found = true;
                    // In the looped pedigree the sibship line still counts as found, which keeps
                    // the single-child test below from running, but centring is not demanded.
                    if (only_single) continue;
                    EXPECT_NEAR(d.x0, 0.5 * (s.x0 + s.x1), kCentred) << "sibship line at y " << s.y0 << " in " << text;
                }
            // With no sibship line at its lower end, the descent must continue as a vertical child
            // line starting from that very point.
            if (!found) {  // a single child: straight down
                EXPECT_TRUE(std::any_of(child.begin(), child.end(), [&](const Segment& c) {
                    return std::fabs(c.x0 - d.x0) < kEps && std::fabs(c.x1 - d.x0) < kEps && std::fabs(c.y0 - d.y1) < kEps;
                })) << "descent at x " << d.x0;
            }
        }
    }
}

TEST(LayoutReads, TwinsSibshipLineCentredUnderTheMarriage) {
    // The line runs from the twins' common point to the other child.
    Built b = build(structures[3].text);
    b.people[3].twin_group = b.people[4].twin_group = 1;
    const PedigreeLayout l = laid_out(b);
    const std::vector<Segment> sib = of_kind(l, LineKind::sibship), down = of_kind(l, LineKind::descent);
    ASSERT_EQ(sib.size(), 1u);
    ASSERT_EQ(down.size(), 1u);
    // The centre is that of the drawn line, not of the three children. With twins at 0 and 1 and
    // their sister at 2, the line runs from 0.5 to 2 and the marriage belongs over 1.25, not over
    // 1.
    EXPECT_NEAR(down[0].x0, 0.5 * (sib[0].x0 + sib[0].x1), kCentred);
}

TEST(LayoutReads, UncleKeepsHisGenerationBesideHisNiece) {
    const Built b = build(structures[7].text);
    const PedigreeLayout l = laid_out(b);
    const int u = b.row.at("u"), s = b.row.at("s"), n = b.row.at("n");
    EXPECT_EQ(l.generation[static_cast<size_t>(u)], l.generation[static_cast<size_t>(s)]);
    EXPECT_EQ(l.generation[static_cast<size_t>(n)], l.generation[static_cast<size_t>(s)] + 1);
    bool beside = false;
    // Looks for a later copy of the uncle exactly one unit from his niece, on either side; his
    // first symbol does not count, as it must stay in his sister's generation.
    for (const Symbol& c : l.symbols)
        beside |= c.row == u && c.copy > 0 && std::fabs(c.y - first_copy(l, n)->y) < kEps &&
                  std::fabs(std::fabs(c.x - first_copy(l, n)->x) - 1.0) < kEps;
    EXPECT_TRUE(beside);
}

TEST(LayoutReads, UnknownSexOfAParentFromParenthood) {
    // Loki's example writes sex 0 for everyone.
    const Built b = build("1 0 0 0 0\n2 0 0 0 0\n3 1 2 0 1\n4 0 0 0 2\n5 3 4 0 0\n");
    // Rows 0 and 2 appear as fathers and rows 1 and 3 as mothers, which settles their sex; row 4
    // has no children.
    const PedigreeLayout l = laid_out(b);
    EXPECT_EQ(first_copy(l, 0)->sex, 1);
    EXPECT_EQ(first_copy(l, 1)->sex, 2);
    EXPECT_EQ(first_copy(l, 2)->sex, 1);
    EXPECT_EQ(first_copy(l, 3)->sex, 2);
    EXPECT_EQ(first_copy(l, 4)->sex, 0) << "neither father nor mother: unknown";
}

struct Refusal {
    const char* name;
    std::vector<std::pair<int, int>> parents;  // per row
    // The row that the error must name.
    int row;
};

TEST(LayoutRefuses, BadParents) {
    // Rows 0 and 1 are founders throughout, so that the fault lies in the later rows. In the last
    // case rows 2 and 3 are each other's father, and the lower of the two is to be named.
    const Refusal cases[] = {
        {"parent out of range", {{-1, -1}, {-1, -1}, {0, 5}}, 2},
        {"one parent", {{-1, -1}, {-1, -1}, {0, -1}}, 2},
        {"own parent", {{-1, -1}, {-1, -1}, {2, 1}}, 2},
        {"same father and mother", {{-1, -1}, {-1, -1}, {1, 1}}, 2},
        {"own ancestor", {{-1, -1}, {-1, -1}, {3, 1}, {2, 1}}, 2},
    };
    for (const Refusal& c : cases) {
        std::vector<LayoutPerson> people(c.parents.size());
        for (size_t r = 0; r < c.parents.size(); ++r) {
            people[r].father = c.parents[r].first;
            people[r].mother = c.parents[r].second;
        }
        PedigreeLayout l;
        LayoutError error;
        EXPECT_FALSE(layout_pedigree(people, l, &error)) << c.name;
        EXPECT_EQ(error.row, c.row) << c.name;
        EXPECT_FALSE(error.message.empty()) << c.name;
        // A refused pedigree must leave no half-made picture behind.
        EXPECT_TRUE(l.symbols.empty()) << c.name;
    }
    PedigreeLayout l;
    LayoutError error;
    EXPECT_FALSE(layout_pedigree({}, l, &error));
    // With no people there is no row to blame, hence -1.
    EXPECT_EQ(error.row, -1);
}

// Random pedigrees with married-in founders, second mates and marriages
// between relatives: every picture stays sound.
TEST(LayoutProperty, RandomPedigreesAreSound) {
    // The seed is fixed, and numbers are taken with % instead of the library's distributions,
    // whose results differ between implementations. The same 300 pedigrees thus arise everywhere,
    // and a trial number in a failure message can be reproduced.
    std::mt19937 rng(20261222);
    int with_repeats = 0, with_relatives_married = 0, with_half_sibs = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<LayoutPerson> people(2);
        people[0].sex = 1;
        people[1].sex = 2;
        // Rows as (father, mother); children are born only to couples in this list, so a pair
        // added later may also remain childless.
        std::vector<std::pair<int, int>> couples{{0, 1}};
        // Between 3 and 42 people, founders included.
        const int target = 3 + static_cast<int>(rng() % 40);
        while (static_cast<int>(people.size()) < target) {
            // Of ten equally likely values, 0 to 5 add a child, 6 to 8 bring in a founder as a
            // mate, and 9 pairs two people already present.
            const int what = static_cast<int>(rng() % 10);
            auto [f, m] = couples[rng() % couples.size()];
            if (what < 6) {
                LayoutPerson c;
                c.father = f;
                c.mother = m;
                c.sex = 1 + static_cast<int>(rng() % 2);
                c.status = static_cast<int>(rng() % 3);
                // One child in eight becomes a twin, provided the person added just before has the
                // same parents, so twins are always neighbouring rows.
                if (rng() % 8 == 0 && !people.empty() && people.back().father == f && people.back().mother == m) {
                    // The number of people grows with each addition, so the group number has not
                    // been used before.
                    c.twin_group = 100 + static_cast<int>(people.size());
                    people.back().twin_group = c.twin_group;
                    // Twins get one sex here, overriding the one drawn above.
                    c.sex = people.back().sex;
                }
                people.push_back(c);
            } else if (what < 9) {
                // A child (or anyone) marries a founder brought in.
                const int who = static_cast<int>(rng() % people.size());
                LayoutPerson mate;
                mate.sex = people[static_cast<size_t>(who)].sex == 1 ? 2 : 1;
                mate.added_founder = rng() % 2;
                people.push_back(mate);
                const int r = static_cast<int>(people.size()) - 1;
                // Keeps the father first in the pair, whichever of the two was already there.
                couples.push_back(people[static_cast<size_t>(who)].sex == 1 ? std::make_pair(who, r) : std::make_pair(r, who));
            } else {
                // Two people already there have children together (loops).
                const int a = static_cast<int>(rng() % people.size()), b = static_cast<int>(rng() % people.size());
                // An unusable pair is dropped and the loop draws again; the pedigree has not
                // grown, so it still reaches its target size.
                if (a == b || people[static_cast<size_t>(a)].sex == people[static_cast<size_t>(b)].sex) continue;
                const bool a_male = people[static_cast<size_t>(a)].sex == 1;
                // Keep ancestry acyclic: children are always new rows, so any pair will do.
                couples.emplace_back(a_male ? a : b, a_male ? b : a);
            }
        }
        PedigreeLayout l;
        LayoutError error;
        ASSERT_TRUE(layout_pedigree(people, l, &error)) << "trial " << trial << ": " << error.message;
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Compact: no part drifts away from the rest.
        EXPECT_LE(l.max_x - l.min_x, 2.0 * static_cast<double>(l.symbols.size()));
        expect_sound(people, l);
        // A smaller gap than the default, because crowded pedigrees stack more sibship lines
        // between two generations.
        expect_sibship_lines_apart(l, 0.1);
        // Stops at the first bad pedigree so that its messages are not buried under those of later
        // trials.
        if (::testing::Test::HasFailure()) break;
        with_repeats += l.symbols.size() > people.size();
        with_relatives_married += count_kind(l, LineKind::consanguineous_marriage) > 0;
        // The distinct mothers for each father; a father with two or more of them has half-sibs
        // among his children. Women with several mates are not counted.
        std::map<int, std::vector<int>> mates;
        for (const LayoutPerson& p : people)
            if (p.father >= 0) {
                auto& m = mates[p.father];
                if (std::find(m.begin(), m.end(), p.mother) == m.end()) m.push_back(p.mother);
            }
        with_half_sibs += std::any_of(mates.begin(), mates.end(), [](const auto& e) { return e.second.size() > 1; });
    }
    // The generator reaches the hard cases.
    EXPECT_GT(with_repeats, 5);
    // These floors keep the test meaningful: if the generator were changed so that such marriages
    // became rare, the checks above would pass without having met the hard cases.
    EXPECT_GT(with_relatives_married, 20);
    EXPECT_GT(with_half_sibs, 20);
}

}  // namespace
}  // namespace pedpoly::layout
