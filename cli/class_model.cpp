/*
 * Turns the text of the command-line options into a pedpoly_model, one entry per liability class.
 * class_labels settles the class names, and make_class_model looks those names up wherever an
 * option singles out one class. The options are first gathered into one ClassSetup per class and
 * only then passed to the library, so conflicts between them are reported in the options' own
 * words. A last library check judges the model as a whole. Bad input comes back as false with a
 * message, and lack of memory as std::bad_alloc.
 */
#include "class_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <set>

#include "io/text_fields.h"
#include "options.h"

namespace pedpoly::cli {

namespace {

// Position of a name among the class labels, or -1. The match is exact, so callers trim the text
// first where blanks are allowed, and the first of two equal labels would win; class_labels
// refuses such duplicates among given names.
int find_label(const std::vector<std::string>& labels, const std::string& name) {
    for (size_t c = 0; c < labels.size(); ++c)
        if (labels[c] == name) return static_cast<int>(c);
    return -1;
}

// The option's word for each of the library's values.
template <class Enum, size_t N>
bool parse_word(const std::pair<const char*, Enum> (&words)[N], const std::string& text, Enum* out) {
    // Without a match *out keeps its old value, so callers must test the result before they use
    // it.
    for (const auto& [word, value] : words)
        if (text == word) {
            *out = value;
            return true;
        }
    return false;
}

bool parse_restriction(const std::string& name, pedpoly_restriction* out) {
    static const std::pair<const char*, pedpoly_restriction> words[] = {
        {"free", PEDPOLY_RESTRICTION_FREE},           {"dominant", PEDPOLY_RESTRICTION_DOMINANT},
        {"recessive", PEDPOLY_RESTRICTION_RECESSIVE}, {"additive", PEDPOLY_RESTRICTION_ADDITIVE},
        {"sporadic", PEDPOLY_RESTRICTION_SPORADIC}};
    return parse_word(words, name, out);
}

bool parse_transmission(const std::string& name, pedpoly_transmission* out) {
    static const std::pair<const char*, pedpoly_transmission> words[] = {
        {"mendelian", PEDPOLY_TRANSMISSION_MENDELIAN}, {"none", PEDPOLY_TRANSMISSION_NONE},
        {"equal", PEDPOLY_TRANSMISSION_EQUAL},         {"free", PEDPOLY_TRANSMISSION_FREE},
        {"het", PEDPOLY_TRANSMISSION_HET}};
    return parse_word(words, name, out);
}

// A class's part of the model, as the options give it.
struct ClassSetup {
    // The defaults describe a class that no option mentions: NaN means no value was given, and -1
    // means not tied. NaN serves as the mark because every real number, 0 included, could be a
    // typed value.
    pedpoly_restriction restriction = PEDPOLY_RESTRICTION_FREE;
    std::array<double, 3> fixed{std::nan(""), std::nan(""), std::nan("")};
    // Index of the class whose penetrances this one takes over.
    int same_as = -1;
    double prevalence = std::nan("");
};

// Lets a unique_ptr release the model through the library, so early returns and exceptions in
// make_class_model do not leak it.
struct ModelFree {
    void operator()(pedpoly_model* m) const { pedpoly_model_free(m); }
};

// The labels joined for error messages: A and B give "A, B".
std::string known(const std::vector<std::string>& labels) {
    std::string s;
    for (size_t c = 0; c < labels.size(); ++c) s += (c ? ", " : "") + labels[c];
    return s;
}

}  // namespace

// Gives one name per class in *out, in the order of `labels`; an empty `names` means the numbers
// themselves serve as names. On failure *out may hold a partly trimmed list, so use it only after
// true.
bool class_labels(const std::vector<int>& labels, const std::string& names, std::vector<std::string>* out,
                  std::string* error) {
    out->clear();
    // Input without classes still counts as one class, so a single name is accepted for it.
    const int classes = std::max<int>(1, static_cast<int>(labels.size()));
    if (names.empty()) {
        for (int c : labels) out->push_back(std::to_string(c));
        if (labels.empty()) out->push_back("1");
        return true;
    }
    *out = io::split_csv(names);
    std::set<std::string> seen;
    for (std::string& s : *out) {
        s = io::trim(s);
        // These characters have a meaning in the other options: '=' ends a label, '.' separates it
        // from penK in --fix, and ',' separates items. A name that held one could not be told
        // apart there.
        if (s.empty() || s.find_first_of("=.,") != std::string::npos) {
            *error = "--class-names: a class name must be non-empty, without '=', '.' or ','";
            return false;
        }
        // Compared after trimming, so "A, A" counts as a repeat.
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

// On success the caller owns *out and must free it with pedpoly_model_free; otherwise *out stays
// null. The labels in `o` should be distinct, since options find a class by its label.
bool make_class_model(const ClassModelOptions& o, pedpoly_model** out, std::string* error) {
    *out = nullptr;
    const size_t nc = o.labels.size();
    std::vector<ClassSetup> setup(nc);
    // --model: a bare restriction for every class, LABEL=R for one.
    std::vector<char> given(nc, 0);
    // Bare and per-class restrictions are kept apart until the list is read, so their order does
    // not matter: "A=dominant,recessive" and "recessive,A=dominant" both make A dominant and the
    // rest recessive. Of several bare words the last one counts.
    pedpoly_restriction all = PEDPOLY_RESTRICTION_FREE;
    std::vector<std::pair<int, pedpoly_restriction>> per_class;
    for (std::string item : io::split_csv(o.model)) {
        item = io::trim(item);
        const size_t eq = item.find('=');
        pedpoly_restriction r;
        const std::string name = eq == std::string::npos ? item : io::trim(item.substr(eq + 1));
        if (!parse_restriction(name, &r)) {
            *error = "--model: '" + io::printable(name) + "' is not free, dominant, recessive, additive or sporadic";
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
        // A repeat is refused even when both items name the same restriction.
        if (given[static_cast<size_t>(c)]) {
            *error = "--model: class " + label + " is given twice";
            return false;
        }
        given[static_cast<size_t>(c)] = 1;
        per_class.emplace_back(c, r);
    }
    // The general restriction goes in first, because the per-class ones must overwrite it.
    for (ClassSetup& cm : setup) cm.restriction = all;
    for (const auto& [c, r] : per_class) setup[static_cast<size_t>(c)].restriction = r;
    // --same B=A.
    for (const std::string& text : o.same)
        for (std::string item : io::split_csv(text)) {
            item = io::trim(item);
            const size_t eq = item.find('=');
            // An item without '=' gives -1 for both classes and so falls into the same error as an
            // unknown label.
            const int b = eq == std::string::npos ? -1 : find_label(o.labels, io::trim(item.substr(0, eq)));
            const int a = eq == std::string::npos ? -1 : find_label(o.labels, io::trim(item.substr(eq + 1)));
            if (a < 0 || b < 0 || a == b) {
                *error = "--same must be CLASS=CLASS with two different classes of " + known(o.labels) + ", not '" +
                         io::printable(item) + "'";
                return false;
            }
            int& same_as = setup[static_cast<size_t>(b)].same_as;
            // Repeating the same tie is harmless; only a second, different target is refused. For
            // example 3=1 then 3=2 fails, and the message proposes 3=1 with 2=1, which ties all
            // three to class 1.
            if (same_as >= 0 && same_as != a) {
                *error = "--same: class " + o.labels[static_cast<size_t>(b)] + " is given the penetrances of class " +
                         o.labels[static_cast<size_t>(same_as)] + " and of class " + o.labels[static_cast<size_t>(a)] +
                         "; give each class one other (to tie three classes: --same " +
                         o.labels[static_cast<size_t>(b)] + "=" + o.labels[static_cast<size_t>(same_as)] + " --same " +
                         o.labels[static_cast<size_t>(a)] + "=" + o.labels[static_cast<size_t>(same_as)] + ")";
                return false;
            }
            same_as = a;
        }
    // --fix [LABEL.]penK=V.
    for (const std::string& f : o.fixes) {
        std::string text = f;
        int only = -1;
        // The search for the dot runs backwards from '=', so a decimal point in the value is not
        // mistaken for the label's separator. In "A.pen1=0.5", eq is 6 and dot is 1, which leaves
        // label "A" and text "pen1=0.5"; in "pen1=0.5" no dot is found and the fix applies to all
        // classes.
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
            double& slot = setup[c].fixed[static_cast<size_t>(parsed->first)];
            // A general fix fills the slot of each class, so pen1=0.5 together with A.pen1=0.6 is
            // refused in either order, unlike --model, where the single class overrides.
            if (!std::isnan(slot)) {
                *error = "--fix: " + (nc > 1 ? o.labels[c] + "." : std::string()) + "pen" +
                         std::to_string(parsed->first) + " is fixed twice";
                return false;
            }
            slot = parsed->second;
        }
    }
    // --prevalence K (every class) or B=K,C=L.
    if (!o.prevalence.empty()) {
        // Marks the classes that already have a prevalence. A bare value marks them all, so
        // "0.01,B=0.02" is refused at B.
        std::vector<char> set(nc, 0);
        for (std::string item : io::split_csv(o.prevalence)) {
            item = io::trim(item);
            const size_t eq = item.find('=');
            const std::string value = io::trim(eq == std::string::npos ? item : item.substr(eq + 1));
            const auto k = parse_number(value);
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too, as are 0 and 1 themselves.
            if (!k || !(*k > 0.0 && *k < 1.0)) {
                *error = "--prevalence: '" + io::printable(value) + "' is not a prevalence in (0, 1)";
                return false;
            }
            int only = -1;
            if (eq != std::string::npos) {
                const std::string label = io::trim(item.substr(0, eq));
                only = find_label(o.labels, label);
                if (only < 0) {
                    *error = "--prevalence: no liability class '" + io::printable(label) + "' (classes: " +
                             known(o.labels) + ")";
                    return false;
                }
            }
            for (size_t c = 0; c < nc; ++c) {
                if (only >= 0 && static_cast<int>(c) != only) continue;
                if (set[c]) {
                    *error = "--prevalence: " + (nc > 1 ? "class " + o.labels[c] + "'s" : std::string("the")) +
                             " prevalence is given twice";
                    return false;
                }
                set[c] = 1;
                setup[c].prevalence = *k;
            }
        }
    }
    pedpoly_transmission transmission = PEDPOLY_TRANSMISSION_MENDELIAN;
    if (!parse_transmission(o.transmission, &transmission)) {
        *error = "--transmission: '" + io::printable(o.transmission) + "' is not mendelian, none, equal, free or het";
        return false;
    }
    // The library's model, checked as a fit compiles it.
    pedpoly_model* made = nullptr;
    if (pedpoly_model_create(static_cast<int>(nc), &made) != PEDPOLY_OK) throw std::bad_alloc();
    // `model` owns the object from here on, while `made` remains a plain pointer for the calls
    // below.
    std::unique_ptr<pedpoly_model, ModelFree> model(made);
    int code = PEDPOLY_OK;
    // The first failing call stops the rest, so `code` still holds its error when it is turned
    // into a message.
    for (size_t c = 0; c < nc && code == PEDPOLY_OK; ++c) {
        const int cls = static_cast<int>(c);
        code = pedpoly_model_set_label(made, cls, o.labels[c].c_str());
        if (code == PEDPOLY_OK) code = pedpoly_model_set_restriction(made, cls, setup[c].restriction);
        for (int g = 0; g < 3 && code == PEDPOLY_OK; ++g)
            code = pedpoly_model_fix_penetrance(made, cls, g, setup[c].fixed[static_cast<size_t>(g)]);
        // The target may be a later class whose own settings are not in yet, which is one reason
        // to check the model only once it is complete.
        if (code == PEDPOLY_OK && setup[c].same_as >= 0) code = pedpoly_model_tie(made, cls, setup[c].same_as);
        if (code == PEDPOLY_OK) code = pedpoly_model_set_prevalence(made, cls, setup[c].prevalence);
    }
    if (code == PEDPOLY_OK) code = pedpoly_model_set_transmission(made, transmission);
    if (code == PEDPOLY_OK) code = pedpoly_model_set_frequency(made, o.estimate_freq ? 1 : 0, o.freq);
    if (code == PEDPOLY_OK) code = pedpoly_model_set_margin(made, o.eps);
    // Lack of memory is no mistake in the options, so it is thrown rather than reported through
    // *error.
    if (code == PEDPOLY_ERR_NO_MEMORY) throw std::bad_alloc();
    // Zero-filled, so that an empty text shows that the check wrote no explanation, also when an
    // earlier call failed and the check was skipped; the library's general message for the code is
    // used then.
    std::vector<char> why(512, '\0');
    if (code == PEDPOLY_OK) code = pedpoly_model_check(made, why.data(), static_cast<int>(why.size()));
    if (code != PEDPOLY_OK) {
        *error = why[0] != '\0' ? std::string(why.data()) : std::string(pedpoly_strerror(code));
        return false;
    }
    *out = model.release();
    return true;
}

}  // namespace pedpoly::cli
