// The polynomial operations run as a little program over a pool of
// polynomials decoded from the input: sum, prod_polynomial (and both of its
// general-path strategies), penetrance, remove_0terms, prod_scalar,
// substitute_polynomial, initialise_likelihood0, eval_min and the record
// allocation and release entries. Whenever the operands are within the
// operations' contract (sorted, exponents that cannot overflow), the result
// must equal the literal reference bit for bit; always, every result must
// keep the storage rule (capacity exactly max(n_term, 1), or no storage with
// n_term 0) and nothing may crash or leak.
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "pedpoly.h"
#include "pedpoly_blocks.h"
#include "polynomial/polynomial_internal.h"
#include "reference_polynomial.h"
#include "exports/current_pedigree.h"
#include "support/literal_polynomial.h"

using namespace pedpoly::fuzz;

namespace {

constexpr int kPool = 6;
constexpr long long kMaxContractExpo = 1LL << 29;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double read_coefficient(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 0xD0) {
        const double m = 1.0 + (b & 0x0F) / 16.0;
        const int scale = (b >> 5) - 3;
        return ((b & 0x10) ? -m : m) * std::ldexp(1.0, 3 * scale);
    }
    if (b == 0xFF) return in.raw_double();
    const double special[47] = {0.0, -0.0, kNaN, kInf, -kInf, 1.0, -1.0, 0.5, -0.5, 1e-300, -1e-300, 4.9e-324,
                                -4.9e-324, 1e300, -1e300, 0.1, -0.1, 0.25, 1e-17, 1.0 + 1e-15, 3.0, -3.0, 1e-200,
                                1e200, 0.75, 2.0, -2.0, 1e-308, 2.2e-308, 1.5, -1.5, 0.0, 0.0, -0.0, 1.0, -1.0, 1.0,
                                0.5, 0.5, -0.5, 0.375, -0.375, 0.0625, 8.0, -8.0, 1e-160, 1e160};
    return special[(b - 0xD0) % 47];
}

// malloc'd arrays of exactly n cells (the library reallocs and frees them).
Polynomial make_record(const std::vector<double>& c, const std::vector<int>& e, int n_term, bool storage) {
    Polynomial p{nullptr, nullptr, n_term};
    if (!storage) return p;
    const size_t cells = c.empty() ? 1 : c.size();
    p.coef = static_cast<double*>(std::malloc(cells * sizeof(double)));
    p.expo = static_cast<int*>(std::malloc(cells * sizeof(int)));
    if (p.coef == nullptr || p.expo == nullptr) std::abort();
    p.coef[0] = 0.0;
    p.expo[0] = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        p.coef[i] = c[i];
        p.expo[i] = e[i];
    }
    return p;
}

void drop(Polynomial& p) {
    std::free(p.coef);
    std::free(p.expo);
    p = Polynomial{nullptr, nullptr, 0};
}

// A polynomial from the input: usually sorted with nonnegative exponents
// (runs of steps of one, steps of the base, and far jumps), sometimes wild.
Polynomial read_polynomial(ByteReader& in, int base) {
    const std::uint8_t size_code = in.byte();
    int n = size_code < 0xFC ? size_code % 33 : in.u16() % 250;
    const std::uint8_t kind = in.byte();
    std::vector<double> c;
    std::vector<int> e;
    if (kind < 0xE0) {
        long long x = (kind & 3) == 0 ? in.u32() % (1u << 26) : in.byte() % 4;
        for (int i = 0; i < n && x <= kMaxContractExpo; ++i) {
            e.push_back(static_cast<int>(x));
            c.push_back(read_coefficient(in));
            const std::uint8_t step = in.byte();
            if (step < 0xB0) x += 1 + step % 3;
            else if (step < 0xF0) x += static_cast<long long>(base) * (1 + step % 4) - (step % 3);
            else x += 1 + in.u32() % (1u << 22);
        }
        n = static_cast<int>(e.size());
        if (n == 0) return make_record(c, e, 0, (kind & 4) != 0);  // fresh (one cell) or no storage
        return make_record(c, e, n, true);
    }
    // Wild: any order, negative exponents, odd counts.
    for (int i = 0; i < n; ++i) {
        e.push_back((kind & 1) ? in.i32() : static_cast<std::int8_t>(in.byte()));
        c.push_back(read_coefficient(in));
    }
    int count = n;
    const std::uint8_t odd = in.byte();
    if (odd % 5 == 0) count = -1 - odd % 3;
    else if (odd % 5 == 1 && n > 0) count = odd % (n + 1);
    return make_record(c, e, count, true);
}

