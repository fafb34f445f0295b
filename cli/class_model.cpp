#include "class_model.h"

#include <cmath>
#include <set>

#include "io/text_fields.h"
#include "options.h"

namespace pedpoly::cli {

namespace {

int find_label(const std::vector<std::string>& labels, const std::string& name) {
    for (size_t c = 0; c < labels.size(); ++c)
        if (labels[c] == name) return static_cast<int>(c);
    return -1;
}

std::string known(const std::vector<std::string>& labels) {
    std::string s;
    for (size_t c = 0; c < labels.size(); ++c) s += (c ? ", " : "") + labels[c];
    return s;
}

}  // namespace

bool class_labels(int classes, const std::string& names, std::vector<std::string>* out, std::string* error) {
    out->clear();
    if (names.empty()) {
        for (int c = 1; c <= classes; ++c) out->push_back(std::to_string(c));
        return true;
    }
    *out = io::split_csv(names);
    std::set<std::string> seen;
    for (std::string& s : *out) {
        s = io::trim(s);
        if (s.empty() || s.find_first_of("=.,") != std::string::npos) {
            *error = "--class-names: a class name must be non-empty, without '=', '.' or ','";
            return false;
        }
        if (!seen.insert(s).second) {
            *error = "--class-names: '" + io::printable(s) + "' is given twice";
            return false;
        }
    }
    if (static_cast<int>(out->size()) != classes) {
        *error = "--class-names gives " + std::to_string(out->size()) + " names for " + std::to_string(classes) +
                 " liability classes";
        return false;
    }
    return true;
}

bool make_class_model(const ClassModelOptions& o, fit::ModelSpec* out, std::string* error) {
    const size_t nc = o.labels.size();
    fit::ModelSpec setup;
    setup.classes.assign(nc, fit::ClassModel{});
    for (size_t c = 0; c < nc; ++c) setup.classes[c].label = o.labels[c];
    // --model: a bare restriction for every class, LABEL=R for one.
    std::vector<char> given(nc, 0);
    fit::Restriction all = fit::Restriction::free;
    std::vector<std::pair<int, fit::Restriction>> per_class;
    for (std::string item : io::split_csv(o.model)) {
        item = io::trim(item);
        const size_t eq = item.find('=');
        fit::Restriction r;
        const std::string name = eq == std::string::npos ? item : io::trim(item.substr(eq + 1));
        if (!fit::parse_restriction(name, &r)) {
            *error = "--model: '" + io::printable(name) + "' is not free, dominant, recessive or additive";
            return false;
        }
        if (eq == std::string::npos) {
            all = r;
            continue;
        }
        const std::string label = io::trim(item.substr(0, eq));
        const int c = find_label(o.labels, label);
        if (c < 0) {
            *error = "--model: no liability class '" + io::printable(label) + "' (classes: " + known(o.labels) + ")";
            return false;
        }
        if (given[static_cast<size_t>(c)]) {
            *error = "--model: class " + label + " is given twice";
            return false;
        }
        given[static_cast<size_t>(c)] = 1;
        per_class.emplace_back(c, r);
    }
    for (fit::ClassModel& cm : setup.classes) cm.restriction = all;
    for (const auto& [c, r] : per_class) setup.classes[static_cast<size_t>(c)].restriction = r;
    // --same B=A.
    for (const std::string& text : o.same)
        for (std::string item : io::split_csv(text)) {
            item = io::trim(item);
            const size_t eq = item.find('=');
            const int b = eq == std::string::npos ? -1 : find_label(o.labels, io::trim(item.substr(0, eq)));
            const int a = eq == std::string::npos ? -1 : find_label(o.labels, io::trim(item.substr(eq + 1)));
            if (a < 0 || b < 0 || a == b) {
                *error = "--same must be CLASS=CLASS with two different classes of " + known(o.labels) + ", not '" +
                         io::printable(item) + "'";
                return false;
            }
            setup.classes[static_cast<size_t>(b)].same_as = a;
        }
    // --fix [LABEL.]penK=V.
    for (const std::string& f : o.fixes) {
        std::string text = f;
        int only = -1;
        const size_t eq = text.find('='), dot = text.rfind('.', eq);
        if (eq != std::string::npos && dot != std::string::npos && dot < eq && text.compare(dot + 1, 3, "pen") == 0) {
            const std::string label = text.substr(0, dot);
            only = find_label(o.labels, label);
            if (only < 0) {
                *error = "--fix: no liability class '" + io::printable(label) + "' (classes: " + known(o.labels) + ")";
                return false;
            }
            text = text.substr(dot + 1);
        }
        const auto parsed = parse_fix(text, error);
        if (!parsed) return false;
        for (size_t c = 0; c < nc; ++c) {
            if (only >= 0 && static_cast<int>(c) != only) continue;
            double& slot = setup.classes[c].fixed[static_cast<size_t>(parsed->first)];
            if (!std::isnan(slot)) {
                *error = "--fix: " + (nc > 1 ? o.labels[c] + "." : std::string()) + "pen" +
                         std::to_string(parsed->first) + " is fixed twice";
                return false;
            }
            slot = parsed->second;
        }
    }
    setup.estimate_freq = o.estimate_freq;
    setup.freq = o.freq;
    setup.eps = o.eps;
    *out = setup;
    return true;
}

}  // namespace pedpoly::cli
