// How fuzz_kavro turns bytes into the arguments of kavro and eval_direct, and
// the matching encoder that make_corpus uses to write seed inputs.
//
// Layout: one mode byte, the mode's body, then a common tail.
//   mode % 8 in 0..2  raw table: n = byte % 65, then per row the cells id,
//                     father, mother (cell code), status (status code), aux (int8)
//   mode % 8 in 3..6  built pedigree: a loop-free one-mate pedigree grown by
//                     steps read from the bytes, then relabelled, given
//                     defects and shuffled as further bytes ask
//   mode % 8 == 7     argument edges: bad counts, missing pointers, a trio
// Tail: frequency code, base code, extra penetrance points.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "fuzz_common.h"

namespace pedpoly::fuzz {

struct Row {
    int id = 0, father = 0, mother = 0, aux = 0, status = 0;
};

// Which of kavro's pointer arguments are passed as null.
struct NullArgs {
    bool n = false, table = false, freq = false, base = false;
    bool coef = false, expo = false, count = false;
    bool any() const { return n || table || freq || base || coef || expo || count; }
};

struct KavroInput {
    int n = 0;                // the count handed to kavro
    std::vector<Row> rows;    // the table's rows when n matches them
    bool table_matches = true;  // false when n is a bad count and the table is only a few cells
    NullArgs null;
    double freq = 0.25;
    int base = 10;
    std::vector<std::array<double, 3>> pens;  // extra points read from the input
    bool built = false;       // grown by the builder
    bool defects = false;     // the builder applied at least one defect
};

// Column-major n x 5 table.
inline std::vector<int> column_major(const std::vector<Row>& rows) {
    const size_t n = rows.size();
    std::vector<int> t(5 * n);
    for (size_t i = 0; i < n; ++i) {
        t[i] = rows[i].id;
        t[i + n] = rows[i].father;
        t[i + 2 * n] = rows[i].mother;
        t[i + 3 * n] = rows[i].aux;
        t[i + 4 * n] = rows[i].status;
    }
    return t;
}

inline int phenotyped(const std::vector<Row>& rows) {
    int k = 0;
    for (const Row& r : rows) k += (r.status == 1 || r.status == 2) ? 1 : 0;
    return k;
}

// Largest base with (k + 1) * B * B <= 2^31.
inline int largest_base(int k) {
    const long long limit = 1LL << 31;
    long long b = static_cast<long long>(std::sqrt(static_cast<double>(limit) / (k + 1)));
    while ((k + 1) * (b + 1) * (b + 1) <= limit) ++b;
    while (b > 0 && (k + 1) * b * b > limit) --b;
    return static_cast<int>(b);
}

// ---- Codes shared by the decoder and the encoder --------------------------

enum : std::uint8_t { kModeRaw = 0, kModeBuilt = 3, kModeEdge = 7 };

// Cell code: below 0xE0 the value byte % (n + 4); 0xE0..0xEF the ids -1..-16;
// 0xF0..0xFE special values; 0xFF four raw bytes follow.
inline int decode_cell(ByteReader& in, int n) {
    const std::uint8_t b = in.byte();
    if (b < 0xE0) return b % (n + 4);
    if (b < 0xF0) return -static_cast<int>(b - 0xDF);
    if (b == 0xFF) return in.i32();
    const int special[15] = {INT_MIN, INT_MAX, INT_MAX - 1, INT_MIN + 1, 1 << 30, -(1 << 30), 65536,
                             1000000, n + 1, n + 2, n + 100, 2 * n, 255, 256, -256};
    return special[b - 0xF0];
}

// Status code: below 0xF0 the value byte % 3; else special (mostly bad) values.
inline int decode_status(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 0xF0) return b % 3;
    if (b == 0xFF) return in.i32();
    const int special[15] = {-1, 3, 4, -2, 100, INT_MIN, INT_MAX, 5, 8, -100, 9, 1000, 2, 1, 0};
    return special[b - 0xF0];
}

