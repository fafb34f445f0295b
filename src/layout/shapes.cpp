// The shapes of a placed pedigree: a symbol per node; per mating a marriage
// line (doubled between relatives), a descent line to the sibship line and a
// line down to each child, twins' lines from one point and joined by a bar;
// dashed links between the copies of a repeated person.
#include <algorithm>

#include "layout/layout_graph.h"

namespace pedpoly::layout::detail {

namespace {

constexpr double kHalf = kSymbolSize / 2;
constexpr double kDoubleLine = 0.05;  // half distance of a consanguineous marriage's two lines
constexpr double kBarStep = 0.12;     // sibship lines that would overlap are drawn this much lower
constexpr double kRepeatRise = 0.2;   // a link within a generation runs this far above the symbols

double y_of(const Node& v) { return v.layer * kGenerationGap; }

struct Sibship {
    int mating;
    double lo, hi, bar_y = 0;
    std::vector<std::pair<int, double>> attach;  // child node, x where its line leaves the sibship line
    std::vector<std::vector<int>> twin_sets;     // child nodes joined as twins
};

}  // namespace

void emit_shapes(const Graph& g, const std::vector<double>& x, PedigreeLayout& out) {
    const auto& people = *g.people;
    out.symbols.clear();
    out.lines.clear();
    for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v) {
        const Node& nd = g.nodes[static_cast<size_t>(v)];
        const LayoutPerson& p = people[static_cast<size_t>(nd.row)];
        Symbol s;
        s.row = nd.row;
        s.x = x[static_cast<size_t>(v)];
        s.y = y_of(nd);
        s.sex = p.sex;
        s.status = p.status;
        s.proband = p.proband;
        s.added_founder = p.added_founder;
        s.copy = nd.copy;
        s.copies = g.copies[static_cast<size_t>(nd.row)];
        out.symbols.push_back(s);
    }
    auto add = [&](double x0, double y0, double x1, double y1, LineKind kind) {
        out.lines.push_back(Segment{x0, y0, x1, y1, kind});
    };

