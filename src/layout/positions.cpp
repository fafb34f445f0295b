// Horizontal places: each block (mates side by side, 1 apart) is pulled
// towards having its children under its matings and itself under its
// parents' matings; within a generation the blocks keep their order and
// their distance, found by weighted isotonic regression (pool adjacent
// violators). Sweeps alternate down and up and end going down, so children
// end up under their parents wherever the space allows.
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/layout_graph.h"

namespace pedpoly::layout::detail {

namespace {

constexpr double kSibGap = 1.0;     // between blocks holding siblings
constexpr double kFamilyGap = 1.5;  // between unrelated blocks
constexpr double kRepeatPull = 0.2; // copies of a person attract one another, weakly
constexpr double kTight = 0.01;     // each child's pull towards the marriage it comes from
constexpr double kMaxStretch = 3.0; // longest marriage line drawn to keep an only child under the parents

struct Placer {
    const Graph& g;
    LayerOrder& order;
    std::vector<double> x;
    std::vector<std::vector<int>> copies_of;  // row -> its nodes

    std::vector<double> spread;  // per mating: distance of the mates when one of them has another mate

    Placer(const Graph& graph, LayerOrder& o)
        : g(graph), order(o), x(graph.nodes.size(), 0.0), copies_of(graph.primary.size()), spread(graph.matings.size(), 1.0) {
        for (int v = 0; v < static_cast<int>(g.nodes.size()); ++v)
            copies_of[static_cast<size_t>(g.nodes[static_cast<size_t>(v)].row)].push_back(v);
        // A person between two mates has a sibship under each marriage: the
        // marriage lines are drawn long enough for each sibship (with its
        // children's mates) to fit under its own marriage, a family gap apart.
        for (size_t m = 0; m < g.matings.size(); ++m) {
            const Mating& mt = g.matings[m];
            if (g.node_matings[static_cast<size_t>(mt.a)].size() < 2 && g.node_matings[static_cast<size_t>(mt.b)].size() < 2)
                continue;
            const int below = g.nodes[static_cast<size_t>(mt.a)].layer + 1;
            double width = 0;
            for (int k : mt.children) {
                const int c = g.primary[static_cast<size_t>(k)];
                if (g.nodes[static_cast<size_t>(c)].layer != below) continue;
                width += 1.0 + static_cast<double>(g.node_matings[static_cast<size_t>(c)].size());
            }
            spread[m] = std::max(1.0, width + kFamilyGap - 1.0);
        }
    }

    // Distance between neighbours u and v of a block.
    double spacing(int u, int v) const {
        for (int m : g.node_matings[static_cast<size_t>(u)]) {
            const Mating& mt = g.matings[static_cast<size_t>(m)];
            if (mt.a == v || mt.b == v) return spread[static_cast<size_t>(m)];
        }
        return 1.0;
    }

    // Places of a block's members from its left end, and its width.
    std::vector<double> offsets(const Block& b) const {
        std::vector<double> off(b.size(), 0.0);
        for (size_t j = 1; j < b.size(); ++j) off[j] = off[j - 1] + spacing(b[j - 1], b[j]);
        return off;
    }

    int sibship(int v) const {
        const Node& nd = g.nodes[static_cast<size_t>(v)];
        return nd.copy == 0 ? g.mating_of_child[static_cast<size_t>(nd.row)] : -1;
    }

    double gap(const Block& left, const Block& right) const {
        for (int u : left)
            for (int v : right)
                if (sibship(u) >= 0 && sibship(u) == sibship(v)) return kSibGap;
        return kFamilyGap;
    }

    double mid(int m) const {
        const Mating& mt = g.matings[static_cast<size_t>(m)];
        return 0.5 * (x[static_cast<size_t>(mt.a)] + x[static_cast<size_t>(mt.b)]);
    }

    void initial() {
        for (auto& layer : order) {
            double cursor = 0;
            for (size_t i = 0; i < layer.size(); ++i) {
                if (i > 0) cursor += gap(layer[i - 1], layer[i]);
                const std::vector<double> off = offsets(layer[i]);
                for (size_t j = 0; j < layer[i].size(); ++j) x[static_cast<size_t>(layer[i][j])] = cursor + off[j];
                cursor += off.back();
            }
        }
    }

    // Centre of a mating's sibship line: the line runs between its outermost
    // children, twins joining it at their middle.
    double sibship_centre(int m) const {
        const auto& kids = g.matings[static_cast<size_t>(m)].children;
        const auto& people = *g.people;
        double lo = 1e300, hi = -1e300;
        for (int k : kids) {
            const int c = g.primary[static_cast<size_t>(k)];
            double at = x[static_cast<size_t>(c)];
            const int t = people[static_cast<size_t>(k)].twin_group;
            if (t != 0) {
                double sum = 0;
                int n = 0;
                for (int j : kids)
                    if (people[static_cast<size_t>(j)].twin_group == t &&
                        g.nodes[static_cast<size_t>(g.primary[static_cast<size_t>(j)])].layer == g.nodes[static_cast<size_t>(c)].layer) {
                        sum += x[static_cast<size_t>(g.primary[static_cast<size_t>(j)])];
                        ++n;
                    }
                at = sum / n;
            }
            lo = std::min(lo, at);
            hi = std::max(hi, at);
        }
        return 0.5 * (lo + hi);
    }

