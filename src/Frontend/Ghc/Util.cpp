/*
 * Rewrites theory source text into text the compiler can read, and turns the compiler's module
 * graph into import-graph nodes and import lines. Theory text enters at prepareTheorySource, which
 * hands a plain source straight to clauseHack and, for a literate one, takes the Bird tracks off
 * before that call and puts them back after it. clauseHack finds the section by whole lines, cuts
 * it into clauses and has clauseDefinition write one numbered definition for each, and the first
 * clause that fails ends the run. The graph functions go from sorted graph to component to single
 * module. No state is shared.
 */
#include "Frontend/Ghc/Util.hpp"

#include <unicode/uchar.h>

#include "Haskell/Source.hpp"

namespace kovra::frontend {

namespace {

// A text shorter than the prefix compares unequal, because compare clamps the count to what is
// there.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Lines as Haskell's `lines` gives them: a final line break ends the last line.
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> r;
    std::size_t start = 0;
    // Stopping at the end of the text is what keeps a final line break from adding an empty line:
    // "a\n" gives one line, "a\n\n" gives "a" and "".
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string::npos) {
            r.push_back(s.substr(start));
            break;
        }
        r.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return r;
}

// Goes by Unicode general category, so letters and numbers of every script count, while an
// underscore or a combining mark does not.
bool isAlphaNum(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}
bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' || c == 0xA0 ||
           u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}
bool startsAlphaNum(const std::string& s) {
    auto c = firstChar(s);
    return c && isAlphaNum(*c);
}
bool blankLine(const std::string& s) {
    for (char32_t c : decodeUtf8(s))
        if (!isSpace(c)) return false;
    return true;
}

// The words of a text, split at white space.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> r;
    std::u32string cur;
    for (char32_t c : decodeUtf8(s)) {
        if (isSpace(c)) {
            if (!cur.empty()) r.push_back(encodeUtf8(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) r.push_back(encodeUtf8(cur));
    return r;
}

// A fact such as "p 1 2" with i = 1 becomes "clause__1 = [] |- p 1 2". With ":-", the words after
// the first one of the head become the parameters of the definition, so that the body and the head
// can both use them.
Error<std::string> clauseDefinition(std::size_t i, const std::string& clause) {
    const std::string name = "clause__" + std::to_string(i);
    if (!startsAlphaNum(clause)) return Fail("invalid clause: " + clause);
    std::size_t arrow = clause.find(":-");
    if (arrow == std::string::npos) return name + " = [] |- " + clause;
    std::string head = clause.substr(0, arrow);
    // White space anywhere in the head will do: "p x:- q x" passes, while "p:- q" is refused.
    bool spaced = false;
    for (char32_t c : decodeUtf8(head)) spaced = spaced || isSpace(c);
    if (!spaced) return Fail("invalid clause: " + clause);
    std::vector<std::string> ws = words(head);
    std::vector<std::string> args(ws.begin() + (ws.empty() ? 0 : 1), ws.end());
    return name + " " + join(args, " ") + " = [" + clause.substr(arrow + 2) + "] |- " + head;
}

}  // namespace

Error<std::string> clauseHack(const std::string& source) {
    std::vector<std::string> lines = splitLines(source);
    std::size_t open = 0;
    while (open < lines.size() && !startsWith(lines[open], "{-*** CLAUSES")) ++open;
    if (open == lines.size()) return source;
    // The search starts on the line after the opening marker, so the section may be empty but
    // never closes on its own first line.
    std::size_t close = open + 1;
    while (close < lines.size() && !startsWith(lines[close], "***-}")) ++close;
    if (close == lines.size()) return Fail("missing closing clause section marker");

    std::vector<std::string> section;
    for (std::size_t i = open + 1; i < close; ++i) {
        std::string l = lines[i];
        // The comment goes before the blank test, so a line that holds nothing else counts as
        // blank at the start of the section.
        std::size_t c = l.find("--");
        if (c != std::string::npos) l.erase(c);
        // Only leading blank lines are dropped, which makes the first kept line the start of the
        // first clause.
        if (section.empty() && blankLine(l)) continue;
        section.push_back(std::move(l));
    }

    std::vector<std::string> clauses;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const std::string& l = section[i];
        // A line that starts with a letter or number opens a clause, and other lines continue the
        // one before, joined without a break: "p x :- q x," and "  r x" give "p x :- q x,  r x".
        // The test for i == 0 guarantees that clauses.back() exists; an indented first line is
        // then refused by clauseDefinition.
        if (i == 0 || startsAlphaNum(l)) clauses.push_back(l);
        else if (!l.empty()) clauses.back() += l;
    }

    // The added break puts the first definition on a line of its own even when the source does not
    // end with one.
    std::string out = source + "\n";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        KTRY(std::string d, clauseDefinition(i, clauses[i]));
        out += d + "\n";
    }
    return out;
}

Error<std::string> prepareTheorySource(const std::string& path, const std::string& text) {
    if (!haskell::isLiterateFile(path)) return clauseHack(text);
    KTRY(std::string code, haskell::unlit(path, text));
    std::vector<std::string> lines = splitLines(code);
    // npos stands for "no line with text yet" and is larger than every real column, so the first
    // such line replaces it.
    std::size_t indent = std::string::npos;
    for (const auto& l : lines) {
        if (blankLine(l)) continue;
        // Only blanks are counted, so a line that starts with a tab sets the common indentation to
        // 0. Lines indented by 1 and 3 give 1, and end up at columns 0 and 2.
        std::size_t k = l.find_first_not_of(' ');
        indent = std::min(indent, k);
    }
    std::string dedented;
    for (const auto& l : lines) {
        if (indent != std::string::npos && !blankLine(l)) dedented += l.substr(indent);
        else if (!blankLine(l)) dedented += l;
        // Blank lines come out empty but keep their break, so the line count stays the same.
        dedented += "\n";
    }
    KTRY(std::string hacked, clauseHack(dedented));
    std::string out;
    for (const auto& l : splitLines(hacked)) out += ">" + l + "\n";
    return out;
}

rulebase::ImportNode convert2ModNode(const haskell::ModSummary& m) {
    rulebase::ImportNode n{m.path, PlainMod(m.module), {}};
    for (const auto& i : m.imports) n.imports.push_back(PlainMod(i));
    return n;
}

std::vector<rulebase::ImportNode> convertGraph(const haskell::ModuleSCC& scc) {
    std::vector<rulebase::ImportNode> r;
    for (const auto& m : scc.modules) r.push_back(convert2ModNode(*m));
    return r;
}

rulebase::ImportGraph convertModuleGraph(const std::vector<haskell::ModSummaryP>& graph) {
    rulebase::ImportGraph g;
    for (const auto& scc : haskell::topSortModuleGraph(graph)) g.push_back(convertGraph(scc));
    return g;
}

// The result is empty when the graph holds no module other than `except`.
std::string importBlock(const std::vector<haskell::ModSummaryP>& graph, const std::string& except) {
    std::string r;
    for (const auto& m : graph)
        if (m->module != except) r += "import " + m->module + "\n";
    return r;
}

}  // namespace kovra::frontend
