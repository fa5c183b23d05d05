// A strict, literal model of the document algebra and its layout, for comparing the library's
// lazy implementation with on small documents (every alternative and rest is built at once).
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kovra::unparser::ref {

// Models documents as plain values: each holds its possible first lines in order of preference,
// and each of these holds everything below it, already built. The combinators copy and recombine
// these lists, and nestbest walks down the result and picks one alternative per line. The size
// grows quickly with nesting, so the documents must stay small.
struct Doc;
using DocP = std::shared_ptr<const Doc>;
struct Line {
    bool above;
    int width;
    std::vector<std::string> chunks;
    // Set when above is true and null otherwise.
    DocP rest;
};
struct Doc {
    std::vector<std::vector<int>> paths;
    // Relative to the line above and not to the margin, so it can be negative.
    int indent;
    std::vector<Line> alts;
};

inline std::vector<std::vector<int>> catPaths(const Doc& a, const Doc& b) {
    auto r = a.paths;
    r.insert(r.end(), b.paths.begin(), b.paths.end());
    return r;
}
// The width is counted in bytes, so the model agrees with the library on ASCII texts but not on
// longer encodings.
inline Doc text(const std::string& s) { return Doc{{{}}, 0, {Line{false, static_cast<int>(s.size()), {s}, nullptr}}}; }
inline Doc nest(int n, Doc d) {
    d.indent += n;
    return d;
}
inline Doc dw(int k, Doc d) {
    for (auto& p : d.paths) p.insert(p.begin(), k);
    return d;
}
inline std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Doc hcat(const Doc& d1, const Doc& d2) {
    Doc r{catPaths(d1, d2), d1.indent, {}};
    for (const Line& l1 : d1.alts) {
        if (l1.above) {
            // d2 belongs after the last line of d1, so it is passed down until a line with nothing
            // below is reached.
            r.alts.push_back(Line{true, l1.width, l1.chunks, std::make_shared<Doc>(hcat(*l1.rest, d2))});
            continue;
        }
        for (const Line& l2 : d2.alts) {
            // If l2 has lines below it, they are shifted right by the width of l1.
            if (!l2.above) r.alts.push_back(Line{false, l1.width + l2.width, cat(l1.chunks, l2.chunks), nullptr});
            else
                r.alts.push_back(Line{true, l1.width + l2.width, cat(l1.chunks, l2.chunks),
                                      std::make_shared<Doc>(nest(l1.width, *l2.rest))});
        }
    }
    return r;
}

inline Doc vcat(const Doc& d1, const Doc& d2) {
    Doc d2r = d2;
    // nestbest adds up indentations on the way down, so d2 needs the difference: 0 below 4 becomes
    // -4.
    d2r.indent = d2.indent - d1.indent;
    Doc r{catPaths(d1, d2), d1.indent, {}};
    for (const Line& l : d1.alts) {
        if (!l.above) r.alts.push_back(Line{true, l.width, l.chunks, std::make_shared<Doc>(d2r)});
        else r.alts.push_back(Line{true, l.width, l.chunks, std::make_shared<Doc>(vcat(*l.rest, d2r))});
    }
    return r;
}

inline Doc sep(const std::vector<Doc>& ds) {
    // ds must not be empty.
    if (ds.size() == 1) return ds[0];
    Doc h = ds.back(), v = ds.back();
    for (std::size_t k = ds.size() - 1; k-- > 0;) {
        h = hcat(ds[k], h);
        v = vcat(ds[k], v);
    }
    // A first alternative with a break in it is no one-line form.
    if (h.alts[0].above) return v;
    Doc r{h.paths, h.indent, {h.alts[0]}};
    r.alts.insert(r.alts.end(), v.alts.begin(), v.alts.end());
    return r;
}

inline std::vector<std::string> nestbest(int c, int w, int r, const Doc& d) {
    int i = d.indent;
    // Stays chosen when nothing fits.
    const Line* pick = &d.alts.back();
    for (const Line& l : d.alts)
        if (l.width <= std::min(r, w - i)) {
            pick = &l;
            break;
        }
    std::vector<std::string> rest;
    // c grows by what w loses, so the right limit stays at the same column.
    if (pick->above) rest = nestbest(c + i, w - i, r, *pick->rest);
    int n = c + i;
    if (n < 0) throw std::logic_error("negative indentation");
    std::vector<std::string> out = pick->chunks;
    // The break and the indentation go into existing chunks, so there is still one chunk per path.
    if (!rest.empty()) rest[0] = "\n" + rest[0];
    out.insert(out.end(), rest.begin(), rest.end());
    out[0] = std::string(n, ' ') + out[0];
    return out;
}

}  // namespace kovra::unparser::ref
