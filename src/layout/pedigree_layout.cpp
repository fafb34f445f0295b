#include "layout/pedigree_layout.h"

#include "layout/layout_graph.h"

namespace pedpoly::layout {

bool layout_pedigree(const std::vector<LayoutPerson>& people, PedigreeLayout& out, LayoutError* error) {
    out = PedigreeLayout{};
    std::vector<int> generation;
    if (!detail::assign_generations(people, generation, error)) return false;
    const detail::Graph g = detail::build_graph(people, generation);
    detail::LayerOrder order = detail::order_layers(g);
    const std::vector<double> x = detail::place_nodes(g, order);
    detail::emit_shapes(g, x, out);
    out.generation = std::move(generation);
    return true;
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
    return "";
}

}  // namespace pedpoly::layout
