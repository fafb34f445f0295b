/*
 * Does the arithmetic of sparse polynomials in several variables. A term is a coefficient and a
 * key of 64-bit words that packs the exponents into fixed-width bit fields, so multiplying
 * monomials is adding keys word by word. Terms are kept in increasing key order, without
 * duplicates or zero coefficients, and the merges rely on that order. The public operators settle
 * zero and aliased operands, check that the layouts agree and pick the one-word or the general
 * code; a product then takes one of three routes by its size. A rounding count is carried along
 * with each result.
 */
#include "general/multi_polynomial.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace pedpoly::general {

// The width is the number of bits max_exponent needs, and a field does not straddle two words. For
// max_exponent 5 the width is 3, so 21 fields fit a word and one class (3 variables) needs one
// word, eight classes (24 variables) two. Keys are added without any check, so an exponent in a
// product must still fit its field: a larger one would carry into the next variable's.
MonomialLayout::MonomialLayout(int n_classes, int max_exponent) {
    variables = 3 * std::max(n_classes, 1);
    width = 1;
    while (width < 32 && (static_cast<long long>(max_exponent) >> width) != 0) ++width;
    per_word = 64 / width;
    words = (variables + per_word - 1) / per_word;
}

// The arithmetic, with access to the representation. K > 0 is a key length
// known at compile time (the common one-word case); K = 0 reads it at run time.
struct MultiPolynomialOps {
    using MP = MultiPolynomial;

    template <int K>
    static int key_words(const MonomialLayout& l) {
        // With K fixed the loops over key words have a constant length; K = 0 falls back to the
        // layout's count.
        return K > 0 ? K : l.words;
    }

    template <int K>
    static int compare(const uint64_t* a, const uint64_t* b, int w) {
        // Words are compared from the last to the first, so the highest variable weighs most and
        // variable 0 least. The dense product depends on this same order.
        for (int i = (K > 0 ? K : w) - 1; i >= 0; --i)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        return 0;
    }

    static void check_layouts(const MP& a, const MP& b) {
        // Keys packed with other widths or word counts cannot be compared or added, so this is an
        // error rather than a conversion.
        if (a.layout_ != b.layout_) throw std::logic_error("MultiPolynomial: operands of different layouts");
    }

