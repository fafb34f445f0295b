#include "output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace pedpoly::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string format_string(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json data_json(const DataSummary& d) {
    return Json{{"families", d.families},
                {"pedigrees", d.pedigrees},
                {"independent_parts", d.independent_parts},
                {"individuals", d.individuals},
                {"phenotyped", d.phenotyped},
                {"skipped_pedigrees", d.skipped_pedigrees},
                {"skipped_families", d.skipped_families}};
}

Json methods_json(const std::array<long long, 3>& m) {
    return Json{{"polynomial", m[0]}, {"direct", m[1]}, {"closed_form", m[2]}};
}

std::string data_text(const DataSummary& d) {
    std::string s = format_string("data: %zu families, %zu pedigrees, %lld individuals, %d phenotyped", d.families,
                                  d.pedigrees, d.individuals, d.phenotyped);
    if (d.independent_parts > 0)
        s += format_string("\n      (%zu of the pedigrees are unlinked individuals, each counted as an independent founder)",
                           d.independent_parts);
    if (d.skipped_pedigrees > 0)
        s += format_string("\n      skipped: %zu pedigrees of %zu families", d.skipped_pedigrees, d.skipped_families);
    return s;
}

std::string methods_text(const std::array<long long, 3>& m) {
    return format_string("evaluations: %lld polynomial, %lld direct, %lld closed form (unlinked individuals)", m[0], m[1],
                         m[2]);
}

}  // namespace

const char* method_label(int method) {
    switch (method) {
        case used_polynomial: return "polynomial";
        case used_direct: return "direct";
        case used_closed_form: return "closed-form";
    }
    return "?";
}

std::string json_string(const std::string& s) { return Json(s).dump(); }

void print_fit(std::ostream& out, Format format, const FitReport& r) {
    const FitResult& fit = r.result;
    const Model& model = r.model;
    if (format == Format::json) {
        Json pens = Json::object();
        for (int i = 0; i < 3; ++i) {
            const size_t ii = static_cast<size_t>(i);
            bool at_bound = false;
            for (size_t j = 0; j < model.size(); ++j)
                if (fit.at_bound[j] && model.columns[j][ii] != 0.0) at_bound = true;
            pens["pen" + std::to_string(i)] = Json{{"estimate", number_or_null(fit.pen[ii])},
                                                   {"se", number_or_null(fit.se_pen[ii])},
                                                   {"relation", model.relation(i)},
                                                   {"fixed", model.fixed[ii]},
                                                   {"at_bound", at_bound}};
        }
        Json params = Json::array();
        for (size_t j = 0; j < model.size(); ++j)
            params.push_back(Json{{"name", model.parameter_name(j)},
                                  {"estimate", fit.theta[j]},
                                  {"se", number_or_null(fit.se_theta[j])},
                                  {"at_bound", static_cast<bool>(fit.at_bound[j])}});
        Json runs = Json::array();
        for (const StartRun& run : fit.runs)
            runs.push_back(Json{{"start", run.start},
                                {"end", run.theta},
                                {"log_likelihood", number_or_null(run.log_likelihood)},
                                {"evaluations", run.evaluations},
                                {"status", run.status}});
        Json cov = Json::array();
        for (const auto& row : fit.covariance) cov.push_back(row);
        Json doc{{"command", "fit"},
                 {"model", model_name(model.kind)},
                 {"allele_freq", r.allele_freq},
                 {"data", data_json(r.data)},
                 {"penetrances", pens},
                 {"parameters", params},
                 {"covariance", cov},
                 {"log_likelihood", number_or_null(fit.log_likelihood)},
                 {"converged", fit.converged},
                 {"status", fit.status},
                 {"information_ok", fit.information_ok},
                 {"gradient_in_se", number_or_null(fit.gradient_in_se)},
                 {"starts", fit.runs.size()},
                 {"starts_at_best", fit.starts_at_best},
                 {"runs", runs},
                 {"points_evaluated", fit.evaluations},
                 {"evaluations", methods_json(r.methods)},
                 {"timing", Json{{"read_s", r.timing.read},
                                 {"build_s", r.timing.build},
                                 {"fit_s", r.timing.fit},
                                 {"threads", r.timing.threads}}}};
        out << doc.dump(2) << '\n';
        return;
    }
    out << "penetrance fit: " << model_name(model.kind) << " model, allele frequency p = "
        << format_string("%.6g", r.allele_freq) << '\n';
    out << data_text(r.data) << "\n\n";
    out << format_string("  %-6s %12s %12s\n", "", "estimate", "std.error");
    for (int i = 0; i < 3; ++i) {
        const size_t ii = static_cast<size_t>(i);
        std::string note;
        const std::string rel = model.relation(i);
        if (rel != "pen" + std::to_string(i)) note = rel == "fixed" ? "fixed" : "= " + rel;
        for (size_t j = 0; j < model.size(); ++j)
            if (fit.at_bound[j] && model.columns[j][ii] != 0.0 && note.find("bound") == std::string::npos)
                note += note.empty() ? "at bound" : ", at bound";
        const std::string se = model.fixed[ii] ? "-" : std::isfinite(fit.se_pen[ii]) ? format_string("%.6f", fit.se_pen[ii]) : "n/a";
        std::string line = format_string("  pen%-3d %12.6f %12s", i, fit.pen[ii], se.c_str());
        if (!note.empty()) line += "  " + note;
        out << line << '\n';
    }
    out << '\n' << format_string("log-likelihood: %.6f\n", fit.log_likelihood);
    if (model.size() == 0) {
        out << "converged: yes (every penetrance fixed, nothing to fit)\n";
    } else {
        out << "converged: " << (fit.converged ? "yes" : "NO") << " (" << fit.status << "; "
            << fit.starts_at_best << " of " << fit.runs.size() << " starting points reached the best value";
        if (std::isfinite(fit.gradient_in_se)) out << format_string("; |score| x s.e. <= %.1e", fit.gradient_in_se);
        out << ")\n";
        const int lower = static_cast<int>(fit.runs.size()) - fit.starts_at_best;
        if (lower > 0)
            out << format_string("note: %d starting point%s ended lower (best of them: log-likelihood %.6f)\n", lower,
                                 lower == 1 ? "" : "s", fit.best_other);
        if (!fit.information_ok)
            out << "standard errors: not available; the observed information is not positive definite (the data do not "
                   "identify every free parameter, or the maximum is on a bound)\n";
    }
    out << methods_text(r.methods) << '\n';
}

