// Writes the seed corpus of the fuzz targets: the worked pedigrees and
// polynomials, the kinds of bad input each entry must refuse, and a few
// pseudo-random inputs for the structured modes.
//
//   pedpoly_make_corpus DIR   writes DIR/fuzz_kavro, DIR/fuzz_eval, DIR/fuzz_polynomial
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kavro_input.h"

using namespace pedpoly::fuzz;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds seed inputs in memory as byte vectors and saves each one as its own file under a
// directory per fuzz target. main sets the root directory, then calls three seed functions, which
// lay out the bytes their target decodes and hand them to one writer. That writer reads the root
// and counts the files, and these two globals are the only state the functions share. The root
// must therefore be set before the first seed function runs. The pseudo-random seeds come from
// generators with fixed seeds, so a rerun produces the same bytes.
std::string g_root;
// Goes up once per file written and closed. Two seeds with the same target and name would count
// twice but leave one file.
int g_written = 0;

// Saves one seed, replacing a file of the same name, so names must be distinct within a target.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = g_root + "/" + target;
    // The results of both mkdir calls are ignored because the directories usually exist already
    // after the first seed. A directory that could not be made shows up as a failed fopen below,
    // which ends the program with status 1. Only the last level of the root is created, so its
    // parent must exist.
    mkdir(g_root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ++g_written;
}

// Low byte first; bits above the sixteenth are dropped. For example, 598 (0x0256) becomes 56 02.
void put_u16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put_i32(Bytes& b, int v) {
    // Converting to unsigned first makes the shifts well defined for negative values: -7 becomes
    // F9 FF FF FF. The byte order is the one encode_raw uses for its four-byte cells.
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
}
void put_double(Bytes& b, double x) {
    std::uint64_t u;
    // Copying the bits keeps values that text or arithmetic could lose, such as NaN or the sign of
    // -0.0. The shifts then emit the low byte first whatever the host's byte order.
    std::memcpy(&u, &x, sizeof u);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
}

// ---- fuzz_kavro ---------------------------------------------------------

using Ped = std::vector<SeedRow>;

// Penetrance points as bytes (value / 250).
const std::vector<std::array<std::uint8_t, 3>> kSomePoints = {{25, 125, 225}, {0, 250, 125}};

