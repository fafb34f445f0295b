// The pedigree as the layout sees it: drawn nodes (a person, or a repeat of
// one) in layers, and matings between nodes with their children. Internal to
// src/layout.
#pragma once

#include <string>
#include <vector>

#include "layout/pedigree_layout.h"

namespace pedpoly::layout::detail {

struct Node {
    int row = -1;
    int copy = 0;   // 0: the person among his or her parents' children
    int layer = 0;  // generation drawn in
};

struct Mating {
    int a = -1, b = -1;         // nodes of the father and the mother, in the same layer
    std::vector<int> children;  // rows, in input order
    bool consanguineous = false;
};

struct Graph {
    const std::vector<LayoutPerson>* people = nullptr;
    std::vector<Node> nodes;
    std::vector<int> primary;               // row -> its copy-0 node
    std::vector<int> copies;                // row -> number of nodes
    std::vector<Mating> matings;
    std::vector<int> mating_of_child;       // row -> mating, -1 for a founder
    std::vector<std::vector<int>> node_matings;  // node -> matings it is a mate of
    int layers = 0;
    double text_space = 0.0;  // room for the hosts' text under each symbol beyond the label (LayoutOptions)
};

// Nodes of one layer that are joined by matings, left to right.
using Block = std::vector<int>;
using LayerOrder = std::vector<std::vector<Block>>;

// Checks the parents and gives each row a generation: children below both
// parents, mates side by side where possible, founders married in beside
// their mate.
bool assign_generations(const std::vector<LayoutPerson>& people, std::vector<int>& generation,
                        LayoutError* error);

// Nodes and matings; a mate drawn in another generation than the other is
// repeated beside that mate, and so is a person with more than two mates.
Graph build_graph(const std::vector<LayoutPerson>& people, const std::vector<int>& generation);

// Order of the blocks in each layer, with few crossings of descent lines.
LayerOrder order_layers(const Graph& g);

// x of every node; blocks may be turned round to face their relatives.
std::vector<double> place_nodes(const Graph& g, LayerOrder& order);

// Symbols and lines from the placed nodes (of one connected pedigree).
void emit_shapes(const Graph& g, const std::vector<double>& x, PedigreeLayout& out);

}  // namespace pedpoly::layout::detail