void print_eval(std::ostream& out, Format format, const EvalReport& r) {
    if (format == Format::json) {
        Json doc{{"command", "eval"},
                 {"allele_freq", r.allele_freq},
                 {"pen", r.pen},
                 {"data", data_json(r.data)},
                 {"log_likelihood", number_or_null(r.total.log_likelihood)},
                 {"score", Json::array({number_or_null(r.total.score[0]), number_or_null(r.total.score[1]),
                                        number_or_null(r.total.score[2])})},
                 {"evaluations", methods_json(r.methods)}};
        if (r.units && r.per_unit) {
            Json fams = Json::array();
            for (size_t i = 0; i < r.units->size(); ++i) {
                const Unit& u = (*r.units)[i];
                const PointValue& v = (*r.per_unit)[i];
                fams.push_back(Json{{"pedigree", u.ped.name},
                                    {"family", u.ped.family},
                                    {"individuals", u.ped.n},
                                    {"phenotyped", u.ped.phenotyped},
                                    {"method", method_label(v.method)},
                                    {"log_likelihood", number_or_null(v.log_likelihood)},
                                    {"score", Json::array({number_or_null(v.score[0]), number_or_null(v.score[1]),
                                                           number_or_null(v.score[2])})}});
            }
            doc["per_pedigree"] = fams;
        }
        out << doc.dump(2) << '\n';
        return;
    }
    out << format_string("log-likelihood at pen = (%.6g, %.6g, %.6g), p = %.6g: %.12g\n", r.pen[0], r.pen[1], r.pen[2],
                         r.allele_freq, r.total.log_likelihood);
    out << format_string("score: d/dpen0 = %.12g, d/dpen1 = %.12g, d/dpen2 = %.12g\n", r.total.score[0],
                         r.total.score[1], r.total.score[2]);
    out << data_text(r.data) << '\n' << methods_text(r.methods) << '\n';
    if (r.units && r.per_unit) {
        out << '\n'
            << format_string("%-20s %6s %6s %-11s %18s %14s %14s %14s\n", "pedigree", "n", "pheno", "method", "logL",
                             "d/dpen0", "d/dpen1", "d/dpen2");
        for (size_t i = 0; i < r.units->size(); ++i) {
            const Unit& u = (*r.units)[i];
            const PointValue& v = (*r.per_unit)[i];
            out << format_string("%-20s %6d %6d %-11s %18.12g %14.8g %14.8g %14.8g\n", u.ped.name.c_str(), u.ped.n,
                                 u.ped.phenotyped, method_label(v.method), v.log_likelihood, v.score[0], v.score[1],
                                 v.score[2]);
        }
    }
}

PolynomialWriter::PolynomialWriter(std::ostream& out, Format format) : out_(out), format_(format) {
    if (format_ == Format::csv) out_ << "family,base,n_terms,coef,a,b,c\n";
    else out_ << "[";
}

PolynomialWriter::~PolynomialWriter() { finish(); }

void PolynomialWriter::write(const PolynomialRecord& rec) {
    const long long b = rec.base, b2 = b * b;
    std::string name = rec.name;
    if (format_ == Format::csv) {
        // Quote a name that would break the CSV.
        if (name.find_first_of(",\"\n") != std::string::npos) {
            std::string q = "\"";
            for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            name = q + "\"";
        }
        for (const auto& [coef, e] : rec.terms)
            out_ << name << ',' << rec.base << ',' << rec.terms.size() << ','
                 << format_string("%.17g", coef) << ',' << e % b << ',' << (e % b2) / b << ',' << e / b2 << '\n';
        return;
    }
    out_ << (first_ ? "\n" : ",\n") << "  {\"family\": " << json_string(name) << ", \"base\": " << rec.base
         << ", \"n_terms\": " << rec.terms.size() << ", \"terms\": [";
    first_ = false;
    for (size_t i = 0; i < rec.terms.size(); ++i) {
        const auto& [coef, e] = rec.terms[i];
        out_ << (i ? ", " : "") << "{\"coef\": " << format_string("%.17g", coef) << ", \"a\": " << e % b
             << ", \"b\": " << (e % b2) / b << ", \"c\": " << e / b2 << '}';
    }
    out_ << "]}";
}

void PolynomialWriter::finish() {
    if (finished_) return;
    finished_ = true;
    if (format_ == Format::json) out_ << (first_ ? "]\n" : "\n]\n");
}

}  // namespace pedpoly::cli
