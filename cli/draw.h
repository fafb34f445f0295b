// pedpoly draw: pictures of families as SVG. Placement comes from the
// library's layout (src/layout); this file only writes the marks.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "layout/pedigree_layout.h"
#include "pedigree_reader.h"

namespace pedpoly::cli {

struct DrawOptionsCli {
    DataOptions input;                  // the files (every format fit reads), their layout, -o
    std::string family;                 // "": every family
    std::vector<std::string> probands;  // ids marked with an arrow: in place of the data's proband column
    std::vector<std::string> twins;     // "A,B[,C]": monozygotic twins, one group per option: in place of the twin column
};

// One family ready for the layout, with the label and place of every row.
// Parents the file names but does not list, and the missing mate of a
// person with one parent given, become added founders. Twins and probands
// are the data's (Row::twin, Row::proband) unless the flags give them.
struct DrawPedigree {
    std::vector<layout::LayoutPerson> people;
    std::vector<std::string> labels;
    std::vector<std::string> where;  // "file:line", "added by pedpoly"
};

// Throws CliError naming the individual when an id of the flags is unknown.
DrawPedigree draw_pedigree(const RawFamily& family, const std::vector<std::string>& probands,
                           const std::vector<std::string>& twins);

// The library checker's problems of a family to draw, in its words ("" none).
std::vector<std::string> draw_problems(const DrawPedigree& d, const std::string& family);

// The picture of one laid-out family: its marks in its own coordinates.
struct SvgPicture {
    double width = 0.0, height = 0.0;
    std::string body;
};
SvgPicture pedigree_picture(const layout::PedigreeLayout& picture, const std::vector<std::string>& labels,
                            const std::string& title);
// An SVG document of pictures one below the other; `title` names it.
std::string svg_document(const std::vector<SvgPicture>& pictures, const std::string& title);
// The document of one picture.
std::string pedigree_svg(const layout::PedigreeLayout& picture, const std::vector<std::string>& labels,
                         const std::string& title);

// Draws every family of the input that can be drawn (or the one --family
// names), naming those that cannot; 1 when some family was not drawn.
int run_draw(const DrawOptionsCli& options);

}  // namespace pedpoly::cli