// Nearly all tables here go through encode_raw, whose codes decode_kavro_input turns back into
// rows, a frequency, a base and penetrance points. Codes that depend on the number phenotyped, k,
// give a different base for each table.
void kavro_seeds() {
    // Each row is id, father, mother, status, with 0 for no parent. This differs from Row, which
    // has aux before status; encode_raw writes aux as 0.
    const Ped trio_father = {{1, 0, 0, 2}, {2, 0, 0, 0}, {3, 1, 2, 0}};
    const Ped trio_child = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}};
    const Ped trio_unknown = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}};
    const Ped trio_all = {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 1, 2, 1}};
    const Ped line = {{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 0, 0, 1}, {5, 3, 4, 2}};
    const Ped one_branch = {{1, 0, 0, 2}, {2, 0, 0, 1}, {3, 1, 2, 0}, {4, 1, 2, 2},
                            {5, 0, 0, 1}, {6, 3, 5, 2}, {7, 0, 0, 0}, {8, 4, 7, 1}};
    // Row 5 names parents 15 and 16, whose rows come later, so this table is not ordered parents
    // first. It has 14 phenotyped people, which sets the bases used with it below.
    const Ped nineteen = {{1, 0, 0, 1},   {2, 0, 0, 2},   {3, 1, 2, 0},   {4, 1, 2, 1},  {5, 15, 16, 2},
                          {6, 3, 5, 2},   {7, 3, 5, 1},   {8, 0, 0, 0},   {9, 8, 4, 2},  {10, 8, 4, 1},
                          {11, 0, 0, 0},  {12, 10, 11, 2}, {13, 0, 0, 1}, {14, 9, 13, 2}, {15, 0, 0, 0},
                          {16, 0, 0, 1},  {17, 15, 16, 2}, {18, 0, 0, 0}, {19, 17, 18, 1}};
    const Ped fourteen = {{1, 0, 0, 1}, {2, 0, 0, 0},  {3, 1, 2, 2},  {4, 1, 2, 1},   {5, 0, 0, 0},
                          {6, 3, 5, 2}, {7, 3, 5, 1},  {8, 0, 0, 0},  {9, 8, 4, 2},   {10, 8, 4, 0},
                          {11, 0, 0, 1}, {12, 10, 11, 2}, {13, 0, 0, 0}, {14, 9, 13, 1}};
    write("fuzz_kavro", "trio_father_affected", encode_raw(trio_father, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "trio_child_affected", encode_raw(trio_child, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "trio_all_unknown", encode_raw(trio_unknown, kFreqTenth, kBaseTen));
    // Frequency code 60 means 60 / 191, about 0.314. All three people are phenotyped, so base code
    // 0 gives k + 1 = 4. The two extra points decode to (0.1, 0.5, 0.9) and (0, 1, 0.5).
    write("fuzz_kavro", "trio_all_phenotyped", encode_raw(trio_all, 60, kBaseKPlusOne, kSomePoints));
    write("fuzz_kavro", "three_generations", encode_raw(line, 40, kBaseKPlusOne, kSomePoints));
    write("fuzz_kavro", "one_branch", encode_raw(one_branch, kFreqQuarter, kBaseTen, kSomePoints));
    write("fuzz_kavro", "nineteen_person", encode_raw(nineteen, 30, kBaseKPlusOne, kSomePoints));
    // With k = 9 the largest base must satisfy 10 * B * B <= 2^31, which gives 14654.
    write("fuzz_kavro", "fourteen_person", encode_raw(fourteen, 80, kBaseLargest, kSomePoints));

    // Refused tables.
    write("fuzz_kavro", "loop_sibling_mates",
          encode_raw({{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 1, 2, 0}, {5, 3, 4, 2}}, kFreqQuarter, kBaseTen));
    // Rows 7 and 8 are children of the siblings 3 and 4, so both lines of descent from row 9 lead
    // back to 1 and 2.
    write("fuzz_kavro", "loop_cousins",
          encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}, {5, 0, 0, 0}, {6, 0, 0, 0},
                      {7, 3, 5, 1}, {8, 6, 4, 2}, {9, 7, 8, 2}},
                     kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "two_mates",
          encode_raw({{1, 0, 0, 2}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 2, 1}, {5, 1, 3, 2}}, kFreqQuarter, kBaseTen));
    // Parent 6 has no row. It is also the largest value a one-byte cell can hold for three rows,
    // since the decoder takes the byte modulo n + 4 = 7.
    write("fuzz_kavro", "missing_parent", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 6, 1}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "duplicate_id", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {1, 1, 2, 1}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "own_ancestor", encode_raw({{1, 3, 2, 0}, {2, 0, 0, 0}, {3, 1, 2, 1}}, kFreqQuarter, kBaseTen));
    // The fathers form a cycle of three: 1 has father 5, 5 has father 3, and 3 has father 1. The
    // seed before this one has a cycle of two.
    write("fuzz_kavro", "own_ancestor_long",
          encode_raw({{1, 5, 2, 0}, {2, 0, 0, 0}, {3, 1, 2, 0}, {4, 0, 0, 0}, {5, 3, 4, 2}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "one_parent", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 2}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "mother_only_is_founder",
          encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 0, 2, 1}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "same_parents", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 1, 2}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "zero_id", encode_raw({{1, 0, 0, 0}, {0, 0, 0, 0}, {3, 1, 2, 2}}, kFreqQuarter, kBaseTen));
    // Ids down to -16 have one-byte codes: -1 is written as 0xE0, and the decoder returns -(0xE0 -
    // 0xDF) = -1.
    write("fuzz_kavro", "negative_ids",
          encode_raw({{-1, 0, 0, 1}, {-2, 0, 0, 0}, {-3, -1, -2, 2}}, kFreqQuarter, kBaseTen));
    // 0xF1 is a status code, not a status: encode_raw passes the byte through and decode_status
    // turns it into 3.
    write("fuzz_kavro", "bad_status", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 0xF1}, {3, 1, 2, 2}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "no_parents", encode_raw({{1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 0, 2}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "two_rows", encode_raw({{1, 0, 0, 0}, {2, 1, 0, 0}}, kFreqQuarter, kBaseTen));
    write("fuzz_kavro", "frequency_nan", encode_raw(trio_child, kFreqNaN, kBaseTen));
    write("fuzz_kavro", "frequency_above_one", encode_raw(trio_child, kFreqAboveOne, kBaseTen));
    write("fuzz_kavro", "frequency_zero", encode_raw(one_branch, kFreqZero, kBaseKPlusOne, kSomePoints));
    write("fuzz_kavro", "frequency_one", encode_raw(one_branch, kFreqOne, kBaseKPlusOne, kSomePoints));
    // Here k is 3, so the base is 3, one less than the smallest base the ordinary base codes
    // produce.
    write("fuzz_kavro", "base_equal_to_k", encode_raw(trio_all, kFreqQuarter, kBaseK));
    write("fuzz_kavro", "base_zero", encode_raw(trio_all, kFreqQuarter, 0xA0));
    write("fuzz_kavro", "base_largest", encode_raw(nineteen, kFreqQuarter, kBaseLargest));
    // One step past the previous seed. With k = 14, base 11965 gives 15 * B * B = 2147418375,
    // within 2^31, while 11966 gives 2147777340, above it.
    write("fuzz_kavro", "base_overflowing", encode_raw(nineteen, kFreqQuarter, kBaseLargestPlusOne));
    write("fuzz_kavro", "disconnected_trios",
          encode_raw({{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 0, 0, 2}, {5, 0, 0, 1}, {6, 4, 5, 2}},
                     kFreqQuarter, kBaseKPlusOne));
    // Rows 1 to 3 form a plain trio; the mated siblings 6 and 7 are in a second family group with
    // no link to it.
    write("fuzz_kavro", "loop_outside_the_part",
          encode_raw({{1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 2, 2}, {4, 0, 0, 0}, {5, 0, 0, 0}, {6, 4, 5, 0},
                      {7, 4, 5, 0}, {8, 6, 7, 2}},
                     kFreqQuarter, kBaseKPlusOne));
    // Reproducers of reported defects (skipped by fuzz_kavro unless PEDPOLY_FUZZ_KNOWN=1).
    write("fuzz_kavro", "defect_base_int_max", encode_raw(trio_all, kFreqQuarter, 0xA3));
    {
        // Code 0xC0 + 20 selects index 20 in decode_frequency, the case that reads a raw double
        // after the code.
        Bytes b = encode_raw(trio_child, 0xC0 + 20, kBaseTen, {{14, 112, 0}});
        // The tail ends with the frequency code, the base code, the point count and three
        // penetrance bytes. Five bytes follow the frequency code, so the eight new ones go in
        // before them and then start 13 bytes from the end, where the next copy puts the value.
        b.insert(b.end() - 5, {0, 0, 0, 0, 0, 0, 0, 0});  // the frequency's raw bytes follow its code
        const double tiny = 4.9406564584124654e-324;
        std::memcpy(&b[b.size() - 13], &tiny, sizeof tiny);
        write("fuzz_kavro", "defect_direct_subnormal_frequency", b);
    }
    // Bytes 251, 252 and 253 decode to -1e-9, 1 + 1e-9 and NaN.
    write("fuzz_kavro", "bad_penetrances", encode_raw(trio_child, kFreqQuarter, kBaseTen, {{251, 252, 253}}));

    // Argument edges: mode byte, three statuses, the case, its operand, then the tail.
    for (int c = 0; c < 8; ++c)
        for (int operand = 0; operand < 3; ++operand) {
            // The decoder reads no operand byte in these three cases, so they get one file each
            // and the other five get three, 18 in all. An operand written here anyway would be
            // taken as the next field and shift the rest.
            if (operand > 0 && (c == 3 || c == 5 || c == 7)) continue;  // cases without an operand
            Bytes b = {kModeEdge, 2, 1, 0, static_cast<std::uint8_t>(c)};
            if (c != 3 && c != 5 && c != 7) b.push_back(static_cast<std::uint8_t>(operand));
            if (c == 7) {
                // Case 7 reads a four-byte aux value for each of the three rows: -7, 993 and 1993.
                for (int k = 0; k < 3; ++k) put_i32(b, 1000 * k - 7);
            }
            b.push_back(kFreqQuarter);
            // This code means 10 whatever k is, so the base stays the same even in case 2, which
            // cuts the table to 0, 1 or 2 rows.
            b.push_back(kBaseTen);
            b.push_back(1);
            b.push_back(50);
            b.push_back(100);
            b.push_back(150);
            write("fuzz_kavro", "edge_" + std::to_string(c) + "_" + std::to_string(operand), b);
        }

    // Built pedigrees: pseudo-random step bytes, with and without defects.
    std::mt19937 rng(20240611);
    // All 24 seeds draw from one generator, so changing how many bytes one takes changes the
    // random part of those after it.
    for (int s = 0; s < 24; ++s) {
        Bytes b;
        // Gives modes 3 to 6, which the decoder all treats as built pedigrees.
        b.push_back(kModeBuilt + s % 4);
        // Seed 8 gives 56, a target of 59 people. The target is a minimum, because the last growth
        // step can add several people at once.
        b.push_back(static_cast<std::uint8_t>((s * 7) % 62));  // size 3 + byte % 62
        // The decoder takes caps below 0xE0 modulo 14 and others modulo 65. Every third seed thus
        // allows 41 phenotyped people, and seed 1 allows 7. Seeds 8 and 22 wrap to 0, so everyone
        // in them has status 0.
        b.push_back(static_cast<std::uint8_t>(s % 3 == 0 ? 0xE0 + 12 : 6 + s));  // phenotyped cap
        // These bytes feed the statuses and growth steps, then the choices to relabel, add defects
        // and shuffle, and the common tail.
        for (int k = 0; k < 400; ++k) b.push_back(static_cast<std::uint8_t>(rng()));
        write("fuzz_kavro", "built_" + std::to_string(s), b);
    }
}

