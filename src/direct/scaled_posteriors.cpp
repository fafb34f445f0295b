/*
 * Computes each variable's three genotype probabilities by a forward and a backward pass over a
 * compiled peel program, in value-only scaled numbers, so that neither tiny messages nor their
 * adjoints leave the range. The leaves and step constants are first evaluated at the point, and
 * the leaves multiplied into one unary triple per set. The forward pass fills the arena with
 * messages in step order; the backward pass walks the steps in reverse, reading those messages,
 * and normalises one triple per step into the output. The output is meaningful only when true is
 * returned.
 */
#include "direct/scaled_posteriors.h"

#include <cmath>
#include <vector>

#include "direct/fast_peel_detail.h"
#include "direct/scaled_number.h"
#include "general/inheritance.h"

namespace pedpoly::direct {

namespace {

using Value = ScaledNumber<1, 0>;  // a value with its own binary exponent

// The program's leaves at the point, in FastProgram's order.
std::vector<Value> leaves_at(const FastProgram& prog, const PosteriorPoint& point) {
    std::vector<Value> leaf(static_cast<std::size_t>(prog.leaves()));
    const double p = point.pt[0], q = 1.0 - p;
    // p * p at p = 2^-1074 is not a double: the products keep their exponent
    leaf[0] = Value::leaf_product(p, p, 1.0, nullptr, nullptr);
    // At p = 2^-1074, q rounds to 1 and this leaf is held as 1 * 2^-1073, while leaf 0 is 1 *
    // 2^-2148, far below the smallest double.
    leaf[1] = Value::leaf_product(p, q, 2.0, nullptr, nullptr);
    leaf[2] = Value::leaf_product(q, q, 1.0, nullptr, nullptr);
    for (int c = 0; c < prog.classes; ++c)
        for (int g = 0; g < 3; ++g) {
            const double pen = point.pen[3 * c + g];
            // Six leaves per class: the penetrances, then their complements. Class 1, genotype 2
            // has its penetrance at 3 + 6 + 2 = 11 and its complement at 14.
            leaf[static_cast<std::size_t>(3 + 6 * c + g)] = Value::constant(pen);
            leaf[static_cast<std::size_t>(3 + 6 * c + 3 + g)] = Value::constant(1.0 - pen);
        }
    if (prog.inheritance.x_linked()) {
        const auto male = static_cast<std::size_t>(prog.male_leaf());
        // A male carries one X allele, so his prior is p or q and the middle, heterozygous
        // genotype gets 0.
        leaf[male] = Value::constant(p);
        leaf[male + 1] = Value::constant(0.0);
        leaf[male + 2] = Value::constant(q);
    }
    const auto person = static_cast<std::size_t>(prog.person_leaf());
    for (std::size_t k = 0; k < 3 * static_cast<std::size_t>(prog.persons); ++k)
        leaf[person + k] = Value::constant(point.person[k]);
    // Bit g of mask m admits genotype g: m = 5 gives 1, 0, 1. Masks 0 and 7 have no leaves, hence
    // the m - 1 in the index.
    if (prog.masks)
        for (int m = 1; m <= 6; ++m)
            for (int g = 0; g < 3; ++g)
                leaf[static_cast<std::size_t>(prog.mask_leaf() + 3 * (m - 1) + g)] = Value::constant(((m >> g) & 1) != 0 ? 1.0 : 0.0);
    return leaf;
}

// The steps' constants at the point: the program's own, or with tau a
// parameter its recipes' products of the transmission tables' entries, each
// entry formed in scaled numbers (tau near 2^-1074 squared is no double).
std::vector<Value> constants_at(const FastProgram& prog, const double* pt) {
    std::vector<Value> coef(prog.coefs.size());
    for (std::size_t e = 0; e < coef.size(); ++e) coef[e] = Value::constant(prog.coefs[e]);
    if (!prog.inheritance.transmission) return coef;
    // Two tables of 27 entries, one for each value of child; the recipes index them as a single
    // array of 54.
    Value a[3], b[3], table[54];
    for (int g = 0; g < 3; ++g) {
        a[g] = Value::constant(pt[1 + g]);
        b[g] = Value::constant(1.0 - pt[1 + g]);
    }
    for (int child = 0; child < 2; ++child)
        general::transmission_numbers(prog.inheritance.chromosome, child, a, b, table + 27 * child);
    for (const TransmissionRecipes::Block& blk : prog.recipes.blocks) {
        const std::uint8_t* r = prog.recipes.entries.data() + blk.recipe;
        // Each entry's recipe is n_tr consecutive bytes, and r advances in the loop header so that
        // a skipped entry still uses up its own.
        for (std::int32_t e = 0; e < blk.size; ++e, r += blk.n_tr) {
            const auto at = static_cast<std::size_t>(blk.coef + e);
            // A zero in the program marks an entry that stays 0 whatever tau is; both passes skip
            // on the same test.
            if (prog.coefs[at] == 0.0) continue;
            Value c = Value::constant(1.0);
            for (int i = 0; i < blk.n_tr; ++i) c *= table[r[i]];
            coef[at] = c;
        }
    }
    return coef;
}

// a / b for 0 <= a <= b, b > 0, as a double.
double ratio(const Value& a, const Value& b) {
    if (a.is_zero()) return 0.0;
    const Exponent d = a.ev - b.ev;
    // Since a <= b, d is at most 0. The clamp comes before the narrowing to int, which a 64-bit
    // exponent gap could overflow; at -2000 the result is already 0.
    return std::ldexp(a.v / b.v, d < -2000 ? -2000 : static_cast<int>(d));
}

}  // namespace

bool scaled_posteriors(const FastProgram& prog, const PosteriorPoint& point, double* posterior) {
    if (prog.step_var.size() != prog.steps.size()) return false;
    const std::vector<Value> leaf = leaves_at(prog, point);
    const std::vector<Value> coef = constants_at(prog, point.pt);
    // each unary set's product of leaves, a genotype at a time
    std::vector<Value> unary(3 * prog.unary_sets.size(), Value::constant(1.0));
    for (std::size_t s = 0; s < prog.unary_sets.size(); ++s)
        for (std::int32_t f = prog.unary_sets[s].unary_begin; f < prog.unary_sets[s].unary_end; ++f)
            for (std::size_t g = 0; g < 3; ++g)
                unary[3 * s + g] *= leaf[static_cast<std::size_t>(prog.unary[static_cast<std::size_t>(f)]) + g];

    // Forward: every step's message (a repeated table is written again, the same).
    std::vector<Value> arena(static_cast<std::size_t>(prog.arena_size));
    fast_detail::StepReader reader;
    // Steps must run in program order, as a step's inputs are arena cells that earlier steps
    // wrote.
    for (const FastProgram::Step& st : prog.steps) {
        const Value* const u = unary.data() + 3 * static_cast<std::size_t>(st.unary_set);
        const int n_in = st.in_end - st.in_begin;
        const std::size_t c0 = static_cast<std::size_t>(st.coef);
        reader.load(prog, st);
        fast_detail::Odometer odo;
        const auto advance = [&](int d, int times) { reader.advance(n_in, d, times); };
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            Value sum;
            for (int g = 0; g < 3; ++g) {
                // Constants lie three to an output cell, one per genotype g of the variable being
                // summed out.
                const std::size_t e = c0 + 3 * static_cast<std::size_t>(j) + static_cast<std::size_t>(g);
                if (prog.coefs[e] == 0.0) continue;
                Value t = coef[e] * u[g];
                for (int i = 0; i < n_in; ++i) t *= arena[static_cast<std::size_t>(reader.o[i] + g * reader.s[i][0])];
                sum += t;
            }
            arena[static_cast<std::size_t>(st.out + j)] = sum;
            // The odometer moves the input offsets along with j, so it has to turn once for every
            // output cell.
            odo.next(st.k, advance);
        }
    }
    // A zero result means L = 0, where no posterior is defined; nothing has been written to the
    // output yet.
    for (const std::int64_t r : prog.results)
        if (arena[static_cast<std::size_t>(r)].is_zero()) return false;

