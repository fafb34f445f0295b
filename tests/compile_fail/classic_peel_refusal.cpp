// Instantiations of the classic peel that must not compile: a slot value
// missing an operation, or leaves missing one. REFUSAL selects the case;
// without it the file compiles (the control case).
#include "classic/peel.h"
#include "classic/slot_store.h"

namespace {

struct Number {
    Number& operator+=(const Number&) { return *this; }
    Number& operator*=(const Number&) { return *this; }
    friend Number operator*(const Number&, const Number&) { return {}; }
#if REFUSAL != 1
    void scale(double) {}
#endif
};

struct Leaves {
    Number one() const { return {}; }
    Number prior(int) const { return {}; }
#if REFUSAL != 2
    Number penetrance(int, int) const { return {}; }
#endif
};

}  // namespace

void instantiate(pedpoly::classic::PedigreeState& s) {
    pedpoly::classic::OwnedStores<Number> stores(s.n_ind);
    const Leaves leaves;
    pedpoly::classic::Peeler<Leaves, pedpoly::classic::StoreSet<pedpoly::classic::OwnedStores<Number>::Entry,
                                                            pedpoly::classic::OwnedStores<Number>::SibEntry>>
        peeler(leaves, stores.set(), s);
    peeler.ancestral(0, false);
}