// ---- fuzz_eval ----------------------------------------------------------

void eval_seeds() {
    // The worked example: B = 10, coefficients 2, 3, 4, 5 at 0, 11, 13, 120.
    auto worked = [](double p0, double p1, double p2, std::uint8_t count_code) {
        // The lambda builds an 80-byte input: flags, base code, a two-byte term count, the count
        // code, three penetrances and four terms. The variants below patch bytes 0 and 1 by
        // position, so those two must stay first.
        Bytes b = {0x00, 9};  // flags: raw exponents and coefficients; base 10
        put_u16(b, 4);
        b.push_back(count_code);
        for (double p : {p0, p1, p2}) {
            // A 0xFF goes before each eight-byte double, so 0.1, 0.5 and 0.9 are stored bit for
            // bit instead of being rounded to a byte scale.
            b.push_back(0xFF);
            put_double(b, p);
        }
        const int e[4] = {0, 11, 13, 120};
        const double c[4] = {2, 3, 4, 5};
        for (int t = 0; t < 4; ++t) {
            put_i32(b, e[t]);
            put_double(b, c[t]);
        }
        return b;
    };
    write("fuzz_eval", "worked_example", worked(0.1, 0.5, 0.9, 4));
    write("fuzz_eval", "worked_example_zero_pen0", worked(0.0, 0.5, 0.9, 4));
    write("fuzz_eval", "worked_example_zeros", worked(0.0, 0.0, 0.0, 4));
    write("fuzz_eval", "worked_example_no_terms", worked(0.1, 0.5, 0.9, 0));
    write("fuzz_eval", "worked_example_negative_count", worked(0.1, 0.5, 0.9, 2));
    Bytes base0 = worked(0.1, 0.5, 0.9, 4);
    base0[1] = 0xC0;  // base 0
    write("fuzz_eval", "base_zero", base0);
    Bytes wide = worked(0.1, 0.5, 0.9, 4);
    // 46341 squared is 2147488281, while 46340 squared is 2147395600 and still fits in an int.
    wide[1] = 0xC5;  // base 46341: B^2 above the int range
    write("fuzz_eval", "base_wide", wide);
    for (int which = 0; which < 6; ++which) {
        Bytes b = worked(0.1, 0.5, 0.9, 4);
        b[0] = 0x01;
        // The selector goes after the last term, so the layout of the worked example before it is
        // unchanged.
        b.push_back(static_cast<std::uint8_t>(which));
        write("fuzz_eval", "missing_argument_" + std::to_string(which), b);
    }
    // Sorted polynomials with runs, in several coefficient styles and bases.
    std::mt19937 rng(7);
    for (int s = 0; s < 16; ++s) {
        // Shifts bind tighter than the bitwise or, so the flags combine two values in one field
        // with three in another: seed 0 gives 0x0C, seed 1 gives 0x16 and seed 5 gives 0x1E. Bit 0
        // stays clear.
        Bytes b = {static_cast<std::uint8_t>((2 + s % 2) << 1 | (1 + s % 3) << 3), static_cast<std::uint8_t>(s * 11)};
        // Term counts run from 10 to 1465, with three random bytes per term added below.
        put_u16(b, 10 + 97 * s);
        b.push_back(4);
        // The modulo keeps these bytes below 240, so none is the 0xFF that precedes a raw double
        // in the worked example.
        for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>(rng() % 240));
        for (int k = 0; k < 3 * (10 + 97 * s); ++k) b.push_back(static_cast<std::uint8_t>(rng()));
        write("fuzz_eval", "sorted_" + std::to_string(s), b);
    }
}

