/*
 * Turns the numbers of a LINKAGE data file into a LinkageData: the columns that each locus takes
 * in a pedigree file, and the two-allele model of the first affection locus. read_linkage_data
 * walks the file in one pass, and NumberLines hands it one record at a time. What follows a
 * locus's first line depends on its type, so even the loci that go unused must be read number by
 * number to find where the next one starts. The first problem ends the parse with false and may
 * leave `out` partly filled. A caller gets the result through `out` and the messages through
 * Problems.
 */
#include "io/linkage_datafile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include "io/text_fields.h"

namespace pedpoly::io {

namespace {

// Reads numbers line by line as LINKAGE does: a record takes the numbers it
// needs, from as many lines as it takes, and the rest of its last line is
// a comment.
class NumberLines {
public:
    // Holds references to the stream and the problem list, so both must outlive the object. No
    // line is read until the first record is asked for.
    NumberLines(std::istream& in, const std::string& name, Problems& problems)
        : in_(in), name_(name), problems_(problems) {}

    // `count` numbers of one record; false (and a problem) at the end of the
    // file or on a field that is not a number.
    bool record(size_t count, const std::string& what, std::vector<double>& values) {
        // The comment is cleared with the values, so a caller that wants a record's comment must
        // fetch it before asking for the next record.
        values.clear();
        comment_.clear();
        // With 3 numbers wanted from the lines "0.1 0.2" and "0.7 << X", the first pass takes two
        // values, next_line supplies the second line, and "<< X" is left over as the comment.
        while (values.size() < count) {
            if (pos_ >= fields_.size() && !next_line()) {
                problems_.add("data file ended early", {name_, line_no_, "", ""},
                              "the data file ends before " + what);
                return false;
            }
            while (pos_ < fields_.size() && values.size() < count) {
                const std::string& f = fields_[pos_++];
                const auto v = parse_double(f);
                // A comment that starts before the record has all its numbers ends up here: "2 <<
                // text" with four numbers wanted fails on "<<".
                if (!v) {
                    problems_.add("bad data file value", {name_, line_no_, "", ""},
                                  "'" + printable(f) + "' is not a number (reading " + what + ")");
                    return false;
                }
                values.push_back(*v);
            }
        }
        // The rest of the line is a comment.
        for (size_t i = pos_; i < fields_.size(); ++i) comment_ += (comment_.empty() ? "" : " ") + fields_[i];
        // Marks the line as used up, so the next record starts on a fresh line even when numbers
        // were left over on this one.
        pos_ = fields_.size();
        return true;
    }

    long line() const { return line_no_; }
    // Comment of the last record, without its leading "<<".
    std::string comment() const {
        // Whatever stands before the "<<" is dropped too, such as surplus numbers. Without a "<<"
        // the whole rest of the line is the comment.
        std::string c = comment_;
        const size_t at = c.find("<<");
        if (at != std::string::npos) c = c.substr(at + 2);
        return trim(c);
    }

private:
    // Blank lines are passed over but still counted, so the line number in a message matches the
    // file as an editor shows it.
    bool next_line() {
        std::string line;
        bool too_long = false;
        while (read_line(in_, line, &too_long)) {
            ++line_no_;
            fields_ = split_whitespace(line);
            pos_ = 0;
            if (!fields_.empty()) return true;
        }
        return false;
    }