    // Sibship lines, grouped by the generation of the parents.
    std::vector<std::vector<Sibship>> by_layer(static_cast<size_t>(g.layers));
    for (int m = 0; m < static_cast<int>(g.matings.size()); ++m) {
        const Mating& mt = g.matings[static_cast<size_t>(m)];
        const double xa = x[static_cast<size_t>(mt.a)], xb = x[static_cast<size_t>(mt.b)];
        const double y = y_of(g.nodes[static_cast<size_t>(mt.a)]);
        const double l = std::min(xa, xb) + kHalf, r = std::max(xa, xb) - kHalf;
        if (mt.consanguineous) {
            add(l, y - kDoubleLine, r, y - kDoubleLine, LineKind::consanguineous_marriage);
            add(l, y + kDoubleLine, r, y + kDoubleLine, LineKind::consanguineous_marriage);
        } else {
            add(l, y, r, y, LineKind::marriage);
        }
        Sibship s;
        s.mating = m;
        s.lo = s.hi = 0.5 * (xa + xb);
        // Twins of one group in one generation.
        std::vector<char> done(mt.children.size(), 0);
        for (size_t i = 0; i < mt.children.size(); ++i) {
            const int ki = mt.children[i], t = people[static_cast<size_t>(ki)].twin_group;
            if (t == 0 || done[i]) continue;
            const int layer = g.nodes[static_cast<size_t>(g.primary[static_cast<size_t>(ki)])].layer;
            std::vector<int> set;
            for (size_t j = i; j < mt.children.size(); ++j) {
                const int kj = mt.children[j], c = g.primary[static_cast<size_t>(kj)];
                if (people[static_cast<size_t>(kj)].twin_group == t && g.nodes[static_cast<size_t>(c)].layer == layer) {
                    done[j] = 1;
                    set.push_back(c);
                }
            }
            if (set.size() > 1) s.twin_sets.push_back(set);
        }
        for (int k : mt.children) {
            const int c = g.primary[static_cast<size_t>(k)];
            double at = x[static_cast<size_t>(c)];
            for (const auto& set : s.twin_sets)
                if (std::find(set.begin(), set.end(), c) != set.end()) {
                    at = 0;
                    for (int u : set) at += x[static_cast<size_t>(u)];
                    at /= static_cast<double>(set.size());
                }
            s.attach.emplace_back(c, at);
            s.lo = std::min(s.lo, at);
            s.hi = std::max(s.hi, at);
        }
        by_layer[static_cast<size_t>(g.nodes[static_cast<size_t>(mt.a)].layer)].push_back(s);
    }
    for (int layer = 0; layer < g.layers; ++layer) {
        std::vector<Sibship>& sibs = by_layer[static_cast<size_t>(layer)];
        // Overlapping sibship lines of one generation go on different levels.
        // Insertion sort by left end: a generation has few sibships.
        for (size_t i = 1; i < sibs.size(); ++i)
            for (size_t j = i; j > 0 && sibs[j].lo < sibs[j - 1].lo; --j) std::swap(sibs[j], sibs[j - 1]);
        std::vector<double> level_end;
        const double y = layer * kGenerationGap;
        for (Sibship& s : sibs) {
            size_t level = 0;
            while (level < level_end.size() && level_end[level] > s.lo - 0.2) ++level;
            if (level == level_end.size()) level_end.push_back(s.hi);
            level_end[level] = s.hi;
            s.bar_y = y + kGenerationGap / 2 + static_cast<double>(level % 4) * kBarStep;
            const Mating& mt = g.matings[static_cast<size_t>(s.mating)];
            const double m = 0.5 * (x[static_cast<size_t>(mt.a)] + x[static_cast<size_t>(mt.b)]);
            add(m, y, m, s.bar_y, LineKind::descent);
            if (s.hi > s.lo + 1e-9) add(s.lo, s.bar_y, s.hi, s.bar_y, LineKind::sibship);
            for (const auto& [c, at] : s.attach)
                add(at, s.bar_y, x[static_cast<size_t>(c)], y_of(g.nodes[static_cast<size_t>(c)]) - kHalf, LineKind::child);
            for (const auto& set : s.twin_sets) {
                // The bar halfway down the outermost twins' lines.
                double lo_x = 1e300, hi_x = -1e300;
                for (int u : set) {
                    lo_x = std::min(lo_x, x[static_cast<size_t>(u)]);
                    hi_x = std::max(hi_x, x[static_cast<size_t>(u)]);
                }
                double at = 0;
                for (int u : set) at += x[static_cast<size_t>(u)];
                at /= static_cast<double>(set.size());
                const double top = y_of(g.nodes[static_cast<size_t>(set[0])]) - kHalf;
                const double t = 0.5;
                add(at + t * (lo_x - at), s.bar_y + t * (top - s.bar_y), at + t * (hi_x - at),
                    s.bar_y + t * (top - s.bar_y), LineKind::twin_bar);
            }
        }
    }
    for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v) {
        const Node& nd = g.nodes[static_cast<size_t>(v)];
        if (nd.copy == 0) continue;
        const int p = g.primary[static_cast<size_t>(nd.row)];
        const double xp = x[static_cast<size_t>(p)], yp = y_of(g.nodes[static_cast<size_t>(p)]);
        const double xv = x[static_cast<size_t>(v)], yv = y_of(nd);
        if (yp != yv) {
            add(xp, yp, xv, yv, LineKind::repeat_link);
        } else {
            // Within a generation the link would run along marriage lines:
            // it goes over the symbols instead.
            const double top = yv - kHalf - kRepeatRise;
            add(xp, yp - kHalf, xp, top, LineKind::repeat_link);
            add(xp, top, xv, top, LineKind::repeat_link);
            add(xv, top, xv, yv - kHalf, LineKind::repeat_link);
        }
    }

    out.min_x = out.min_y = 1e300;
    out.max_x = out.max_y = -1e300;
    auto extend = [&](double px, double py) {
        out.min_x = std::min(out.min_x, px);
        out.max_x = std::max(out.max_x, px);
        out.min_y = std::min(out.min_y, py);
        out.max_y = std::max(out.max_y, py);
    };
    for (const Symbol& s : out.symbols) {
        extend(s.x - kHalf, s.y - kHalf);
        extend(s.x + kHalf, s.y + kHalf);
    }
    for (const Segment& l : out.lines) {
        extend(l.x0, l.y0);
        extend(l.x1, l.y1);
    }
}

}  // namespace pedpoly::layout::detail
