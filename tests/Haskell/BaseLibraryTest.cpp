/*
 * Checks the Haskell library sources embedded in the program: their names and paths, what they
 * declare and export, their primitives, and that each of them parses. Most checks work on plain
 * text, with helpers that split a source into lines and match regular expressions, so they rely on
 * layout, such as a signature's names and its "::" standing on one line. The last tests use the
 * real parser instead. The tests share no changing state; each fetches the sources afresh by
 * module name or by walking the whole list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Haskell/BaseLibrary.hpp"
#include "Haskell/Parser.hpp"

using namespace kovra::haskell;

namespace {

// An unknown module gives an empty text, so the caller's checks fail instead of an empty optional
// being read.
std::string text(const std::string& module) {
    auto s = baseModuleSource(module);
    return s ? std::string(*s) : std::string();
}

// A final newline adds no empty last line: "a\nb\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The names given a type signature (at the top level or in a class body), and the types and
// classes declared: "map", "(++)", "Bool", "Eq", ...
std::set<std::string> declaredNames(const std::string& src) {
    std::set<std::string> names;
    // Group 2 holds the names before " ::", without the optional "primitive" keyword: "primitive
    // primFoo :: Int" gives "primFoo". Leading blanks are allowed for the sake of class methods.
    // The group stops at the first colon, so an operator that contains one is not picked up.
    static const std::regex sig(R"(^ *(primitive +)?([a-z_(][^:]*?) ::)");
    static const std::regex typeDecl(R"(^(data|type|newtype) +([A-Z]\w*))");
    // The optional group swallows a superclass context: in "class Eq a => Ord a where" it takes
    // "Eq a => ", and group 2 is "Ord". The name is group 2 in typeDecl as well, so one insert
    // below serves both.
    static const std::regex classDecl(R"(^class +(.*=> *)?([A-Z]\w*))");
    for (const std::string& l : lines(src)) {
        std::smatch m;
        if (std::regex_search(l, m, sig)) {
            std::string list = m[2];
            std::istringstream items(list);
            // One signature may name several functions: "even, odd :: ..." gives "even" and "odd"
            // once the blanks are trimmed.
            for (std::string n; std::getline(items, n, ',');) {
                n.erase(0, n.find_first_not_of(' '));
                // For an item of blanks only, the line above has already emptied it, and npos + 1
                // wraps to 0, so this is harmless.
                n.erase(n.find_last_not_of(' ') + 1);
                names.insert(n);
            }
        } else if (std::regex_search(l, m, typeDecl) || std::regex_search(l, m, classDecl)) {
            names.insert(m[2]);
        }
    }
    return names;
}

// The text of a module's export list.
std::string exportList(const std::string& src) {
    // The leading newline ties the match to the start of a line, so the word "module" inside a
    // comment line is passed over. It also means the module line cannot be the very first line of
    // the text.
    auto from = src.find("\nmodule ");
    auto to = src.find(") where", from);
    // The result stops before the parenthesis that closes the list: "module Monad (when, ap)
    // where" gives the text up to and including "ap".
    return from == std::string::npos || to == std::string::npos ? "" : src.substr(from, to - from);
}

// Each occurrence is tried in turn until one stands alone. Looking for "map" in "mapM, map", the
// first hit is followed by the word character M and is rejected; the search goes on one character
// later and accepts the second.
bool exports(const std::string& src, const std::string& name) {
    std::string list = exportList(src);
    // A name is exported when it stands in the list as a whole word (operators in parentheses).
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        // The apostrophe counts as part of a word, so "foldl" is not found in a list that only has
        // "foldl'".
        auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\''; };
        bool before = at == 0 || !word(list[at - 1]);
        bool after = at + name.size() >= list.size() || !word(list[at + name.size()]);
        // An operator carries its own parentheses, so it needs no check of its neighbours: "(+)"
        // cannot match inside "(++)".
        if (name[0] == '(' || (before && after)) return true;
    }
    return false;
}

// The primitives a module declares, and those listed in Prelude's header comment.
std::set<std::string> declaredPrimitives(const std::string& src) {
    std::set<std::string> out;
    // Reads one name per declaration, starting in the first column; a comma-separated list after
    // the keyword would not be counted.
    static const std::regex prim(R"(^primitive +(\w+) +::)");
    for (const std::string& l : lines(src)) {
        std::smatch m;
        if (std::regex_search(l, m, prim)) out.insert(m[1]);
    }
    return out;
}

std::set<std::string> listedPrimitives(const std::string& src) {
    std::set<std::string> out;
    // The capital after "prim" keeps the ordinary word "primitive" out of the result.
    static const std::regex word(R"(\bprim[A-Z]\w*)");
    for (const std::string& l : lines(src)) {
        if (l.rfind("--", 0) != 0) break;  // the header comment ends at the first other line
        for (auto it = std::sregex_iterator(l.begin(), l.end(), word); it != std::sregex_iterator(); ++it)
            out.insert(it->str());
    }
    return out;
}

// The module text with every primitive declaration turned into a plain type signature.
std::string withoutPrimitiveKeyword(const std::string& src) {
    // With multiline, ^ matches at the start of every line and not just of the text. "primitive
    // primFoo :: Int -> Int" becomes "primFoo :: Int -> Int".
    return std::regex_replace(src, std::regex("^primitive ", std::regex::multiline), "");
}

// Compared with the sorted list of embedded names, so a new module has to be entered at its sorted
// place.
const std::vector<std::string> expectedModules = {
    "Char", "Control.Monad", "Data.Char", "Data.List", "Data.Maybe", "Data.Ratio",
    "Hugs.Prelude", "List", "Maybe", "Monad", "Prelude", "Ratio"};

}  // namespace

TEST(BaseLibrary, EmbedsEveryModuleUnderItsName) {
    std::vector<std::string> names;
    for (const BaseModule& m : baseLibraryModules()) {
        names.push_back(m.name);
        std::string path = m.name;
        // Dots become directory separators: "Data.List" must have the path "Data/List.hs".
        for (char& c : path)
            if (c == '.') c = '/';
        EXPECT_EQ(m.path, path + ".hs");
        ASSERT_FALSE(m.text.empty()) << m.name;
        // The blank after the name makes the match exact; without it a longer module name with the
        // same beginning would pass.
        EXPECT_NE(m.text.find("\nmodule " + m.name + " "), std::string::npos) << m.name;
        ASSERT_TRUE(baseModuleSource(m.name));
        // Compares addresses, not contents: the lookup must hand out the embedded text itself and
        // not another copy of it.
        EXPECT_EQ(baseModuleSource(m.name)->data(), m.text.data());
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expectedModules);
    // Lookup is exact: a module that is not embedded and a name in the wrong case both find
    // nothing.
    EXPECT_FALSE(baseModuleSource("Data.Set"));
    EXPECT_FALSE(baseModuleSource("prelude"));
    EXPECT_FALSE(baseModuleSource(""));
}

TEST(BaseLibrary, LongTextsSurviveTheChunkedEmbedding) {
    // The Prelude is far longer than one embedded piece: its end must be there, unbroken.
    std::string p = text("Prelude");
    ASSERT_GT(p.size(), 20000u);
    // The text searched for runs over a line break, so it is found only if both lines are whole
    // and adjacent.
    EXPECT_NE(p.find("readLn :: Read a => IO a\nreadLn = getLine >>= readIO\n"), std::string::npos);
    // A carriage return would also defeat the searches in these tests that span "\n".
    EXPECT_EQ(p.find('\r'), std::string::npos);
}

TEST(BaseLibrary, PreludeDeclaresAndExportsTheReportNames) {
    const std::string p = text("Prelude");
    const std::set<std::string> declared = declaredNames(p);
    // Names are spelled as declaredNames returns them, with operators in parentheses. A function
    // that is defined without a type signature counts as undeclared.
    const std::vector<std::string> required = {
        // types
        "Bool", "Char", "Int", "Integer", "Float", "Double", "Rational", "Maybe", "Either",
        "Ordering", "IO", "String", "ShowS", "ReadS", "FilePath", "IOError",
        // classes and their methods
        "Eq", "(==)", "(/=)",
        "Ord", "compare", "(<)", "(<=)", "(>=)", "(>)", "max", "min",
        "Enum", "succ", "pred", "toEnum", "fromEnum", "enumFrom", "enumFromThen", "enumFromTo",
        "enumFromThenTo",
        "Bounded", "minBound", "maxBound",
        "Num", "(+)", "(-)", "(*)", "negate", "abs", "signum", "fromInteger",
        "Real", "toRational",
        "Integral", "quot", "rem", "div", "mod", "quotRem", "divMod", "toInteger",
        "Fractional", "(/)", "recip", "fromRational",
        "Floating", "pi", "exp", "log", "sqrt", "(**)", "logBase", "sin", "cos", "tan", "asin",
        "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh",
        "RealFrac", "properFraction", "truncate", "round", "ceiling", "floor",
        "RealFloat", "floatRadix", "floatDigits", "floatRange", "decodeFloat", "encodeFloat",
        "exponent", "significand", "scaleFloat", "isNaN", "isInfinite", "isDenormalized",
        "isIEEE", "isNegativeZero", "atan2",
        "Show", "showsPrec", "show", "showList",
        "Read", "readsPrec", "readList",
        "Functor", "fmap",
        "Monad", "(>>=)", "(>>)", "return", "fail",
        // functions
        "(&&)", "(||)", "not", "otherwise", "maybe", "either", "fst", "snd", "curry", "uncurry",
        "subtract", "even", "odd", "gcd", "lcm", "(^)", "(^^)", "fromIntegral", "realToFrac",
        "(%)",
        "mapM", "mapM_", "sequence", "sequence_", "(=<<)",
        "id", "const", "(.)", "flip", "($)", "until", "asTypeOf", "error", "undefined", "seq",
        "($!)",
        "map", "(++)", "filter", "head", "last", "tail", "init", "null", "length", "(!!)",
        "reverse", "foldl", "foldl1", "foldr", "foldr1", "and", "or", "any", "all", "sum",
        "product", "concat", "concatMap", "maximum", "minimum", "scanl", "scanl1", "scanr",
        "scanr1", "iterate", "repeat", "replicate", "cycle", "take", "drop", "splitAt",
        "takeWhile", "dropWhile", "span", "break", "elem", "notElem", "lookup", "zip", "zip3",
        "zipWith", "zipWith3", "unzip", "unzip3", "lines", "words", "unlines", "unwords",
        "shows", "showChar", "showString", "showParen", "reads", "readParen", "read", "lex",
        "putChar", "putStr", "putStrLn", "print", "getChar", "getLine", "getContents",
        "interact", "readFile", "writeFile", "appendFile", "readIO", "readLn", "ioError",
        "userError"};
    for (const std::string& n : required) {
        EXPECT_TRUE(declared.count(n)) << n << " is not declared";
        EXPECT_TRUE(exports(p, n)) << n << " is not exported";
    }
    // Ratio is the Prelude's, but only Data.Ratio exports it.
    EXPECT_TRUE(declared.count("Ratio"));
    // Names that the Prelude must keep to itself; programs get them from other modules, such as
    // Data.Ratio and Data.Char.
    for (const char* hidden : {"Ratio", "numerator", "denominator", "isSpace", "ord"})
        EXPECT_FALSE(exports(p, hidden)) << hidden;
    // A newline on both sides makes this match a whole line, so the spacing of the declaration
    // matters too.
    EXPECT_NE(p.find("\ntype Rational = Ratio Integer\n"), std::string::npos);
    EXPECT_NE(p.find("\ndata Bool = False | True\n"), std::string::npos);
}

TEST(BaseLibrary, OtherModulesExportTheirNames) {
    struct Case {
        std::string module;
        std::vector<std::string> names;
    };
    // A sample of each module's exports, not the full lists. After C++ escaping, "(\\\\)" is the
    // list difference operator, a parenthesized pair of backslashes.
    const std::vector<Case> cases = {
        {"Data.List", {"sort", "sortBy", "nub", "(\\\\)", "foldl'", "intercalate", "transpose",
                       "permutations", "subsequences", "isInfixOf", "stripPrefix", "zip7",
                       "unzip7", "genericLength", "map", "lines"}},
        {"List", {"sort", "nub", "(\\\\)", "zipWith7", "genericReplicate", "foldr"}},
        {"Data.Maybe", {"Maybe", "fromJust", "fromMaybe", "catMaybes", "mapMaybe", "maybe"}},
        {"Maybe", {"fromJust", "listToMaybe", "maybeToList"}},
        {"Data.Char", {"isSpace", "isUpper", "toUpper", "digitToInt", "intToDigit", "ord",
                       "chr", "GeneralCategory", "generalCategory", "showLitChar"}},
        {"Char", {"isSpace", "toLower", "ord", "readLitChar"}},
        {"Data.Ratio", {"Ratio", "Rational", "(%)", "numerator", "denominator",
                        "approxRational"}},
        {"Ratio", {"Ratio", "(%)", "numerator"}},
        {"Monad", {"MonadPlus", "mzero", "mplus", "guard", "when", "foldM", "liftM2", "ap",
                   "msum", "join"}},
        {"Control.Monad", {"MonadPlus", "mzero", "mplus", "forM", "forM_", "(>=>)",
                           "forever", "void", "replicateM", "foldM_", "liftM5"}},
        {"Hugs.Prelude", {"(>>=)", "return"}},
    };
    for (const Case& c : cases) {
        const std::string src = text(c.module);
        // Stops at a module that cannot be found, instead of reporting every one of its names as
        // missing.
        ASSERT_FALSE(src.empty()) << c.module;
        for (const std::string& n : c.names) EXPECT_TRUE(exports(src, n)) << c.module << ": " << n;
    }
    // The class is declared in Monad, and Control.Monad imports that module. A second declaration
    // would be a different class to Haskell, and instances of one would not count for the other.
    EXPECT_NE(text("Monad").find("class Monad m => MonadPlus m where"), std::string::npos);
    EXPECT_NE(text("Control.Monad").find("\nimport Monad\n"), std::string::npos);
}

TEST(BaseLibrary, PrimitivesAreDeclaredInPreludeAndListedInItsHeader) {
    const std::string p = text("Prelude");
    const std::set<std::string> declared = declaredPrimitives(p);
    // Guards the comparison below, which would also hold if both patterns matched nothing.
    EXPECT_GT(declared.size(), 40u);
    // Works in both directions: a primitive missing from the header comment fails, and so does one
    // listed there but no longer declared. Change the two together.
    EXPECT_EQ(declared, listedPrimitives(p));
    for (const BaseModule& m : baseLibraryModules()) {
        if (m.name == "Prelude") continue;
        EXPECT_TRUE(declaredPrimitives(m.text).empty()) << m.name;
    }
}

namespace {

void expectParses(const std::string& name, const std::string& src) {
    auto r = parseModule(name + ".hs", src);
    // A parse failure leaves only this helper, so the calling loop goes on to the next module.
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value().name, name);
    // Only these four modules may have no declarations of their own; for any other, an empty list
    // means that the parser lost the body.
    EXPECT_FALSE(r.value().decls.empty() && name != "List" && name != "Maybe" && name != "Char" &&
                 name != "Ratio")
        << name;
}

}  // namespace

// Every module parses as the base library reads it; with the primitives written as bare type
// signatures, every module is plain Haskell 2010, and a module outside the base library may not
// declare primitives.
TEST(BaseLibrary, EveryModuleParses) {
    for (const BaseModule& m : baseLibraryModules()) {
        SCOPED_TRACE(m.name);
        auto r = parseBaseModule(m.path, m.text);
        EXPECT_TRUE(r) << r.message();
        // The second pass uses the ordinary parser, which rejects the primitive keyword, as the
        // last check of this test shows; hence the keyword is removed first.
        expectParses(m.name, withoutPrimitiveKeyword(m.text));
    }
    EXPECT_FALSE(parseModule("T.hs", "module T where\nprimitive primFoo :: Int -> Int\n"));
}

TEST(BaseLibrary, HugsPreludeHoldsTheListMonadFunctions) {
    auto r = parseModule("Hugs/Prelude.hs", text("Hugs.Prelude"));
    ASSERT_TRUE(r) << r.message();
    const Module& m = r.value();
    std::vector<std::string> exported;
    for (const ExportSpec& e : m.exports) exported.push_back(e.name.name);
    // The order of the export list counts here. The parser gives operator names without the
    // parentheses that the text helpers need.
    EXPECT_EQ(exported, (std::vector<std::string>{">>=", "return"}));
    // Finds only a signature that declares this single name; otherwise "missing" ends up in the
    // failed comparison.
    auto typeOf = [&](const std::string& name) -> std::string {
        for (const DeclP& d : m.decls)
            if (d->kind == Decl::Kind::TypeSig && d->names.size() == 1 && d->names[0].name == name)
                return showQualType(d->sigType);
        return "missing";
    };
    // The expected type goes through the same parser and printer as the actual one, so differences
    // in spacing or parentheses do not matter. If it does not parse, the error message takes its
    // place and the comparison fails.
    auto expected = [](const std::string& t) {
        auto r = parseType("t.hs", t);
        return r ? showQualType(r.value()) : r.message();
    };
    EXPECT_EQ(typeOf(">>="), expected("[a] -> (a -> [b]) -> [b]"));
    EXPECT_EQ(typeOf("return"), expected("a -> [a]"));
}
