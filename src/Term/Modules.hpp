// Module names, qualified names and the built-in modules.
#pragma once

#include <compare>
#include <optional>
#include <string>

namespace kovra {

// PlainMod (an ordinary dotted module name) or MainMod (a pseudo module with free text).
class ModName {
public:
    enum class Kind { Plain = 0, Main = 1 };
    ModName(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}

    Kind kind() const { return kind_; }
    bool isPlain() const { return kind_ == Kind::Plain; }
    bool isMain() const { return kind_ == Kind::Main; }
    const std::string& text() const { return text_; }

    // Every PlainMod before every MainMod; texts compare by code point (UTF-8 byte order).
    friend bool operator==(const ModName&, const ModName&) = default;
    friend std::strong_ordering operator<=>(const ModName& a, const ModName& b) {
        if (a.kind_ != b.kind_) return a.kind_ < b.kind_ ? std::strong_ordering::less : std::strong_ordering::greater;
        int c = a.text_.compare(b.text_);
        return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }

    // Raw textual form: PlainMod "Prelude"; in parentheses as a field.
    std::string raw(bool asField = false) const;

private:
    Kind kind_;
    std::string text_;
};

inline ModName PlainMod(std::string s) { return ModName(ModName::Kind::Plain, std::move(s)); }
inline ModName MainMod(std::string s) { return ModName(ModName::Kind::Main, std::move(s)); }

// A name as written: Qd (module, name) or UnQd name.
struct QdName {
    std::optional<ModName> qualifier;
    std::string name;
    friend bool operator==(const QdName&, const QdName&) = default;
};
inline QdName Qd(ModName m, std::string n) { return QdName{std::move(m), std::move(n)}; }
inline QdName UnQd(std::string n) { return QdName{std::nullopt, std::move(n)}; }
inline const std::string& unQual(const QdName& q) { return q.name; }
inline const std::optional<ModName>& getQual(const QdName& q) { return q.qualifier; }

std::string showModName(const ModName& m);
std::optional<ModName> readModName(const std::string& text);

inline constexpr const char nmPrelude[] = "Prelude";
inline constexpr const char nmHugsPrelude[] = "Hugs.Prelude";
inline constexpr const char nmThyPrelude[] = "Theory.Prelude";
// The built-in modules (functions, so that they are ready during static initialisation elsewhere).
const ModName& modPrelude();
const ModName& modHugsPrelude();
const ModName& modThyPrelude();
const ModName& modSystemThy();
const ModName& modDerivation();

}  // namespace kovra
