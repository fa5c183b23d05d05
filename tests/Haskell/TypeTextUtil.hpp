// Test helper: type texts compared up to renaming of their variables and the order of the context.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kovra::haskell {

// A type text with its variables renamed a, b, ... in order of first occurrence (type first, then
// context), the context sorted, String written [Char]: equal up to renaming and context order.
inline std::string canonicalType(std::string t) {
    t = std::regex_replace(t, std::regex("\\bString\\b"), "[Char]");
    std::string ctx, body = t;
    if (auto k = t.find(" => "); k != std::string::npos) {
        ctx = t.substr(0, k);
        body = t.substr(k + 4);
    }
    std::map<std::string, std::string> names;
    std::regex var("\\b[a-z][A-Za-z0-9_']*");
    auto rename = [&](const std::string& s, bool assign) {
        std::string r;
        auto begin = std::sregex_iterator(s.begin(), s.end(), var);
        std::size_t at = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
            // identifiers after a dot or a letter are parts of other names
            std::size_t p = static_cast<std::size_t>(it->position());
            if (p > 0 && (std::isalnum(static_cast<unsigned char>(s[p - 1])) || s[p - 1] == '.' || s[p - 1] == '\'')) continue;
            std::string v = it->str();
            if (!names.count(v) && assign) names[v] = "v" + std::to_string(names.size());
            r += s.substr(at, p - at) + (names.count(v) ? names[v] : v);
            at = p + v.size();
        }
        return r + s.substr(at);
    };
    body = rename(body, true);
    if (ctx.empty()) return body;
    if (ctx.front() == '(' && ctx.back() == ')') ctx = ctx.substr(1, ctx.size() - 2);
    std::vector<std::string> items;
    std::stringstream ss(ctx);
    std::string item;
    while (std::getline(ss, item, ',')) {
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        items.push_back(rename(item, true));
    }
    std::sort(items.begin(), items.end());
    std::string r = "(";
    for (std::size_t i = 0; i < items.size(); ++i) r += (i ? ", " : "") + items[i];
    return r + ") => " + body;
}

}  // namespace kovra::haskell
