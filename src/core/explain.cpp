/*
 * Builds a one-line explanation of a failed pedigree check in the user's own labels and row
 * places. explain() gathers named values and a variant for the code, reading the table through
 * Reader; find_template() picks the wording by code and variant, and fill() puts the values in.
 * When no template fits, or a template needs a row and none is given, the general sentence of
 * error_message() stands in. The place and family go in front last.
 */
#include "core/explain.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/error_messages.h"
#include "pedpoly.h"

namespace pedpoly::core {

namespace {

// One template per code and variant. {name} is replaced by the value the
// explaining code found; the place and family come first, from Naming.
struct Template {
    int code;
    // Tells apart several wordings of one code; empty for the plain one.
    const char* variant;
    const char* text;
};

// Each {name} used here must be set in explain() on the path that picks the template, since fill()
// leaves unknown names in the text, braces included.
const Template templates[] = {
    {PEDPOLY_ERR_TOO_FEW_ROWS, "", "has {n} rows: a pedigree needs at least 3 (a child and both parents)"},
    {PEDPOLY_ERR_NO_PARENTS, "", "has nobody with parents: give the father and mother of the children"},
    {PEDPOLY_ERR_BAD_FREQUENCY, "", "the allele frequency {value} is outside [0, 1]: give the frequency of allele 1"},
    {PEDPOLY_ERR_ZERO_ID, "", "individual '{ind}' has id 0, which means 'no parent': give it another id"},
    {PEDPOLY_ERR_DUPLICATE_ID, "",
     "individual '{ind}' is listed twice (first at {first}): remove one of the rows or give one another id"},
    {PEDPOLY_ERR_MISSING_PARENT, "", "individual '{ind}' names {role} '{parent}', who has no row: add a founder row for '{parent}'"},
    {PEDPOLY_ERR_MISSING_PARENT, "unread",
     "individual '{ind}' names {role} '{parent}', whose row could not be read: correct that row as said there"},
    {PEDPOLY_ERR_ONE_PARENT, "",
     "individual '{ind}' names {role} '{parent}' but no {missing}: give both parents or neither, or let pedpoly add a founder "
     "for the {missing}"},
    {PEDPOLY_ERR_SAME_PARENTS, "", "individual '{ind}' names '{parent}' as both father and mother: correct one of the two"},
    {PEDPOLY_ERR_OWN_ANCESTOR, "self", "individual '{ind}' names itself as its {role}: correct the {role}'s id"},
    {PEDPOLY_ERR_OWN_ANCESTOR, "",
     "individual '{ind}' is its own ancestor ({path}, each a child of the next): correct a parent id on this cycle"},
    {PEDPOLY_ERR_TOO_DEEP, "",
     "individual '{ind}' descends through more than {limit} generations: check the parent ids above '{ind}' (a line so "
     "long is almost always an error)"},
    {PEDPOLY_ERR_BAD_STATUS, "", "individual '{ind}' has status '{value}': use 0 (unknown), 1 (unaffected) or 2 (affected)"},
    {PEDPOLY_ERR_BAD_SEX, "value", "individual '{ind}' has sex '{value}': use 0 (unknown), 1 (male) or 2 (female)"},
    {PEDPOLY_ERR_BAD_SEX, "role",
     "individual '{ind}' is coded {sex} but is the {role} of '{other}'{more}: correct the sex of '{ind}' or the parents "
     "of '{other}'"},
    {PEDPOLY_ERR_BAD_SEX, "both",
     "individual '{ind}' is the father of '{other}' and the mother of '{other2}': correct the parents of one of them"},
    {PEDPOLY_ERR_BAD_SEX, "both sexed",
     "individual '{ind}' is coded {sex} and the {own} of '{other2}', but the {role} of '{other}': correct the parents "
     "of '{other}'"},
    {PEDPOLY_ERR_BAD_SEX, "swapped",
     "individual '{ind}' names '{father}' ({father_why}) as its father and '{mother}' ({mother_why}) as its mother: "
     "the two seem swapped; give the father first"},
    {PEDPOLY_ERR_BAD_TWIN, "parents",
     "individual '{ind}' is in twin group {group} with '{other}', but their parents differ: monozygotic twins have the "
     "same father and mother; correct the parents or the twin group"},
    {PEDPOLY_ERR_BAD_TWIN, "sex",
     "individual '{ind}' is in twin group {group} with '{other}', but one is male and the other female: monozygotic "
     "twins have the same sex; correct the sex or the twin group"},
    {PEDPOLY_ERR_BAD_TWIN, "alone",
     "individual '{ind}' is the only member of twin group {group}: give the co-twin the same group, or set it to 0"},
    {PEDPOLY_ERR_BAD_CLASS, "",
     "individual '{ind}' has liability class {value}, but {k} classes are given: give the penetrances of its class or "
     "correct the class"},
    {PEDPOLY_ERR_BAD_PROBAND, "value", "individual '{ind}' has proband flag '{value}': use 0 or 1"},
    {PEDPOLY_ERR_BAD_PROBAND, "unknown",
     "individual '{ind}' is a proband of unknown status: give its status, or clear its proband flag"},
    {PEDPOLY_ERR_BAD_GENOTYPE, "",
     "individual '{ind}' has genotype code '{value}': use a set of genotypes (1 for 1/1, 2 for 1/2, 4 for 2/2, their "
     "sums, 0 or 7 untested)"},
    {PEDPOLY_ERR_MENDELIAN, "",
     "the genotypes of {who} cannot all be inherited (no Mendelian assignment gives them together): check these "
     "individuals' genotypes and their parents"},
    {PEDPOLY_ERR_LOOP, "",
     "individual '{ind}' is on a loop of the pedigree (relatives with a child together, or two families joined by "
     "two marriages): this peel does not handle loops"},
    {PEDPOLY_ERR_TWO_MATES, "",
     "individual '{ind}' has children with '{other}' and '{other2}': this peel does not handle a parent with more "
     "than one mate"},
};

// Both code and variant must match exactly. There is no step back to the plain wording: BAD_SEX
// with an empty variant finds nothing and returns null.
const char* find_template(int code, const std::string& variant) {
    for (const Template& t : templates)
        if (t.code == code && variant == t.variant) return t.text;
    return nullptr;
}

// Makes a single pass and does not rescan inserted text, so a label that itself contains "{ind}"
// comes out as typed.
std::string fill(const char* text, const std::map<std::string, std::string>& values) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '{') {
            // Stopping at the terminator too keeps an unclosed brace from running past the end of
            // the text.
            const char* end = p;
            while (*end != '\0' && *end != '}') ++end;
            auto it = values.find(std::string(p + 1, end));
            if (*end == '}' && it != values.end()) {
                out += it->second;
                // Leaves p on the closing brace; the loop's ++p then steps over it.
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Ten significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. The longest result, sign
// and exponent included, fits well within 32 characters.
std::string number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", x);
    return buf;
}

// Reads the table in the user's words.
class Reader {
public:
    // emplace keeps the first row of an id that occurs twice. The table and naming are held, not
    // copied, so both must outlive the Reader. With n = 0 the table is not touched and may be
    // null.
    Reader(int n, const int* table, const Naming& naming) : n_(n), table_(table), naming_(naming) {
        for (int r = 0; r < n; ++r) row_of_.emplace(id(r), r);
    }
    // The table is stored column by column, n cells each. With n = 5, row 2 has its id at index 2,
    // father at 7, mother at 12 and status at 22.
    int id(int r) const { return table_[r]; }
    int father(int r) const { return table_[r + n_]; }
    int mother(int r) const { return table_[r + 2 * static_cast<size_t>(n_)]; }
    int status(int r) const { return table_[r + 4 * static_cast<size_t>(n_)]; }
    // Gives -1 for an id that no row carries, which callers use to detect a parent without a row.
    int row(int host_id) const {
        auto it = row_of_.find(host_id);
        return it == row_of_.end() ? -1 : it->second;
    }
    // Ids count from 1 into naming.label: with labels A and B, id 2 gives "B", while 0 or 3 has no
    // label and is printed as digits.
    std::string label(int host_id) const {
        if (host_id >= 1 && static_cast<size_t>(host_id) <= naming_.label.size())
            return naming_.label[static_cast<size_t>(host_id - 1)];
        return std::to_string(host_id);
    }
    std::string label_of_row(int r) const { return label(id(r)); }
    // Rows are 0-based in the code and 1-based for the user, so row 4 without a given place reads
    // "row 5".
    std::string where(int r) const {
        if (r >= 0 && static_cast<size_t>(r) < naming_.where.size()) return naming_.where[static_cast<size_t>(r)];
        return r >= 0 ? "row " + std::to_string(r + 1) : "";
    }
    // '{label}' (genotype), for each row given.
    std::string genotyped(const std::vector<int>& rows, const int* genotype) const {
        // Indexed by the genotype set, with 1 for 1/1, 2 for 1/2 and 4 for 2/2: entry 5 = 1 + 4
        // reads "1/1 or 2/2". Both 0 and 7 exclude nothing.
        static const char* const text[8] = {"untested", "1/1", "1/2", "1/1 or 1/2", "2/2", "1/1 or 2/2",
                                            "1/2 or 2/2", "untested"};
        std::string out;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const int r = rows[k];
            // A missing column or a code outside 0 to 7 counts as 0, which keeps the index inside
            // text.
            const int g = genotype != nullptr && genotype[r] >= 0 && genotype[r] <= 7 ? genotype[r] : 0;
            // Three rows give "'A' (1/1), 'B' (2/2) and 'C' (1/2)": nothing before the first,
            // "and" before the last.
            out += (k == 0 ? "" : k + 1 == rows.size() ? " and " : ", ") + std::string("'") + label_of_row(r) + "' (" +
                   text[g] + ")";
        }
        return out;
    }
    // Rows of a cycle of ancestry through r, r first, each a child of the next; empty when there is none.
    std::vector<int> cycle_through(int r) const {
        // For each row, the child it was reached from; -2 means not reached and -1 marks the
        // start, where the walk back ends.
        std::vector<int> from(static_cast<size_t>(n_), -2);
        std::vector<int> queue = {r};
        from[static_cast<size_t>(r)] = -1;
        // Breadth-first search upwards through the parents, so the cycle found is a shortest one
        // through r.
        for (size_t q = 0; q < queue.size(); ++q) {
            const int c = queue[q];
            if (father(c) == 0) continue;
            for (int pid : {father(c), mother(c)}) {
                const int p = row(pid);
                if (p < 0) continue;
                // Must come before the visited test: r is already marked, so that test would skip
                // it and no cycle would ever be found.
                if (p == r) {
                    std::vector<int> path;
                    // Follows the links from c back to r, putting each row in front. If r = 0 was
                    // followed to 3, then 5, and 5 names 0 as a parent, the path is 0, 3, 5.
                    for (int x = c; x != -1; x = from[static_cast<size_t>(x)]) path.insert(path.begin(), x);
                    return path;
                }
                // Queues a row at most once, so the search ends even when the ancestry holds a
                // cycle that misses r.
                if (from[static_cast<size_t>(p)] != -2) continue;
                from[static_cast<size_t>(p)] = c;
                queue.push_back(p);
            }
        }
        return {};
    }

private:
    int n_;
    const int* table_;
    const Naming& naming_;
    std::unordered_map<int, int> row_of_;
};

}  // namespace

