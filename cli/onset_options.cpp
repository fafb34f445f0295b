/*
 * Turns the onset and covariate options into the library's objects, and a finished fit back into a
 * report. onset_spec resolves the curve, shape and incidence table into a spec, and
 * make_onset_model compiles that spec into a model. Covariates take a second path:
 * parse_covariates splits the option into names and factor marks, and covariate_design lays the
 * pedigrees' text values out as columns in the same order. summarise_onset runs after the fit and
 * reads parameters and risks through the C interface. Failures leave as CliError, with status 2
 * where the options or their data are refused.
 */
#include "onset_options.h"

#include <algorithm>

#include "io/incidence_file.h"
#include "io/text_fields.h"

namespace pedpoly::cli {

bool has_onset(const OnsetOptionsCli& o) { return !o.onset.empty(); }

onset::ModelSpec onset_spec(const OnsetOptionsCli& o, int classes, const std::vector<std::string>& labels) {
    onset::ModelSpec spec;
    // A name that parses to the penetrance curve is refused here as well, since it is not a curve
    // that --onset offers.
    if (!onset::parse_curve(o.onset, &spec.curve) || spec.curve == onset::Curve::penetrance)
        throw CliError("--onset must be weibull or incidence, not '" + io::printable(o.onset) + "'", 2);
    if (!onset::parse_shape(o.shape, &spec.shape))
        throw CliError("--shape must be shared or genotype, not '" + io::printable(o.shape) + "'", 2);
    if (spec.curve == onset::Curve::incidence) {
        if (o.incidence.empty()) throw CliError("--onset incidence needs --incidence FILE (age bands and yearly rates)", 2);
        auto table = std::make_shared<onset::IncidenceTable>();
        io::Problems problems;
        io::IncidenceRows rows;
        if (io::read_incidence_file(o.incidence, &rows, problems)) {
            int bad = -1;
            std::string error;
            if (!onset::IncidenceTable::make_closed(rows.from, rows.to, rows.rate, table.get(), &bad, &error))
                problems.add("bad incidence table",
                             {o.incidence, bad >= 0 ? rows.lines[static_cast<size_t>(bad)] : 0, "", ""}, error);
        }
        if (!problems.empty()) {
            std::string text;
            for (const std::string& line : problems.report()) text += (text.empty() ? "" : "\n") + line;
            throw CliError(text, 2);
        }
        spec.table = table;
    } else if (!o.incidence.empty()) {
        throw CliError("--incidence goes with --onset incidence", 2);
    }
    spec.classes = classes;
    if (classes > 1) spec.class_labels = labels;
    return spec;
}

std::shared_ptr<const onset::Model> make_onset_model(const onset::ModelSpec& spec) {
    auto model = std::make_shared<onset::Model>();
    std::string error;
    if (!onset::Model::make(spec, model.get(), &error)) throw CliError(error, 2);
    return model;
}

CovariateRequest parse_covariates(const std::string& text) {
    CovariateRequest r;
    for (const std::string& item : io::split_csv(text)) {
        std::string name = io::trim(item);
        bool factor = false;
        const size_t colon = name.rfind(':');
        // The part after the last colon is cut off when it reads "factor" in any case:
        // "cohort:Factor" gives cohort as a factor, while "a:b" stays a whole column name.
        // ":factor" leaves an empty name, which is refused below.
        if (colon != std::string::npos && io::lower(name.substr(colon + 1)) == "factor") {
            factor = true;
            name = io::trim(name.substr(0, colon));
        }
        if (name.empty()) throw CliError("--covariates expects column names separated by commas, e.g. sex,cohort", 2);
        for (const std::string& seen : r.names)
            if (io::lower(seen) == io::lower(name))
                throw CliError("--covariates names '" + io::printable(name) + "' twice", 2);
        r.names.push_back(name);
        r.factor.push_back(factor);
    }
    if (r.names.empty()) throw CliError("--covariates is empty", 2);
    return r;
}

onset::Design covariate_design(const std::vector<Pedigree>& peds, const CovariateRequest& request) {
    size_t rows = 0;
    for (const Pedigree& p : peds) rows += static_cast<size_t>(p.n);
    std::vector<onset::CovariateColumn> columns(request.names.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        columns[c].name = request.names[c];
        columns[c].factor = request.factor[c];
        if (io::lower(request.names[c]) == "sex") {
            columns[c].name = "sex";
            columns[c].levels = {"male", "female"};
        }
        columns[c].values.reserve(rows);
    }
    const size_t k = columns.size();
    // Rows run pedigree by pedigree and person by person, and covariates holds k values a person:
    // with k = 2, the second value of person 3 is at 3 * 2 + 1 = 7. A pedigree whose covariates do
    // not have n * k entries adds empty strings, so that the columns keep their common length.
    for (const Pedigree& p : peds)
        for (size_t i = 0; i < static_cast<size_t>(p.n); ++i)
            for (size_t c = 0; c < k; ++c)
                columns[c].values.push_back(p.covariates.size() == static_cast<size_t>(p.n) * k ? p.covariates[i * k + c]
                                                                                                   : std::string());
    onset::Design design;
    std::string error;
    if (!onset::make_design(columns, rows, &design, &error)) throw CliError("--covariates: " + error, 2);
    return design;
}

OnsetReport summarise_onset(const pedpoly_fit_result* result, const std::vector<std::string>& labels,
                            const std::vector<double>& ages, double level) {
    OnsetReport o;
    o.level = level;
    o.interval = "delta";
    int m = 0;
    pedpoly_fit_result_size(result, nullptr, &m);
    // The last natural parameter is the allele frequency, which print_onset_fit reports by itself,
    // so the loop stops one short of m.
    for (int i = 0; i + 1 < m; ++i) {
        OnsetParameter p;
        const char* name = nullptr;
        pedpoly_fit_result_name(result, i, 1, &name);
        p.name = name;
        if (pedpoly_fit_result_onset_parameter(result, i, level, &p.value, &p.se, &p.lower, &p.upper) != PEDPOLY_OK)
            throw CliError("the fit has no onset model");
        o.parameters.push_back(p);
    }
    // Having no labels still means one class, and a single class gets an empty label in the risks.
    const int classes = std::max<int>(1, static_cast<int>(labels.size()));
    std::vector<double> risk(ages.size()), lower(ages.size()), upper(ages.size());
    for (int c = 0; c < classes; ++c)
        for (int g = 0; g < 3; ++g) {
            if (pedpoly_fit_result_risk(result, c, g, nullptr, static_cast<int>(ages.size()), ages.data(), level,
                                        risk.data(), lower.data(), upper.data()) != PEDPOLY_OK)
                throw CliError("the risks of the fit cannot be read");
            for (size_t a = 0; a < ages.size(); ++a)
                o.risks.push_back(OnsetRisk{classes > 1 ? labels[static_cast<size_t>(c)] : std::string(), g, ages[a],
                                            risk[a], lower[a], upper[a]});
        }
    return o;
}

}  // namespace pedpoly::cli