    // With width 3 and 21 fields a word, variable 22 lies in word 1 at bit 3. The test for a width
    // of 64 avoids a shift by the full word size, which C++ leaves undefined.
    static int field(const MonomialLayout& l, const uint64_t* key, int v) {
        const uint64_t mask = l.width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << l.width) - 1);
        return static_cast<int>((key[v / l.per_word] >> ((v % l.per_word) * l.width)) & mask);
    }

    // a += b in place: a backward merge into a's grown arrays, then the gap
    // left by merged terms is closed and exact zeros are dropped.
    template <int K>
    static void add(MP& a, const MP& b) {
        // Needs b to be another object than a, because a's arrays are overwritten while b is read;
        // operator+= handles the case of the same object.
        const int w = key_words<K>(a.layout_);
        const long na = a.terms(), nb = b.terms();
        a.coef_.resize(static_cast<size_t>(na + nb));
        a.keys_.resize(static_cast<size_t>((na + nb) * w));
        uint64_t* ak = a.keys_.data();
        double* ac = a.coef_.data();
        const uint64_t* bk = b.keys_.data();
        const double* bc = b.coef_.data();
        // While j >= 0, out is i + j + 1 plus the number of pairs merged so far, hence above i: no
        // term of a is overwritten before it is read. For keys {1, 3} += {3, 4}, 4 goes to slot 3
        // and the merged 3 to slot 2, key 1 stays in slot 0, and the loop below moves the two down
        // to slots 1 and 2.
        long i = na - 1, j = nb - 1, out = na + nb - 1;
        while (j >= 0) {
            const int cmp = i >= 0 ? compare<K>(ak + i * w, bk + j * w, w) : -1;
            if (cmp > 0) {
                std::copy(ak + i * w, ak + (i + 1) * w, ak + out * w);
                ac[out] = ac[i];
                --i;
            } else if (cmp == 0) {
                std::copy(ak + i * w, ak + (i + 1) * w, ak + out * w);
                ac[out] = ac[i] + bc[j];
                --i;
                --j;
            } else {
                std::copy(bk + j * w, bk + (j + 1) * w, ak + out * w);
                ac[out] = bc[j];
                --j;
            }
            --out;
        }
        // [0, i] kept its place; the merged run is [out + 1, na + nb).
        long write = i + 1;
        for (long r = out + 1; r < na + nb; ++r) {
            if (ac[r] == 0.0) continue;
            if (write != r) {
                std::copy(ak + r * w, ak + (r + 1) * w, ak + write * w);
                ac[write] = ac[r];
            }
            ++write;
        }
        a.coef_.resize(static_cast<size_t>(write));
        a.keys_.resize(static_cast<size_t>(write * w));
        // A coefficient takes part in at most one addition here, on top of the worse count of the
        // two operands.
        a.rounding_ = std::max(a.rounding_, b.rounding_) + 1.0;
    }

    // out = a * b (out distinct from both; a and b nonzero, same layout).
    template <int K>
    static void multiply(const MP& a, const MP& b, MP& out) {
        out.layout_ = a.layout_;
        out.keys_.clear();
        out.coef_.clear();
        const MP& big = a.terms() >= b.terms() ? a : b;
        const MP& small = a.terms() >= b.terms() ? b : a;
        // The smaller operand decides the route: with up to four terms a scan of the stream heads
        // is enough. Otherwise the dense box is tried, and sorting all the products is the
        // fallback when the box would be too large.
        if (small.terms() <= 4) return few_streams<K>(big, small, out);
        if (try_dense<K>(big, small, out)) return;
        sorted<K>(big, small, out);
    }

    // Up to four streams big * small[t], each sorted: merged by scanning
    // heads, written in place into arrays sized for every product.
    template <int K>
    static void few_streams(const MP& big, const MP& small, MP& out) {
        const int w = key_words<K>(big.layout_);
        const int ns = small.terms();
        const long nb = big.terms();
        out.coef_.resize(static_cast<size_t>(nb * ns));
        out.keys_.resize(static_cast<size_t>(nb * ns * w));
        uint64_t* ok = out.keys_.data();
        double* oc = out.coef_.data();
        const uint64_t* bk = big.keys_.data();
        const uint64_t* sk = small.keys_.data();
        long k = 0;
        // Adding one key to all of big's keys keeps their order, so no merge is needed. Products
        // that underflow to zero are dropped.
        if (ns == 1) {
            const double c = small.coef_[0];
            for (long i = 0; i < nb; ++i) {
                const double x = big.coef_[static_cast<size_t>(i)] * c;
                if (x == 0.0) continue;
                for (int q = 0; q < w; ++q) ok[k * w + q] = bk[i * w + q] + sk[q];
                oc[k++] = x;
            }
        } else {
            long cursor[4] = {0, 0, 0, 0};
            uint64_t head[4][8];
            uint64_t* heads[4];
            std::vector<uint64_t> wide;  // heads of keys longer than 8 words
            if (w > 8) wide.resize(static_cast<size_t>(4 * w));
            for (int t = 0; t < 4; ++t) heads[t] = w > 8 ? wide.data() + t * w : head[t];
            auto load = [&](int t) {
                for (int q = 0; q < w; ++q) heads[t][q] = bk[cursor[t] * w + q] + sk[static_cast<long>(t) * w + q];
            };
            for (int t = 0; t < ns; ++t) load(t);
            while (true) {
                int lead = -1;
                for (int t = 0; t < ns; ++t) {
                    // An exhausted stream keeps its last head, so its cursor must be tested before
                    // the head is compared.
                    if (cursor[t] >= nb) continue;
                    if (lead < 0 || compare<K>(heads[t], heads[lead], w) < 0) lead = t;
                }
                if (lead < 0) break;
                uint64_t* key = ok + k * w;
                // The key is copied out first because load() below overwrites the head it came
                // from.
                std::copy(heads[lead], heads[lead] + w, key);
                double c = 0.0;
                // Starting at lead misses nothing: it is the first stream with the smallest head,
                // so earlier ones are exhausted or hold larger keys. Within a stream the keys are
                // distinct, so each stream gives at most one product to this key.
                for (int t = lead; t < ns; ++t) {
                    if (cursor[t] >= nb || compare<K>(heads[t], key, w) != 0) continue;
                    c += big.coef_[static_cast<size_t>(cursor[t])] * small.coef_[static_cast<size_t>(t)];
                    if (++cursor[t] < nb) load(t);
                }
                // When the sum cancels to zero, k stays put and the next key overwrites this slot.
                if (c != 0.0) oc[k++] = c;
            }
        }
        out.coef_.resize(static_cast<size_t>(k));
        out.keys_.resize(static_cast<size_t>(k * w));
    }

    // The product accumulated in a dense box over the exponents it can
    // reach, when that box is not much larger than the number of products.
    // The box index sum_v e_v * stride_v grows in key order, so a scan of the
    // box yields the terms sorted.
    template <int K>
    static bool try_dense(const MP& big, const MP& small, MP& out) {
        const MonomialLayout& l = big.layout_;
        const int vars = l.variables;
        // The work arrays below have 64 entries, one for each variable.
        if (vars > 64) return false;
        int top_b[64] = {0}, top_s[64] = {0};
        for (int i = 0; i < big.terms(); ++i)
            for (int v = 0; v < vars; ++v) top_b[v] = std::max(top_b[v], field(l, big.keys_.data() + static_cast<long>(i) * l.words, v));
        for (int i = 0; i < small.terms(); ++i)
            for (int v = 0; v < vars; ++v) top_s[v] = std::max(top_s[v], field(l, small.keys_.data() + static_cast<long>(i) * l.words, v));
        double box = 1.0;
        int64_t stride[64], extent[64];
        for (int v = 0; v < vars; ++v) {
            // The highest exponent a product can reach is the sum of the operands' highest ones.
            // If both reach (2, 1, 0), the extents are 5, 3, 1, the strides 1, 5, 15 and the box
            // has 15 cells; exponents (4, 2, 0) fall in the last, 4 + 2 * 5 = 14.
            extent[v] = top_b[v] + top_s[v] + 1;
            stride[v] = static_cast<int64_t>(box);
            box *= static_cast<double>(extent[v]);
        }
        const double products = static_cast<double>(big.terms()) * small.terms();
        // Scanning costs time for each cell, filled or not, so the box may have at most four cells
        // a product plus 64: 25 products allow 164. The second limit, 2^26 cells, caps the
        // accumulator at 512 MiB of doubles.
        if (box > 4.0 * products + 64.0 || box > double(1 << 26)) return false;
        thread_local std::vector<double> acc;
        thread_local std::vector<int64_t> index_b, index_s;
        // The accumulator is all zeros between calls: growing it clears it, and the scan below
        // resets each nonzero cell it reads. Leaving that reset out would leak one product's terms
        // into the next.
        if (acc.size() < static_cast<size_t>(box)) acc.assign(static_cast<size_t>(box), 0.0);
        auto index_of = [&](const MP& p, std::vector<int64_t>& idx) {
            idx.resize(static_cast<size_t>(p.terms()));
            for (int i = 0; i < p.terms(); ++i) {
                int64_t x = 0;
                for (int v = 0; v < vars; ++v) x += field(l, p.keys_.data() + static_cast<long>(i) * l.words, v) * stride[v];
                idx[static_cast<size_t>(i)] = x;
            }
        };
        index_of(big, index_b);
        index_of(small, index_s);
        for (int i = 0; i < big.terms(); ++i) {
            const double c = big.coef_[static_cast<size_t>(i)];
            // Box indices add up just as exponents do, so a product's cell is the sum of its
            // factors' indices.
            const int64_t base = index_b[static_cast<size_t>(i)];
            for (int j = 0; j < small.terms(); ++j) acc[static_cast<size_t>(base + index_s[static_cast<size_t>(j)])] += c * small.coef_[static_cast<size_t>(j)];
        }
        const int w = key_words<K>(l);
        const int64_t n_box = static_cast<int64_t>(box);
        // The number of terms is bounded both by the cells and by the products, so the smaller of
        // the two is enough room.
        const int64_t most = std::min<int64_t>(n_box, static_cast<int64_t>(products));
        out.coef_.resize(static_cast<size_t>(most));
        out.keys_.resize(static_cast<size_t>(most * w));
        uint64_t* ok = out.keys_.data();
        double* oc = out.coef_.data();
        // Row by row along variable 0: the key of a row's start follows an
        // odometer over the other variables, and within the row variable 0's
        // field steps by one.
        int64_t k = 0;
        int64_t digit[64] = {0};
        uint64_t row_key[64] = {0};
        const uint64_t unit0 = uint64_t{1};  // variable 0: word 0, bit 0
        for (int64_t row = 0; row < n_box; row += extent[0]) {
            for (int64_t e0 = 0; e0 < extent[0]; ++e0) {
                double& cell = acc[static_cast<size_t>(row + e0)];
                if (cell == 0.0) continue;
                uint64_t* key = ok + k * w;
                std::copy(row_key, row_key + w, key);
                key[0] += static_cast<uint64_t>(e0) * unit0;
                oc[k++] = cell;
                cell = 0.0;
            }
            for (int v = 1; v < vars; ++v) {
                const int word = v / l.per_word, shift = (v % l.per_word) * l.width;
                if (++digit[v] < extent[v]) {
                    row_key[word] += uint64_t{1} << shift;
                    break;
                }
                // This digit has run through its extent, so its field holds extent - 1; taking
                // that off resets it to zero, and the loop carries on to the next variable.
                row_key[word] -= static_cast<uint64_t>(extent[v] - 1) << shift;
                digit[v] = 0;
            }
        }
        out.coef_.resize(static_cast<size_t>(k));
        out.keys_.resize(static_cast<size_t>(k * w));
        return true;
    }

    // Every product, sorted by key, equal keys summed in stream order.
    template <int K>
    static void sorted(const MP& big, const MP& small, MP& out) {
        const int w = key_words<K>(big.layout_);
        // Memory grows with the full number of products here, before equal keys are combined.
        const long n = static_cast<long>(big.terms()) * small.terms();
        thread_local std::vector<uint64_t> keys;
        thread_local std::vector<double> coef;
        thread_local std::vector<long> order;
        keys.resize(static_cast<size_t>(n * w));
        coef.resize(static_cast<size_t>(n));
        order.resize(static_cast<size_t>(n));
        long at = 0;
        for (int j = 0; j < small.terms(); ++j)
            for (int i = 0; i < big.terms(); ++i, ++at) {
                const uint64_t* x = big.keys_.data() + static_cast<long>(i) * w;
                const uint64_t* y = small.keys_.data() + static_cast<long>(j) * w;
                for (int q = 0; q < w; ++q) keys[static_cast<size_t>(at * w + q)] = x[q] + y[q];
                coef[static_cast<size_t>(at)] = big.coef_[static_cast<size_t>(i)] * small.coef_[static_cast<size_t>(j)];
            }
        std::iota(order.begin(), order.end(), 0L);
        std::sort(order.begin(), order.end(), [&](long p, long q) {
            const int c = compare<K>(keys.data() + p * w, keys.data() + q * w, w);
            // Ties are broken by position, since std::sort is not stable: the order in which equal
            // keys are summed, and so the rounded result, is then fixed.
            return c != 0 ? c < 0 : p < q;
        });
        out.coef_.resize(static_cast<size_t>(n));
        out.keys_.resize(static_cast<size_t>(n * w));
        long k = 0;
        for (long r = 0; r < n;) {
            const long first = order[static_cast<size_t>(r)];
            double c = 0.0;
            while (r < n && compare<K>(keys.data() + order[static_cast<size_t>(r)] * w, keys.data() + first * w, w) == 0)
                c += coef[static_cast<size_t>(order[static_cast<size_t>(r++)])];
            if (c == 0.0) continue;
            std::copy(keys.data() + first * w, keys.data() + (first + 1) * w, out.keys_.data() + k * w);
            out.coef_[static_cast<size_t>(k++)] = c;
        }
        out.coef_.resize(static_cast<size_t>(k));
        out.keys_.resize(static_cast<size_t>(k * w));
    }

    // out must be neither a nor b, as it is cleared while they are still needed. A zero operand
    // skips the layout check, and the result takes the other operand's layout. The smaller term
    // count bounds the additions because, for a given result key, each term of the smaller operand
    // pairs with at most one term of the other.
    static void product(const MP& a, const MP& b, MP& out) {
        if (a.is_zero() || b.is_zero()) {
            out.keys_.clear();
            out.coef_.clear();
            out.layout_ = a.is_zero() ? b.layout_ : a.layout_;
            out.rounding_ = 0.0;
            return;
        }
        check_layouts(a, b);
        // One multiplication and at most min(terms) - 1 additions per coefficient.
        out.rounding_ = a.rounding_ + b.rounding_ + static_cast<double>(std::min(a.terms(), b.terms()));
        if (a.layout_.words == 1) multiply<1>(a, b, out);
        else multiply<0>(a, b, out);
    }
};