// Frequency code: below 0xC0 the value byte / 191 (0 and 1 included); else special.
inline double decode_frequency(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 0xC0) return std::min(1.0, b / 191.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double special[20] = {0.25, 0.1, 0.2, 0.3, 0.5, nan, -nan, -0.0, -1e-300, std::nextafter(1.0, 2.0),
                                inf, -inf, 4.9e-324, 1.5, -0.5, 2.0, 1e-300, std::nextafter(1.0, 0.0), 0.0, 1.0};
    const int idx = (b - 0xC0) % 21;
    if (idx == 20) return in.raw_double();
    return special[idx];
}
constexpr std::uint8_t kFreqQuarter = 0xC0;  // 0.25
constexpr std::uint8_t kFreqTenth = 0xC1;    // 0.1
constexpr std::uint8_t kFreqNaN = 0xC5;
constexpr std::uint8_t kFreqOne = 0xD3;      // 1.0
constexpr std::uint8_t kFreqZero = 0xD2;     // 0.0
constexpr std::uint8_t kFreqAboveOne = 0xC9; // next double above 1

// Base code, given k phenotyped: below 0x80 the base k + 1 + byte % 16;
// 0x80..0x9F around the largest base that keeps exponents in range; else special.
inline int decode_base(ByteReader& in, int k) {
    const std::uint8_t b = in.byte();
    if (b < 0x80) return k + 1 + b % 16;
    if (b < 0xA0) {
        const int j = (b - 0x80) % 8;
        const int top = largest_base(k);
        return j < 4 ? top - j : top + (j - 3);
    }
    const int special[16] = {0, -1, INT_MIN, INT_MAX, k, k - 1, 1, 2, 10, 100, 46340, 46341, 65536, 1 << 20, 1000, 0};
    const int idx = (b - 0xA0) % 16;
    if (idx == 15) return in.i32();
    return special[idx];
}
constexpr std::uint8_t kBaseTen = 0xA8;           // 10
constexpr std::uint8_t kBaseKPlusOne = 0x00;       // k + 1
constexpr std::uint8_t kBaseK = 0xA4;             // k (too small)
constexpr std::uint8_t kBaseLargest = 0x80;       // largest valid
constexpr std::uint8_t kBaseLargestPlusOne = 0x84;

