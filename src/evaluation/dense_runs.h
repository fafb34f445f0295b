// The dense part of a fused polynomial. A run (one pair of digits b, c of the
// second and third penetrances) whose first digits a fill most of 0..A is
// stored as all its A + 1 coefficients, zeros included, and summed by Horner's
// rule in the first penetrance: no exponents are read, and the value, its
// first and second derivatives in that penetrance and the running error bound
// come from four or five multiply-add chains. Runs are grouped four to a
// block (lanes of one AVX2 register, coefficients interleaved lane by lane,
// highest power first), each block padded at the top to its longest run with
// zero coefficients.
//
// Where the runs of four consecutive digits c (one a lane) cover most digits
// b, they form a column: one block a b, from the largest b down, and Horner's
// rule goes on in the second penetrance, so that no power product is formed
// per run; only the column's end multiplies by z^c. The other runs are
// grouped longest first, and each block is multiplied by its lanes' y^b z^c.
//
// The likelihood polynomial of k phenotyped people has nearly every monomial
// with a + b + c <= k, so it goes into columns with little padding; runs that
// are too sparse stay in the term-wise layout (fused_pass.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pedpoly::evaluation::dense {

inline constexpr int kLanes = 4;

struct Block {
    std::int64_t first;   // offset of its coefficients, kLanes to a Horner step
    std::int32_t length;  // Horner steps: 1 + the largest digit a of its runs
    std::uint16_t b[kLanes], c[kLanes];  // each lane's run; unused lanes are zero
};

// Four consecutive digits c (one a lane) over every b from the largest down
// to 0: blocks [first, first + count) of the column blocks, one a b.
struct Column {
    std::size_t first, count;
    std::uint16_t c[kLanes];
};

// A run handed to the layout: coefficient w[i] goes with digit a[i]. Its
// digits must be distinct (a repeated digit would have to be summed first,
// a rounding the bound does not see).
struct RunTerms {
    const double* w;
    const std::uint16_t* a;
    int count;
    std::uint16_t b, c;
};

// Whether a run of `count` distinct digits up to `max_a` belongs in the dense
// layout: at least half of its Horner steps carry a term, so the dense form
// never takes more than twice the coefficients' memory.
bool worth_dense(int count, int max_a);

// Everything one point's dense pass adds up (see FusedResult for the meaning).
struct Sums {
    double total = 0.0, radius = 0.0, magnitude = 0.0;
    double d[3] = {0, 0, 0};
    double h[6] = {0, 0, 0, 0, 0, 0};  // (0,0) (0,1) (0,2) (1,1) (1,2) (2,2) of L itself
};

class Layout {
public:
    Layout() = default;
    explicit Layout(std::vector<RunTerms> runs);

    bool empty() const { return blocks_.empty() && columns_.empty(); }
    // Horner steps a lane, padding included, and blocks: the bound's operation count.
    std::size_t entries() const { return coef_.size() / kLanes + blocks_.size() + column_blocks_.size(); }
    std::size_t bytes() const {
        return coef_.size() * sizeof(double) + (blocks_.size() + column_blocks_.size()) * sizeof(Block) +
               columns_.size() * sizeof(Column);
    }
    // Runs in columns (the rest are in blocks of single runs).
    std::size_t column_runs() const { return column_runs_; }
    int max_digit(int k) const { return max_digit_[k]; }

    // L, its derivatives and the bound's radius and magnitude at pen. The
    // AVX2 kernel (when avx2) and the portable one give the same bits.
    void evaluate(const double* pen, bool want_hessian, bool avx2, Sums& out) const;

private:
    std::vector<double> coef_;
    std::vector<Block> blocks_;         // single runs, longest first
    std::vector<Block> column_blocks_;  // the columns' blocks, each column's from its largest b down
    std::vector<Column> columns_;
    std::size_t column_runs_ = 0;
    int max_digit_[3] = {0, 0, 0};  // of the digits' tables (columns' lanes included)
};

// True when the processor runs the AVX2 (with FMA) dense kernel.
bool has_avx2_fma();

}  // namespace pedpoly::evaluation::dense
