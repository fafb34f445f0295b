#include "onset_options.h"

#include "io/incidence_file.h"
#include "io/text_fields.h"

namespace pedpoly::cli {

bool has_onset(const OnsetOptionsCli& o) { return !o.onset.empty(); }

onset::ModelSpec onset_spec(const OnsetOptionsCli& o, int classes, const std::vector<std::string>& labels) {
    onset::ModelSpec spec;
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

}  // namespace pedpoly::cli