// Within the contract: sorted strictly, no negative exponent, room to add.
bool in_contract(const Polynomial& p) {
    if (p.n_term < 0) return false;
    if (p.n_term > 0 && (p.coef == nullptr || p.expo == nullptr)) return false;
    for (int i = 0; i < p.n_term; ++i) {
        if (p.expo[i] < 0 || p.expo[i] > kMaxContractExpo) return false;
        if (i > 0 && p.expo[i] <= p.expo[i - 1]) return false;
    }
    return true;
}

void check_storage(const Polynomial& p, const char* op) {
    std::string why;
    FUZZ_CHECK(exact_storage(p, &why), "%s: storage rule broken: %s", op, why.c_str());
}

void check_equal(const Terms& want, const Polynomial& got, const char* op) {
    std::string why;
    FUZZ_CHECK(same_terms(want, got, &why), "%s differs from the reference: %s", op, why.c_str());
}

Polynomial deep_copy(const Polynomial& p) {
    if (p.coef == nullptr) return Polynomial{nullptr, nullptr, p.n_term};
    const size_t cells = malloc_usable_size(p.coef) / sizeof(double);
    Polynomial q{static_cast<double*>(std::malloc(cells * sizeof(double))),
                 static_cast<int*>(std::malloc(cells * sizeof(int))), p.n_term};
    std::memcpy(q.coef, p.coef, cells * sizeof(double));
    std::memcpy(q.expo, p.expo, cells * sizeof(int));
    return q;
}

double read_scalar(ByteReader& in) {
    const std::uint8_t b = in.byte();
    const double special[16] = {0.0, -0.0, kNaN, kInf, -kInf, 0.5, -1.0, 2.0, 1e-300, 1e300, 0.25, -0.75, 3.0,
                                4.9e-324, 1.0, 0.1};
    if (b < 0xF0) return special[b % 16];
    return in.raw_double();
}