    // Backward: the adjoint of L in each message (each component's result
    // seeded with 1: a factor common to the genotypes of its variables), and
    // of each step's unary product.
    std::vector<Value> adjoint(static_cast<std::size_t>(prog.adjoint_size));
    for (const std::int64_t a : prog.result_adj) adjoint[static_cast<std::size_t>(a)] = Value::constant(1.0);
    std::vector<Value> prefix;
    // In reverse, a step's own adjoint is complete before it is used: the steps that read its
    // message have already added their shares.
    for (std::size_t si = prog.steps.size(); si-- > 0;) {
        const FastProgram::Step& st = prog.steps[si];
        const Value* const u = unary.data() + 3 * static_cast<std::size_t>(st.unary_set);
        const FastPeelInput* const in = prog.inputs.data() + st.in_begin;
        const int n_in = st.in_end - st.in_begin;
        const std::size_t c0 = static_cast<std::size_t>(st.coef);
        if (prefix.size() < static_cast<std::size_t>(n_in)) prefix.resize(static_cast<std::size_t>(n_in));
        reader.load(prog, st);
        fast_detail::Odometer odo;
        const auto advance = [&](int d, int times) { reader.advance(n_in, d, times); };
        Value bu[3];
        for (std::int32_t j = 0; j < st.out_size; ++j) {
            const Value& w0 = adjoint[static_cast<std::size_t>(st.adj + j)];
            // A zero adjoint contributes nothing, but only the genotype loop is skipped; the
            // odometer below still turns.
            for (int g = 0; g < 3 && !w0.is_zero(); ++g) {
                const std::size_t e = c0 + 3 * static_cast<std::size_t>(j) + static_cast<std::size_t>(g);
                if (prog.coefs[e] == 0.0) continue;
                const Value w = w0 * coef[e];
                Value prod = Value::constant(1.0);
                for (int i = 0; i < n_in; ++i) {
                    // Prefix and suffix products give the product of the other inputs without
                    // dividing, which a zero message would forbid. With inputs m0, m1, m2, the
                    // middle one receives (w * u * m2) * m0.
                    prefix[static_cast<std::size_t>(i)] = prod;
                    prod *= arena[static_cast<std::size_t>(reader.o[i] + g * reader.s[i][0])];
                }
                // u[g] is left out here and multiplied in once, after all output cells are summed.
                bu[g] += w * prod;
                // each input's adjoint gets w * u * (the other inputs)
                Value suffix = w * u[g];
                for (int i = n_in - 1; i >= 0; --i) {
                    const std::int64_t at = reader.o[i] + g * reader.s[i][0];
                    // The cell keeps its place within the table while the base changes from
                    // message to adjoint: with offset 40 and adj 12, cell 43 maps to 15.
                    adjoint[static_cast<std::size_t>(at - in[i].offset + in[i].adj)] += suffix * prefix[static_cast<std::size_t>(i)];
                    suffix *= arena[static_cast<std::size_t>(at)];
                }
            }
            odo.next(st.k, advance);
        }
        // P(g_v = g) is proportional to u[g] times its adjoint
        Value t[3], sum;
        for (int g = 0; g < 3; ++g) {
            t[g] = u[g] * bu[g];
            sum += t[g];
        }
        // Steps handled before this one have already stored their triples, so on this return the
        // output may be partly filled.
        if (sum.is_zero()) return false;
        double* const out = posterior + 3 * static_cast<std::size_t>(prog.step_var[si]);
        // Dividing by the sum cancels the factor common to the three genotypes, including that
        // left by seeding with 1.
        for (int g = 0; g < 3; ++g) out[g] = ratio(t[g], sum);
    }
    return true;
}

}  // namespace pedpoly::direct