// The label depends on the mate alone, so the same mate gives the same label: "12" becomes
// "+mate_of_12".
std::string added_parent_label(const std::string& mate) { return "+mate_of_" + mate; }

// `row` is 0-based, and a value outside the table means the error belongs to no single row. The
// row and code are taken as the checker reported them; most cases look for the details behind that
// finding, not for whether it holds.
std::string explain(int code, int row, int n, const int* table, const PedigreeColumns& cols, double allele_freq,
                    const Naming& naming) {
    const bool has_row = table != nullptr && row >= 0 && row < n;
    // Zero rows keep the Reader from reading a null table and the loops below from running.
    if (table == nullptr || n < 0) n = 0;
    Reader t(n, table, naming);
    std::map<std::string, std::string> v;
    std::string variant;
    v["n"] = std::to_string(n);
    // The default for {value}; the cases about a status, sex, class, proband flag or genotype
    // overwrite it with the cell at fault.
    v["value"] = number(allele_freq);
    v["limit"] = std::to_string(PEDPOLY_MAX_GENERATIONS);
    v["k"] = std::to_string(cols.n_classes);
    if (has_row) {
        const int r = row;
        v["ind"] = t.label_of_row(r);
        const int f = t.father(r), m = t.mother(r);
        switch (code) {
            case PEDPOLY_ERR_DUPLICATE_ID:
                // Looks only above r, so the row reported must be a later occurrence of the id;
                // the topmost match is the one named.
                for (int q = 0; q < r; ++q)
                    if (t.id(q) == t.id(r)) {
                        v["first"] = t.where(q);
                        break;
                    }
                break;
            case PEDPOLY_ERR_MISSING_PARENT: {
                // When neither parent has a row, only the father is named.
                const bool father_missing = t.row(f) < 0;
                v["role"] = father_missing ? "father" : "mother";
                v["parent"] = t.label(father_missing ? f : m);
                // Compares labels, not ids, so naming.unread must hold them spelled as label()
                // gives them.
                if (std::find(naming.unread.begin(), naming.unread.end(), v["parent"]) != naming.unread.end())
                    variant = "unread";
                break;
            }
            case PEDPOLY_ERR_ONE_PARENT:
                v["role"] = f != 0 ? "father" : "mother";
                v["missing"] = f != 0 ? "mother" : "father";
                v["parent"] = t.label(f != 0 ? f : m);
                break;
            case PEDPOLY_ERR_SAME_PARENTS: v["parent"] = t.label(f); break;
            case PEDPOLY_ERR_OWN_ANCESTOR:
                if (f != 0 && (f == t.id(r) || m == t.id(r))) {
                    variant = "self";
                    v["role"] = f == t.id(r) ? "father" : "mother";
                } else {
                    std::string path;
                    for (int q : t.cycle_through(r)) path += "'" + t.label_of_row(q) + "' -> ";
                    // Closes the cycle by repeating the person: "'A' -> 'B' -> 'A'".
                    v["path"] = path + "'" + v["ind"] + "'";
                }
                break;
            case PEDPOLY_ERR_BAD_STATUS:
                // Prefers the text the user wrote for the status over the number in the table.
                v["value"] = static_cast<size_t>(r) < naming.status_text.size()
                                 ? naming.status_text[static_cast<size_t>(r)]
                                 : std::to_string(t.status(r));
                break;
            case PEDPOLY_ERR_BAD_SEX: {
                const int sex = cols.sex != nullptr ? cols.sex[r] : 0;
                if (sex < 0 || sex > 2) {
                    variant = "value";
                    v["value"] = std::to_string(sex);
                    break;
                }
                // The conflict the checker found, read by the same rule.
                const SexConflict c = sex_conflict(n, table, cols.sex);
                // A conflict on another row, or none, leaves the variant empty, so the general
                // sentence is used.
                if (c.row != r || c.kind == SexConflict::none) break;
                if (c.kind == SexConflict::swapped) {
                    variant = "swapped";
                    for (const auto& [side, key] : {std::make_pair(1, "father"), std::make_pair(2, "mother")}) {
                        const int p = t.row(side == 1 ? f : m);
                        const int ps = cols.sex != nullptr && p >= 0 ? cols.sex[p] : 0;
                        v[key] = t.label(side == 1 ? f : m);
                        // A parent without a coded sex is described by the opposite role: the one
                        // named as father becomes "a mother elsewhere".
                        v[std::string(key) + "_why"] = ps == 1 ? "coded male" : ps == 2 ? "coded female" : "a " + std::string(side == 1 ? "mother" : "father") + " elsewhere";
                    }
                    break;
                }
                v["other"] = t.label_of_row(c.child);
                v["role"] = c.denied_role == 1 ? "father" : "mother";
                if (c.kind == SexConflict::coded_against) {
                    variant = "role";
                    v["sex"] = sex == 2 ? "female" : "male";
                    // The count includes the child already named, so 3 children give " (and of 2
                    // more)".
                    v["more"] = c.children > 1 ? " (and of " + std::to_string(c.children - 1) + " more)" : "";
                } else {
                    // With its sex known, the child naming it in the other role is the one to correct.
                    variant = sex == 0 ? "both" : "both sexed";
                    v["other2"] = t.label_of_row(c.other);
                    v["own"] = c.denied_role == 1 ? "mother" : "father";
                    v["sex"] = sex == 2 ? "female" : "male";
                    // The "both" wording puts the fatherhood first. When the denied role is
                    // mother, {other} is the child naming this person as mother, so the two are
                    // exchanged.
                    if (sex == 0 && c.denied_role == 2) std::swap(v["other"], v["other2"]);
                }
                break;
            }
            case PEDPOLY_ERR_BAD_TWIN: {
                const int g = cols.twin != nullptr ? cols.twin[r] : 0;
                v["group"] = static_cast<size_t>(r) < naming.twin_text.size()
                                 ? "'" + naming.twin_text[static_cast<size_t>(r)] + "'"
                                 : std::to_string(g);
                // Stands only if the loop finds no other member of the group.
                variant = "alone";
                for (int q = 0; q < n && cols.twin != nullptr; ++q) {
                    if (q == r || cols.twin[q] != g) continue;
                    v["other"] = t.label_of_row(q);
                    // Two people without parents agree whatever their mother cells hold.
                    const bool same_parents = t.father(q) == f && (f == 0 || t.mother(q) == m);
                    variant = same_parents ? "sex" : "parents";
                    // Different parents outrank a sex difference, so the search goes on past a
                    // later row with the same parents. With r = 4 and co-twins 6 (same parents)
                    // and 9 (different), the result is "parents" naming 9. A matching co-twin
                    // above r ends the search at once.
                    if (!same_parents || q < r) break;
                }
                break;
            }
            case PEDPOLY_ERR_BAD_CLASS:
                v["value"] = std::to_string(cols.liability != nullptr ? cols.liability[r] : 0);
                break;
            case PEDPOLY_ERR_BAD_PROBAND: {
                const int flag = cols.proband != nullptr ? cols.proband[r] : 0;
                // A valid flag leaves the person's unknown status as the cause.
                variant = flag == 0 || flag == 1 ? "unknown" : "value";
                v["value"] = std::to_string(flag);
                break;
            }
            case PEDPOLY_ERR_BAD_GENOTYPE:
                v["value"] = std::to_string(cols.genotype != nullptr ? cols.genotype[r] : 0);
                break;
            case PEDPOLY_ERR_MENDELIAN: {
                std::vector<int> set;
                // The code and row do not say who conflicts, so the checks run again to collect
                // the set. If both leave it empty, the reported row stands alone, so {who} names
                // at least one person.
                check_family(n, table, allele_freq, cols, nullptr, &set);
                if (set.empty()) check(n, table, allele_freq, cols, nullptr, &set);
                if (set.empty()) set.push_back(r);
                v["who"] = t.genotyped(set, cols.genotype);
                break;
            }
            case PEDPOLY_ERR_TWO_MATES: {
                std::vector<int> mates;
                for (int c = 0; c < n && mates.size() < 2; ++c) {
                    if (t.father(c) == 0) continue;
                    int mate = t.father(c) == t.id(r) ? t.mother(c) : t.mother(c) == t.id(r) ? t.father(c) : 0;
                    // Comparing with mates[0] is enough, because the loop stops once a second,
                    // different mate is in.
                    if (mate != 0 && (mates.empty() || mates[0] != mate)) mates.push_back(mate);
                }
                v["other"] = mates.size() > 0 ? t.label(mates[0]) : "?";
                v["other2"] = mates.size() > 1 ? t.label(mates[1]) : "?";
                break;
            }
            // Codes such as LOOP and TOO_DEEP need only the values set before the switch.
            default: break;
        }
    }
    const char* text = find_template(code, variant);
    std::string body = text != nullptr && (has_row || v.count("ind") == 0) ? fill(text, v) : "";
    // These two templates start with a verb and need a subject in front: "family 'F1' has 2 rows"
    // or "the pedigree has 2 rows".
    const bool about_family = code == PEDPOLY_ERR_TOO_FEW_ROWS || code == PEDPOLY_ERR_NO_PARENTS;
    // Without a row, {ind} has no value, so row-bound templates give way to the general sentence.
    // The frequency template uses only {value}, which is set regardless.
    if (body.empty() || (!has_row && !about_family && code != PEDPOLY_ERR_BAD_FREQUENCY))
        body = core::error_message(code);
    std::string out;
    const std::string where = has_row ? t.where(row) : "";
    if (!where.empty()) out += where + ": ";
    // With a row the result reads "row 5: family 'F1', individual ..."; without one, "family 'F1':
    // ...".
    if (!naming.family.empty()) out += "family '" + naming.family + "'" + (about_family ? " " : has_row ? ", " : ": ");
    else if (about_family) out += "the pedigree ";
    return out + body;
}

}  // namespace pedpoly::core