// ---- fuzz_polynomial ----------------------------------------------------

struct SeedTerm {
    double c;
    int e;
};

// A polynomial given term by term (exponents -128 .. 127, exact coefficients).
void put_poly(Bytes& b, const std::vector<SeedTerm>& terms) {
    // The count is a single byte, so a polynomial here can have at most 255 terms.
    b.push_back(static_cast<std::uint8_t>(terms.size()));
    b.push_back(0xE0);  // literal terms, one-byte exponents
    for (const SeedTerm& t : terms) {
        // The exponent is written before the coefficient, although the braces in the seeds list
        // the coefficient first. The signed cast keeps negative exponents in one byte, so -1
        // becomes 0xFF; 200 would wrap to -56.
        b.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(t.e)));
        b.push_back(0xFF);
        put_double(b, t.c);
    }
    b.push_back(2);  // the count is the number of terms
}

// Pool of up to six polynomials (empty ones fill the rest), then operations.
Bytes program(int base, const std::vector<std::vector<SeedTerm>>& pool, const Bytes& ops) {
    Bytes b;
    // Bases 2 to 193 fit in one byte, so base 10 is written as 8. Larger ones take the marker 0xFF
    // and two more bytes. The base must be at least 2: base 1 would give 0xFF itself without the
    // bytes that should follow.
    if (base - 2 < 0xC0) b.push_back(static_cast<std::uint8_t>(base - 2));
    else {
        b.push_back(0xFF);
        put_u16(b, static_cast<unsigned>(base - 2));
    }
    // Six slots are written whatever the pool holds, so the operations start after a full pool.
    // Entries past the sixth would be left out.
    for (size_t i = 0; i < 6; ++i) {
        if (i < pool.size()) put_poly(b, pool[i]);
        else {
            b.push_back(0);  // no terms
            b.push_back(5);  // sorted kind, fresh storage (one cell) ...
            b.push_back(0);  // ... and its (unused) first exponent
        }
    }
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

void polynomial_seeds() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // op codes: 0 sum, 1 product, 2 both general strategies, 3 penetrance, 4 remove_0terms,
    // 5 prod_scalar, 6 substitute, 7 zero, 8 eval_min, 9 records, 10 new operand.
    write("fuzz_polynomial", "product_outer",
          program(10, {{{3, 0}, {5, 2}}, {{2, 1}}}, {1, 0, 1, 2, 1, 1, 0, 2}));
    write("fuzz_polynomial", "product_with_tail",
          program(10, {{{1, 0}, {2, 1}}, {{3, 0}, {4, 2}}}, {1, 0, 1, 2, 2, 0, 1}));
    // (1 + x)(1 - x) yields two terms with exponent 1 and coefficients 1 and -1, which cancel and
    // leave 1 - x^2.
    write("fuzz_polynomial", "product_cancelling",
          program(10, {{{1, 0}, {1, 1}}, {{1, 0}, {-1, 1}}}, {1, 0, 1, 2, 2, 0, 1}));
    write("fuzz_polynomial", "product_zero_in_tail",
          program(10, {{{1, 0}, {0, 1}}, {{1, 0}, {1, 5}}}, {1, 0, 1, 2, 2, 0, 1}));
    write("fuzz_polynomial", "product_zero_polynomial",
          program(10, {{{0, 0}}, {{2, 0}, {3, 4}}}, {1, 0, 1, 2}));
    write("fuzz_polynomial", "product_empty_factor", program(10, {{}, {{2, 3}}}, {1, 0, 1, 2, 1, 1, 0, 3}));
    write("fuzz_polynomial", "penetrance_cases",
          program(10, {{{2, 0}, {5, 1}}, {{1, 0}}, {{1, 0}, {-1, 1}}, {{0.5, 0}, {0.5, 1}}, {{3, 0}, {0, 4}}},
                  {3, 0, 0, 2, 2, 3, 1, 0, 2, 3, 3, 2, 0, 1, 0, 3, 3, 0, 1, 0, 3, 4, 0, 1, 1, 3, 5, 0, 1, 0,
                   3, 5, 0, 0xF0, 0}));
    // The first two operands, 0.5 and -0.5 at exponent 3, sum to zero. The next two share exponent
    // 7, where their coefficients add to 2.
    write("fuzz_polynomial", "sum_cases",
          program(10, {{{0.5, 3}}, {{-0.5, 3}}, {{1, 7}}, {{2, 1}, {1, 7}}, {{0, 2}, {-0.0, 4}}},
                  {0, 0, 0, 0, 1, 2, 3, 5, 0, 0, 0, 3, 2, 1, 0, 1, 0, 0, 0, 4, 4, 4, 4, 2}));
    // The coefficients cover the edge cases of a test against zero: -0.0 compares equal to 0,
    // while NaN does not. The second polynomial has only zero terms.
    write("fuzz_polynomial", "remove_zero_terms",
          program(10, {{{0, 0}, {2.5, 3}, {-0.0, 7}, {nan, 9}}, {{0, 0}, {0, 1}}}, {4, 0, 0, 4, 1, 1, 4, 2, 2}));
    write("fuzz_polynomial", "scale_and_copy",
          program(10, {{{1.5, 0}, {-1, 5}}, {{1, 1}, {2, 2}, {3, 3}}},
                  {5, 0, 1, 7, 5, 0, 1, 0, 5, 1, 1, 2, 6, 1, 2, 6, 3, 0, 6, 0, 0, 7, 1, 1, 9, 1, 0, 2}));
    // The pool is empty, so all six slots get the filler. The bytes form three groups of seven,
    // each starting with op code 8.
    write("fuzz_polynomial", "eval_min_cases",
          program(10, {}, {8, 0, 0, 0x45, 0x43, 0x43, 0x00, 8, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x40, 0, 0x40}));
    // Pseudo-random programs over generated operands.
    std::mt19937 rng(99);
    // These skip program, so the base and the pool are random as well as the operations.
    for (int s = 0; s < 20; ++s) {
        Bytes b;
        for (int k = 0; k < 1200; ++k) b.push_back(static_cast<std::uint8_t>(rng()));
        write("fuzz_polynomial", "random_" + std::to_string(s), b);
    }
}

}  // namespace

// Returns 2 when the directory argument is missing or extra arguments are given, before anything
// is written. A file that cannot be opened ends the run inside write, without the summary line.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    kavro_seeds();
    eval_seeds();
    polynomial_seeds();
    std::printf("%d seed files written under %s\n", g_written, g_root.c_str());
    return 0;
}
