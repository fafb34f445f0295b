// The tool's model options turned into the library's model (pedpoly_model)
// for the liability classes of the data:
//   --model R            every class R (free, dominant, recessive, additive, sporadic)
//   --model R,B=S,C=T    class B S, class C T, the others R
//   --same B=A           class B shares class A's three penetrances
//   --fix pen0=0.01      pen0 of every class fixed; --fix B.pen0=0.01 class B's
//   --freq estimate      the allele frequency is a parameter too
//   --prevalence K       every class's prevalence kept at K; --prevalence B=K,C=L per class
//   --transmission T     mendelian (default), none, equal, free or het
// Classes are named by their number (1, 2, ...) unless --class-names names them.
#pragma once

#include <string>
#include <vector>

#include "pedpoly.h"

namespace pedpoly::cli {

struct ClassModelOptions {
    std::vector<std::string> labels;  // one a class
    std::string model = "free";
    std::vector<std::string> same;    // "B=A", each may hold several separated by commas
    std::vector<std::string> fixes;   // "pen0=0.01", "B.pen0=0.01"
    std::string prevalence;           // "", "0.01", or "B=0.01,C=0.03"
    std::string transmission = "mendelian";
    bool estimate_freq = false;
    double freq = 0.5;
    double eps = 1e-6;
};

// The model into *out (the caller's, free with pedpoly_model_free), or false
// with *error saying what is wrong (naming the option, or the library's
// reason for a contradiction).
bool make_class_model(const ClassModelOptions& options, pedpoly_model** out, std::string* error);

// Class names: the names given (one a class, in class order), or the
// labels the data give them (one class without labels: "1"). Returns false
// with *error when the count is wrong or a name repeats.
bool class_labels(const std::vector<int>& labels, const std::string& names, std::vector<std::string>* out,
                  std::string* error);

}  // namespace pedpoly::cli