// Penetrance byte: up to 250 the value byte / 250; above, invalid values.
inline double decode_penetrance(ByteReader& in) {
    const std::uint8_t b = in.byte();
    if (b <= 250) return b / 250.0;
    const double special[5] = {-1e-9, 1.0 + 1e-9, std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    return special[b - 251];
}

inline void decode_tail(ByteReader& in, KavroInput& out) {
    out.freq = decode_frequency(in);
    out.base = decode_base(in, phenotyped(out.rows));
    const int points = in.byte() % 4;
    for (int q = 0; q < points; ++q) {
        std::array<double, 3> p;
        for (double& x : p) x = decode_penetrance(in);
        out.pens.push_back(p);
    }
}

// ---- Builder ---------------------------------------------------------------

struct Builder {
    explicit Builder(ByteReader& reader) : in(reader) {}
    ByteReader& in;
    std::vector<Row> rows;
    std::vector<char> has_mate;
    std::vector<std::array<int, 2>> families;  // parent ids of each family
    int cap_phenotyped = 64;
    int n_phenotyped = 0;

    int status() {
        int s = in.byte() % 3;
        if (s != 0 && n_phenotyped >= cap_phenotyped) s = 0;
        if (s != 0) ++n_phenotyped;
        return s;
    }
    int add(int father, int mother) {
        Row r;
        r.id = static_cast<int>(rows.size()) + 1;
        r.father = father;
        r.mother = mother;
        r.status = status();
        r.aux = static_cast<int>(r.id * 7 % 11) - 5;
        rows.push_back(r);
        has_mate.push_back(0);
        return r.id;
    }
    void family(int f, int m, int children) {
        families.push_back({f, m});
        has_mate[static_cast<size_t>(f - 1)] = has_mate[static_cast<size_t>(m - 1)] = 1;
        for (int c = 0; c < children; ++c) add(f, m);
    }
    // One growth step; each adds at least one individual.
    void step() {
        const int op = in.byte() % 3;
        if (op == 0) {  // a mate and children for someone without a mate
            std::vector<int> free_ids;
            for (const Row& r : rows)
                if (!has_mate[static_cast<size_t>(r.id - 1)]) free_ids.push_back(r.id);
            if (!free_ids.empty()) {
                const int x = free_ids[in.byte() % free_ids.size()];
                const int mate = add(0, 0);
                const int flags = in.byte();
                const int f = (flags & 1) ? x : mate, m = (flags & 1) ? mate : x;
                family(f, m, 1 + (flags >> 1) % 4);
                return;
            }
        } else if (op == 1) {  // parents above a founder
            std::vector<int> founders;
            for (const Row& r : rows)
                if (r.father == 0) founders.push_back(r.id);
            const int x = founders[in.byte() % founders.size()];
            const int f = add(0, 0), m = add(0, 0);
            rows[static_cast<size_t>(x - 1)].father = f;
            rows[static_cast<size_t>(x - 1)].mother = m;
            family(f, m, in.byte() % 3);
            return;
        }
        // another child in an existing family
        const auto& fam = families[in.byte() % families.size()];
        add(fam[0], fam[1]);
    }
};

// Applies one defect to the rows (each makes the pedigree invalid or strange).
inline void apply_defect(ByteReader& in, std::vector<Row>& rows) {
    if (rows.empty()) return;
    const size_t n = rows.size();
    auto pick = [&]() -> Row& { return rows[in.byte() % n]; };
    auto any_id = [&]() { return rows[in.byte() % n].id; };
    int top = 0;
    for (const Row& r : rows) top = std::max(top, r.id);
    switch (in.byte() % 11) {
        case 0: pick().father = any_id(); break;
        case 1: pick().mother = any_id(); break;
        case 2: pick().father = 0; break;
        case 3: pick().mother = 0; break;
        case 4: {
            Row& r = pick();
            const int missing = (top < INT_MAX - 300 ? top : 0) + 1 + in.byte();
            if (in.byte() & 1) r.father = missing;
            else r.mother = missing;
            if (r.father == 0) r.father = any_id();
            break;
        }
        case 5: pick().id = any_id(); break;
        case 6: pick().id = 0; break;
        case 7: {
            int s = decode_status(in);
            if (s >= 0 && s <= 2) s += 3;
            pick().status = s;
            break;
        }
        case 8: {  // a new child of two rows chosen at random
            Row r;
            r.id = top < INT_MAX ? top + 1 : 1;
            r.father = any_id();
            r.mother = any_id();
            r.status = in.byte() % 3;
            rows.push_back(r);
            break;
        }
        case 9: {
            Row& r = pick();
            std::swap(r.father, r.mother);
            break;
        }
        case 10: {  // a founder ancestor of x gets x as its father
            size_t x = in.byte() % n;
            size_t a = x;
            for (size_t guard = 0; guard < n && rows[a].father != 0; ++guard) {
                size_t next = n;
                for (size_t j = 0; j < n; ++j)
                    if (rows[j].id == rows[a].father) next = j;
                if (next == n) break;
                a = next;
            }
            if (a != x) {
                rows[a].father = rows[x].id;
                rows[a].mother = any_id();
            }
            break;
        }
    }
}

// New ids for every individual, applied to the parent cells too.
inline void relabel(ByteReader& in, std::vector<Row>& rows, int style) {
    std::vector<int> fresh;
    std::set<int> used;
    for (size_t i = 0; i < rows.size(); ++i) {
        int id = 0;
        switch (style) {
            case 0: id = static_cast<int>(rows.size() - i); break;  // reversed
            case 1: id = in.i32(); break;                             // anything
            case 2: id = -static_cast<int>(i) - 1; break;             // negative
            default: id = static_cast<int>((i * 1000003u + 17u) % 2147483647u) + 1; break;
        }
        while (id == 0 || used.count(id) != 0) id = id == INT_MAX ? INT_MIN : id + 1;
        used.insert(id);
        fresh.push_back(id);
    }
    auto map = [&](int old) { return old >= 1 && old <= static_cast<int>(rows.size()) ? fresh[static_cast<size_t>(old - 1)] : old; };
    for (Row& r : rows) {
        r.id = map(r.id);
        r.father = map(r.father);
        r.mother = map(r.mother);
    }
}

inline KavroInput decode_kavro_input(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    KavroInput out;
    const int mode = in.byte() % 8;
    if (mode <= 2) {
        const int n = in.byte() % 65;
        out.rows.resize(static_cast<size_t>(n));
        for (Row& r : out.rows) {
            r.id = decode_cell(in, n);
            r.father = decode_cell(in, n);
            r.mother = decode_cell(in, n);
            r.status = decode_status(in);
            r.aux = static_cast<std::int8_t>(in.byte());
        }
        out.n = n;
    } else if (mode <= 6) {
        out.built = true;
        const int target = 3 + in.byte() % 62;
        Builder b(in);
        const std::uint8_t cap = in.byte();  // mostly modest, sometimes up to everyone
        b.cap_phenotyped = cap < 0xE0 ? cap % 14 : cap % 65;
        const int f = b.add(0, 0), m = b.add(0, 0);
        b.family(f, m, 1);
        while (static_cast<int>(b.rows.size()) < target) b.step();
        out.rows = b.rows;
        const int flags = in.byte();
        if (flags & 2) relabel(in, out.rows, (flags >> 2) % 4);
        const int d = in.byte();
        const int defects = d < 128 ? 0 : 1 + d % 3;
        for (int k = 0; k < defects; ++k) apply_defect(in, out.rows);
        out.defects = defects > 0;
        if (flags & 1) {  // shuffle the rows
            for (size_t i = out.rows.size(); i > 1; --i) std::swap(out.rows[i - 1], out.rows[in.byte() % i]);
        }
        out.n = static_cast<int>(out.rows.size());
    } else {
        out.rows = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 2, 0, 0}};
        for (Row& r : out.rows) r.status = in.byte() % 3;
        out.n = 3;
        switch (in.byte() % 8) {
            case 0: {
                const int bad[4] = {-1, -3, -1000, INT_MIN};
                out.n = bad[in.byte() % 4];
                out.table_matches = false;
                break;
            }
            case 1: {
                const int huge[3] = {INT_MAX / 5 + 1, INT_MAX, INT_MAX / 5 + 1000};
                out.n = huge[in.byte() % 3];
                out.table_matches = false;
                break;
            }
            case 2:
                out.rows.resize(in.byte() % 3);  // 0 to 2 rows
                out.n = static_cast<int>(out.rows.size());
                break;
            case 3: out.null.table = true; break;
            case 4: {
                const int which = in.byte() % 3;
                out.null.n = which == 0;
                out.null.freq = which == 1;
                out.null.base = which == 2;
                break;
            }
            case 5: out.null.count = true; break;
            case 6: {
                const int which = in.byte() % 3;
                out.null.coef = which != 1;
                out.null.expo = which != 0;
                break;
            }
            default:
                for (Row& r : out.rows) r.aux = in.i32();
                break;
        }
    }
    decode_tail(in, out);
    return out;
}

