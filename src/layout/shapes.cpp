// The shapes of a placed pedigree: a symbol per node; per mating a marriage
// line (doubled between relatives), a descent line to the sibship line and a
// line down to each child, twins' lines from one point and joined by a bar;
// dashed links between the copies of a repeated person.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "layout/layout_graph.h"

namespace pedpoly::layout::detail {

namespace {

constexpr double kHalf = kSymbolSize / 2;
constexpr double kDoubleLine = 0.05;  // half distance of a consanguineous marriage's two lines
constexpr double kRepeatRise = 0.2;   // a link within a generation runs this far above the symbols
// Sibship lines below a generation: one level at kBarAlone; when the lines of
// several families would overlap, levels from kBarTop to kBarBottom (under
// the parents' labels, above the children), at most kBarStepMax apart.
constexpr double kBarAlone = 0.75, kBarTop = 0.66, kBarBottom = 1.1, kBarStepMax = 0.22;
constexpr double kBarsApart = 0.25;  // sibship lines closer than this end to end go on different levels
constexpr double kNear = 0.1;        // a vertical line this close to a sibship line's end reads as joining it
constexpr double kHop = 0.07;        // a sibship line crossed by another family's line breaks this far each side
// Where a person's label hangs, relative to the symbol's centre (the hosts
// write it under the symbol, at most about a symbol wide).
constexpr double kLabelHalfWidth = 0.3, kLabelTop = kHalf, kLabelBottom = kHalf + 0.33;

double y_of(const Graph& g, const Node& v) { return v.layer * (kGenerationGap + g.text_space); }

struct Sibship {
    int mating;
    double lo, hi, bar_y = 0;
    std::vector<std::pair<int, double>> attach;  // child node, x where its line leaves the sibship line
    std::vector<std::vector<int>> twin_sets;     // child nodes joined as twins
};

double marriage_mid(const Graph& g, const std::vector<double>& x, int m) {
    const Mating& mt = g.matings[static_cast<size_t>(m)];
    return 0.5 * (x[static_cast<size_t>(mt.a)] + x[static_cast<size_t>(mt.b)]);
}

bool near_span(double v, const Sibship& s) { return v > s.lo - kNear && v < s.hi + kNear; }

// Crossings caused by drawing a's sibship line above b's: a's lines down to
// its children pass b's line, and b's descent line passes a's.
int cost_above(const Graph& g, const std::vector<double>& x, const Sibship& a, const Sibship& b) {
    int c = 0;
    for (const auto& at : a.attach) c += near_span(at.second, b);
    c += near_span(marriage_mid(g, x, b.mating), a);
    return c;
}

// Levels of one generation's sibship lines: lines that overlap (or nearly
// meet) get different levels, stacked in the order that crosses the fewest
// other lines (greedily: next the line that costs least on top of the rest,
// the leftmost among equals). A line's cost counts only the lines it
// overlaps, so each line keeps its cost and its overlapping lines, and
// placing one changes only its neighbours' costs.
void assign_bar_levels(const Graph& g, const std::vector<double>& x, std::vector<Sibship>& sibs, double y) {
    const size_t n = sibs.size();
    if (n == 0) return;
    std::vector<size_t> by_left(n);
    for (size_t i = 0; i < n; ++i) by_left[i] = i;
    std::stable_sort(by_left.begin(), by_left.end(), [&](size_t a, size_t b) { return sibs[a].lo < sibs[b].lo; });
    // Overlapping pairs: after a line in left-end order, those that begin
    // before it ends (and the gap kBarsApart).
    std::vector<std::vector<size_t>> near(n);
    for (size_t a = 0; a < n; ++a) {
        const size_t i = by_left[a];
        for (size_t b = a + 1; b < n && sibs[by_left[b]].lo < sibs[i].hi + kBarsApart; ++b) {
            near[i].push_back(by_left[b]);
            near[by_left[b]].push_back(i);
        }
    }
    std::vector<int> cost(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j : near[i]) cost[i] += cost_above(g, x, sibs[i], sibs[j]);
    using Key = std::tuple<int, double, size_t>;  // cost, left end, index: the greedy's order
    std::set<Key> next;
    for (size_t i = 0; i < n; ++i) next.emplace(cost[i], sibs[i].lo, i);
    std::vector<char> placed(n, 0);
    std::vector<int> level(n, 0);
    int levels = 1;
    while (!next.empty()) {
        const size_t best = std::get<2>(*next.begin());
        next.erase(next.begin());
        placed[best] = 1;
        int lv = 0;
        for (size_t j : near[best]) {
            if (placed[j]) {
                if (j != best) lv = std::max(lv, level[j] + 1);
                continue;
            }
            next.erase(Key{cost[j], sibs[j].lo, j});
            cost[j] -= cost_above(g, x, sibs[j], sibs[best]);
            next.emplace(cost[j], sibs[j].lo, j);
        }
        level[best] = lv;
        levels = std::max(levels, lv + 1);
    }
    const double step = levels > 1 ? std::min(kBarStepMax, (kBarBottom - kBarTop) / (levels - 1)) : 0.0;
    for (size_t i = 0; i < n; ++i)
        sibs[i].bar_y = y + g.text_space + (levels == 1 ? kBarAlone : kBarTop + step * level[i]);
}

// Where a crossing is left (loops can force one), the sibship line is broken
// round the other line, so that it does not read as a child hanging there.
void break_crossed_sibship_lines(std::vector<Segment>& lines) {
    // The vertical descent and child lines by x, so that each sibship line
    // looks only at those within its span.
    std::vector<const Segment*> verticals;
    for (const Segment& v : lines)
        if ((v.kind == LineKind::descent || v.kind == LineKind::child) && std::fabs(v.x0 - v.x1) <= 1e-9)
            verticals.push_back(&v);
    std::sort(verticals.begin(), verticals.end(), [](const Segment* a, const Segment* b) { return a->x0 < b->x0; });
    std::vector<Segment> out;
    for (const Segment& s : lines) {
        if (s.kind != LineKind::sibship) {
            out.push_back(s);
            continue;
        }
        std::vector<double> cuts;
        auto it = std::upper_bound(verticals.begin(), verticals.end(), s.x0 + 1e-6,
                                   [](double at, const Segment* v) { return at < v->x0; });
        for (; it != verticals.end() && (*it)->x0 < s.x1 - 1e-6; ++it) {
            const Segment& v = **it;
            const double top = std::min(v.y0, v.y1), bottom = std::max(v.y0, v.y1);
            if (top < s.y0 - 1e-6 && bottom > s.y0 + 1e-6) cuts.push_back(v.x0);
        }
        std::sort(cuts.begin(), cuts.end());
        double from = s.x0;
        for (double c : cuts) {
            if (c - kHop > from + 1e-9) out.push_back(Segment{from, s.y0, c - kHop, s.y0, LineKind::sibship});
            from = std::max(from, c + kHop);
        }
        if (s.x1 > from + 1e-9) out.push_back(Segment{from, s.y0, s.x1, s.y0, LineKind::sibship});
    }
    lines = std::move(out);
}

// Whether segment p0-p1 meets segment q away from p's own ends.
bool meets(double px0, double py0, double px1, double py1, const Segment& q) {
    const double rx = px1 - px0, ry = py1 - py0, sx = q.x1 - q.x0, sy = q.y1 - q.y0;
    const double den = rx * sy - ry * sx;
    const double qpx = q.x0 - px0, qpy = q.y0 - py0;
    const double len = std::hypot(rx, ry);
    if (len < 1e-12) return false;
    const double margin = 0.02 / len;  // of p's length: touching at p's ends does not count
    if (std::fabs(den) < 1e-12) {
        if (std::fabs(qpx * ry - qpy * rx) > 1e-9 * len) return false;  // parallel, apart
        const double t0 = (qpx * rx + qpy * ry) / (len * len), t1 = ((q.x1 - px0) * rx + (q.y1 - py0) * ry) / (len * len);
        return std::min(std::max(t0, t1), 1 - margin) > std::max(std::min(t0, t1), margin);
    }
    const double t = (qpx * sy - qpy * sx) / den, u = (qpx * ry - qpy * rx) / den;
    return t > margin && t < 1 - margin && u > -1e-9 && u < 1 + 1e-9;
}

// Whether segment p0-p1 passes through the inside of the box [bx0, bx1] x [by0, by1].
bool enters(double px0, double py0, double px1, double py1, double bx0, double by0, double bx1, double by1) {
    double t0 = 0, t1 = 1;
    const double d[2] = {px1 - px0, py1 - py0}, o[2] = {px0, py0}, lo[2] = {bx0, by0}, hi[2] = {bx1, by1};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < 1e-12) {
            if (o[k] <= lo[k] || o[k] >= hi[k]) return false;
            continue;
        }
        double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t1 > t0 + 1e-9;
}

// The dashed links between a repeated person's copies. Within a generation
// the link runs over the symbols; between generations it leaves the upper
// copy at a side or over its row (its label hangs below it), ends on the
// lower copy's top, and takes, of a straight line and elbows, the one that
// crosses the fewest lines, symbols and labels.
void route_repeat_links(const Graph& g, const std::vector<double>& x, PedigreeLayout& out) {
    const std::vector<Segment> drawn = out.lines;
    auto add = [&](double x0, double y0, double x1, double y1) {
        out.lines.push_back(Segment{x0, y0, x1, y1, LineKind::repeat_link});
    };
    using Path = std::vector<std::array<double, 2>>;
    auto score = [&](const Path& path, int upper, int lower) {
        double cost = 0;
        for (size_t k = 0; k + 1 < path.size(); ++k) {
            const double ax = path[k][0], ay = path[k][1], bx = path[k + 1][0], by = path[k + 1][1];
            for (const Segment& s : drawn) cost += meets(ax, ay, bx, by, s) ? 10 : 0;
            for (int w = 0; w < static_cast<int>(g.nodes.size()); ++w) {
                const double wx = x[static_cast<size_t>(w)], wy = y_of(g, g.nodes[static_cast<size_t>(w)]);
                if (w != upper && w != lower && enters(ax, ay, bx, by, wx - kHalf, wy - kHalf, wx + kHalf, wy + kHalf))
                    cost += 20;
                if (enters(ax, ay, bx, by, wx - kLabelHalfWidth, wy + kLabelTop, wx + kLabelHalfWidth, wy + kLabelBottom + g.text_space))
                    cost += 5;
            }
            cost += 0.01 * std::hypot(bx - ax, by - ay);  // the shorter among equals
        }
        return cost + 0.05 * static_cast<double>(path.size());
    };
    for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v) {
        const Node& nd = g.nodes[static_cast<size_t>(v)];
        if (nd.copy == 0) continue;
        const int p = g.primary[static_cast<size_t>(nd.row)];
        const double xp = x[static_cast<size_t>(p)], yp = y_of(g, g.nodes[static_cast<size_t>(p)]);
        const double xv = x[static_cast<size_t>(v)], yv = y_of(g, nd);
        if (std::fabs(yp - yv) < 1e-9) {
            // Within a generation the link would run along marriage lines:
            // it goes over the symbols instead.
            const double top = yv - kHalf - kRepeatRise;
            add(xp, yp - kHalf, xp, top);
            add(xp, top, xv, top);
            add(xv, top, xv, yv - kHalf);
            continue;
        }
        const bool down = yp < yv;
        const double ux = down ? xp : xv, uy = down ? yp : yv, lx = down ? xv : xp, ly = down ? yv : yp;
        const int upper = down ? p : v, lower = down ? v : p;
        std::vector<Path> candidates;
        for (int side : {lx < ux ? -1 : 1, lx < ux ? 1 : -1}) {
            const double sx = ux + side * kHalf;
            candidates.push_back({{sx, uy}, {lx, ly - kHalf}});
            candidates.push_back({{sx, uy}, {sx + side * 0.25, uy}, {lx, ly - kHalf}});
            if ((lx - sx) * side > 0) candidates.push_back({{sx, uy}, {lx, uy}, {lx, ly - kHalf}});
        }
        // Over the upper copy's row, then down.
        const double over = uy - kHalf - kRepeatRise;
        candidates.push_back({{ux, uy - kHalf}, {ux, over}, {lx, over}, {lx, ly - kHalf}});
        size_t best = 0;
        double best_cost = score(candidates[0], upper, lower);
        for (size_t k = 1; k < candidates.size(); ++k) {
            const double c = score(candidates[k], upper, lower);
            if (c < best_cost - 1e-9) {
                best = k;
                best_cost = c;
            }
        }
        // Drawn from the first copy to the repeat, ending on the repeat.
        Path path = candidates[best];
        if (!down) std::reverse(path.begin(), path.end());
        for (size_t k = 0; k + 1 < path.size(); ++k) add(path[k][0], path[k][1], path[k + 1][0], path[k + 1][1]);
    }
}

}  // namespace

