/*
 * Writes the results of the commands as CSV, JSON or text. A print function receives a filled
 * report; those with a text form handle CSV and JSON in branches that return early and then fall
 * through to the text. The helpers csv_number and number_or_null turn non-finite values into NA
 * and null. Natural parameters are addressed by one index across the parallel arrays of
 * FitSummary, so the order of those arrays must agree. PolynomialWriter works differently: it
 * streams records one at a time between its constructor and finish.
 */
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "io/text_fields.h"
#include "rejections.h"

namespace pedpoly::cli {

namespace {

using Json = nlohmann::ordered_json;

// Formats as printf does into a 512-byte buffer. vsnprintf cuts longer output to 511 characters
// and still ends it with a zero. Arguments are not checked against the format here, so conversions
// must match their types: %zu for size_t, %lld for long long. Text that must appear in full is
// joined with + instead, as print_fit does with parameter names.
std::string format_string(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// JSON has no notation for NaN or infinity, so a standard error that could not be computed, for
// example, is written as null.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// ordered_json keeps keys in the order they are inserted, so the order of this list is the order
// in the output. The fit, segregation, eval, carriers and cosegregation documents share this
// object.
Json data_json(const DataSummary& d) {
    return Json{{"families", d.families},
                {"pedigrees", d.pedigrees},
                {"independent_parts", d.independent_parts},
                {"individuals", d.individuals},
                {"phenotyped", d.phenotyped},
                {"tested", d.tested},
                {"tested_probands", d.tested_probands},
                {"skipped_pedigrees", d.skipped_pedigrees},
                {"skipped_families", d.skipped_families}};
}

Json timing_json(const Timing& t) {
    return Json{{"read_s", t.read}, {"build_s", t.build}, {"fit_s", t.fit}, {"threads", t.threads}};
}

// The counts are indexed 0 polynomial, 1 direct, 2 closed form. methods_text reads the same
// positions, so a change of order must reach both.
Json methods_json(const std::array<long long, 3>& m) {
    return Json{{"polynomial", m[0]}, {"direct", m[1]}, {"closed_form", m[2]}};
}

// The lead line is always present, while the tested, unlinked and skipped counts appear when above
// zero. Continuation lines start with six spaces, the width of "data: ", to stand under its text.
std::string data_text(const DataSummary& d) {
    std::string s = "data: " + plural(d.families, "family") + ", " + plural(d.pedigrees, "pedigree") + ", " +
                    plural(static_cast<size_t>(d.individuals), "individual") + format_string(", %d phenotyped", d.phenotyped);
    if (d.tested > 0) s += format_string(", %lld tested at the variant", d.tested);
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

// An ascertainment other than "proband" gives an empty string, which the JSON reports still write
// under conditioned_on. With "proband", a single tested proband is enough to make the genotypes
// part of the condition.
std::string conditioned_on(const std::string& ascertainment, const DataSummary& data) {
    if (ascertainment != "proband") return "";
    return data.tested_probands > 0 ? "the probands' phenotypes and genotypes" : "the probands' phenotypes";
}

namespace {

// ", corrected for ... (conditioned on ...)" for a report's first line.
std::string correction_text(const std::string& ascertainment, const DataSummary& data) {
    // The full text starts with ", " because it continues a sentence. print_eval drops those two
    // characters to use it as a line of its own, and tests for the empty result first.
    if (ascertainment != "proband") return "";
    return ", corrected for ascertainment through probands (conditioned on " + conditioned_on(ascertainment, data) + ")";
}

}  // namespace

const char* method_label(int method) {
    switch (method) {
        case used_polynomial: return pedpoly_method_name(PEDPOLY_METHOD_POLYNOMIAL);
        case used_direct: return pedpoly_method_name(PEDPOLY_METHOD_DIRECT);
        case used_closed_form: return pedpoly_method_name(PEDPOLY_METHOD_CLOSED_FORM);
    }
    return "?";
}

// dump adds the surrounding quotes and the escapes, which PolynomialWriter needs because it writes
// its JSON by hand.
std::string json_string(const std::string& s) { return Json(s).dump(); }

// Seventeen significant digits are enough for a double to be read back as the same value.
// Infinities become NA as well as NaN.
std::string csv_number(double v) { return std::isfinite(v) ? format_string("%.17g", v) : "NA"; }

std::string csv_field(const std::string& s) {
    // A field is quoted when it holds a comma, a quote or a line break, and inner quotes are
    // doubled: a"b becomes "a""b". Other fields pass unchanged, so plain names stay bare.
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// units[i] and report i of set describe the same pedigree, and the shorter of the two lists ends
// the loop. Loops are summed up in two ways: how many pedigrees have one, and the highest number
// in a single pedigree.
StructureSummary structure_of(const std::vector<Unit>& units, const AnalysisSet& set) {
    StructureSummary s;
    for (size_t i = 0; i < units.size() && i < set.size(); ++i) {
        const MemberReport& r = set.report(i);
        if (r.loops > 0) ++s.with_loops;
        if (r.method == used_polynomial) ++s.polynomials;
        s.most_loops = std::max(s.most_loops, r.loops);
        // The strict comparison keeps the first pedigree when several share the largest set: of
        // sizes 4, 7 and 7, the second pedigree is named.
        if (r.largest_set > s.largest) {
            s.largest = r.largest_set;
            s.largest_name = units[i].ped.name;
        }
    }
    return s;
}

std::string structure_line(const StructureSummary& st) {
    std::string s = format_string("pedigrees: %zu with loops", st.with_loops);
    if (st.with_loops > 0) s += format_string(" (at most %lld)", st.most_loops);
    s += format_string(", %zu with a polynomial", st.polynomials);
    if (st.largest > 0)
        s += format_string("; largest peeling set %d individuals (pedigree %s)", st.largest,
                           io::printable(st.largest_name, 60).c_str());
    return s;
}

namespace {

// Whether natural parameter i moves with a parameter held at a bound.
bool natural_at_bound(const FitSummary& fit, int i) { return fit.natural_at_bound[static_cast<size_t>(i)] != 0; }

// Rows printed: every penetrance, freq when it is estimated, and tau
// where it is estimated or follows p.
std::vector<int> printed_rows(const FitSummary& fit, bool freq_estimated) {
    // Natural parameters lie as penetrances before freq_index, the frequency at freq_index, then
    // tau up to m. With freq_index 3 and m 7, an estimated frequency and fixed tau give rows 0, 1,
    // 2, 3; a known frequency and free tau give 0, 1, 2, 4, 5, 6. Fixed penetrances stay in the
    // list, fixed tau do not.
    std::vector<int> rows;
    for (int i = 0; i < fit.freq_index; ++i) rows.push_back(i);
    if (freq_estimated) rows.push_back(fit.freq_index);
    for (int i = fit.freq_index + 1; i < fit.m; ++i)
        if (!fit.fixed[static_cast<size_t>(i)]) rows.push_back(i);
    return rows;
}

// The relation text itself serves as the flag, so this string must match the one stored in the fit
// exactly.
bool not_applicable(const FitSummary& fit, int i) { return fit.relations[static_cast<size_t>(i)] == "not applicable"; }

double natural_value(const FitSummary& fit, int i) { return fit.x[static_cast<size_t>(i)]; }

double natural_se(const FitSummary& fit, int i) { return fit.se_x[static_cast<size_t>(i)]; }

// The profile interval of natural parameter i, when there is one.
const ProfileInterval* interval_of(const FitSummary& fit, int i) {
    // Gives null when no level was asked for, when the profile list is too short for i, or when
    // that interval is marked unavailable. The pointer leads into fit, so it must not outlive it.
    if (fit.level <= 0.0 || static_cast<size_t>(i) >= fit.profile.size()) return nullptr;
    const ProfileInterval& p = fit.profile[static_cast<size_t>(i)];
    return p.available ? &p : nullptr;
}

// Model comparison under the estimates: the estimated parameters, AIC and
// BIC (n = the phenotyped individuals, as R's nobs()).
struct Criteria {
    int df = 0;
    double aic = 0.0, bic = 0.0;
    long long n = 0;
};

// With a log-likelihood of -100, 2 estimated parameters and 50 phenotyped individuals, AIC is 200
// + 4 = 204 and BIC is 200 + 2 ln 50, about 207.82.
Criteria criteria(const FitReport& r) {
    Criteria c;
    c.df = r.result.k;
    c.n = r.data.phenotyped;
    c.aic = -2.0 * r.result.loglik + 2.0 * c.df;
    // The floor of 1 keeps the logarithm finite when nobody is phenotyped; the BIC penalty is then
    // 0.
    c.bic = -2.0 * r.result.loglik + std::log(static_cast<double>(std::max<long long>(c.n, 1))) * c.df;
    return c;
}

}  // namespace

// Rows, criteria and the frequency are worked out once and shared by the three formats, so these
// agree on which parameters appear. The CSV and JSON branches return; what follows them is the
// text report.
void print_fit(std::ostream& out, Format format, const FitReport& r) {
    const FitSummary& fit = r.result;
    const int ip = fit.freq_index;
    const double freq = natural_value(fit, ip);
    const std::vector<int> rows = printed_rows(fit, r.freq_estimated);
    const Criteria c = criteria(r);
    if (format == Format::csv) {
        // Fit-wide values (model, frequency, log-likelihood, criteria) are repeated on the rows
        // after the parameter's own six columns, which keeps the table one flat file. The writes
        // below must follow the order of this header's 18 columns.
        out << "parameter,estimate,std_error,relation,fixed,at_bound,model,allele_freq,log_likelihood,converged,df,aic,"
               "bic,profile_level,profile_lower,profile_upper,profile_lower_at_bound,profile_upper_at_bound\n";
        auto flag = [](bool b) { return b ? "TRUE" : "FALSE"; };
        for (int i : rows) {
            const bool fixed = fit.fixed[static_cast<size_t>(i)] != 0;
            out << csv_field(fit.natural_names[static_cast<size_t>(i)]) << ',' << csv_number(natural_value(fit, i))
                << ',' << (fixed ? "NA" : csv_number(natural_se(fit, i))) << ",\"" << fit.relations[static_cast<size_t>(i)] << "\","
                << flag(fixed) << ',' << flag(natural_at_bound(fit, i)) << ',' << csv_field(r.model) << ','
                << csv_number(freq) << ',' << csv_number(fit.loglik) << ',' << flag(fit.converged) << ','
                << c.df << ',' << csv_number(c.aic) << ',' << csv_number(c.bic) << ',';
            // Without an interval the level is still given when one was asked for, followed by
            // four NA, which keeps the row at the header's 18 columns.
            if (const ProfileInterval* p = interval_of(fit, i))
                out << csv_number(fit.level) << ',' << csv_number(p->lower) << ',' << csv_number(p->upper) << ','
                    << flag(p->lower_at_bound) << ',' << flag(p->upper_at_bound) << '\n';
            else
                out << (fit.level > 0 ? csv_number(fit.level) : "NA") << ",NA,NA,NA,NA\n";
        }
        return;
    }
    if (format == Format::json) {
        Json pens = Json::object(), estimates = Json::object();
        for (int i : rows) {
            const bool fixed = fit.fixed[static_cast<size_t>(i)] != 0;
            Json e{{"estimate", number_or_null(natural_value(fit, i))},
                   {"se", fixed ? Json(nullptr) : number_or_null(natural_se(fit, i))},
                   {"relation", fit.relations[static_cast<size_t>(i)]},
                   {"fixed", fixed},
                   {"at_bound", natural_at_bound(fit, i)}};
            // The key profile_interval is absent when no level was asked for, and null when one
            // was but this parameter has no interval, so a reader can tell the two apart.
            if (fit.level > 0) {
                const ProfileInterval* p = interval_of(fit, i);
                e["profile_interval"] = p == nullptr ? Json(nullptr)
                                                     : Json{{"lower", number_or_null(p->lower)},
                                                            {"upper", number_or_null(p->upper)},
                                                            {"lower_at_bound", p->lower_at_bound},
                                                            {"upper_at_bound", p->upper_at_bound}};
            }
            // Penetrances lie before ip, so they go into both objects; the frequency and tau reach
            // estimates alone.
            if (i < ip) pens[fit.natural_names[static_cast<size_t>(i)]] = e;
            estimates[fit.natural_names[static_cast<size_t>(i)]] = e;
        }
        Json params = Json::array();
        // These are the k estimated parameters, not the natural ones of the rows above. The second
        // bound makes the list shorter, instead of reading past the end, if theta holds fewer than
        // k values.
        for (size_t j = 0; j < static_cast<size_t>(fit.k) && j < fit.theta.size(); ++j)
            params.push_back(Json{{"name", fit.names[j]},
                                  {"estimate", fit.theta[j]},
                                  {"se", number_or_null(fit.se[j])},
                                  {"at_bound", fit.at_bound[j] != 0}});
        Json runs = Json::array();
        for (const FitRun& run : fit.runs) {
            runs.push_back(Json{{"start", run.start},
                                {"end", run.end},
                                {"log_likelihood", number_or_null(run.loglik)},
                                {"evaluations", run.evaluations},
                                {"status", run.status}});
        }
        Json cov = Json::array();
        const size_t k = static_cast<size_t>(fit.k);
        // The matrix is stored by rows, so entry (a, b) is at a * k + b: for k = 3, row 1 and
        // column 2 are at 5. When the stored size is not k * k the condition fails at once and
        // covariance is written as an empty list.
        for (size_t a = 0; a < k && fit.covariance.size() == k * k; ++a) {
            Json row = Json::array();
            for (size_t b = 0; b < k; ++b) row.push_back(number_or_null(fit.covariance[a * k + b]));
            cov.push_back(row);
        }
        // Of x itself, in the order of natural_names: what carriers --from-fit reads.
        Json natural_cov = nullptr;
        const size_t m = static_cast<size_t>(fit.m);
        // The m by m matrix is written together with its names and values, in one order. A
        // different size, such as nothing stored for m above 0, leaves the key null. The rows
        // declared here hide the list of printed rows inside this block.
        if (fit.natural_covariance.size() == m * m) {
            Json rows = Json::array();
            for (size_t a = 0; a < m; ++a) {
                Json row = Json::array();
                for (size_t b = 0; b < m; ++b) row.push_back(number_or_null(fit.natural_covariance[a * m + b]));
                rows.push_back(row);
            }
            natural_cov = Json{{"names", fit.natural_names}, {"x", fit.x}, {"matrix", rows}};
        }
        Json doc{{"command", "fit"},
                 {"model", r.model},
                 {"classes", fit.classes},
                 {"ascertainment", r.ascertainment},
                 {"conditioned_on", conditioned_on(r.ascertainment, r.data)},
                 {"allele_freq", freq},
                 {"freq_estimated", r.freq_estimated},
                 {"data", data_json(r.data)},
                 {"penetrances", pens},
                 {"estimates", estimates},
                 {"parameters", params},
                 {"covariance", cov},
                 {"natural_covariance", natural_cov},
                 {"log_likelihood", number_or_null(fit.loglik)},
                 {"df", c.df},
                 {"aic", number_or_null(c.aic)},
                 {"bic", number_or_null(c.bic)},
                 {"nobs", c.n},
                 {"profile_level", fit.level > 0 ? Json(fit.level) : Json(nullptr)},
                 {"converged", fit.converged},
                 {"status", fit.status},
                 {"accurate", fit.accurate},
                 {"information_ok", !fit.information_singular},
                 {"gradient_in_se", number_or_null(fit.score_in_se)},
                 {"starts", runs.size()},
                 {"starts_at_best", fit.starts_at_best},
                 {"runs", runs},
                 {"points_evaluated", fit.evaluations},
                 {"evaluations", methods_json(r.methods)},
                 {"structure", r.structure},
                 {"timing", timing_json(r.timing)}};
        out << doc.dump(2) << '\n';
        return;
    }
    out << "penetrance fit: " << r.model << " model";
    if (fit.classes > 1) out << " (" << fit.classes << " liability classes)";
    if (r.freq_estimated)
        out << ", allele frequency estimated";
    else
        out << ", allele frequency p = " << format_string("%.6g", freq);
    out << correction_text(r.ascertainment, r.data) << '\n' << data_text(r.data) << '\n' << r.structure << "\n\n";
    size_t width = 6;
    for (int i : rows) width = std::max(width, fit.natural_names[static_cast<size_t>(i)].size());
    out << "  " << std::string(width, ' ') << format_string(" %12s %12s", "estimate", "std.error");
    if (fit.level > 0) out << format_string("   %g%% profile interval", 100 * fit.level);
    out << '\n';
    bool reaches_bound = false;
    // An end at its bound is marked, since it is no cut-off of the likelihood.
    auto end_text = [&](double v, bool at_bound) {
        // Both ends pass through here, so the flag is set as a side effect while the rows are
        // formatted, and decides afterwards whether the footnote is printed. The blank in place of
        // the star keeps the columns aligned.
        reaches_bound = reaches_bound || at_bound;
        return format_string("%.6f%s", v, at_bound ? "*" : " ");
    };
    for (int i : rows) {
        const std::string& name = fit.natural_names[static_cast<size_t>(i)];
        const bool fixed = fit.fixed[static_cast<size_t>(i)] != 0;
        std::string note;
        const std::string rel = fit.relations[static_cast<size_t>(i)];
        // A parameter whose relation is its own name stands for itself and gets no note from it.
        // Otherwise "fixed" and "not applicable" are shown as they are, and a dependence reads as
        // an equation, such as "= pen1" for a pen2 tied to pen1.
        if (rel != name) note = rel == "fixed" || rel == "not applicable" ? rel : "= " + rel;
        if (natural_at_bound(fit, i)) note += note.empty() ? "at bound" : ", at bound";
        const double se = natural_se(fit, i);
        const bool absent = not_applicable(fit, i);
        // A dash means that no error is to be expected, as the parameter is fixed or does not
        // apply; n/a means that one was expected but is not finite.
        const std::string se_text = fixed || absent ? "-" : std::isfinite(se) ? format_string("%.6f", se) : "n/a";
        const std::string value = absent ? "-" : format_string("%.6f", natural_value(fit, i));
        std::string line = "  " + name + std::string(width - name.size(), ' ') +
                           format_string(" %12s %12s", value.c_str(), se_text.c_str());
        if (fit.level > 0) {
            const ProfileInterval* p = interval_of(fit, i);
            line += p == nullptr ? format_string("   %-23s", fixed ? "-" : "n/a")
                                 : "   " + end_text(p->lower, p->lower_at_bound) + "  " +
                                       end_text(p->upper, p->upper_at_bound) + "  ";
        }
        if (!note.empty()) line += "  " + note;
        // The padded interval column leaves blanks at the end of rows without a note; they are
        // removed here.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
    if (reaches_bound)
        out << "* the interval reaches the parameter's bound: the likelihood stays above the cut-off up to it\n";
    // Fixed rows show a dash and need no explanation, so the note is triggered by a row that is
    // not fixed and has no interval. The break prints it once.
    if (fit.level > 0 && rows.size() > 0)
        for (int i : rows)
            if (interval_of(fit, i) == nullptr && fit.fixed[static_cast<size_t>(i)] == 0) {
                out << "n/a: it follows more than one estimated parameter, whose own intervals are given\n";
                break;
            }
    out << '\n' << format_string("log-likelihood: %.6f\n", fit.loglik);
    out << format_string("df: %d, AIC: %.6f, BIC: %.6f (n = %lld phenotyped individuals)\n", c.df, c.aic, c.bic, c.n);
    // With k = 0 there was nothing to search for, so the lines on starting points and standard
    // errors are skipped.
    if (fit.k == 0) {
        out << "converged: " << (fit.converged ? "yes (every parameter fixed, nothing to fit)" : "NO (" + fit.status + ")")
            << '\n';
    } else {
        const size_t n_starts = fit.runs.size();
        out << "converged: " << (fit.converged ? "yes" : "NO") << " (" << fit.status << "; " << fit.starts_at_best
            << " of " << n_starts << " starting points reached the best value";
        if (std::isfinite(fit.score_in_se)) out << format_string("; |score| x s.e. <= %.1e", fit.score_in_se);
        out << ")\n";
        // Starts that did not reach the best value are the remainder: 10 runs with 8 at the best
        // leave 2. The note also needs a finite value among them to quote.
        const int lower = static_cast<int>(n_starts) - fit.starts_at_best;
        if (lower > 0 && std::isfinite(fit.best_other))
            out << format_string("note: %d starting point%s ended lower (best of them: log-likelihood %.6f)\n", lower,
                                 lower == 1 ? "" : "s", fit.best_other);
        if (fit.information_singular)
            out << "standard errors: not available; the observed information is not positive definite (the data do not "
                   "identify every free parameter, or the maximum is on a bound)\n";
        if (!fit.accurate) out << "warning: the likelihood at the estimate is not accurate to the tolerance\n";
    }
    out << methods_text(r.methods) << format_string(", %d points", fit.evaluations) << '\n';
}

// Reports several hypotheses on the same data, one entry of r.rows each. A hypothesis can be
// unfitted, and h.fit is then left unread: CSV gives it an empty row list, JSON an empty estimates
// object, and text skips it.
void print_segregation(std::ostream& out, Format format, const SegregationReport& r) {
    // The natural parameters a row reports: penetrances, p where estimated
    // and entering, tau where it moves.
    auto rows_of = [&](const FitSummary& fit) {
        std::vector<int> rows;
        // printed_rows can include parameters the hypothesis does not use. They have a slot but
        // nothing to report, so they are left out here, whereas print_fit shows them with dashes.
        for (int i : printed_rows(fit, r.freq_estimated))
            if (!not_applicable(fit, i)) rows.push_back(i);
        return rows;
    };
    auto rule_mark = [](const HypothesisLine& h) {
        // The marks refer to the footnotes printed below the table; a p-value obtained by another
        // rule carries none.
        return h.rule == PEDPOLY_P_CHI_BAR ? "*" : h.rule == PEDPOLY_P_CONSERVATIVE ? "**" : "";
    };
    if (format == Format::csv) {
        out << "model,parameters,log_likelihood,aic,against,chisq,df,p,p_rule,converged,parameter,estimate,std_error,"
               "relation\n";
        for (const HypothesisLine& h : r.rows) {
            // The first ten columns are the same for all parameters of a hypothesis, so they are
            // built once and repeated. against and df are NA when against is empty, since there is
            // then no comparison to describe.
            const std::string head =
                csv_field(h.name) + ',' + (h.fitted ? std::to_string(h.parameters) : "NA") + ',' +
                csv_number(h.loglik) + ',' + csv_number(h.aic) + ',' + (h.against.empty() ? "NA" : h.against) + ',' +
                csv_number(h.chisq) + ',' + (h.against.empty() ? "NA" : std::to_string(h.df)) + ',' +
                csv_number(h.p) + ',' + (h.rule_text.empty() ? "NA" : csv_field(h.rule_text)) + ',' +
                (h.fitted ? (h.converged ? "TRUE" : "FALSE") : "NA");
            const std::vector<int> rows = h.fitted ? rows_of(h.fit) : std::vector<int>{};
            // A hypothesis without parameter rows, such as an unfitted one, still gets one line,
            // with NA in the four parameter columns, so that it does not vanish from the table.
            if (rows.empty()) out << head << ",NA,NA,NA,NA\n";
            for (int i : rows) {
                const bool fixed = h.fit.fixed[static_cast<size_t>(i)] != 0;
                out << head << ',' << csv_field(h.fit.natural_names[static_cast<size_t>(i)]) << ','
                    << csv_number(natural_value(h.fit, i)) << ',' << (fixed ? "NA" : csv_number(natural_se(h.fit, i)))
                    << ',' << csv_field(h.fit.relations[static_cast<size_t>(i)]) << '\n';
            }
        }
        return;
    }
    if (format == Format::json) {
        Json models = Json::array();
        for (const HypothesisLine& h : r.rows) {
            Json estimates = Json::object();
            if (h.fitted)
                for (int i : rows_of(h.fit)) {
                    const bool fixed = h.fit.fixed[static_cast<size_t>(i)] != 0;
                    estimates[h.fit.natural_names[static_cast<size_t>(i)]] =
                        Json{{"estimate", number_or_null(natural_value(h.fit, i))},
                             {"se", fixed ? Json(nullptr) : number_or_null(natural_se(h.fit, i))},
                             {"relation", h.fit.relations[static_cast<size_t>(i)]},
                             {"at_bound", natural_at_bound(h.fit, i)}};
                }
            // lrt is null as a whole when there is no hypothesis to test against. Within a test,
            // chisq and p can still become null by themselves if they are not finite.
            Json lrt = h.against.empty() ? Json(nullptr)
                                         : Json{{"against", h.against},
                                                {"chisq", number_or_null(h.chisq)},
                                                {"df", h.df},
                                                {"p", number_or_null(h.p)},
                                                {"rule", h.rule_text},
                                                {"tested_on_bound", h.tested_on_bound}};
            models.push_back(Json{{"name", h.name},
                                  {"description", h.description},
                                  {"fitted", h.fitted},
                                  {"parameters", h.fitted ? Json(h.parameters) : Json(nullptr)},
                                  {"loglik", number_or_null(h.loglik)},
                                  {"aic", number_or_null(h.aic)},
                                  {"lrt", lrt},
                                  {"estimates", estimates},
                                  {"converged", h.fitted && h.converged},
                                  {"status", h.status}});
        }
        // allele_freq is null when the frequency is estimated, because the value then belongs to
        // the separate fits and appears under their estimates where it applies.
        Json doc{{"command", "segregation"},
                 {"classes", r.classes},
                 {"ascertainment", r.ascertainment},
                 {"allele_freq", r.freq_estimated ? Json(nullptr) : number_or_null(r.freq)},
                 {"freq_estimated", r.freq_estimated},
                 {"level", r.level},
                 {"data", data_json(r.data)},
                 {"models", models},
                 {"reading", r.reading},
                 {"structure", r.structure},
                 {"timing", timing_json(r.timing)}};
        out << doc.dump(2) << '\n';
        return;
    }
    out << "segregation analysis";
    if (r.classes > 1) out << " (" << r.classes << " liability classes)";
    out << (r.freq_estimated ? ", allele frequency estimated" : ", allele frequency p = " + format_string("%.6g", r.freq));
    if (r.ascertainment == "proband") out << ", corrected for ascertainment through probands";
    out << '\n' << data_text(r.data) << '\n' << r.structure << "\n\n";
    out << format_string("  %-14s %3s %16s %12s %10s %4s %10s  %s\n", "hypothesis", "k", "log-likelihood", "AIC",
                         "chi-square", "df", "p", "against");
    bool marked = false;
    for (const HypothesisLine& h : r.rows) {
        if (!h.fitted) {
            out << format_string("  %-14s not fitted: the likelihood has no transmission parameters\n", h.name.c_str());
            continue;
        }
        std::string line = format_string("  %-14s %3d %16.6f %12.4f", h.name.c_str(), h.parameters, h.loglik, h.aic);
        if (!h.against.empty()) {
            // Below 0.0001 four decimals would show little but zeros, so the form changes: 0.0312
            // prints as 0.0312, but 0.00003 as 3.00e-05.
            const std::string p = std::isfinite(h.p) ? format_string(h.p < 1e-4 ? "%.2e" : "%.4f", h.p) : "-";
            line += format_string(" %10.4f %4d %10s%-2s %s", h.chisq, h.df, p.c_str(), rule_mark(h), h.against.c_str());
            // Remembered over the rows so that the footnotes appear once, and not at all when no
            // p-value is marked.
            marked = marked || h.rule == PEDPOLY_P_CHI_BAR || h.rule == PEDPOLY_P_CONSERVATIVE;
        }
        if (!h.converged) line += "  (not converged: " + h.status + ")";
        out << line << '\n';
    }
    if (marked)
        out << "\n  *  one parameter the hypothesis restricts is on a bound in the larger model: p from the chi-bar-square\n"
               "     mixture 1/2 chi2(df-1) + 1/2 chi2(df)\n"
               "  ** several are: p from chi2(df), conservative\n";
    out << '\n';
    for (const std::string& line : r.reading) out << "  " << line << '\n';
    out << "\nestimates:\n";
    for (const HypothesisLine& h : r.rows) {
        if (!h.fitted) continue;
        std::string line = format_string("  %-14s", h.name.c_str());
        // A hypothesis takes one line, with the error in brackets after a free parameter, such as
        // "pen1 0.5 (0.04)". A parameter that is fixed or has no finite error shows "(bound)"
        // instead if it lies on a bound, and otherwise its value alone.
        for (int i : rows_of(h.fit)) {
            line += " " + h.fit.natural_names[static_cast<size_t>(i)] + " " + format_string("%.4g", natural_value(h.fit, i));
            const double se = natural_se(h.fit, i);
            if (std::isfinite(se) && !h.fit.fixed[static_cast<size_t>(i)]) line += format_string(" (%.2g)", se);
            else if (natural_at_bound(h.fit, i)) line += " (bound)";
        }
        out << line << '\n';
    }
}

namespace {

// The index is the number of copies of allele 2; a value other than 0 and 1 reads as 2/2.
const char* genotype_name(int g) { return g == 0 ? "1/1" : g == 1 ? "1/2" : "2/2"; }

std::string number_text(double v) { return std::isfinite(v) ? format_string("%.6g", v) : "n/a"; }

}  // namespace

// Prints an age-of-onset fit from two sources that must match: o.parameters[i], in the user's
// units, and entry i of fit's relations and fixed and bound flags. summarise_onset keeps that
// order by walking the natural parameters from 0. Values and intervals come from o, the notes
// beside them from fit.
void print_onset_fit(std::ostream& out, Format format, const FitReport& r, const OnsetReport& o) {
    const FitSummary& fit = r.result;
    // The frequency is taken as the last natural parameter, which is why summarise_onset stops
    // before it; no tau follow it here as they can in print_fit.
    const int ip = fit.m - 1;
    // Rounding matters because the product can fall just under a whole number: 0.29 times 100 is
    // slightly less than 29 in doubles, which a plain cast would turn into 28.
    const int percent = static_cast<int>(std::lround(100.0 * o.level));
    if (format == Format::csv) {
        out << "kind,name,class,genotype,age,estimate,std_error,lower,upper,relation,fixed,log_likelihood,converged\n";
        // Ends both kinds of row with the last four of the 13 columns. For a risk row the relation
        // column holds the interval method, as the calls for risks pass o.interval.
        auto tail = [&](const std::string& relation, bool fixed) {
            out << ",\"" << relation << "\"," << (fixed ? "TRUE" : "FALSE") << ',' << csv_number(fit.loglik) << ','
                << (fit.converged ? "TRUE" : "FALSE") << '\n';
        };
        for (size_t i = 0; i < o.parameters.size(); ++i) {
            const OnsetParameter& p = o.parameters[i];
            // Parameter rows leave class, genotype and age empty, while risk rows leave the name
            // empty; both then have the estimate in the sixth column.
            out << "parameter," << csv_field(p.name) << ",,,," << csv_number(p.value) << ',' << csv_number(p.se) << ','
                << csv_number(p.lower) << ',' << csv_number(p.upper);
            tail(fit.relations[i], fit.fixed[i] != 0);
        }
        if (r.freq_estimated) {
            out << "parameter,freq,,,," << csv_number(fit.x[static_cast<size_t>(ip)]) << ','
                << csv_number(fit.se_x[static_cast<size_t>(ip)]) << ",NA,NA";
            tail(fit.relations[static_cast<size_t>(ip)], false);
        }
        for (const OnsetRisk& k : o.risks) {
            out << "risk,," << csv_field(k.cls) << ',' << genotype_name(k.genotype) << ',' << csv_number(k.age) << ','
                << csv_number(k.risk) << ",NA," << csv_number(k.lower) << ',' << csv_number(k.upper);
            tail(o.interval, false);
        }
        return;
    }
    if (format == Format::json) {
        Json params = Json::object();
        for (size_t i = 0; i < o.parameters.size(); ++i) {
            const OnsetParameter& p = o.parameters[i];
            params[p.name] = Json{{"estimate", number_or_null(p.value)},
                                  {"se", number_or_null(p.se)},
                                  {"lower", number_or_null(p.lower)},
                                  {"upper", number_or_null(p.upper)},
                                  {"relation", fit.relations[i]},
                                  {"fixed", fit.fixed[i] != 0}};
        }
        if (r.freq_estimated)
            params["freq"] = Json{{"estimate", number_or_null(fit.x[static_cast<size_t>(ip)])},
                                  {"se", number_or_null(fit.se_x[static_cast<size_t>(ip)])}};
        Json risks = Json::array();
        for (const OnsetRisk& k : o.risks) {
            Json row{{"genotype", genotype_name(k.genotype)},
                     {"age", k.age},
                     {"risk", number_or_null(k.risk)},
                     {"lower", number_or_null(k.lower)},
                     {"upper", number_or_null(k.upper)}};
            // The class key is present for labelled risks alone; a single class has an empty label
            // and gets no key.
            if (!k.cls.empty()) row["class"] = k.cls;
            risks.push_back(row);
        }
        Json estimated = Json::array();
        for (size_t j = 0; j < static_cast<size_t>(fit.k) && j < fit.theta.size(); ++j)
            estimated.push_back(Json{{"name", fit.names[j]},
                                     {"estimate", fit.theta[j]},
                                     {"se", number_or_null(fit.se[j])},
                                     {"at_bound", fit.at_bound[j] != 0}});
        Json doc{{"command", "fit"},
                 {"onset", o.curve},
                 {"model", r.model},
                 {"classes", fit.classes},
                 {"ascertainment", r.ascertainment},
                 {"conditioned_on", conditioned_on(r.ascertainment, r.data)},
                 {"allele_freq", number_or_null(fit.x[static_cast<size_t>(ip)])},
                 {"freq_estimated", r.freq_estimated},
                 {"data", data_json(r.data)},
                 {"missing_age_dropped", o.dropped},
                 {"estimates", params},
                 {"level", o.level},
                 {"risk_interval", o.interval},
                 {"risks", risks},
                 {"parameters", estimated},
                 {"log_likelihood", number_or_null(fit.loglik)},
                 {"converged", fit.converged},
                 {"status", fit.status},
                 {"information_ok", !fit.information_singular},
                 {"starts", fit.runs.size()},
                 {"starts_at_best", fit.starts_at_best},
                 {"points_evaluated", fit.evaluations},
                 {"evaluations", methods_json(r.methods)},
                 {"structure", r.structure},
                 {"timing", Json{{"read_s", r.timing.read},
                                 {"build_s", r.timing.build},
                                 {"fit_s", r.timing.fit},
                                 {"threads", r.timing.threads}}}};
        out << doc.dump(2) << '\n';
        return;
    }
    out << "onset fit: " << o.curve << ", " << r.model << " model";
    if (fit.classes > 1) out << " (" << fit.classes << " liability classes)";
    if (r.freq_estimated) out << ", allele frequency estimated";
    else out << ", allele frequency p = " << format_string("%.6g", fit.x[static_cast<size_t>(ip)]);
    out << correction_text(r.ascertainment, r.data) << '\n' << data_text(r.data) << '\n';
    if (o.dropped > 0)
        out << format_string("      %lld unaffected individuals without an age taken as of unknown status "
                             "(--missing-age ignore)\n",
                             o.dropped);
    out << r.structure << "\n\n";
    // The minimum of 6 also serves the freq row below, which pads by width - 4 and so needs a
    // width of at least 4.
    size_t width = 6;
    for (const OnsetParameter& p : o.parameters) width = std::max(width, p.name.size());
    out << "  " << std::string(width, ' ')
        << format_string(" %12s %12s   %d%% interval\n", "estimate", "std.error", percent);
    for (size_t i = 0; i < o.parameters.size(); ++i) {
        const OnsetParameter& p = o.parameters[i];
        const bool fixed = fit.fixed[i] != 0;
        std::string note;
        const std::string& rel = fit.relations[i];
        // The relation holds on the scale fitted, while the value in the row is in the user's
        // units, so the two need not agree as an equation; the note says so.
        if (rel != p.name) note = fixed ? "fixed" : "= " + rel + " (on the scale fitted)";
        if (fit.natural_at_bound[i] != 0) note += note.empty() ? "at bound" : ", at bound";
        const std::string se = fixed ? "-" : number_text(p.se);
        const std::string interval = std::isfinite(p.lower) && std::isfinite(p.upper)
                                         ? "[" + number_text(p.lower) + ", " + number_text(p.upper) + "]"
                                         : std::string(fixed ? "" : "n/a");
        out << "  " << p.name << std::string(width - p.name.size(), ' ')
            << format_string(" %12s %12s   ", number_text(p.value).c_str(), se.c_str()) << interval
            << (note.empty() ? "" : "  " + note) << '\n';
    }
    if (r.freq_estimated)
        out << "  freq" << std::string(width - 4, ' ')
            << format_string(" %12s %12s\n", number_text(fit.x[static_cast<size_t>(ip)]).c_str(),
                             number_text(fit.se_x[static_cast<size_t>(ip)]).c_str());
    out << '\n' << format_string("log-likelihood: %.6f\n", fit.loglik);
    out << "converged: " << (fit.converged ? "yes" : "NO") << " (" << fit.status << "; " << fit.starts_at_best << " of "
        << fit.runs.size() << " starting points reached the best value)\n";
    if (fit.information_singular)
        out << "standard errors: not available; the observed information is not positive definite\n";
    if (!o.risks.empty()) {
        // The wording follows how the interval was made. A profile is named first; a delta
        // interval depends on the curve, where a name starting with "penetrance" means the logit
        // scale and others ln H. rfind(text, 0) == 0 tests for a prefix.
        out << "\ncumulative risk by age, " << percent << "% intervals ("
            << (o.interval == "profile"               ? "profile likelihood"
                : o.curve.rfind("penetrance", 0) == 0 ? "delta method on the logit, carried back"
                                                      : "delta method on ln H, carried back")
            << ")";
        // This test relies on the covariate effects, named with the prefix beta., coming after the
        // other parameters: looking at the last one then tells whether the model has covariates.
        if (!o.parameters.empty() && o.parameters.back().name.rfind("beta.", 0) == 0)
            out << ", for the reference person (every numeric covariate at its mean, every factor at its first level)";
        out << ":\n";
        // The first risk speaks for the rest, since summarise_onset labels either all the risks or
        // none.
        const bool classes = !o.risks.front().cls.empty();
        size_t cw = 5;
        for (const OnsetRisk& k : o.risks) cw = std::max(cw, k.cls.size());
        out << "  " << (classes ? format_string("%-*s  ", static_cast<int>(cw), "class") : std::string())
            << format_string("%-8s %6s %10s %10s %10s\n", "genotype", "age", "risk", "lower", "upper");
        for (const OnsetRisk& k : o.risks)
            out << "  " << (classes ? format_string("%-*s  ", static_cast<int>(cw), k.cls.c_str()) : std::string())
                << format_string("%-8s %6g %10.4f %10s %10s\n", genotype_name(k.genotype), k.age, k.risk,
                                 std::isfinite(k.lower) ? format_string("%.4f", k.lower).c_str() : "n/a",
                                 std::isfinite(k.upper) ? format_string("%.4f", k.upper).c_str() : "n/a");
    }
    out << methods_text(r.methods) << format_string(", %d points", fit.evaluations) << '\n';
}

namespace {

Json vector_json(const std::vector<double>& g) {
    Json a = Json::array();
    for (double v : g) a.push_back(number_or_null(v));
    return a;
}

std::vector<double> pens_of(const std::vector<double>& v) {
    // The last entry of a point is the allele frequency, which is dropped to leave the
    // penetrances. Empty input is returned as it is, since end() - 1 would then be invalid.
    return v.empty() ? v : std::vector<double>(v.begin(), v.end() - 1);
}

// Unit, value and report i belong to the same pedigree. The score is cut to the first names.size()
// entries of the gradient, so it covers the penetrances alone, even when the total score also has
// entries for tau.
Json per_pedigree_json(const EvalReport& r, const std::vector<MemberValue>& values) {
    Json fams = Json::array();
    const std::vector<Unit>& units = *r.units;
    for (size_t i = 0; i < units.size() && i < values.size(); ++i) {
        const Unit& u = units[i];
        const MemberValue& v = values[i];
        Json row{{"pedigree", u.ped.name},
                 {"family", u.ped.family},
                 {"individuals", u.ped.n},
                 {"phenotyped", u.ped.phenotyped},
                 {"method", method_label(v.method)},
                 {"log_likelihood", number_or_null(v.loglik)},
                 {"score", vector_json(std::vector<double>(v.gradient.begin(),
                                                           v.gradient.begin() + static_cast<long>(r.names.size())))}};
        // Without a set the structural keys are missing, not zero, and why appears only when there
        // is a reason to give.
        if (r.set != nullptr) {
            const MemberReport& rep = r.set->report(i);
            row["loops"] = rep.loops;
            row["largest_set"] = rep.largest_set;
            row["terms"] = rep.terms;
            const std::string why = r.set->reason(i);
            if (!why.empty()) row["why"] = why;
        }
        row["bound"] = number_or_null(v.bound);
        row["code"] = v.code;
        fams.push_back(row);
    }
    return fams;
}

// Leaves out the last element, which in a point is p: (0.01, 0.5, 0.9, 0.3) prints as "(0.01, 0.5,
// 0.9)". Callers that pass tau add a 0.0 at the end, to be dropped in its place.
std::string pen_tuple(const std::vector<double>& x) {
    std::string s = "(";
    for (size_t k = 0; k + 1 < x.size(); ++k) s += format_string(k ? ", %.6g" : "%.6g", x[k]);
    return s + ")";
}

}  // namespace

void print_eval(std::ostream& out, Format format, const EvalReport& r) {
    // A units pointer is the request for the per-pedigree breakdown; per_unit of a point is then
    // matched to *r.units by position.
    const bool per = r.units != nullptr;
    const size_t np = r.names.size();
    // The score's entries: the penetrances', then tau's when it is given.
    std::vector<std::string> score_names = r.names;
    if (!r.tau.empty())
        for (int g = 0; g < 3; ++g) score_names.push_back("tau" + std::to_string(g));
    if (format == Format::json) {
        Json points = Json::array();
        for (const EvalPoint& pt : r.points) {
            Json j{{"pen", pens_of(pt.x)}, {"log_likelihood", number_or_null(pt.log_likelihood)},
                   {"score", vector_json(pt.score)}};
            if (per) j["per_pedigree"] = per_pedigree_json(r, pt.per_unit);
            points.push_back(j);
        }
        Json doc{{"command", "eval"},
                 {"allele_freq", r.allele_freq},
                 {"ascertainment", r.ascertainment},
                 {"conditioned_on", conditioned_on(r.ascertainment, r.data)}};
        if (!r.tau.empty()) doc["tau"] = r.tau;
        // The names are given when the score has more than three entries, as with tau or with
        // several classes of penetrances, where a reader could not place the entries otherwise.
        if (score_names.size() > 3) doc["parameters"] = score_names;
        // A single point is written twice, at the top level and in points, so a reader that
        // expects one point need not open the list, and one that handles many finds the list in
        // both cases.
        if (r.points.size() == 1) {
            // One point: its values at the top level as well.
            const EvalPoint& pt = r.points[0];
            doc["pen"] = pens_of(pt.x);
            doc["data"] = data_json(r.data);
            doc["log_likelihood"] = number_or_null(pt.log_likelihood);
            doc["score"] = vector_json(pt.score);
            doc["evaluations"] = methods_json(r.methods);
            if (per) doc["per_pedigree"] = per_pedigree_json(r, pt.per_unit);
        } else {
            doc["data"] = data_json(r.data);
            doc["evaluations"] = methods_json(r.methods);
        }
        doc["structure"] = r.structure;
        doc["points"] = points;
        out << doc.dump(2) << '\n';
        return;
    }
    if (format == Format::csv) {
        std::string pen_header, score_header, tau_header, tau_values;
        for (const std::string& n : r.names) pen_header += n + ",";
        for (const std::string& n : score_names) score_header += ",d_" + n;
        for (size_t g = 0; g < r.tau.size(); ++g) {
            tau_header += "tau" + std::to_string(g) + ",";
            tau_values += format_string("%.17g,", r.tau[g]);
        }
        if (!per) {
            out << pen_header << "allele_freq," << tau_header << "log_likelihood" << score_header << '\n';
            for (const EvalPoint& pt : r.points) {
                for (size_t k = 0; k < np; ++k) out << format_string("%.17g,", pt.x[k]);
                out << format_string("%.17g,", r.allele_freq) << tau_values << csv_number(pt.log_likelihood);
                for (double g : pt.score) out << ',' << csv_number(g);
                out << '\n';
            }
            return;
        }
        // The per-pedigree table has no tau scores and no allele_freq column, so it needs a header
        // of its own. The rows below take np gradient entries to match it.
        std::string pen_score_header;
        for (const std::string& n : r.names) pen_score_header += ",d_" + n;
        out << pen_header << tau_header << "pedigree,family,individuals,phenotyped,method,log_likelihood"
            << pen_score_header << ",loops,largest_set\n";
        for (const EvalPoint& pt : r.points)
            for (size_t i = 0; i < r.units->size() && i < pt.per_unit.size(); ++i) {
                const Unit& u = (*r.units)[i];
                const MemberValue& v = pt.per_unit[i];
                for (size_t k = 0; k < np; ++k) out << format_string("%.17g,", pt.x[k]);
                out << tau_values << csv_field(u.ped.name) << ',' << csv_field(u.ped.family) << ',' << u.ped.n << ','
                    << u.ped.phenotyped << ',' << method_label(v.method) << ',' << csv_number(v.loglik);
                for (size_t k = 0; k < np; ++k) out << ',' << csv_number(v.gradient[k]);
                // The structure columns need a set; without one they are written as 0 to keep the
                // row complete.
                const MemberReport* rep = r.set != nullptr ? &r.set->report(i) : nullptr;
                out << ',' << (rep ? rep->loops : 0) << ',' << (rep ? rep->largest_set : 0) << '\n';
            }
        return;
    }
    if (r.points.size() == 1) {
        const EvalPoint& pt = r.points[0];
        out << "log-likelihood at pen = " << pen_tuple(pt.x) << format_string(", p = %.6g", r.allele_freq);
        if (!r.tau.empty()) out << ", tau = " << pen_tuple({r.tau[0], r.tau[1], r.tau[2], 0.0});
        out << format_string(": %.12g\n", pt.log_likelihood);
        out << "score:";
        for (size_t k = 0; k < score_names.size() && k < pt.score.size(); ++k)
            out << (k ? ", " : " ") << "d/d" << score_names[k] << format_string(" = %.12g", pt.score[k]);
        out << '\n';
    } else {
        out << format_string("log-likelihood at %zu points, p = %.6g", r.points.size(), r.allele_freq);
        if (!r.tau.empty()) out << ", tau = " << pen_tuple({r.tau[0], r.tau[1], r.tau[2], 0.0});
        out << '\n';
        for (const std::string& n : r.names) out << format_string("%10s ", n.c_str());
        out << format_string("%20s", "logL");
        for (const std::string& n : score_names) out << format_string(" %14s", ("d/d" + n).c_str());
        out << '\n';
        for (const EvalPoint& pt : r.points) {
            for (size_t k = 0; k < np; ++k) out << format_string("%10.6g ", pt.x[k]);
            out << format_string("%20.12g", pt.log_likelihood);
            for (double g : pt.score) out << format_string(" %14.8g", g);
            out << '\n';
        }
    }
    const std::string correction = correction_text(r.ascertainment, r.data);
    if (!correction.empty()) out << correction.substr(2) << '\n';
    out << data_text(r.data) << '\n' << r.structure << '\n' << methods_text(r.methods) << '\n';
    if (per) {
        for (const EvalPoint& pt : r.points) {
            out << '\n';
            if (r.points.size() > 1) out << "at pen = " << pen_tuple(pt.x) << ":\n";
            out << format_string("%-20s %6s %6s %5s %5s %-11s %18s", "pedigree", "n", "pheno", "loops", "set", "method",
                                 "logL");
            for (const std::string& n : r.names) out << format_string(" %14s", ("d/d" + n).c_str());
            out << '\n';
            for (size_t i = 0; i < r.units->size() && i < pt.per_unit.size(); ++i) {
                const Unit& u = (*r.units)[i];
                const MemberValue& v = pt.per_unit[i];
                const MemberReport* rep = r.set != nullptr ? &r.set->report(i) : nullptr;
                out << format_string("%-20s %6d %6d %5lld %5d %-11s %18.12g", io::printable(u.ped.name, 60).c_str(),
                                     u.ped.n, u.ped.phenotyped, rep ? rep->loops : 0LL, rep ? rep->largest_set : 0,
                                     method_label(v.method), v.loglik);
                for (size_t k = 0; k < np; ++k) out << format_string(" %14.8g", v.gradient[k]);
                out << '\n';
            }
        }
    }
}

// Writes the opening at once: a header row for CSV, otherwise the bracket of an array that write
// extends. The frequency is kept as text since it is the same for all records. Without labels a
// single class named "1" is assumed, so labels_.size() is the number of classes and at least 1.
PolynomialWriter::PolynomialWriter(std::ostream& out, Format format, double allele_freq,
                                   std::vector<std::string> class_labels)
    : out_(out), format_(format), freq_(format_string("%.17g", allele_freq)), labels_(std::move(class_labels)) {
    if (labels_.empty()) labels_.push_back("1");
    if (format_ != Format::csv) {
        out_ << "[";
        return;
    }
    out_ << "family,base,n_terms,coef,";
    // One class has plain columns a, b, c. With labels m and f they become m.a, m.b, m.c, f.a,
    // f.b, f.c, the order in which write fills them.
    if (labels_.size() == 1) out_ << "a,b,c,";
    else
        for (const std::string& l : labels_) out_ << l << ".a," << l << ".b," << l << ".c,";
    out_ << "allele_freq\n";
}

// Ends the output even if the caller has not called finish; a second call does nothing. The stream
// must therefore still exist when the writer is destroyed.
PolynomialWriter::~PolynomialWriter() { finish(); }

void PolynomialWriter::write(const PolynomialRecord& rec) {
    // An exponent packs three digits in the record's base: e = a + b * base + c * base * base. In
    // base 10, 352 gives a = 352 % 10 = 2, b = 52 / 10 = 5 and c = 352 / 100 = 3. This holds while
    // a and b stay below the base. The square is taken in long long.
    const long long b = rec.base, b2 = b * b;
    // expo holds one exponent for each class in a term, term by term: with 2 classes, class 1 of
    // term 3 is at 2 * 3 + 1 = 7. It therefore needs classes * n entries.
    const size_t classes = labels_.size(), n = rec.coef.size();
    // Digit d (0: a, 1: b, 2: c) of class k's exponent of term t.
    auto digit = [&](size_t t, size_t k, int d) {
        const long long e = rec.expo[classes * t + k];
        return d == 0 ? e % b : d == 1 ? (e % b2) / b : e / b2;
    };
    std::string name = rec.name;
    if (format_ == Format::csv) {
        // Quote a name that would break the CSV.
        if (name.find_first_of(",\"\n") != std::string::npos) {
            std::string q = "\"";
            for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            name = q + "\"";
        }
        // A row is one term, with name, base and term count repeated. A polynomial without terms
        // leaves no row in the CSV, while JSON gives it an empty list.
        for (size_t t = 0; t < n; ++t) {
            out_ << name << ',' << rec.base << ',' << n << ',' << format_string("%.17g", rec.coef[t]) << ',';
            for (size_t k = 0; k < classes; ++k)
                out_ << digit(t, k, 0) << ',' << digit(t, k, 1) << ',' << digit(t, k, 2) << ',';
            out_ << freq_ << '\n';
        }
        return;
    }
    // The separator goes before a record, not after it, because the writer cannot know which
    // record is the last. first_ is cleared once the first one has begun.
    out_ << (first_ ? "\n" : ",\n") << "  {\"family\": " << json_string(name) << ", \"base\": " << rec.base
         << ", \"allele_freq\": " << freq_;
    if (classes > 1) {
        out_ << ", \"classes\": [";
        for (size_t k = 0; k < classes; ++k) out_ << (k ? ", " : "") << json_string(labels_[k]);
        out_ << "]";
    }
    out_ << ", \"n_terms\": " << n << ", \"terms\": [";
    first_ = false;
    static const char* const letter[3] = {"a", "b", "c"};
    for (size_t t = 0; t < n; ++t) {
        out_ << (t ? ", " : "") << "{\"coef\": " << format_string("%.17g", rec.coef[t]);
        for (int d = 0; d < 3; ++d) {
            out_ << ", \"" << letter[d] << "\": ";
            // One class gives plain numbers and several give a list in the order of labels_, so
            // the shape of the JSON depends on the number of classes.
            if (classes == 1) {
                out_ << digit(t, 0, d);
                continue;
            }
            out_ << '[';
            for (size_t k = 0; k < classes; ++k) out_ << (k ? ", " : "") << digit(t, k, d);
            out_ << ']';
        }
        out_ << '}';
    }
    out_ << "]}";
}

void PolynomialWriter::finish() {
    if (finished_) return;
    finished_ = true;
    // With no record written, the bracket closes on the line it was opened and the output is an
    // empty array.
    if (format_ == Format::json) out_ << (first_ ? "]\n" : "\n]\n");
}

namespace {

Json point_json(const std::vector<std::string>& names, const std::vector<double>& x) {
    Json pens = Json::object();
    // names has no entry for the last element of x, the allele frequency, so the loop ends before
    // it; callers add it under its own key from x.back().
    for (size_t i = 0; i < names.size() && i < x.size(); ++i) pens[names[i]] = x[i];
    return pens;
}

std::string point_text(const std::vector<std::string>& names, const std::vector<double>& x) {
    std::string s;
    for (size_t i = 0; i < names.size() && i < x.size(); ++i)
        s += (i ? ", " : "") + names[i] + " = " + format_string("%.6g", x[i]);
    // x must not be empty, since its last element is read here as the allele frequency.
    return s + format_string(", allele 1 frequency %.6g", x.back());
}

}  // namespace

// Knows two forms: JSON, and CSV for any other format, text included. The standard errors are
// added in both when with_errors is set.
void print_carriers(std::ostream& out, Format format, const CarrierReport& r) {
    // A known status has no risk to give: empty (CSV) or null (JSON).
    auto risk_of = [](const CarrierRow& c, double v) { return c.status == 0 ? v : std::nan(""); };
    if (format == Format::json) {
        Json persons = Json::array();
        for (const CarrierRow& c : r.rows) {
            Json e{{"family", c.family},
                   {"id", c.id},
                   {"status", c.status},
                   {"genotype", c.genotype.empty() ? Json(nullptr) : Json(c.genotype)},
                   {"p_11", number_or_null(c.p[0])},
                   {"p_12", number_or_null(c.p[1])},
                   {"p_22", number_or_null(c.p[2])},
                   {"carrier", number_or_null(c.carrier)},
                   {"risk", number_or_null(risk_of(c, c.risk))}};
            if (r.with_errors) {
                e["p_11_se"] = number_or_null(c.p_se[0]);
                e["p_12_se"] = number_or_null(c.p_se[1]);
                e["p_22_se"] = number_or_null(c.p_se[2]);
                e["carrier_se"] = number_or_null(c.carrier_se);
                e["risk_se"] = number_or_null(risk_of(c, c.risk_se));
            }
            persons.push_back(std::move(e));
        }
        Json doc{{"command", "carriers"},
                 {"penetrances", point_json(r.names, r.x)},
                 {"allele_freq", r.x.back()},
                 {"from_fit", r.from_fit.empty() ? Json(nullptr) : Json(r.from_fit)},
                 {"errors", r.with_errors ? Json("delta method from the fit's covariance of the natural parameters, "
                                                 "derivatives by central differences of step 1e-4")
                                          : Json(nullptr)},
                 {"data", data_json(r.data)},
                 {"persons", persons}};
        out << doc.dump(2) << '\n';
        return;
    }
    out << "family,id,status,genotype,p_11,p_12,p_22,carrier,risk";
    if (r.with_errors) out << ",p_11_se,p_12_se,p_22_se,carrier_se,risk_se";
    out << '\n';
    for (const CarrierRow& c : r.rows) {
        out << csv_field(c.family) << ',' << csv_field(c.id) << ',' << c.status << ',' << csv_field(c.genotype);
        for (double v : {c.p[0], c.p[1], c.p[2], c.carrier}) out << ',' << csv_number(v);
        // An empty field means that the risk does not apply, as the status is known; NA means that
        // it applies but is not finite. The same split is used for its standard error.
        out << ',' << (c.status == 0 ? csv_number(c.risk) : std::string());
        if (r.with_errors) {
            for (double v : {c.p_se[0], c.p_se[1], c.p_se[2], c.carrier_se}) out << ',' << csv_number(v);
            out << ',' << (c.status == 0 ? csv_number(c.risk_se) : std::string());
        }
        out << '\n';
    }
}

namespace {

// The Bayes factor itself from its log10; 0 and inf where it leaves the doubles.
double bayes_factor(double log10_bf) { return std::pow(10.0, log10_bf); }

// An infinite log is a result here, not a gap: a Bayes factor of 0 has the log10 -inf. So
// infinities are written out, and NaN alone falls through to n/a.
std::string log_text(double v) { return std::isinf(v) ? (v < 0 ? "-inf" : "inf") : number_text(v); }

Json cosegregation_json(const CosegregationRow& c) {
    Json e = Json::object();
    if (!c.family.empty()) e["family"] = c.family;
    e["probands"] = c.probands;
    e["tested"] = c.tested;
    // The factor is 10 to the power log10_bf and can leave the range of a double. At 400 it is
    // infinite and bf is null, though log10_bf still says 400; at -400 it becomes 0.
    e["bf"] = number_or_null(bayes_factor(c.log10_bf));
    e["log10_bf"] = number_or_null(c.log10_bf);
    e["log10_uncorrected"] = number_or_null(c.log10_uncorrected);
    e["log10_correction"] = number_or_null(c.log10_correction);
    e["ln_joint"] = number_or_null(c.ln_joint);
    e["ln_phenotypes"] = number_or_null(c.ln_phenotypes);
    e["ln_genotypes"] = number_or_null(c.ln_genotypes);
    e["ln_proband_joint"] = number_or_null(c.ln_proband_joint);
    e["ln_proband_genotypes"] = number_or_null(c.ln_proband_genotypes);
    return e;
}

// The thresholds guidelines use, as plain text: no verdict is drawn.
const char* const kBayesFactorThresholds =
    "Thresholds in use for such odds (Tavtigian et al. 2018, the ACMG/AMP criteria as a Bayesian framework): "
    "supporting 2.08, moderate 4.33, strong 18.7, very strong 350 for pathogenicity (log10 0.32, 0.64, 1.27, "
    "2.54), their reciprocals for a benign variant.";

}  // namespace

void print_cosegregation(std::ostream& out, Format format, const CosegregationReport& r) {
    if (format == Format::json) {
        Json families = Json::array();
        for (const CosegregationRow& c : r.families) families.push_back(cosegregation_json(c));
        Json doc{{"command", "cosegregation"},
                 {"penetrances", point_json(r.names, r.x)},
                 {"allele_freq", r.x.back()},
                 {"data", data_json(r.data)},
                 {"families", families},
                 {"combined", cosegregation_json(r.combined)},
                 {"thresholds", kBayesFactorThresholds}};
        out << doc.dump(2) << '\n';
        return;
    }
    if (format == Format::csv) {
        out << "family,probands,tested,bf,log10_bf,log10_uncorrected,log10_correction,ln_joint,ln_phenotypes,"
               "ln_genotypes,ln_proband_joint,ln_proband_genotypes\n";
        // One writer for the families and the total keeps the nine numeric columns in the header's
        // order. The name is passed separately because the total is written as "(all families)".
        auto line = [&](const CosegregationRow& c, const std::string& name) {
            out << csv_field(name) << ',' << c.probands << ',' << c.tested;
            for (double v : {bayes_factor(c.log10_bf), c.log10_bf, c.log10_uncorrected, c.log10_correction, c.ln_joint,
                             c.ln_phenotypes, c.ln_genotypes, c.ln_proband_joint, c.ln_proband_genotypes})
                out << ',' << csv_number(v);
            out << '\n';
        };
        for (const CosegregationRow& c : r.families) line(c, c.family);
        line(r.combined, "(all families)");
        return;
    }
    out << "co-segregation Bayes factor (Thompson, Easton and Goldgar 2003), corrected for the probands' testing, at "
        << point_text(r.names, r.x) << '\n'
        << data_text(r.data) << "\n\n";
    // The column is at least as wide as "all families", the name of the last row, and at most 40,
    // the limit also passed to printable in the rows. The width is then turned into an int because
    // the * in %-*s takes one.
    size_t width = std::string("all families").size();
    for (const CosegregationRow& c : r.families) width = std::max(width, std::min<size_t>(c.family.size(), 40));
    const int w = static_cast<int>(width);
    out << format_string("  %-*s %8s %6s %12s %10s %12s %11s\n", w, "family", "probands", "tested", "BF", "log10 BF",
                         "uncorrected", "correction");
    auto line = [&](const CosegregationRow& c, const std::string& name) {
        out << format_string("  %-*s %8d %6d %12s %10s %12s %11s\n", w, io::printable(name, 40).c_str(), c.probands,
                             c.tested, log_text(bayes_factor(c.log10_bf)).c_str(), log_text(c.log10_bf).c_str(),
                             log_text(c.log10_uncorrected).c_str(), log_text(c.log10_correction).c_str());
    };
    for (const CosegregationRow& c : r.families) line(c, c.family);
    line(r.combined, "all families");
    out << "\n(uncorrected: log10 L(P, G | causal) / (L(P) L(G)); correction: log10 L(P) L(G_pro) / L(P, G_pro | "
           "causal); P phenotypes, G genotypes, G_pro the probands')\n"
        << kBayesFactorThresholds << '\n';
}

}  // namespace pedpoly::cli
