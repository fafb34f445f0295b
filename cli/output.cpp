#include "output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "io/text_fields.h"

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

std::string csv_number(double v) { return std::isfinite(v) ? format_string("%.17g", v) : "NA"; }

void print_fit(std::ostream& out, Format format, const FitReport& r) {
    const FitResult& fit = r.result;
    const Model& model = r.model;
    if (format == Format::csv) {
        out << "parameter,estimate,std_error,relation,fixed,at_bound,model,allele_freq,log_likelihood,converged\n";
        for (int i = 0; i < 3; ++i) {
            const size_t ii = static_cast<size_t>(i);
            bool at_bound = false;
            for (size_t j = 0; j < model.size(); ++j)
                if (fit.at_bound[j] && model.columns[j][ii] != 0.0) at_bound = true;
            out << "pen" << i << ',' << csv_number(fit.pen[ii]) << ','
                << (model.fixed[ii] ? "NA" : csv_number(fit.se_pen[ii])) << ",\"" << model.relation(i) << "\","
                << (model.fixed[ii] ? "TRUE" : "FALSE") << ',' << (at_bound ? "TRUE" : "FALSE") << ','
                << model_name(model.kind) << ',' << format_string("%.17g", r.allele_freq) << ','
                << csv_number(fit.log_likelihood) << ',' << (fit.converged ? "TRUE" : "FALSE") << '\n';
        }
        return;
    }
    if (format == Format::json) {
        Json pens = Json::object();
        for (int i = 0; i < 3; ++i) {
            const size_t ii = static_cast<size_t>(i);
            bool at_bound = false;
            for (size_t j = 0; j < model.size(); ++j)
                if (fit.at_bound[j] && model.columns[j][ii] != 0.0) at_bound = true;
            pens["pen" + std::to_string(i)] = Json{{"estimate", number_or_null(fit.pen[ii])},
                                                   {"se", model.fixed[ii] ? Json(nullptr) : number_or_null(fit.se_pen[ii])},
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

namespace {

Json score_json(const std::array<double, 3>& g) {
    return Json::array({number_or_null(g[0]), number_or_null(g[1]), number_or_null(g[2])});
}

Json per_pedigree_json(const std::vector<Unit>& units, const std::vector<PointValue>& values) {
    Json fams = Json::array();
    for (size_t i = 0; i < units.size() && i < values.size(); ++i) {
        const Unit& u = units[i];
        const PointValue& v = values[i];
        fams.push_back(Json{{"pedigree", u.ped.name},
                            {"family", u.ped.family},
                            {"individuals", u.ped.n},
                            {"phenotyped", u.ped.phenotyped},
                            {"method", method_label(v.method)},
                            {"log_likelihood", number_or_null(v.log_likelihood)},
                            {"score", score_json(v.score)}});
    }
    return fams;
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

void print_eval(std::ostream& out, Format format, const EvalReport& r) {
    const bool per = r.units != nullptr;
    if (format == Format::json) {
        Json points = Json::array();
        for (const EvalPoint& pt : r.points) {
            Json j{{"pen", pt.pen}, {"log_likelihood", number_or_null(pt.total.log_likelihood)},
                   {"score", score_json(pt.total.score)}};
            if (per) j["per_pedigree"] = per_pedigree_json(*r.units, pt.per_unit);
            points.push_back(j);
        }
        Json doc{{"command", "eval"}, {"allele_freq", r.allele_freq}};
        if (r.points.size() == 1) {
            // One point: its values at the top level as well.
            const EvalPoint& pt = r.points[0];
            doc["pen"] = pt.pen;
            doc["data"] = data_json(r.data);
            doc["log_likelihood"] = number_or_null(pt.total.log_likelihood);
            doc["score"] = score_json(pt.total.score);
            doc["evaluations"] = methods_json(r.methods);
            if (per) doc["per_pedigree"] = per_pedigree_json(*r.units, pt.per_unit);
        } else {
            doc["data"] = data_json(r.data);
            doc["evaluations"] = methods_json(r.methods);
        }
        doc["points"] = points;
        out << doc.dump(2) << '\n';
        return;
    }
    if (format == Format::csv) {
        if (!per) {
            out << "pen0,pen1,pen2,allele_freq,log_likelihood,d_pen0,d_pen1,d_pen2\n";
            for (const EvalPoint& pt : r.points)
                out << format_string("%.17g,%.17g,%.17g,%.17g,", pt.pen[0], pt.pen[1], pt.pen[2], r.allele_freq)
                    << csv_number(pt.total.log_likelihood) << ',' << csv_number(pt.total.score[0]) << ','
                    << csv_number(pt.total.score[1]) << ',' << csv_number(pt.total.score[2]) << '\n';
            return;
        }
        out << "pen0,pen1,pen2,pedigree,family,individuals,phenotyped,method,log_likelihood,d_pen0,d_pen1,d_pen2\n";
        for (const EvalPoint& pt : r.points)
            for (size_t i = 0; i < r.units->size() && i < pt.per_unit.size(); ++i) {
                const Unit& u = (*r.units)[i];
                const PointValue& v = pt.per_unit[i];
                out << format_string("%.17g,%.17g,%.17g,", pt.pen[0], pt.pen[1], pt.pen[2]) << csv_field(u.ped.name)
                    << ',' << csv_field(u.ped.family) << ',' << u.ped.n << ',' << u.ped.phenotyped << ','
                    << method_label(v.method) << ',' << csv_number(v.log_likelihood) << ',' << csv_number(v.score[0])
                    << ',' << csv_number(v.score[1]) << ',' << csv_number(v.score[2]) << '\n';
            }
        return;
    }
    if (r.points.size() == 1) {
        const EvalPoint& pt = r.points[0];
        out << format_string("log-likelihood at pen = (%.6g, %.6g, %.6g), p = %.6g: %.12g\n", pt.pen[0], pt.pen[1],
                             pt.pen[2], r.allele_freq, pt.total.log_likelihood);
        out << format_string("score: d/dpen0 = %.12g, d/dpen1 = %.12g, d/dpen2 = %.12g\n", pt.total.score[0],
                             pt.total.score[1], pt.total.score[2]);
    } else {
        out << format_string("log-likelihood at %zu points, p = %.6g\n", r.points.size(), r.allele_freq);
        out << format_string("%10s %10s %10s %20s %14s %14s %14s\n", "pen0", "pen1", "pen2", "logL", "d/dpen0",
                             "d/dpen1", "d/dpen2");
        for (const EvalPoint& pt : r.points)
            out << format_string("%10.6g %10.6g %10.6g %20.12g %14.8g %14.8g %14.8g\n", pt.pen[0], pt.pen[1], pt.pen[2],
                                 pt.total.log_likelihood, pt.total.score[0], pt.total.score[1], pt.total.score[2]);
    }
    out << data_text(r.data) << '\n' << methods_text(r.methods) << '\n';
    if (per) {
        for (const EvalPoint& pt : r.points) {
            out << '\n';
            if (r.points.size() > 1)
                out << format_string("at pen = (%.6g, %.6g, %.6g):\n", pt.pen[0], pt.pen[1], pt.pen[2]);
            out << format_string("%-20s %6s %6s %-11s %18s %14s %14s %14s\n", "pedigree", "n", "pheno", "method", "logL",
                                 "d/dpen0", "d/dpen1", "d/dpen2");
            for (size_t i = 0; i < r.units->size() && i < pt.per_unit.size(); ++i) {
                const Unit& u = (*r.units)[i];
                const PointValue& v = pt.per_unit[i];
                out << format_string("%-20s %6d %6d %-11s %18.12g %14.8g %14.8g %14.8g\n",
                                     io::printable(u.ped.name, 60).c_str(), u.ped.n,
                                     u.ped.phenotyped, method_label(v.method), v.log_likelihood, v.score[0], v.score[1],
                                     v.score[2]);
            }
        }
    }
}

PolynomialWriter::PolynomialWriter(std::ostream& out, Format format, double allele_freq)
    : out_(out), format_(format), freq_(format_string("%.17g", allele_freq)) {
    if (format_ == Format::csv) out_ << "family,base,n_terms,coef,a,b,c,allele_freq\n";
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
                 << format_string("%.17g", coef) << ',' << e % b << ',' << (e % b2) / b << ',' << e / b2 << ',' << freq_
                 << '\n';
        return;
    }
    out_ << (first_ ? "\n" : ",\n") << "  {\"family\": " << json_string(name) << ", \"base\": " << rec.base
         << ", \"allele_freq\": " << freq_ << ", \"n_terms\": " << rec.terms.size() << ", \"terms\": [";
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