void emit_shapes(const Graph& g, const std::vector<double>& x, PedigreeLayout& out) {
    const auto& people = *g.people;
    out.symbols.clear();
    out.lines.clear();
    // A person of unknown sex who is a father or a mother is drawn as one.
    std::vector<int> sex(people.size());
    for (size_t r = 0; r < people.size(); ++r) sex[r] = people[r].sex;
    for (const LayoutPerson& p : people)
        if (p.father >= 0) {
            if (sex[static_cast<size_t>(p.father)] == 0) sex[static_cast<size_t>(p.father)] = 1;
            if (sex[static_cast<size_t>(p.mother)] == 0) sex[static_cast<size_t>(p.mother)] = 2;
        }
    for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v) {
        const Node& nd = g.nodes[static_cast<size_t>(v)];
        const LayoutPerson& p = people[static_cast<size_t>(nd.row)];
        Symbol s;
        s.row = nd.row;
        s.x = x[static_cast<size_t>(v)];
        s.y = y_of(g, nd);
        s.sex = sex[static_cast<size_t>(nd.row)];
        s.status = p.status;
        s.proband = p.proband;
        s.added_founder = p.added_founder;
        s.genotype = p.genotype;
        s.carrier = p.carrier;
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
        const double y = y_of(g, g.nodes[static_cast<size_t>(mt.a)]);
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
        const double y = layer * (kGenerationGap + g.text_space);
        assign_bar_levels(g, x, sibs, y);
        for (Sibship& s : sibs) {
            const Mating& mt = g.matings[static_cast<size_t>(s.mating)];
            const double m = 0.5 * (x[static_cast<size_t>(mt.a)] + x[static_cast<size_t>(mt.b)]);
            add(m, y, m, s.bar_y, LineKind::descent);
            if (s.hi > s.lo + 1e-9) add(s.lo, s.bar_y, s.hi, s.bar_y, LineKind::sibship);
            for (const auto& [c, at] : s.attach)
                add(at, s.bar_y, x[static_cast<size_t>(c)], y_of(g, g.nodes[static_cast<size_t>(c)]) - kHalf, LineKind::child);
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
                const double top = y_of(g, g.nodes[static_cast<size_t>(set[0])]) - kHalf;
                const double t = 0.5;
                add(at + t * (lo_x - at), s.bar_y + t * (top - s.bar_y), at + t * (hi_x - at),
                    s.bar_y + t * (top - s.bar_y), LineKind::twin_bar);
            }
        }
    }
    break_crossed_sibship_lines(out.lines);
    route_repeat_links(g, x, out);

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