// ---- Encoder (for the seed corpus) ----------------------------------------

struct SeedRow {
    int id, father, mother, status;
};

// Raw-mode bytes for rows whose ids and parents all lie in 0 .. n + 3 (or are
// negative down to -16), statuses 0..2 or the special codes given as >= 0xF0.
inline std::vector<std::uint8_t> encode_raw(const std::vector<SeedRow>& rows, std::uint8_t freq_code,
                                            std::uint8_t base_code,
                                            const std::vector<std::array<std::uint8_t, 3>>& pens = {}) {
    std::vector<std::uint8_t> out;
    out.push_back(kModeRaw);
    const int n = static_cast<int>(rows.size());
    out.push_back(static_cast<std::uint8_t>(n));
    auto cell = [&](int v) {
        if (v >= 0 && v < n + 4 && v < 0xE0) out.push_back(static_cast<std::uint8_t>(v));
        else if (v < 0 && v >= -16) out.push_back(static_cast<std::uint8_t>(0xDF - v));
        else {
            out.push_back(0xFF);
            const auto u = static_cast<std::uint32_t>(v);
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
        }
    };
    for (const SeedRow& r : rows) {
        cell(r.id);
        cell(r.father);
        cell(r.mother);
        out.push_back(static_cast<std::uint8_t>(r.status >= 0 && r.status <= 2 ? r.status : r.status & 0xFF));
        out.push_back(0);  // aux
    }
    out.push_back(freq_code);
    out.push_back(base_code);
    out.push_back(static_cast<std::uint8_t>(pens.size()));
    for (const auto& p : pens)
        for (std::uint8_t b : p) out.push_back(b);
    return out;
}

}  // namespace pedpoly::fuzz
