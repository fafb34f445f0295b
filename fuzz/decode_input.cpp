// Prints what fuzz_kavro makes of an input file: the count, the table rows,
// the frequency, the base, the penetrance points and the pointers passed as
// null. For reading crash artifacts and minimised reproducers.
//
//   pedpoly_fuzz_decode FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "kavro_input.h"

int main(int argc, char** argv) {
    using namespace pedpoly::fuzz;
    for (int a = 1; a < argc; ++a) {
        std::ifstream f(argv[a], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const KavroInput in = decode_kavro_input(bytes.data(), bytes.size());
        std::printf("%s: n = %d%s%s%s\n", argv[a], in.n, in.table_matches ? "" : " (table of the rows below only)",
                    in.built ? ", built" : "", in.defects ? " with defects" : "");
        std::printf("  id: father, mother, aux, status\n");
        for (const Row& r : in.rows) std::printf("  %d: %d, %d, %d, %d\n", r.id, r.father, r.mother, r.aux, r.status);
        std::printf("  frequency %.17g, base %d, %d phenotyped\n", in.freq, in.base, phenotyped(in.rows));
        for (const auto& p : in.pens) std::printf("  penetrances %.17g %.17g %.17g\n", p[0], p[1], p[2]);
        if (in.null.any())
            std::printf("  null: n %d table %d freq %d base %d coef %d expo %d count %d\n", in.null.n, in.null.table,
                        in.null.freq, in.null.base, in.null.coef, in.null.expo, in.null.count);
    }
    return 0;
}
