// The layout's entry: each connected part of the pedigree is laid out on its
// own (its founders on top) and the parts are set side by side, largest
// structures first and people related to nobody at the end.
#include "layout/pedigree_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "layout/layout_graph.h"

namespace pedpoly::layout {

namespace {

// Measured between the extents of neighbouring parts, not between symbol centres.
constexpr double kPartGap = 1.5;  // between the pictures of unconnected parts

// Each step points x at its grandparent and moves there, so even a lookup shortens the chains in
// uf. The loop needs no recursion, however long a line of descent is.
int part_root(std::vector<int>& uf, int x) {
    while (uf[static_cast<size_t>(x)] != x) x = uf[static_cast<size_t>(x)] = uf[static_cast<size_t>(uf[static_cast<size_t>(x)])];
    return x;
}

// Rows of each connected part (parent links), parts in order of first row,
// single people last.
std::vector<std::vector<int>> parts_of(const std::vector<LayoutPerson>& people) {
    const int n = static_cast<int>(people.size());
    std::vector<int> uf(static_cast<size_t>(n));
    std::iota(uf.begin(), uf.end(), 0);
    for (int r = 0; r < n; ++r) {
        const LayoutPerson& p = people[static_cast<size_t>(r)];
        // Testing the father is enough: parents are given both or neither, which layout_pedigree
        // has had checked before calling here.
        if (p.father < 0) continue;
        uf[static_cast<size_t>(part_root(uf, r))] = part_root(uf, p.father);
        uf[static_cast<size_t>(part_root(uf, r))] = part_root(uf, p.mother);
    }
    std::vector<std::vector<int>> parts;
    std::vector<int> index(static_cast<size_t>(n), -1);
    for (int r = 0; r < n; ++r) {
        // k refers into index, so setting it below records the part for the root's later rows.
        // With father 0, mother 2, child 3 and an unrelated row 1, the parts become {0, 2, 3} and
        // {1}.
        int& k = index[static_cast<size_t>(part_root(uf, r))];
        if (k < 0) {
            k = static_cast<int>(parts.size());
            parts.emplace_back();
        }
        parts[static_cast<size_t>(k)].push_back(r);
    }
    std::vector<std::vector<int>> ordered;
    for (auto& p : parts)
        if (p.size() > 1) ordered.push_back(std::move(p));
    // The parts moved out above are now empty, so what remains here is the single people.
    for (auto& p : parts)
        if (!p.empty()) ordered.push_back(std::move(p));
    return ordered;
}

// people must outlive the graph, which reads it through a pointer. place_nodes may turn blocks
// round in order, so order is not const.
PedigreeLayout lay_out_part(const std::vector<LayoutPerson>& people, std::vector<int>& generation,
                            double text_space) {
    detail::Graph g = detail::build_graph(people, generation);
    g.text_space = text_space;
    detail::LayerOrder order = detail::order_layers(g);
    const std::vector<double> x = detail::place_nodes(g, order);
    PedigreeLayout part;
    detail::emit_shapes(g, x, part);
    return part;
}

}  // namespace

bool layout_pedigree(const std::vector<LayoutPerson>& people, PedigreeLayout& out, LayoutError* error) {
    out = PedigreeLayout{};
    std::vector<int> generation;
    // Checks the whole pedigree before it is split, so parts_of can index by parent and an error
    // names the caller's row. These generations are not used further.
    if (!detail::assign_generations(people, generation, error)) return false;
    out.generation.assign(people.size(), 0);
    bool first = true;
    for (const std::vector<int>& rows : parts_of(people)) {
        // The part with its own row numbers.
        std::vector<int> local(people.size(), -1);
        for (size_t i = 0; i < rows.size(); ++i) local[static_cast<size_t>(rows[i])] = static_cast<int>(i);
        std::vector<LayoutPerson> sub;
        for (int r : rows) {
            LayoutPerson p = people[static_cast<size_t>(r)];
            if (p.father >= 0) {
                // parts_of joins a child with both parents, so their local numbers are set. In a
                // part of rows {1, 4, 6}, father 4 becomes 1.
                p.father = local[static_cast<size_t>(p.father)];
                p.mother = local[static_cast<size_t>(p.mother)];
            }
            sub.push_back(p);
        }
        std::vector<int> sub_generation;
        // Run again on the part alone, so that its generations count from its own top.
        detail::assign_generations(sub, sub_generation, nullptr);
        // Counts text lines over all people, not just this part, so every part gets the same text
        // space.
        PedigreeLayout part = lay_out_part(sub, sub_generation, kTextLine * text_lines(people));
        // Puts the first part's left edge at 0. Later, with out.max_x 3.25 and part.min_x -0.25,
        // the shift is 3.25 + 1.5 + 0.25 = 5.
        const double shift = first ? -part.min_x : out.max_x + kPartGap - part.min_x;
        for (Symbol s : part.symbols) {
            s.row = rows[static_cast<size_t>(s.row)];
            s.x += shift;
            out.symbols.push_back(s);
        }
        for (Segment l : part.lines) {
            l.x0 += shift;
            l.x1 += shift;
            out.lines.push_back(l);
        }
        for (size_t i = 0; i < rows.size(); ++i) out.generation[static_cast<size_t>(rows[i])] = sub_generation[i];
        // The first part replaces the zero defaults, which would otherwise count as a drawn point
        // in the extent.
        out.min_x = first ? 0.0 : std::min(out.min_x, part.min_x + shift);
        out.max_x = first ? part.max_x + shift : std::max(out.max_x, part.max_x + shift);
        out.min_y = first ? part.min_y : std::min(out.min_y, part.min_y);
        out.max_y = first ? part.max_y : std::max(out.max_y, part.max_y);
        first = false;
    }
    return true;
}

const char* genotype_mark(int genotype) {
    // Indexed by the bit set of allowed genotypes: 5 is bits 0 and 2, no copies or two, hence "+/+
    // or -/-". No entry is null, so text_lines can read the first character.
    static const char* const marks[8] = {"", "-/-", "+/-", "-/?", "+/+", "+/+ or -/-", "+/?", ""};
    return genotype >= 0 && genotype <= 7 ? marks[genotype] : "";
}

std::string carrier_label(double probability) {
    // NaN must leave first: it fails every comparison below and would reach lround.
    if (std::isnan(probability)) return "";
    const double percent = 100.0 * probability;
    std::string text;
    // The limits at 0.5 and 99.5 keep rounded values within 1 to 99, so "0%" and "100%" are left
    // for certainty: 0.004 gives "<1%", 0.006 gives "1%".
    if (probability <= 0.0) text = "0%";
    else if (probability >= 1.0) text = "100%";
    else if (percent < 0.5) text = "<1%";
    else if (percent >= 99.5) text = ">99%";
    else text = std::to_string(static_cast<int>(std::lround(percent))) + "%";
    return "P(+) " + text;
}

int text_lines(const std::vector<LayoutPerson>& people) {
    bool marks = false, carriers = false;
    for (const LayoutPerson& p : people) {
        marks = marks || genotype_mark(p.genotype)[0] != '\0';
        carriers = carriers || !std::isnan(p.carrier);
    }
    return (marks ? 1 : 0) + (carriers ? 1 : 0);
}

const char* line_kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::marriage: return "marriage";
        case LineKind::consanguineous_marriage: return "consanguineous_marriage";
        case LineKind::descent: return "descent";
        case LineKind::sibship: return "sibship";
        case LineKind::child: return "child";
        case LineKind::twin_bar: return "twin_bar";
        case LineKind::repeat_link: return "repeat_link";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

}  // namespace pedpoly::layout