MultiPolynomial MultiPolynomial::constant(const MonomialLayout& layout, double c) {
    MultiPolynomial p;
    p.layout_ = layout;
    // Zero is stored as no terms at all; a nonzero constant has the all-zero key, every exponent
    // being 0.
    if (c != 0.0) {
        p.coef_.push_back(c);
        p.keys_.assign(static_cast<size_t>(layout.words), 0);
    }
    return p;
}

MultiPolynomial MultiPolynomial::variable(const MonomialLayout& layout, int variable, double c) {
    MultiPolynomial p = constant(layout, c);
    // Sets the variable's exponent to 1. For c = 0 there is no key to write to, hence the test.
    if (c != 0.0) p.keys_[static_cast<size_t>(variable / layout.per_word)] = uint64_t{1} << ((variable % layout.per_word) * layout.width);
    return p;
}

MultiPolynomial& MultiPolynomial::operator+=(const MultiPolynomial& o) {
    if (o.is_zero()) return *this;
    // A zero sum takes over the layout of what is added, so an accumulator may start out without a
    // matching one.
    if (is_zero()) {
        layout_ = o.layout_;
        keys_ = o.keys_;
        coef_ = o.coef_;
        rounding_ = o.rounding_;
        return *this;
    }
    if (&o == this) {
        // Doubling gives the same sum without the in-place merge, which cannot read and overwrite
        // the same arrays.
        scale(2.0);
        return *this;
    }
    MultiPolynomialOps::check_layouts(*this, o);
    if (layout_.words == 1) MultiPolynomialOps::add<1>(*this, o);
    else MultiPolynomialOps::add<0>(*this, o);
    return *this;
}

