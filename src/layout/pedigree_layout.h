// Where every symbol and line of a pedigree picture goes. The picture's rules
// (generations, order, spacing, lines, loops) live here once; the SVG writer
// of the tool and R's base graphics only turn these shapes into marks.
//
// Units: adjacent symbols are 1 apart (centre to centre), generations
// kGenerationGap apart, y grows downwards (generation 0 on top).
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace pedpoly::layout {

constexpr double kSymbolSize = 0.5;     // side of a square, diameter of a circle, diagonal of a diamond
constexpr double kGenerationGap = 1.5;  // vertical distance between generations
// Each line of text a symbol carries under its label (a tested genotype, a
// carrier probability) moves the generations this much further apart.
constexpr double kTextLine = 0.25;

// One row of the pedigree to draw. Parents are rows of the same vector;
// both or neither must be given.
struct LayoutPerson {
    int father = -1, mother = -1;
    int sex = 0;                 // 0 unknown, 1 male, 2 female
    int status = 0;              // 0 unknown, 1 unaffected, 2 affected
    bool proband = false;
    int twin_group = 0;          // rows sharing a nonzero group are monozygotic twins
    bool added_founder = false;  // a founder the data did not list, supplied to complete a mating
    int genotype = 0;            // tested: the genotypes allowed (bit g for g copies of allele 2), 0 untested
    double carrier = std::numeric_limits<double>::quiet_NaN();  // a carrier probability to print, NaN none
};

struct Symbol {
    int row = -1;       // the person drawn
    double x = 0, y = 0;  // centre
    int sex = 0;     // as given; 0 becomes 1 or 2 for a father or a mother
    int status = 0;
    bool proband = false, added_founder = false;
    int genotype = 0;  // as given
    double carrier = std::numeric_limits<double>::quiet_NaN();
    int copy = 0;    // 0: the person's place among the parents' children; 1, 2, ...: repeats beside a mate
    int copies = 1;  // times the person is drawn; above 1 the drawing marks every copy
};

enum class LineKind {
    marriage,                // between two mates
    consanguineous_marriage, // mates who share an ancestor: two parallel segments
    descent,                 // from a marriage down to its sibship line
    sibship,                 // horizontal line over a mating's children
    child,                   // from the sibship line down to a child
    twin_bar,                // joins the lines of monozygotic twins
    repeat_link,             // dashed: joins the copies of a repeated person (over the symbols within a generation)
};

struct Segment {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    LineKind kind = LineKind::marriage;
};

struct PedigreeLayout {
    std::vector<Symbol> symbols;  // every row at least once
    std::vector<Segment> lines;
    std::vector<int> generation;  // per row: generation of its first copy, 0 on top of its connected part
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // extent of every symbol and line
};

// Why a pedigree cannot be drawn: the row to blame (-1 for none) and what is
// wrong with it, phrased to follow the host's name for that row.
struct LayoutError {
    int row = -1;
    std::string message;
};

// The picture of `people`. Under its label a symbol carries its tested
// genotype's mark, then its carrier probability, when any person has one
// (the generations are kTextLine further apart for each). False (and `error` filled, when not null) when
// there is nobody to draw, a parent is not a row, only one parent is given,
// a person is his or her own parent, or the parents form a cycle of ancestry.
bool layout_pedigree(const std::vector<LayoutPerson>& people, PedigreeLayout& out, LayoutError* error);

// What a picture writes under a tested person's symbol, + for a copy of
// allele 2 and - for allele 1: "-/-", "+/-", "+/+", "+/?" (a carrier), "-/?"
// (1/1 or 1/2), "+/+ or -/-"; "" untested (0 or 7).
const char* genotype_mark(int genotype);
// A carrier probability as a picture writes it: "P(+) 43%", "P(+) <1%",
// "P(+) >99%"; 0 and 1 exactly as "0%" and "100%"; "" for NaN.
std::string carrier_label(double probability);
// Lines of text under the labels: one for marks when someone is tested, one
// for probabilities when someone has one.
int text_lines(const std::vector<LayoutPerson>& people);

// Name of a line kind ("marriage", "consanguineous_marriage", ...), for hosts.
const char* line_kind_name(LineKind kind);

}  // namespace pedpoly::layout