    // Wanted shift of a block and how strongly it is wanted: the shift that
    // most lowers one energy, the sum over matings of the squared horizontal
    // distance between the marriage and the centre of its sibship line (weighted
    // w_parents where the block holds children, w_children where it holds the
    // mates), plus kTight times each child's squared distance from the
    // marriage, plus w_repeats times the squared distances between copies of
    // a person. The same energy in every sweep, so nothing drifts; and spreading
    // siblings apart costs little, so their own children can fit under them.
    void wish(const Block& b, double w_parents, double w_children, double w_repeats, double* shift,
              double* weight) const {
        double s = 0, w = 0;
        std::vector<int> seen;
        for (int v : b) {
            const int m = sibship(v);
            if (m >= 0 && w_parents > 0 && std::find(seen.begin(), seen.end(), m) == seen.end()) {
                seen.push_back(m);
                // The blocks holding this mating's children in this
                // generation move together: by d, the sibship line's centre moves by about
                // a * d. Each such block asks for the whole move, with its share
                // of the weight.
                int here = 0, in_layer = 0;
                for (int u : b) here += sibship(u) == m;
                for (int k : g.matings[static_cast<size_t>(m)].children)
                    in_layer += g.nodes[static_cast<size_t>(g.primary[static_cast<size_t>(k)])].layer ==
                                g.nodes[static_cast<size_t>(v)].layer;
                const double a = in_layer / static_cast<double>(g.matings[static_cast<size_t>(m)].children.size());
                const double share = here / static_cast<double>(in_layer);
                s += w_parents * share * a * (mid(m) - sibship_centre(m));
                w += w_parents * share * a * a;
            }
            // Each child is also held, weakly, near the marriage, so that
            // siblings do not spread further than their own families need.
            if (m >= 0 && w_parents > 0) {
                s += w_parents * kTight * (mid(m) - x[static_cast<size_t>(v)]);
                w += w_parents * kTight;
            }
            if (w_children > 0)
                for (int mm : g.node_matings[static_cast<size_t>(v)]) {
                    if (g.matings[static_cast<size_t>(mm)].a != v) continue;  // once per mating
                    const double here = mid(mm);
                    s += w_children * (sibship_centre(mm) - here);
                    w += w_children;
                    for (int k : g.matings[static_cast<size_t>(mm)].children) {
                        s += w_children * kTight * (x[static_cast<size_t>(g.primary[static_cast<size_t>(k)])] - here);
                        w += w_children * kTight;
                    }
                }
            if (w_repeats > 0)
                for (int u : copies_of[static_cast<size_t>(g.nodes[static_cast<size_t>(v)].row)]) {
                    if (u == v || std::find(b.begin(), b.end(), u) != b.end()) continue;
                    s += w_repeats * (x[static_cast<size_t>(u)] - x[static_cast<size_t>(v)]);
                    w += w_repeats;
                }
        }
        if (w > 0) {
            *shift = s / w;
            *weight = w;
        } else {
            *shift = 0;
            *weight = 1e-3;
        }
    }

    // A couple who come from two sibships in the generation above may stand
    // further apart (up to kMaxStretch), so that each sits under his or her
    // own parents: an only child straight under them instead of reaching them
    // by a jog, two brothers married to two sisters with both sibships
    // centred.
    void stretch(const Block& b, double w_parents, double w_children, double w_repeats) {
        if (b.size() != 2) return;
        const int u = b[0], v = b[1];
        if (g.node_matings[static_cast<size_t>(u)].size() != 1 || g.node_matings[static_cast<size_t>(v)].size() != 1) return;
        const int mu = sibship(u), mv = sibship(v);
        if (mu < 0 || mv < 0 || mu == mv) return;
        // Relatives who marry stand side by side (at the near ends of their
        // sibships) unless one of them is an only child.
        auto only_child = [&](int node, int sib) {
            int here = 0;
            for (int k : g.matings[static_cast<size_t>(sib)].children)
                here += g.nodes[static_cast<size_t>(g.primary[static_cast<size_t>(k)])].layer ==
                        g.nodes[static_cast<size_t>(node)].layer;
            return here == 1;
        };
        const int m = g.node_matings[static_cast<size_t>(u)][0];
        if (g.matings[static_cast<size_t>(m)].consanguineous && !only_child(u, mu) && !only_child(v, mv)) return;
        double su, wu, sv, wv;
        wish(Block{u}, w_parents, w_children, w_repeats, &su, &wu);
        wish(Block{v}, w_parents, w_children, w_repeats, &sv, &wv);
        double& d = spread[static_cast<size_t>(m)];
        d = std::min(kMaxStretch, std::max(1.0, d + sv - su));
        x[static_cast<size_t>(v)] = x[static_cast<size_t>(u)] + d;
    }

