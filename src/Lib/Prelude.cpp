/*
 * Supplies list, name, wildcard and UTF-8 helpers as plain functions that keep no changing state
 * between calls. Text work goes through decodeUtf8, which turns bytes into code points, so the
 * wildcard matcher and the literal printers count characters rather than bytes. Malformed bytes
 * become U+FFFD instead of an error. Calls whose precondition is broken, such as a common prefix
 * of no lists, end in an InternalError exception rather than a Fail result. Reserved words are
 * looked up by binary search in the header's sorted table.
 */
#include "Lib/Prelude.hpp"

namespace kovra {

void internalError(const std::string& message) { throw InternalError(message); }

const std::string endl = "\n";

// The running maximum starts at 0, so an empty list or one with only negative elements yields 0.
long maximum_(const std::vector<long>& xs) {
    long m = 0;
    for (long x : xs) m = std::max(m, x);
    return m;
}
int maximum_(const std::vector<int>& xs) {
    int m = 0;
    for (int x : xs) m = std::max(m, x);
    return m;
}

// Starts from the first list and cuts it back against each later one: {1,2,3}, {1,2,5}, {1,4}
// shrinks to {1,2}, then {1}.
IntList common_prefix(const std::vector<IntList>& xss) {
    if (xss.empty()) internalError("common_prefix called on empty list.");
    IntList p = xss.front();
    for (std::size_t i = 1; i < xss.size(); ++i) {
        const IntList& q = xss[i];
        std::size_t k = 0;
        while (k < p.size() && k < q.size() && p[k] == q[k]) ++k;
        p.resize(k);
    }
    return p;
}

// Drops only the part that ys shares with p, so p need not be a full prefix: p = {1,2} and ys =
// {1,3,4} give {3,4}.
IntList dropPrefix(const IntList& p, const IntList& ys) {
    std::size_t k = 0;
    while (k < p.size() && k < ys.size() && p[k] == ys[k]) ++k;
    return IntList(ys.begin() + k, ys.end());
}

bool isPrefixOf(const IntList& p, const IntList& ys) {
    return p.size() <= ys.size() && std::equal(p.begin(), p.end(), ys.begin());
}

// Tries a to z, then a1 to z1, a2 and so on; with a and b used the result is c. The search ends
// because the used list is finite.
std::string new_name(const std::vector<std::string>& used) {
    auto free = [&](const std::string& n) { return std::find(used.begin(), used.end(), n) == used.end(); };
    for (long n = 0;; ++n) {
        std::string suffix = n == 0 ? "" : std::to_string(n);
        for (char c = 'a'; c <= 'z'; ++c) {
            std::string cand = std::string(1, c) + suffix;
            if (free(cand)) return cand;
        }
    }
}

// Without a slash the whole path is returned; a path ending in a slash yields the empty string.
std::string filetail(const std::string& path) {
    auto k = path.rfind('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

namespace {
// Iterative wildcard match with backtracking over the last star ("*" any run, "?" one character).
bool uxMatch(const std::u32string& p, const std::u32string& t) {
    std::size_t i = 0, j = 0, star = std::u32string::npos, mark = 0;
    while (j < t.size()) {
        // The star must be tested before the literal comparison, or a "*" in the text would
        // consume it as an ordinary character.
        if (i < p.size() && p[i] == U'*') {
            star = i++;
            mark = j;
        } else if (i < p.size() && (p[i] == U'?' || p[i] == t[j])) {
            ++i;
            ++j;
        } else if (star != std::u32string::npos) {
            // On a mismatch the last star absorbs one more character and matching resumes just
            // after it. For "*ab" on "aab", the first try fails at the second a, mark moves to 1,
            // and "ab" then matches.
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == U'*') ++i;
    return i == p.size();
}
}  // namespace

bool ux_match(const std::string& pattern, const std::string& text) {
    return uxMatch(decodeUtf8(pattern), decodeUtf8(text));
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an impossible lead.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            r.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) { ok = false; break; }
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
        static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        // A bad sequence costs one byte only, so the bytes after it are decoded afresh: E2 41 42
        // gives U+FFFD, A, B.
        if (!ok) {
            r.push_back(0xFFFD);
            ++i;
            continue;
        }
        r.push_back(cp);
        i += len;
    }
    return r;
}

// The first byte carries the length marker and the top bits, each later byte six more: U+00E9
// becomes C3 A9.
std::string encodeUtf8(char32_t c) {
    std::string r;
    if (c < 0x80) {
        r += static_cast<char>(c);
    } else if (c < 0x800) {
        r += static_cast<char>(0xC0 | (c >> 6));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        r += static_cast<char>(0xE0 | (c >> 12));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        r += static_cast<char>(0xF0 | (c >> 18));
        r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    }
    return r;
}

std::string encodeUtf8(const std::u32string& s) {
    std::string r;
    for (char32_t c : s) r += encodeUtf8(c);
    return r;
}

std::optional<char32_t> firstChar(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // Four bytes hold the longest encoded character. The cut may split a following character, but
    // only the front one is used.
    auto cs = decodeUtf8(s.substr(0, std::min<std::size_t>(4, s.size())));
    return cs.front();
}

namespace {
const char* const asciiNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",  "b",  "t",  "n",
                                    "v",   "f",   "r",   "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The escape of one character inside a literal; `quote` is the delimiter that must be escaped.
std::string escapeChar(char32_t c, char32_t quote) {
    if (c == U'\\') return "\\\\";
    // Only the active delimiter is escaped, so a double quote inside a character literal stays
    // bare.
    if (c == quote) return quote == U'"' ? "\\\"" : "\\'";
    // The code itself indexes the table, which therefore must keep its order: 10 gives \n and 1
    // gives \SOH.
    if (c < 32) return std::string("\\") + asciiNames[c];
    if (c == 127) return "\\DEL";
    if (c > 127) return "\\" + std::to_string(static_cast<unsigned long>(c));
    return std::string(1, static_cast<char>(c));
}
}  // namespace

std::string showCharLit(char32_t c) { return "'" + escapeChar(c, U'\'') + "'"; }

std::string showStringLit(std::string_view s) {
    std::string r = "\"";
    auto cs = decodeUtf8(s);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        std::string e = escapeChar(cs[i], U'"');
        r += e;
        // Without the separator, U+00E9 followed by 5 would print as \2335 and read back as a
        // single character.
        bool next = i + 1 < cs.size();
        // A numeric escape followed by a digit, and \SO followed by H, need the empty escape \&.
        if (next && e.size() > 1 && e[0] == '\\' && std::isdigit(static_cast<unsigned char>(e[1])) &&
            cs[i + 1] < 128 && std::isdigit(static_cast<int>(cs[i + 1])))
            r += "\\&";
        else if (next && e == "\\SO" && cs[i + 1] == U'H')
            r += "\\&";
    }
    return r + "\"";
}

std::string join(const std::vector<std::string>& xs, const std::string& sep) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += sep;
        r += xs[i];
    }
    return r;
}

}  // namespace kovra

namespace kovra {

const std::vector<std::string>& haskellReservedIds() {
    static const std::vector<std::string> ids(haskellReservedIdTable.begin(), haskellReservedIdTable.end());
    return ids;
}

// The binary search relies on the table staying in ascending order. lower_bound may stop at a
// larger word or at the end, hence both checks.
std::optional<std::size_t> haskellReservedIdIndex(std::string_view name) {
    const auto& t = haskellReservedIdTable;
    auto it = std::lower_bound(t.begin(), t.end(), name);
    if (it == t.end() || *it != name) return std::nullopt;
    return static_cast<std::size_t>(it - t.begin());
}

bool isHaskellReservedId(std::string_view name) { return haskellReservedIdIndex(name).has_value(); }

}  // namespace kovra
