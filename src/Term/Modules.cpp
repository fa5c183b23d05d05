/*
 * Supplies the built-in module names and converts module names to and from text. Each built-in
 * name is a local static made on first call, so no initialisation order matters. A pseudo module
 * is displayed as Main{text}, and readModName reads that form back as well as plain names; the raw
 * form is output only.
 */
#include "Term/Modules.hpp"

#include <unicode/uchar.h>

#include "Config.hpp"
#include "Lib/Prelude.hpp"

namespace kovra {

const ModName& modPrelude() { static const ModName m = PlainMod(nmPrelude); return m; }
const ModName& modHugsPrelude() { static const ModName m = PlainMod(nmHugsPrelude); return m; }
const ModName& modThyPrelude() { static const ModName m = PlainMod(nmThyPrelude); return m; }
const ModName& modSystemThy() { static const ModName m = PlainMod(config::system_thy); return m; }
const ModName& modDerivation() { static const ModName m = MainMod("The Current Derivation"); return m; }

std::string ModName::raw(bool asField) const {
    std::string s = (isPlain() ? "PlainMod " : "MainMod ") + showStringLit(text_);
    return asField ? "(" + s + ")" : s;
}

std::string showModName(const ModName& m) { return m.isPlain() ? m.text() : "Main{" + m.text() + "}"; }

namespace {
bool isModNameChar(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c)) || c == U'_' ||
           c == U'\'' || c == U'.';
}
bool allWhite(const std::u32string& s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (!u_isUWhiteSpace(static_cast<UChar32>(s[i]))) return false;
    return true;
}
}  // namespace

// Leading white space is not skipped, so " A" gives nothing, while trailing white space is
// accepted.
std::optional<ModName> readModName(const std::string& text) {
    std::u32string s = decodeUtf8(text);
    static const std::u32string mainOpen = U"Main{";
    if (s.compare(0, mainOpen.size(), mainOpen) == 0) {
        if (s.size() == mainOpen.size()) return std::nullopt;
        auto close = s.find(U'}', mainOpen.size());
        if (close == std::u32string::npos) return std::nullopt;
        // The first closing brace ends the text and only white space may follow: "Main{a} " gives
        // MainMod "a", while "Main{a}b" gives nothing.
        if (!allWhite(s, close + 1)) return std::nullopt;
        return MainMod(encodeUtf8(s.substr(mainOpen.size(), close - mainOpen.size())));
    }
    std::size_t k = 0;
    while (k < s.size() && isModNameChar(s[k])) ++k;
    // At least one name character is needed; "A.B x" fails because x follows the blank.
    if (k == 0 || !allWhite(s, k)) return std::nullopt;
    return PlainMod(encodeUtf8(s.substr(0, k)));
}

}  // namespace kovra