MultiPolynomial& MultiPolynomial::operator*=(const MultiPolynomial& o) {
    // The product goes to per-thread scratch whose arrays are then swapped
    // in: no allocation once the scratch has grown.
    thread_local MultiPolynomial scratch;
    // The separate scratch also makes squaring valid, where o is *this.
    MultiPolynomialOps::product(*this, o, scratch);
    std::swap(layout_, scratch.layout_);
    keys_.swap(scratch.keys_);
    coef_.swap(scratch.coef_);
    rounding_ = scratch.rounding_;
    return *this;
}

MultiPolynomial operator*(const MultiPolynomial& a, const MultiPolynomial& b) {
    MultiPolynomial r;
    MultiPolynomialOps::product(a, b, r);
    return r;
}

void MultiPolynomial::scale(double c) {
    if (c == 0.0) {
        keys_.clear();
        coef_.clear();
        rounding_ = 0.0;
        return;
    }
    // A power of two scales exactly (away from underflow).
    int e = 0;
    // frexp returns a fraction in [0.5, 1), which is exactly 0.5 only for a power of two: 8 is 0.5
    // * 2^4 and adds no rounding, 3 is 0.75 * 2^2 and adds one.
    if (std::frexp(std::fabs(c), &e) != 0.5) rounding_ += 1.0;
    bool zeros = false;
    for (double& x : coef_) {
        x *= c;
        zeros = zeros || x == 0.0;
    }
    // Coefficients can underflow to zero; only then are the arrays compacted, to keep zero terms
    // out.
    if (!zeros) return;
    const int w = layout_.words;
    size_t write = 0;
    for (size_t r = 0; r < coef_.size(); ++r) {
        if (coef_[r] == 0.0) continue;
        std::copy(keys_.begin() + static_cast<long>(r * w), keys_.begin() + static_cast<long>((r + 1) * w),
                  keys_.begin() + static_cast<long>(write * w));
        coef_[write++] = coef_[r];
    }
    coef_.resize(write);
    keys_.resize(write * static_cast<size_t>(w));
}

// out needs room for one int per variable of the layout.
void MultiPolynomial::exponents(int i, int* out) const {
    for (int v = 0; v < layout_.variables; ++v)
        out[v] = MultiPolynomialOps::field(layout_, keys_.data() + static_cast<long>(i) * layout_.words, v);
}

// Sums the terms one by one, each with its own powers; a polynomial without terms gives 0. A term
// 2 with exponents (1, 0, 2) at x = (0.5, 0.1, 3) adds 2 * 0.5 * 9 = 9.
double MultiPolynomial::evaluate(const double* x) const {
    double total = 0.0;
    std::vector<int> e(static_cast<size_t>(layout_.variables));
    for (int i = 0; i < terms(); ++i) {
        exponents(i, e.data());
        double t = coef_[static_cast<size_t>(i)];
        for (int v = 0; v < layout_.variables; ++v)
            if (e[static_cast<size_t>(v)] != 0) t *= std::pow(x[v], e[static_cast<size_t>(v)]);
        total += t;
    }
    return total;
}

}  // namespace pedpoly::general