    std::istream& in_;
    std::string name_;
    Problems& problems_;
    std::vector<std::string> fields_;
    size_t pos_ = 0;
    long line_no_ = 0;
    std::string comment_;
};

// Without a cast: a count beyond long's range (2e26) is no whole number to
// convert, and every count is range-checked after this.
bool whole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

}  // namespace

// The sum stops short of the affection locus itself. With a numbered-allele locus (2 columns) and
// a four-factor locus (4 columns) before it, the result is 6, which the pedigree reader adds to
// its status column. With affection still -1 the loop does not run and the result is 0.
int LinkageData::columns_before_affection() const {
    int c = 0;
    for (int i = 0; i < affection; ++i) c += loci[static_cast<size_t>(i)].pedigree_columns;
    return c;
}

bool read_linkage_data(std::istream& in, const std::string& name, LinkageData& out, Problems& problems) {
    out = LinkageData{};
    out.file = name;
    NumberLines lines(in, name, problems);
    std::vector<double> v;
    // Gives the line read last as the place and returns false, so that a failed check can be
    // written as a single return statement.
    auto bad = [&](const std::string& message) {
        problems.add("bad data file", {name, lines.line(), "", ""}, message);
        return false;
    };
    if (!lines.record(4, "the number of loci", v)) return false;
    // The range is tested on the double, before the cast to int below, because converting a double
    // that does not fit an int is undefined.
    if (!whole(v[0]) || v[0] < 1 || v[0] > 10000) return bad("the number of loci must be a whole number from 1 to 10000");
    out.n_loci = static_cast<int>(v[0]);
    out.sex_linked = v[2] == 1;
    if (out.sex_linked) return bad("sex-linked loci are not supported (the third number of the first line is 1)");
    // The mutation line and the order of the loci are read to move past them. Their fields must be
    // numbers, but the values are not used, and the loci stay in the order in which they are
    // described.
    if (!lines.record(4, "the mutation line", v)) return false;
    if (!lines.record(static_cast<size_t>(out.n_loci), "the order of the loci", v)) return false;

    for (int l = 0; l < out.n_loci; ++l) {
        const std::string which = "locus " + std::to_string(l + 1);
        if (!lines.record(2, "the type of " + which, v)) return false;
        Locus locus;
        const double type = v[0];
        if (!whole(v[1]) || v[1] < 1 || v[1] > 1000) return bad(which + ": bad number of alleles");
        locus.n_alleles = static_cast<int>(v[1]);
        // Must come before the allele frequencies are read, since that call to record clears the
        // comment.
        locus.name = lines.comment();
        // "AFFECTION, NO. OF ALLELES Locus Schizophrenia": the name follows "Locus".
        const size_t named = locus.name.rfind("Locus ");
        if (named != std::string::npos) locus.name = trim(locus.name.substr(named + 6));
        if (type == 0) locus.type = LocusType::quantitative;
        else if (type == 1) locus.type = LocusType::affection;
        else if (type == 2) locus.type = LocusType::binary_factors;
        else if (type == 3) locus.type = LocusType::numbered_alleles;
        else
            return bad(which + ": unknown locus type " + short_number(type) +
                       " (expected 0 quantitative, 1 affection status, 2 binary factors or 3 numbered alleles)");
        std::vector<double> freq;
        if (!lines.record(static_cast<size_t>(locus.n_alleles), "the allele frequencies of " + which, freq)) return false;
        // The number of unordered pairs of alleles: 2 alleles give 3 genotypes, 4 alleles give 10.
        // It sets how many means or penetrances a record below must supply.
        const size_t genotypes = static_cast<size_t>(locus.n_alleles) * (static_cast<size_t>(locus.n_alleles) + 1) / 2;
        switch (locus.type) {
            case LocusType::numbered_alleles: locus.pedigree_columns = 2; break;
            case LocusType::binary_factors: {
                // The number of factors, then per allele which factors it carries
                // (0 or 1 each); a person's phenotype is one column per factor.
                if (!lines.record(1, "the number of factors of " + which, v)) return false;
                if (!whole(v[0]) || v[0] < 1 || v[0] > 1000)
                    return bad(which + ": the number of factors must be a whole number from 1 to 1000, not " +
                               short_number(v[0]));
                const size_t factors = static_cast<size_t>(v[0]);
                locus.pedigree_columns = static_cast<int>(factors);
                std::vector<double> carried;
                // Every allele is a record of its own and so starts on a new line. The factors are
                // checked but not kept; what matters later is how many columns the locus takes.
                for (int a = 0; a < locus.n_alleles; ++a) {
                    const std::string allele = "allele " + std::to_string(a + 1) + " of " + which;
                    if (!lines.record(factors, "the factors of " + allele, carried)) return false;
                    for (double f : carried)
                        if (f != 0.0 && f != 1.0)
                            return bad("the factors of " + allele + " are 0 or 1, not " + short_number(f));
                }
                break;
            }
            case LocusType::quantitative: {
                if (!lines.record(1, "the number of traits of " + which, v)) return false;
                if (!whole(v[0]) || v[0] < 1 || v[0] > 100) return bad(which + ": bad number of traits");
                const size_t traits = static_cast<size_t>(v[0]);
                locus.pedigree_columns = static_cast<int>(traits);
                std::vector<double> skip;
                // One record of genotype means a trait, then half of the symmetric covariance
                // matrix with its diagonal (2 traits give 3 numbers), then the multiplier. The
                // values are thrown away, but a wrong count here would make the next locus start
                // in the wrong place.
                for (size_t t = 0; t < traits; ++t)
                    if (!lines.record(genotypes, "the genotype means of " + which, skip)) return false;
                if (!lines.record(traits * (traits + 1) / 2, "the variance-covariance matrix of " + which, skip))
                    return false;
                if (!lines.record(1, "the multiplier of " + which, skip)) return false;
                break;
            }
            case LocusType::affection: {
                if (!lines.record(1, "the number of liability classes of " + which, v)) return false;
                if (!whole(v[0]) || v[0] < 1 || v[0] > 10000) return bad(which + ": bad number of liability classes");
                locus.liability_classes = static_cast<int>(v[0]);
                // With several classes a person's status is followed by a class column, hence 2
                // columns; a single class needs none.
                locus.pedigree_columns = locus.liability_classes > 1 ? 2 : 1;
                // True for the first affection locus, as out.affection is set at the end of this
                // case. The penetrances of a later one are still read, but neither checked nor
                // stored.
                const bool used = out.affection < 0;
                for (int c = 0; c < locus.liability_classes; ++c) {
                    std::vector<double> pen;
                    if (!lines.record(genotypes, "the penetrances of liability class " + std::to_string(c + 1) + " of " + which, pen))
                        return false;
                    if (!used) continue;
                    for (double x : pen)
                        if (!(x >= 0.0 && x <= 1.0))
                            return bad(which + ", liability class " + std::to_string(c + 1) + ": penetrance " +
                                       short_number(x) + " is outside [0, 1]");
                    // pen has three entries only when the locus has two alleles; with one allele
                    // pen[1] would be past its end. Other allele counts are refused just after the
                    // loop.
                    if (locus.n_alleles == 2) out.penetrance.push_back({pen[0], pen[1], pen[2]});
                }
                if (used) {
                    if (locus.n_alleles != 2)
                        return bad(which + ": the affection locus has " + std::to_string(locus.n_alleles) +
                                   " alleles; only two-allele models are supported");
                    // Written as a negated range, as for the penetrances above, so that a NaN
                    // fails the test as well.
                    if (!(freq[0] >= 0.0 && freq[0] <= 1.0 && freq[1] >= 0.0 && freq[1] <= 1.0))
                        return bad(which + ": an allele frequency is outside [0, 1]");
                    if (std::abs(freq[0] + freq[1] - 1.0) > 1e-4)
                        return bad(which + ": the allele frequencies " + short_number(freq[0]) + " and " +
                                   short_number(freq[1]) + " do not add up to 1");
                    // The second frequency is derived from the first so that the pair adds up to 1
                    // despite rounding in the file: 0.33333 and 0.66666 pass the tolerance and are
                    // stored as 0.33333 and 0.66667.
                    out.allele_freq = {freq[0], 1.0 - freq[0]};
                    out.affection = l;
                }
                break;
            }
        }
        // Each pass either returns or adds exactly one locus, which keeps `l`, and so
        // out.affection, a valid index into loci.
        out.loci.push_back(locus);
    }
    if (out.affection < 0) {
        problems.add("bad data file", {name, 0, "", ""}, "the data file has no affection-status locus (type 1)");
        return false;
    }
    // The recombination lines that follow concern the other loci only.
    if (out.n_loci > 1) {
        const Locus& a = out.loci[static_cast<size_t>(out.affection)];
        int other_affection = 0;
        // The count includes the locus that is used, so a value above 1 means that at least one
        // later affection locus is ignored.
        for (const Locus& l : out.loci) other_affection += l.type == LocusType::affection;
        std::string note = name + ": the data file has " + std::to_string(out.n_loci) + " loci; the affection locus (locus " +
                           std::to_string(out.affection + 1) + (a.name.empty() ? "" : ", " + a.name) + ") is used and the " +
                           std::to_string(out.n_loci - 1) + " other" + (out.n_loci == 2 ? " is" : "s are") + " ignored";
        if (other_affection > 1) note += " (also the later affection loci)";
        problems.note(note);
    }
    return true;
}

// Standard input appears as "<stdin>" in messages. The binary mode leaves line ends to read_line
// on every platform.
bool read_linkage_data_file(const std::string& path, LinkageData& out, Problems& problems) {
    if (path == "-") return read_linkage_data(std::cin, "<stdin>", out, problems);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.add("cannot open", {"", 0, "", ""}, "cannot open '" + path + "': " + std::strerror(errno));
        return false;
    }
    return read_linkage_data(in, path, out, problems);
}

}  // namespace pedpoly::io