// The product of a and b into target, against the literal merge. Operands may alias.
void run_product(Polynomial& a, Polynomial& b, Polynomial& target, const char* what) {
    // The literal merge scans every live stream for every term: keep its cost bounded.
    const long long cost = static_cast<long long>(std::max(a.n_term, 1)) * std::max(b.n_term, 1) * std::max(b.n_term, 1);
    const bool contract = kOracles && in_contract(a) && in_contract(b) && cost <= 4000000;
    Terms want;
    bool have_want = false;
    if (contract) {
        const Terms ta = terms_of(a), tb = terms_of(b);
        // The literal merge of a factor that is empty against one of two or more terms
        // gives an empty target; so does the library.
        Polynomial ca{nullptr, nullptr, 0}, cb{nullptr, nullptr, 0};
        ca = make_record(ta.coef, ta.expo, ta.n_term, true);
        cb = make_record(tb.coef, tb.expo, tb.n_term, true);
        Polynomial lit{nullptr, nullptr, 0};
        pedpoly::testing::literal_prod_polynomial(&ca, &cb, &lit);
        want = terms_of(lit);
        want.n_term = lit.n_term;
        have_want = true;
        drop(ca);
        drop(cb);
        drop(lit);
    }
    prod_polynomial(&a, &b, &target);
    check_storage(target, what);
    if (have_want) check_equal(want, target, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t base_code = in.byte();  // B * B stays below 2^28
    const int base = base_code < 0xC0 ? 2 + base_code % 64 : 2 + in.u16() % 16383;
    pedpoly::exports::state().expo_base = base;

    Polynomial pool[kPool];
    for (Polynomial& p : pool) p = read_polynomial(in, base);

    for (int step = 0; step < 24 && !in.empty(); ++step) {
        const int op = in.byte() % 11;
        Polynomial& x = pool[in.byte() % kPool];
        Polynomial& y = pool[in.byte() % kPool];
        // Products of products grow without bound; keep each one to a few million terms.
        // Without references the fast target keeps them to what runs in microseconds.
        if ((op == 1 || op == 2) &&
            static_cast<long long>(std::max(x.n_term, 1)) * std::max(y.n_term, 1) > (kOracles ? 2000000 : 20000))
            continue;
        switch (op) {
            case 0: {  // sum of four, target outside or inside the group
                PolynomialIndividual group;
                Terms inputs[4];
                bool contract = true;
                for (int g = 0; g < 4; ++g) {
                    const Polynomial& src = pool[in.byte() % kPool];
                    group.slot[g] = deep_copy(src);
                    contract = contract && in_contract(src);
                    inputs[g] = terms_of(src);
                }
                const int where = in.byte() % 6;
                Polynomial* target = where < 4 ? &group.slot[where] : &x;
                const Terms want = ref_sum4(inputs);
                sum(&group, target);
                check_storage(*target, "sum");
                if (contract) check_equal(want, *target, "sum");
                for (Polynomial& s : group.slot) drop(s);
                break;
            }
            case 1:  // product into a third polynomial
                if (&x != &y) {
                    Polynomial& t = pool[in.byte() % kPool];
                    run_product(x, y, t, "prod_polynomial");
                } else {
                    Polynomial t{nullptr, nullptr, 0};
                    allocate_memory_polynomial(&t);
                    run_product(x, y, t, "prod_polynomial (square)");
                    drop(t);
                }
                break;
            case 2: {  // the general path's two strategies on their own
                if (!in_contract(x) || !in_contract(y) || x.n_term < 2 || y.n_term < 2) break;
                if (static_cast<long long>(x.n_term) * y.n_term * y.n_term > 4000000) break;
                // The dense strategy clears a slot per exponent of the range, up to 2^24 of them.
                if (!kOracles && static_cast<long long>(x.expo[x.n_term - 1]) + y.expo[y.n_term - 1] -
                                         x.expo[0] - y.expo[0] > 65536)
                    break;
                Polynomial t1{nullptr, nullptr, 0}, t2{nullptr, nullptr, 0};
                allocate_memory_polynomial(&t1);
                allocate_memory_polynomial(&t2);
                pedpoly::polynomial::detail::product_general_dense(&x, &y, &t1);
                pedpoly::polynomial::detail::product_general_heap(&x, &y, &t2);
                check_storage(t1, "dense product");
                check_storage(t2, "heap product");
                if (kOracles) {
                    Polynomial want_p{nullptr, nullptr, 0};
                    pedpoly::testing::literal_prod_polynomial(&x, &y, &want_p);
                    const Terms want = terms_of(want_p);
                    drop(want_p);
                    check_equal(want, t1, "dense product");
                    check_equal(want, t2, "heap product");
                } else {  // the two strategies agree with each other
                    check_equal(terms_of(t1), t2, "heap product against the dense one");
                }
                drop(t1);
                drop(t2);
                break;
            }
            case 3: {  // penetrance factor in place
                const std::uint8_t s = in.byte();
                const int status = s < 0xF0 ? s % 3 : (s % 2 == 0 ? 3 : -1);
                const std::uint8_t g = in.byte();
                const int genotype = g < 0xF0 ? 1 + g % 4 : (g % 2 == 0 ? 0 : 5);
                const bool contract = in_contract(x);
                const Terms want = ref_penetrance(status, genotype, terms_of(x), base);
                const bool had_terms = x.n_term > 0 && x.coef != nullptr && x.expo != nullptr;
                const Polynomial before = x;
                std::string why;
                const bool storage_before = exact_storage(x, &why);
                penetrance(status, genotype, &x);
                if (storage_before) check_storage(x, "penetrance");
                if (contract && (had_terms || status != 0)) check_equal(want, x, "penetrance");
                if (status == 0) FUZZ_CHECK(x.coef == before.coef && x.n_term == before.n_term, "status 0 changed p");
                break;
            }
            case 4: {  // zero terms removed in place
                const bool readable = x.n_term <= 0 || (x.coef != nullptr && x.expo != nullptr);
                const Terms want = ref_remove_zero_terms(terms_of(x));
                remove_0terms(&x);
                check_storage(x, "remove_0terms");
                if (readable) check_equal(want, x, "remove_0terms");
                break;
            }
            case 5: {  // scaling, target may be the source
                const double s = read_scalar(in);
                const Terms want = ref_scale(s, terms_of(x));
                std::string why;
                // Scaling a record into itself leaves a record that breaks the rule as it was.
                const bool keeps_record = &x == &y && s != 0.0;
                const bool storage_before = exact_storage(y, &why);
                prod_scalar(s, &x, &y);
                if (!keeps_record || storage_before) check_storage(y, "prod_scalar");
                const bool readable = x.n_term > 0 && x.coef != nullptr && x.expo != nullptr;
                if (keeps_record && !readable) break;  // scaled in place: nothing to scale, record as it was
                if (!(want.n_term == 0 && s != 0.0)) check_equal(want, y, "prod_scalar");
                else FUZZ_CHECK(y.n_term == 0, "prod_scalar of an empty source has %d terms", y.n_term);
                break;
            }
            case 6: {  // copy, target may be the source
                const Terms want = terms_of(x);
                const bool self = &x == &y;
                const int count_before = x.n_term;
                std::string why;
                const bool storage_before = exact_storage(y, &why);
                substitute_polynomial(&y, &x);
                if (!self || storage_before) check_storage(y, "substitute_polynomial");
                if (self) FUZZ_CHECK(y.n_term == count_before, "self copy changed the count");
                else check_equal(want, y, "substitute_polynomial");
                break;
            }
            case 7:
                initialise_likelihood0(&x);
                check_storage(x, "initialise_likelihood0");
                check_equal(zero_polynomial(), x, "initialise_likelihood0");
                break;
            case 8: {  // selection rule
                int e[4];
                for (int& v : e) {
                    const std::uint8_t b = in.byte();
                    v = b < 0x40 ? -1 : (b < 0xF0 ? b % 8 : in.i32());
                }
                int m = 7, pos = 7, rm = 0, rp = 0;
                eval_min(e[0], e[1], e[2], e[3], &m, &pos);
                ref_eval_min(e[0], e[1], e[2], e[3], &rm, &rp);
                FUZZ_CHECK(m == rm && pos == rp, "eval_min(%d, %d, %d, %d) gave %d at %d, expected %d at %d", e[0],
                           e[1], e[2], e[3], m, pos, rm, rp);
                break;
            }
            case 9: {  // standalone records: fresh storage, copies, release
                Polynomial* rec = static_cast<Polynomial*>(std::malloc(sizeof(Polynomial)));
                allocate_memory_polynomial(rec);
                FUZZ_CHECK(rec->n_term == 0, "fresh polynomial has %d terms", rec->n_term);
                check_storage(*rec, "allocate_memory_polynomial");
                substitute_polynomial(rec, &x);
                free_polynomial(rec);
                PolynomialIndividual* ind =
                    static_cast<PolynomialIndividual*>(std::malloc(sizeof(PolynomialIndividual)));
                allocate_memory_polynomial_individual(ind);
                for (Polynomial& s : ind->slot) check_storage(s, "allocate_memory_polynomial_individual");
                substitute_polynomial(&ind->slot[in.byte() % 4], &y);
                free_polynomial_individual(ind);
                break;
            }
            default:  // a fresh operand from the input
                drop(x);
                x = read_polynomial(in, base);
                break;
        }
        // Null arguments are refused without a crash.
        if (op == 1 && (step & 7) == 7) {
            prod_polynomial(nullptr, &x, &y);
            sum(nullptr, &x);
            remove_0terms(nullptr);
            substitute_polynomial(nullptr, &x);
            prod_scalar(1.0, nullptr, &x);
            penetrance(1, 1, nullptr);
            free_polynomial(nullptr);
        }
    }
    for (Polynomial& p : pool) drop(p);
    return 0;
}
