// Typed API: simulated families (a C face on simulation::simulate_families).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/handles.h"
#include "exports/no_exceptions.h"
#include "pedpoly.h"
#include "simulation/simulate.h"

// Turns a C caller's options into simulated families and hands them back behind an opaque handle.
// pedpoly_simulate copies the options into the library's own form, has them checked, runs the
// simulation and fills the handle once; the other calls read or free it. A caller takes the row
// and covariate counts from describe, sizes its arrays from them and then fetches the rows.
// Argument errors come back as status codes, and work that may throw runs inside
// without_exceptions, so that C callers see a code.
struct pedpoly_simulation {
    std::vector<std::vector<pedpoly::simulation::SimPerson>> families;
    long long rows = 0;
    int n_classes = 1;
    bool ages = false;
    std::vector<std::string> covariates;
};

namespace {

// Cuts the text to fit and always terminates it: with capacity 5, "abcdefgh" becomes "abcd" plus
// the terminator. A null buffer or a capacity below 1 writes nothing, so callers may decline the
// message.
void copy_text(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

}  // namespace

extern "C" {

// The struct is value-initialised first, so the optional pointers start null, which
// pedpoly_simulate reads as not given.
PEDPOLY_API void pedpoly_simulation_options_default(pedpoly_simulation_options* options) {
    if (options == nullptr) return;
    const pedpoly::simulation::SimulateOptions d;
    *options = pedpoly_simulation_options{};
    options->families = d.families;
    options->min_size = d.min_size;
    options->max_size = d.max_size;
    options->nuclear_share = d.nuclear_share;
    options->freq = d.allele_freq;
    // Set by hand, since the zero left by value-initialisation would be refused by
    // pedpoly_simulate.
    options->n_classes = 1;
    options->missing = d.missing;
    options->seed = d.seed;
    options->censor_min = d.censor_min;
    options->censor_max = d.censor_max;
}

// On success the caller owns *out and releases it with pedpoly_simulation_free. After any failure
// with a non-null out, *out is null. The message is written only through fail, so null options
// give the code alone.
PEDPOLY_API int pedpoly_simulate(const pedpoly_simulation_options* options, pedpoly_simulation** out, char* message,
                                 int capacity) {
    if (out == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (options == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    namespace sim = pedpoly::simulation;
    return pedpoly::exports::without_exceptions([&]() -> int {
        auto fail = [&](const std::string& why) {
            copy_text(why, message, capacity);
            return PEDPOLY_ERR_BAD_ARGUMENT;
        };
        const pedpoly_simulation_options& o = *options;
        sim::SimulateOptions s;
        s.families = o.families;
        s.min_size = o.min_size;
        s.max_size = o.max_size;
        s.nuclear_share = o.nuclear_share;
        s.allele_freq = o.freq;
        s.missing = o.missing;
        s.seed = o.seed;
        s.censor_min = o.censor_min;
        s.censor_max = o.censor_max;
        // Must come before the arrays below are read: n_classes sets how many values are taken
        // from pen and class_share.
        if (o.n_classes < 1 || o.n_classes > PEDPOLY_MAX_CLASSES)
            return fail("n_classes must be between 1 and " + std::to_string(PEDPOLY_MAX_CLASSES));
        if (o.onset != nullptr) {
            if (o.pen != nullptr) return fail("penetrances and an onset model exclude each other");
            // With n_values 0 both arrays may be null; a negative count is refused.
            if (o.n_values < 0 || (o.n_values > 0 && (o.value_names == nullptr || o.values == nullptr)))
                return fail("n_values names and values are needed");
            pedpoly::onset::ModelSpec spec;
            std::string why;
            if (!pedpoly::api::onset_spec(*o.onset, false, &spec, nullptr, &why)) return fail(why);
            // class_share is read with n_classes values, so the model and the options have to
            // agree on the count.
            if (spec.classes != o.n_classes)
                return fail("the onset model has " + std::to_string(spec.classes) + " classes, n_classes " +
                            std::to_string(o.n_classes));
            std::vector<std::pair<std::string, double>> values;
            for (int i = 0; i < o.n_values; ++i) {
                if (o.value_names[i] == nullptr) return fail("a parameter without a name");
                values.emplace_back(o.value_names[i], o.values[i]);
            }
            if (!sim::set_onset(std::move(spec), values, &s, &why)) return fail(why);
        } else if (o.pen != nullptr) {
            // pen is flat, three values per class: class 1 is read from pen[3], pen[4] and pen[5],
            // so the array needs 3 * n_classes values.
            for (int c = 0; c < o.n_classes; ++c) s.pen.push_back({o.pen[3 * c], o.pen[3 * c + 1], o.pen[3 * c + 2]});
        }
        // A null class_share or tau keeps the default of SimulateOptions; a given tau must hold
        // three values.
        if (o.class_share != nullptr) s.class_share.assign(o.class_share, o.class_share + o.n_classes);
        if (o.tau != nullptr) std::copy(o.tau, o.tau + 3, s.tau.begin());
        // Runs on the fully assembled options, before any family is made; a non-empty result is
        // the reason for refusal.
        const std::string why = sim::check(s);
        if (!why.empty()) return fail(why);
        // Held by a unique_ptr until everything that can throw is done, so an exception frees the
        // handle and leaves *out null.
        auto handle = std::make_unique<pedpoly_simulation>();
        handle->families = sim::simulate_families(s);
        for (const auto& fam : handle->families) handle->rows += static_cast<long long>(fam.size());
        handle->n_classes = s.classes();
        handle->ages = s.onset != nullptr;
        // Without an onset model the list stays empty, and describe then reports 0 covariates.
        if (s.onset) handle->covariates = s.onset->spec().covariates;
        *out = handle.release();
        return PEDPOLY_OK;
    });
}

// Also ends the life of the names returned by pedpoly_simulation_covariate. Null is allowed, as
// delete ignores it.
PEDPOLY_API void pedpoly_simulation_free(pedpoly_simulation* simulation) { delete simulation; }

PEDPOLY_API int pedpoly_simulation_describe(const pedpoly_simulation* simulation, pedpoly_simulation_info* info) {
    if (simulation == nullptr || info == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    info->families = static_cast<int>(simulation->families.size());
    info->rows = simulation->rows;
    info->n_classes = simulation->n_classes;
    info->ages = simulation->ages ? 1 : 0;
    info->n_covariates = static_cast<int>(simulation->covariates.size());
    return PEDPOLY_OK;
}

// Each non-null array needs room for the rows count from describe, and covariates for rows *
// n_covariates; a null array skips that column. Rows run family by family.
PEDPOLY_API int pedpoly_simulation_rows(const pedpoly_simulation* simulation, int* family, int* id, int* father,
                                        int* mother, int* sex, int* status, int* genotype, int* liability,
                                        double* age, double* covariates) {
    if (simulation == nullptr) return PEDPOLY_ERR_BAD_ARGUMENT;
    const std::size_t k = simulation->covariates.size();
    // Counts on across families, while i restarts in each, so ids repeat between families and a
    // person is identified by family and id together.
    std::size_t r = 0;
    for (std::size_t f = 0; f < simulation->families.size(); ++f) {
        const auto& fam = simulation->families[f];
        for (std::size_t i = 0; i < fam.size(); ++i, ++r) {
            const auto& x = fam[i];
            if (family != nullptr) family[r] = static_cast<int>(f);
            if (id != nullptr) id[r] = static_cast<int>(i) + 1;
            // Shifted by one like id, so parents refer to ids within the same family: a stored 4
            // becomes 5, and -1 becomes 0.
            if (father != nullptr) father[r] = x.father + 1;
            if (mother != nullptr) mother[r] = x.mother + 1;
            if (sex != nullptr) sex[r] = x.sex;
            if (status != nullptr) status[r] = x.status;
            if (genotype != nullptr) genotype[r] = x.genotype;
            if (liability != nullptr) liability[r] = x.liability;
            if (age != nullptr) age[r] = x.age;
            // Stored row by row: with k = 2, covariate 1 of row 3 lands in cell 7. A person
            // holding fewer than k values gets NAN in the remaining cells.
            if (covariates != nullptr)
                for (std::size_t j = 0; j < k; ++j) covariates[r * k + j] = j < x.covariates.size() ? x.covariates[j] : NAN;
        }
    }
    return PEDPOLY_OK;
}

// f is the zero-based number that pedpoly_simulation_rows writes to family.
PEDPOLY_API int pedpoly_simulation_family_label(const pedpoly_simulation* simulation, int f, char* label, int capacity) {
    if (simulation == nullptr || label == nullptr || f < 0 || static_cast<std::size_t>(f) >= simulation->families.size())
        return PEDPOLY_ERR_BAD_ARGUMENT;
    return pedpoly::exports::without_exceptions([&]() -> int {
        const std::string text = pedpoly::simulation::family_id(static_cast<std::size_t>(f), simulation->families.size());
        // A label that does not fit is refused rather than cut by copy_text: four characters need
        // a capacity of at least 5.
        if (capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity)) return PEDPOLY_ERR_BAD_ARGUMENT;
        copy_text(text, label, capacity);
        return PEDPOLY_OK;
    });
}

// The name is borrowed from the handle: the caller must not free it, and it is valid until the
// handle is freed. Index j matches the covariate's column in pedpoly_simulation_rows.
PEDPOLY_API int pedpoly_simulation_covariate(const pedpoly_simulation* simulation, int j, const char** name) {
    if (simulation == nullptr || name == nullptr || j < 0 || static_cast<std::size_t>(j) >= simulation->covariates.size())
        return PEDPOLY_ERR_BAD_ARGUMENT;
    *name = simulation->covariates[static_cast<std::size_t>(j)].c_str();
    return PEDPOLY_OK;
}

}  // extern "C"
