/*
 * Turns raw families into one SVG document. For each chosen family the rows become a DrawPedigree
 * with absent parents filled in, the analysis's own checks run on it, the layout places symbols
 * and lines in abstract units, and pedigree_picture scales these to pixels as an SVG fragment.
 * svg_document then stacks the fragments. A family that fails at some step is reported and left
 * out while the others go on, and the output is opened only once there is at least one picture to
 * write.
 */
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "core/user_family.h"
#include "io/text_fields.h"
#include "output_file.h"
#include "rejections.h"

namespace pedpoly::cli {

namespace {

// The scale is chosen per picture between these two bounds, so families in one document may be
// drawn at different scales.
constexpr double kMinScale = 60;   // pixels per layout unit
constexpr double kMaxScale = 120;  // ... widened up to this for long ids
constexpr double kMargin = 36;  // pixels around the picture
constexpr double kTitleSpace = 28;
constexpr double kLabelBelow = 16;  // pixels from a symbol's bottom to its label's baseline

// Length of the UTF-8 sequence at s[i] that encodes a character XML 1.0
// allows, 0 when the bytes there are no such sequence (not UTF-8, an
// overlong form, a surrogate, U+FFFE, U+FFFF or beyond U+10FFFF).
size_t xml_character(const std::string& s, size_t i) {
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the string is rejected below without a separate length check.
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned b0 = byte(i);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gives 0.
    const size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0) return 0;
    // The mask drops the length bits, leaving 0x1F, 0x0F or 0x07 for two, three or four bytes. C3
    // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    unsigned long cp = n == 1 ? b0 : b0 & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Smallest code point that needs each length, indexed by n. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return n;
}

// Text fit for an XML 1.0 document: markup escaped, control characters
// left out, and bytes that are no allowed character (ids are not always
// UTF-8) shown as U+FFFD, so that every XML parser reads the picture.
std::string xml_escape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const size_t n = xml_character(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so reading resumes at the next possible character: C3
            // followed by 'A' gives U+FFFD and then A.
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Tab is the one control character below 0x20 that is kept; line breaks are
                // dropped, which keeps a label on one line.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// Fixed notation with two decimals, the form of the coordinates and sizes in the SVG. Values that
// would round to zero are set to 0 first, so -0.004 prints as 0.00 and not -0.00.
std::string num(double v) {
    std::ostringstream s;
    s.precision(2);
    s << std::fixed << (std::fabs(v) < 0.005 ? 0.0 : v);
    return s.str();
}

// Empty items are dropped, so "a,,b," gives a and b, and a list of commas alone gives nothing.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

// Works in two passes: every row gets its index first, then parents are resolved, because a parent
// may be listed after the child. Indices into people, labels and where stay parallel, with the
// family's own rows first and added founders after them. Non-empty probands or twins replace the
// corresponding marks in the data.
DrawPedigree draw_pedigree(const RawFamily& family, const std::vector<std::string>& probands,
                           const std::vector<std::string>& twins) {
    DrawPedigree d;
    std::map<std::string, int> row_of;
    std::map<std::string, int> twin_group;  // the data's twin labels, numbered in order of appearance
    for (const RawRow& r : family.rows) {
        if (!row_of.emplace(r.id, static_cast<int>(d.people.size())).second)
            throw CliError("family " + io::printable(family.id) + ": individual '" + io::printable(r.id) +
                           "' is listed twice");
        layout::LayoutPerson p;
        p.sex = r.sex;
        p.status = r.status;
        // The data's own marks, unless the flags give them.
        if (probands.empty()) p.proband = r.proband != 0;
        // Numbers start at 1, since 0 means no twin group. A label seen before keeps the number it
        // was given first.
        if (twins.empty() && !r.twin.empty())
            p.twin_group = twin_group.emplace(r.twin, static_cast<int>(twin_group.size()) + 1).first->second;
        d.people.push_back(p);
        d.labels.push_back(r.id);
        d.where.push_back(family.file + ":" + std::to_string(r.line));
    }
    auto added = [&](const std::string& label, int sex) {
        layout::LayoutPerson p;
        p.sex = sex;
        p.added_founder = true;
        d.people.push_back(p);
        d.labels.push_back(label);
        d.where.push_back("added by pedpoly");
        return static_cast<int>(d.people.size()) - 1;
    };
    // A parent the file leaves out is named after the child, so that every
    // symbol has a label.
    auto parent = [&](const std::string& id, int sex, const std::string& child) {
        // A parent without an id is not entered in row_of, so each such child gets a parent of its
        // own. A parent with an id but no row is entered below, and siblings naming it share one
        // added founder.
        if (id.empty()) return added(child + (sex == 1 ? "'s father" : "'s mother"), sex);
        auto it = row_of.find(id);
        if (it != row_of.end()) return it->second;
        const int r = added(id, sex);
        row_of.emplace(id, r);
        return r;
    };
    for (size_t i = 0; i < family.rows.size(); ++i) {
        const RawRow& r = family.rows[i];
        // A row with neither parent is a founder and gets nobody added; with one parent known, the
        // other is added to complete the mating.
        if (r.father.empty() && r.mother.empty()) continue;
        // Both parents are resolved before people[i] is written, as adding one can reallocate the
        // vector.
        const int f = parent(r.father, 1, r.id);
        const int m = parent(r.mother, 2, r.id);
        d.people[i].father = f;
        d.people[i].mother = m;
    }
    // Also finds added founders that have an id in the data, but not those named after a child.
    // Status 2 marks an unknown id as a command-line error.
    auto lookup = [&](const std::string& id, const char* option) {
        auto it = row_of.find(id);
        if (it == row_of.end())
            throw CliError(std::string(option) + ": no individual '" + io::printable(id) + "' in family " +
                               io::printable(family.id),
                           2);
        return it->second;
    };
    for (const std::string& id : probands) d.people[static_cast<size_t>(lookup(id, "--proband"))].proband = true;
    int group = 0;
    for (const std::string& t : twins) {
        const std::vector<std::string> ids = split_commas(t);
        if (ids.size() < 2)
            throw CliError("--twins needs two or more ids separated by commas, got '" + io::printable(t) + "'", 2);
        // Each --twins list is one group. The numbers cannot clash with the data's labels, which
        // are read only when no list is given. An id in two lists ends in the later group.
        ++group;
        for (const std::string& id : ids) d.people[static_cast<size_t>(lookup(id, "--twins"))].twin_group = group;
    }
    return d;
}

std::vector<std::string> draw_problems(const DrawPedigree& d, const std::string& family) {
    const size_t n = d.people.size();
    // Five columns of n cells, stored column by column: person number, father, mother, a column
    // left at zero, status. People are numbered from 1 so that 0 can mean no parent. With n = 3
    // and row 2 the child of rows 0 and 1, table[2] = 3, table[5] = 1 and table[8] = 2.
    std::vector<int> table(5 * n, 0), sex(n), twin(n), proband(n);
    bool any_twin = false, any_proband = false;
    for (size_t i = 0; i < n; ++i) {
        const layout::LayoutPerson& p = d.people[i];
        table[i] = static_cast<int>(i) + 1;
        table[n + i] = p.father >= 0 ? p.father + 1 : 0;
        table[2 * n + i] = p.mother >= 0 ? p.mother + 1 : 0;
        table[4 * n + i] = p.status;
        sex[i] = p.sex;
        twin[i] = p.twin_group;
        proband[i] = p.proband ? 1 : 0;
        any_twin = any_twin || p.twin_group != 0;
        any_proband = any_proband || p.proband;
    }
    core::Naming naming;
    naming.family = family;
    naming.label = d.labels;
    naming.where = d.where;
    // Twin and proband columns are passed only when somebody is marked; otherwise the check gets
    // null.
    return core::every_problem(static_cast<int>(n), table.data(), sex.data(), core::OneParent::add, 0.5, naming,
                               any_twin ? twin.data() : nullptr, any_proband ? proband.data() : nullptr);
}

// Maps layout units to pixels and writes the title, the lines, the symbols and the legend, in that
// order. SVG paints later elements over earlier ones, so symbols cover the line ends that run into
// them. The result is a fragment without an svg element, with its size alongside for svg_document
// to place it.
SvgPicture pedigree_picture(const layout::PedigreeLayout& picture, const std::vector<std::string>& labels,
                            const std::string& title) {
    using layout::LineKind;
    const double half = layout::kSymbolSize / 2;
    // Symbols further apart when ids are long, so that labels stay readable.
    size_t longest_label = 1;
    // Length is counted in bytes, plus one for the star of a person drawn more than once. at()
    // throws if a symbol's row has no label.
    for (const auto& s : picture.symbols)
        longest_label = std::max(longest_label, labels.at(static_cast<size_t>(s.row)).size() + (s.copies > 1 ? 1 : 0));
    // Assumes a character about 0.6 of the 12-pixel font wide, plus a 14-pixel gap. Ten characters
    // give 86 pixels per unit; five would give 50 and are raised to 60; fifteen would give 122 and
    // are cut to 120.
    const double kScale = std::min(kMaxScale, std::max(kMinScale, 0.6 * 12 * static_cast<double>(longest_label) + 14));
    // Half a unit is left on the left of the leftmost position, matched by the 0.5 added on the
    // right in the width.
    const double x0 = picture.min_x - 0.5, y0 = picture.min_y;
    auto px = [&](double x) { return kMargin + (x - x0) * kScale; };
    auto py = [&](double y) { return kMargin + kTitleSpace + (y - y0) * kScale; };
    // The legend explains only the marks that occur in this picture.
    bool any_added = false, any_repeat = false, any_unknown = false;
    for (const auto& s : picture.symbols) {
        any_added |= s.added_founder;
        any_repeat |= s.copies > 1;
        any_unknown |= s.status == 0;
    }
    std::vector<std::string> legend;
    if (any_unknown) legend.push_back("grey with ?: status unknown");
    if (any_added) legend.push_back("dashed outline: founder added to complete a mating");
    if (any_repeat) legend.push_back("* and dashed line: one person drawn twice");
    constexpr double kLegendLine = 15;
    size_t longest = title.size() * 2;  // the title's font is larger
    for (const std::string& l : legend) longest = std::max(longest, l.size());
    // The picture is as wide as its drawing or its longest text, whichever is larger, so a small
    // family with a long title is not cut off. Text is estimated at 6.5 pixels a character.
    const double width = std::max(2 * kMargin + (picture.max_x - x0 + 0.5) * kScale, kMargin + 6.5 * static_cast<double>(longest));
    // Labels hang below the lowest symbols.
    const double legend_top = py(picture.max_y) + kLabelBelow + 10 + kMargin / 2;
    const double height = legend_top + kLegendLine * static_cast<double>(legend.size());

    std::ostringstream o;
    o << "<text x=\"" << num(width / 2) << "\" y=\"" << num(kMargin) << "\" font-size=\"16\" text-anchor=\"middle\">"
      << xml_escape(title) << "</text>\n";

    o << "<g stroke=\"black\" stroke-width=\"1.5\" fill=\"none\">\n";
    for (const auto& l : picture.lines) {
        o << "<line x1=\"" << num(px(l.x0)) << "\" y1=\"" << num(py(l.y0)) << "\" x2=\"" << num(px(l.x1))
          << "\" y2=\"" << num(py(l.y1)) << '"';
        if (l.kind == LineKind::repeat_link) o << " stroke=\"#777\" stroke-dasharray=\"6,4\" stroke-width=\"1\"";
        o << " class=\"" << layout::line_kind_name(l.kind) << "\"/>\n";
    }
    o << "</g>\n";

    const double r = half * kScale;
    for (const auto& s : picture.symbols) {
        const double cx = px(s.x), cy = py(s.y);
        const std::string fill = s.status == 2 ? "black" : s.status == 1 ? "white" : "#c8c8c8";
        std::string style = "fill=\"" + fill + "\" stroke=\"black\" stroke-width=\"1.5\"";
        if (s.added_founder) style += " stroke-dasharray=\"4,3\"";
        o << "<g class=\"symbol\">";
        if (s.sex == 1) {
            o << "<rect x=\"" << num(cx - r) << "\" y=\"" << num(cy - r) << "\" width=\"" << num(2 * r)
              << "\" height=\"" << num(2 * r) << "\" " << style << "/>";
        } else if (s.sex == 2) {
            o << "<circle cx=\"" << num(cx) << "\" cy=\"" << num(cy) << "\" r=\"" << num(r) << "\" " << style << "/>";
        } else {
            // The diamond reaches 1.25 r from its centre to each corner, as a diamond of reach r
            // would look smaller than the square and circle.
            const double d = r * 1.25;
            o << "<polygon points=\"" << num(cx) << ',' << num(cy - d) << ' ' << num(cx + d) << ',' << num(cy) << ' '
              << num(cx) << ',' << num(cy + d) << ' ' << num(cx - d) << ',' << num(cy) << "\" " << style << "/>";
        }
        if (s.status == 0)
            o << "<text x=\"" << num(cx) << "\" y=\"" << num(cy + 5) << "\" font-size=\"14\" text-anchor=\"middle\">?</text>";
        if (s.proband) {
            // Arrow from the lower left, its tip on the symbol's edge: a
            // square's corner, a circle's or a diamond's lower left side.
            const double edge = (s.sex == 1 ? 1.0 : s.sex == 2 ? std::sqrt(0.5) : 0.625) * r + 1;
            // The tip lies on the 45-degree diagonal, so the same offset serves x and y. A circle
            // meets it at sqrt(0.5) r; a diamond's side, where the offsets sum to 1.25 r, at 0.625
            // r each. One more pixel keeps the tip off the outline.
            const double tx = cx - edge, ty = cy + edge, sx = tx - 0.4 * kScale, sy = ty + 0.4 * kScale;
            // The shaft stops 5 pixels short of the tip in x and y, inside the arrowhead, so its
            // blunt end does not show.
            o << "<line x1=\"" << num(sx) << "\" y1=\"" << num(sy) << "\" x2=\"" << num(tx - 5) << "\" y2=\""
              << num(ty + 5) << "\" stroke=\"black\" stroke-width=\"2\"/>"
              << "<polygon points=\"" << num(tx) << ',' << num(ty) << ' ' << num(tx - 11) << ',' << num(ty + 3) << ' '
              << num(tx - 3) << ',' << num(ty + 11) << "\" fill=\"black\"/>";
        }
        const std::string& label = labels.at(static_cast<size_t>(s.row));
        // Long ids get a smaller font, so that neighbours' labels stay apart.
        const double chars = static_cast<double>(label.size() + (s.copies > 1 ? 1 : 0));
        // Fits the label into 95% of a layout unit, within 7 to 12 pixels. At scale 120, twenty
        // characters give 114 / 12 = 9.5, while thirty give 6.3 and are raised to 7, where the
        // label may exceed its unit.
        const double font = std::max(7.0, std::min(12.0, 0.95 * kScale / (0.6 * std::max(chars, 1.0))));
        o << "<text x=\"" << num(cx) << "\" y=\"" << num(py(s.y + half) + kLabelBelow) << "\" font-size=\""
          << num(font) << "\" text-anchor=\"middle\"";
        if (s.copies > 1) o << " font-style=\"italic\"";
        o << '>' << xml_escape(label) << (s.copies > 1 ? "*" : "") << "</text></g>\n";
    }
    for (size_t i = 0; i < legend.size(); ++i)
        o << "<text x=\"" << num(kMargin / 2) << "\" y=\"" << num(legend_top + kLegendLine * static_cast<double>(i))
          << "\" font-size=\"11\" fill=\"#444\">" << xml_escape(legend[i]) << "</text>\n";
    return SvgPicture{width, height, o.str()};
}

std::string svg_document(const std::vector<SvgPicture>& pictures, const std::string& title) {
    // Pictures are stacked, so the document takes the widest width and the sum of the heights.
    double width = 0.0, height = 0.0;
    for (const SvgPicture& p : pictures) {
        width = std::max(width, p.width);
        height += p.height;
    }
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
      << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // One below the other, each in its own coordinates.
    double y = 0.0;
    for (const SvgPicture& p : pictures) {
        // The first picture sits at the origin and needs no group, so a document of one family has
        // its body directly under the root.
        if (y == 0.0) o << p.body;
        else o << "<g class=\"family\" transform=\"translate(0," << num(y) << ")\">\n" << p.body << "</g>\n";
        y += p.height;
    }
    o << "</svg>\n";
    return o.str();
}

std::string pedigree_svg(const layout::PedigreeLayout& picture, const std::vector<std::string>& labels,
                         const std::string& title) {
    return svg_document({pedigree_picture(picture, labels, title)}, title);
}

// The name a family goes by: its id, or file:id when several files have it.
std::string family_name(const RawFamily& f, const std::vector<RawFamily>& all) {
    // Only another file triggers the prefix; the id 7 in both a.ped and b.ped becomes a.ped:7 and
    // b.ped:7.
    for (const RawFamily& g : all)
        if (g.id == f.id && g.file != f.file) return f.file + ":" + f.id;
    return f.id;
}

// Returns 0 when every chosen family was drawn and 1 when some were left out, although the file is
// then still written. It throws when nothing can be drawn or the request is unclear.
int run_draw(const DrawOptionsCli& o) {
    std::vector<std::string> inputs = o.input.files;
    // The data file is read too, so it counts among the inputs the output is compared with, before
    // anything is read.
    if (!o.input.datafile.empty()) inputs.push_back(o.input.datafile);
    refuse_output_onto_inputs(o.input.output, inputs);
    io::Problems problems(1000000);
    const std::vector<RawFamily> families = read_input_families(o.input, problems);
    for (const std::string& n : problems.notes()) std::cerr << "pedpoly: note: " << n << '\n';
    // A problem no one family can be told from (a header, an over-long
    // line, an ambiguous status coding) leaves every picture in doubt.
    size_t of_families = 0;
    // Each family counts its own problems. A total above their sum, say 3 against 2, means at
    // least one problem belongs to no family.
    for (const RawFamily& f : families) of_families += f.problems;
    if (problems.count() > of_families) {
        for (const std::string& m : problems.in_order()) std::cerr << "pedpoly: " << m << '\n';
        throw CliError(plural(problems.count(), "problem") + " in the input, not all of one family; nothing was drawn");
    }
    if (families.empty()) throw CliError("the input holds no individuals");
    // The pointers refer into families, which is const and outlives them.
    std::vector<const RawFamily*> chosen;
    for (const RawFamily& f : families)
        if (o.family.empty() || f.id == o.family || f.file + ":" + f.id == o.family) chosen.push_back(&f);
    if (chosen.empty()) throw CliError("no family '" + io::printable(o.family) + "' in the input", 1);
    // A bare id can match in several files, whereas without --family several matches are simply
    // all drawn.
    if (chosen.size() > 1 && !o.family.empty())
        throw CliError("family '" + io::printable(o.family) + "' is in several files: name it FILE:" +
                           io::printable(o.family),
                       2);
    if ((!o.probands.empty() || !o.twins.empty()) && chosen.size() > 1) {
        std::string names;
        for (size_t i = 0; i < chosen.size() && i < 5; ++i) names += (i ? ", " : "") + io::printable(chosen[i]->id);
        if (chosen.size() > 5) names += ", ...";
        throw CliError(std::to_string(chosen.size()) + " families in the input (" + names +
                           "): --proband and --twins name individuals of one family; choose it with --family",
                       2);
    }
    std::vector<SvgPicture> pictures;
    std::vector<std::string> not_drawn;
    for (const RawFamily* f : chosen) {
        const std::string name = family_name(*f, families);
        std::vector<std::string> why;
        // A family with reading problems is not built or laid out; its messages are collected as
        // the reason instead.
        if (f->problems > 0) {
            // Its reading problems, in file order.
            const auto& places = problems.in_order_places();
            // Places and messages run in parallel, so index i gives the message for place i. The
            // family is compared in its printable form, as the places are matched by that and not
            // by the raw id.
            for (size_t i = 0; i < places.size(); ++i)
                if (places[i].file == f->file && places[i].family == io::printable(f->id))
                    why.push_back(problems.in_order()[i]);
        } else {
            // The flags can be passed for every family here, since the check above allows them
            // only when a single one was chosen.
            const DrawPedigree d = draw_pedigree(*f, o.probands, o.twins);
            why = draw_problems(d, name);
            layout::PedigreeLayout picture;
            layout::LayoutError error;
            // The layout runs only when the checks found nothing, so it is not given a pedigree
            // they have refused.
            if (why.empty() && !layout::layout_pedigree(d.people, picture, &error)) {
                // The row may be that of an added founder, which has a label as well; a negative
                // row means the failure is not tied to one person.
                const std::string who =
                    error.row >= 0 ? ": individual '" + io::printable(d.labels[static_cast<size_t>(error.row)]) + "' "
                                   : ": ";
                why.push_back("cannot draw family " + io::printable(name) + who + error.message);
            }
            if (why.empty()) pictures.push_back(pedigree_picture(picture, d.labels, "family " + name));
        }
        if (why.empty()) continue;
        for (const std::string& m : why) std::cerr << "pedpoly: " << m << '\n';
        not_drawn.push_back(io::printable(name));
    }
    std::string names;
    for (size_t i = 0; i < not_drawn.size() && i < 5; ++i) names += (i ? ", " : "") + not_drawn[i];
    if (not_drawn.size() > 5) names += ", ...";
    // Thrown before the output is opened, so a run that draws nothing does not reach the output
    // file.
    if (pictures.empty())
        throw CliError(plural(not_drawn.size(), "family") + " (" + names + ") cannot be drawn as said above; nothing was "
                       "drawn");
    OutputFile out(o.input.output);
    // The document title names the family when one was chosen, and otherwise gives the number
    // drawn, not the number chosen.
    out.out() << svg_document(pictures, chosen.size() == 1 ? "family " + family_name(*chosen[0], families)
                                                           : plural(pictures.size(), "family"));
    out.commit();
    // A partial result is still committed above, and the exit status 1 tells scripts that it is
    // incomplete.
    if (not_drawn.empty()) return 0;
    std::cerr << "pedpoly: " << plural(not_drawn.size(), "family") << " not drawn (" << names << "), as said above; "
              << plural(pictures.size(), "family") << " drawn\n";
    return 1;
}

}  // namespace pedpoly::cli