    void place_layer(size_t L, double w_parents, double w_children, double w_repeats) {
        auto& layer = order[L];
        const size_t k = layer.size();
        if (k == 0) return;
        // Left ends l_i with l_{i+1} >= l_i + width_i + gap_i: with offsets
        // C_i the problem is isotonic in l_i - C_i.
        if (w_parents > 0)
            for (const Block& b : layer) stretch(b, w_parents, w_children, w_repeats);
        std::vector<double> z(k), w(k), offset(k, 0.0);
        for (size_t i = 0; i < k; ++i) {
            if (i > 0)
                offset[i] = offset[i - 1] + offsets(layer[i - 1]).back() + gap(layer[i - 1], layer[i]);
            double shift, weight;
            wish(layer[i], w_parents, w_children, w_repeats, &shift, &weight);
            z[i] = x[static_cast<size_t>(layer[i][0])] + shift - offset[i];
            w[i] = weight;
        }
        // Pool adjacent violators.
        std::vector<double> val, wt;
        std::vector<size_t> len;
        for (size_t i = 0; i < k; ++i) {
            val.push_back(z[i]);
            wt.push_back(w[i]);
            len.push_back(1);
            while (val.size() > 1 && val[val.size() - 2] > val.back()) {
                const size_t t = val.size() - 1;
                const double W = wt[t - 1] + wt[t];
                val[t - 1] = (val[t - 1] * wt[t - 1] + val[t] * wt[t]) / W;
                wt[t - 1] = W;
                len[t - 1] += len[t];
                val.pop_back();
                wt.pop_back();
                len.pop_back();
            }
        }
        size_t i = 0;
        for (size_t p = 0; p < val.size(); ++p)
            for (size_t q = 0; q < len[p]; ++q, ++i) {
                const double left = val[p] + offset[i];
                const std::vector<double> off = offsets(layer[i]);
                for (size_t j = 0; j < layer[i].size(); ++j) x[static_cast<size_t>(layer[i][j])] = left + off[j];
            }
        for (Block& b : layer) face_relatives(b);
    }

    // How far a block's members are from their parents' matings and its
    // matings from their children.
    double misfit(const Block& b) const {
        double cost = 0;
        for (int v : b) {
            const int m = sibship(v);
            // Members near the marriage they come from: mates married in
            // stand outside the sibship.
            if (m >= 0) cost += std::pow(x[static_cast<size_t>(v)] - mid(m), 2);
            for (int mm : g.node_matings[static_cast<size_t>(v)])
                if (g.matings[static_cast<size_t>(mm)].a == v) cost += std::pow(mid(mm) - sibship_centre(mm), 2);
        }
        return cost;
    }

    void mirror(Block& b) {
        const double lo = x[static_cast<size_t>(b.front())], hi = x[static_cast<size_t>(b.back())];
        for (int v : b) x[static_cast<size_t>(v)] = lo + hi - x[static_cast<size_t>(v)];
        std::reverse(b.begin(), b.end());
    }

    void face_relatives(Block& b) {
        if (b.size() < 2) return;
        const double before = misfit(b);
        mirror(b);
        if (misfit(b) < before - 1e-9) return;
        mirror(b);
    }
};

}  // namespace

std::vector<double> place_nodes(const Graph& g, LayerOrder& order) {
    Placer p(g, order);
    p.initial();
    const size_t layers = order.size();
    // Until nothing moves by more than a hair (or enough sweeps for a picture).
    for (int sweep = 0; sweep < 60; ++sweep) {
        const std::vector<double> before = p.x;
        for (size_t L = 1; L < layers; ++L) p.place_layer(L, 1.0, 1.0, kRepeatPull);
        for (size_t L = layers; L-- > 0;) p.place_layer(L, 1.0, 1.0, kRepeatPull);
        double moved = 0;
        for (size_t v = 0; v < before.size(); ++v) moved = std::max(moved, std::fabs(p.x[v] - before[v]));
        if (moved < 1e-9) break;
    }
    // Last, children under their parents wherever the space allows.
    for (size_t L = 1; L < layers; ++L) p.place_layer(L, 1.0, 0.0, 0.0);
    double lo = std::numeric_limits<double>::infinity();
    for (double v : p.x) lo = std::min(lo, v);
    for (double& v : p.x) v -= lo;
    return p.x;
}

}  // namespace pedpoly::layout::detail
