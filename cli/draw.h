// pedpoly draw: the picture of one family as SVG. Placement comes from the
// library's layout (src/layout); this file only writes the marks.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "layout/pedigree_layout.h"
#include "pedigree_reader.h"

namespace pedpoly::cli {

struct DrawOptionsCli {
    std::string file;
    std::string family;
    std::string output;                 // "" or "-": standard output
    std::vector<std::string> probands;  // ids marked with an arrow
    std::vector<std::string> twins;     // "A,B[,C]": monozygotic twins, one group per option
};

// One family ready for the layout, with the label of every row. Parents the
// file names but does not list, and the missing mate of a person with one
// parent given, become added founders.
struct DrawPedigree {
    std::vector<layout::LayoutPerson> people;
    std::vector<std::string> labels;
};

// Throws CliError naming the individual when an id is unknown or listed twice.
DrawPedigree draw_pedigree(const RawFamily& family, const std::vector<std::string>& probands,
                           const std::vector<std::string>& twins);

// The SVG document of a layout; `labels` per row, `title` on top.
std::string pedigree_svg(const layout::PedigreeLayout& picture, const std::vector<std::string>& labels,
                         const std::string& title);

// Adds the subcommand and its options to the tool.
CLI::App* add_draw_command(CLI::App& app, DrawOptionsCli& options);

int run_draw(const DrawOptionsCli& options);

}  // namespace pedpoly::cli
