// libFuzzer target for theory loading end to end. The input becomes one or two theory files:
// either its text itself (raw mode, "module T where" put in front of a text without a module
// header) or theories that a small generator writes from the bytes: data types, functions with
// and without type signatures and patterns, operators with fixities, rules, predicates with a
// clause section, long list literals and operator chains. A second module U can be imported by
// T, and can import T back (an import cycle).
//
// Each file set is loaded with fe_addTheory on top of the theory prelude. On success every new
// theory is printed as a saved theory and every definition and clause as the window shows it,
// the types of definitions are read, the system theory is checked when the mode asks for it,
// and the theories are removed again one by one: afterwards the catalogue base must list exactly
// the theories it listed before. A crash, a hang, a sanitizer report or a broken removal is a
// finding.
//
// Build and run as fuzz/FrontendParseExprFuzz.cpp describes, with the target fuzz_FrontendTheoryLoadFuzz:
//   build-fuzz/fuzz_FrontendTheoryLoadFuzz -max_total_time=1800 -max_len=4096 -dict=$PWD/fuzz/dict/theory.dict \
//       $PWD/corpus $PWD/fuzz/corpus/FrontendTheoryLoadFuzz
// The target works in a temporary directory of its own: give corpus and dictionary paths absolute.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FrontendFuzzSetup.hpp"
#include "Term/Variable.hpp"
#include "Unparser/UnparseInf.hpp"
#include "Unparser/Unparser.hpp"

namespace {

using namespace kovra;

const frontend::GhcFrontend fe;
frontend::GHCCatbase* base = nullptr;

// The bytes of the input, read front to back; zeros once they are used up.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int pick(int k) { return next() % k; }
    bool done() const { return n == 0; }
};

// A data type of the generated module: its name and its constructors with their argument types.
struct DataType {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> cons;
};
struct Fun {
    std::string name;
    std::string arg, res;
    bool op = false;
};

// Writes one theory module from the bytes. Types are kept simple (Int, Bool, [Int] and the
// module's own data types) so that many generated theories type-check.
struct Generator {
    Bytes& in;
    std::string mod;
    std::vector<DataType> types;
    std::vector<Fun> funs;
    std::vector<std::string> preds;  // predicates over Int
    std::vector<std::string> clauses;
    int counter = 0;

    std::string fresh(const std::string& prefix) { return prefix + mod + std::to_string(counter++); }

    std::vector<std::string> typeNames() const {
        std::vector<std::string> r = {"Int", "Bool", "[Int]"};
        for (const auto& t : types) r.push_back(t.name);
        return r;
    }
    std::string anyType() {
        auto ts = typeNames();
        return ts[in.pick(static_cast<int>(ts.size()))];
    }
    const DataType* dataType(const std::string& n) const {
        for (const auto& t : types)
            if (t.name == n) return &t;
        return nullptr;
    }

    using Scope = std::vector<std::pair<std::string, std::string>>;  // (variable, type)

    std::string var(const Scope& sc, const std::string& ty) {
        std::vector<std::string> vs;
        for (const auto& [v, t] : sc)
            if (t == ty) vs.push_back(v);
        if (vs.empty()) return "";
        return vs[in.pick(static_cast<int>(vs.size()))];
    }

    std::string expr(const std::string& ty, Scope sc, int depth) {
        if (depth <= 0 || in.done()) return leaf(ty, sc);
        const int d = depth - 1;
        // Applications of generated functions of the wanted type.
        std::vector<const Fun*> fs;
        for (const auto& f : funs)
            if (f.res == ty) fs.push_back(&f);
        int c = in.pick(12);
        if (c == 11 && !fs.empty()) {
            const Fun* f = fs[in.pick(static_cast<int>(fs.size()))];
            if (f->op) return "(" + expr(f->arg, sc, d) + " " + f->name + " " + expr(f->arg, sc, d) + ")";
            return "(" + f->name + " " + expr(f->arg, sc, d) + ")";
        }
        if (c == 10) {
            std::string v = fresh("v");
            std::string t = anyType();
            std::string rhs = expr(t, sc, d);
            sc.push_back({v, t});
            return "(let " + v + " = " + rhs + " in " + expr(ty, sc, d) + ")";
        }
        if (c == 9) return "(if " + expr("Bool", sc, d) + " then " + expr(ty, sc, d) + " else " + expr(ty, sc, d) + ")";
        if (c == 8 && !types.empty()) {
            const DataType& dt = types[in.pick(static_cast<int>(types.size()))];
            std::string r = "(case " + expr(dt.name, sc, d) + " of { ";
            for (std::size_t i = 0; i < dt.cons.size(); ++i) {
                Scope inner = sc;
                std::string pat = dt.cons[i].first;
                for (const auto& a : dt.cons[i].second) {
                    std::string v = fresh("p");
                    pat += " " + v;
                    inner.push_back({v, a});
                }
                r += (i ? "; " : "") + pat + " -> " + expr(ty, inner, d);
            }
            return r + " })";
        }
        if (ty == "Int") {
            switch (c) {
            case 0: return "(" + expr("Int", sc, d) + " + " + expr("Int", sc, d) + ")";
            case 1: return "(" + expr("Int", sc, d) + " * " + expr("Int", sc, d) + " - " + expr("Int", sc, d) + ")";
            case 2: return "(length " + expr("[Int]", sc, d) + ")";
            case 3: return "(sum " + expr("[Int]", sc, d) + ")";
            case 4: return "(foldr (\\a b -> a + b) " + expr("Int", sc, d) + " " + expr("[Int]", sc, d) + ")";
            case 5: return "(case " + expr("[Int]", sc, d) + " of { [] -> " + expr("Int", sc, d) +
                           "; (h : _) -> h })";
            case 6: return "(negate " + expr("Int", sc, d) + ")";
            default: return leaf(ty, sc);
            }
        }
        if (ty == "Bool") {
            switch (c) {
            case 0: return "(" + expr("Int", sc, d) + " == " + expr("Int", sc, d) + ")";
            case 1: return "(" + expr("Int", sc, d) + " < " + expr("Int", sc, d) + ")";
            case 2: return "(not " + expr("Bool", sc, d) + ")";
            case 3: return "(" + expr("Bool", sc, d) + " && " + expr("Bool", sc, d) + ")";
            case 4: return "(null " + expr("[Int]", sc, d) + ")";
            case 5: return "(elem " + expr("Int", sc, d) + " " + expr("[Int]", sc, d) + ")";
            default: return leaf(ty, sc);
            }
        }
        if (ty == "[Int]") {
            switch (c) {
            case 0: return "(" + expr("Int", sc, d) + " : " + expr("[Int]", sc, d) + ")";
            case 1: return "(" + expr("[Int]", sc, d) + " ++ " + expr("[Int]", sc, d) + ")";
            case 2: return "(map (\\x -> " + expr("Int", sc, d) + ") " + expr("[Int]", sc, d) + ")";
            case 3: {
                std::string v = fresh("g");
                std::string src = expr("[Int]", sc, d);
                Scope inner = sc;
                inner.push_back({v, "Int"});
                return "[" + expr("Int", inner, d) + " | " + v + " <- " + src + ", " + expr("Bool", inner, d) + "]";
            }
            case 4: return "[" + expr("Int", sc, d) + ", " + expr("Int", sc, d) + ", " + expr("Int", sc, d) + "]";
            case 5: return "(filter (\\y -> " + expr("Bool", sc, d) + ") " + expr("[Int]", sc, d) + ")";
            case 6: return "[" + expr("Int", sc, d) + " .. " + expr("Int", sc, d) + "]";
            default: return leaf(ty, sc);
            }
        }
        if (const DataType* dt = dataType(ty)) {
            const auto& con = dt->cons[in.pick(static_cast<int>(dt->cons.size()))];
            std::string r = "(" + con.first;
            for (const auto& a : con.second) r += " " + expr(a, sc, d);
            return r + ")";
        }
        return leaf(ty, sc);
    }

    std::string leaf(const std::string& ty, const Scope& sc) {
        std::string v = var(sc, ty);
        if (!v.empty() && in.pick(2) == 0) return v;
        if (ty == "Int") return std::to_string(in.pick(10));
        if (ty == "Bool") return in.pick(2) ? "True" : "False";
        if (ty == "[Int]") return in.pick(8) ? "[]" : "\"\"";  // "" is a type error for [Int]
        if (const DataType* dt = dataType(ty))
            for (const auto& con : dt->cons)
                if (con.second.empty()) return con.first;
        return "undefined";
    }

    void dataDecl(std::string& out) {
        DataType dt{fresh("D"), {}};
        dt.cons.push_back({fresh("A"), {}});
        int k = in.pick(3);
        for (int i = 0; i < k; ++i) {
            std::vector<std::string> args;
            int n = in.pick(3) + 1;
            for (int j = 0; j < n; ++j) args.push_back(in.pick(2) ? dt.name : anyType());
            dt.cons.push_back({fresh("C"), args});
        }
        out += "data " + dt.name + " = ";
        for (std::size_t i = 0; i < dt.cons.size(); ++i) {
            out += (i ? " | " : "") + dt.cons[i].first;
            for (const auto& a : dt.cons[i].second) out += " " + (a.find(' ') != std::string::npos ? "(" + a + ")" : a);
        }
        out += "\n\n";
        types.push_back(std::move(dt));
    }

    // A function of one argument: one equation, or one per constructor of a data type
    // (recursive calls on its fields), with guards or a where clause now and then.
    void function(std::string& out) {
        Fun f{fresh("f"), anyType(), anyType()};
        int depth = in.pick(4) + 1;
        if (in.pick(4) != 0) out += f.name + " :: " + f.arg + " -> " + f.res + "\n";
        funs.push_back(f);  // recursion is allowed
        const DataType* dt = dataType(f.arg);
        if (dt && in.pick(2)) {
            for (const auto& con : dt->cons) {
                Scope sc;
                std::string pat = con.first;
                for (const auto& a : con.second) {
                    std::string v = fresh("x");
                    pat += " " + v;
                    sc.push_back({v, a});
                }
                out += f.name + " (" + pat + ") = " + expr(f.res, sc, depth) + "\n";
            }
        } else if (f.arg == "[Int]" && in.pick(2)) {
            out += f.name + " [] = " + expr(f.res, {}, depth) + "\n";
            out += f.name + " (h : t) = " + expr(f.res, {{"h", "Int"}, {"t", "[Int]"}}, depth) + "\n";
        } else {
            Scope sc = {{"x", f.arg}};
            switch (in.pick(3)) {
            case 0:
                out += f.name + " x\n  | " + expr("Bool", sc, depth) + " = " + expr(f.res, sc, depth) +
                       "\n  | otherwise = " + expr(f.res, sc, depth) + "\n";
                break;
            case 1: {
                std::string w = expr("Int", sc, depth);
                sc.push_back({"w", "Int"});
                out += f.name + " x = " + expr(f.res, sc, depth) + "\n  where\n    w = " + w + "\n";
                break;
            }
            default: out += f.name + " x = " + expr(f.res, sc, depth) + "\n";
            }
        }
        out += "\n";
    }

    void operatorDecl(std::string& out) {
        static const char syms[] = "!#$&*+<>^%";
        std::string op = "%";
        int n = in.pick(2) + 1;
        for (int i = 0; i < n; ++i) op += syms[in.pick(10)];
        op += "%";
        for (const auto& f : funs)
            if (f.name == op) return;
        static const char* const fix[] = {"infixl", "infixr", "infix"};
        if (in.pick(4) != 0) out += std::string(fix[in.pick(3)]) + " " + std::to_string(in.pick(10)) + " " + op + "\n";
        out += "(" + op + ") :: Int -> Int -> Int\n";
        out += "a " + op + " b = " + expr("Int", {{"a", "Int"}, {"b", "Int"}}, in.pick(3) + 1) + "\n\n";
        funs.push_back({op, "Int", "Int", true});
    }

    // Rules: equivalences and refinements, with premises now and then.
    void rule(std::string& out) {
        std::string name = fresh("r");
        std::string ty = anyType();
        Scope sc = {{"u", ty}, {"v", "Int"}};
        int depth = in.pick(3) + 1;
        std::string prems;
        if (in.pick(3) == 0) prems = expr("Int", sc, 1) + " <=> " + expr("Int", sc, 1);
        const char* arrow = in.pick(3) == 0 ? " ==> " : " <=> ";
        std::string concl;
        if (!preds.empty() && in.pick(4) == 0) {
            const std::string& p = preds[in.pick(static_cast<int>(preds.size()))];
            concl = "[" + p + " v] |- " + p + " " + expr("Int", sc, depth);
        } else {
            std::string t = anyType();
            concl = expr(t, sc, depth) + arrow + expr(t, sc, depth);
        }
        out += name + " u v = [" + prems + "] |= " + concl + "\n\n";
    }

    // A predicate over Int and some clauses for it.
    void predicate(std::string& out) {
        std::string p = fresh("q");
        out += p + " :: Int -> Formula\n" + p + " = undefined\n\n";
        preds.push_back(p);
        int k = in.pick(3) + 1;
        for (int i = 0; i < k; ++i) {
            switch (in.pick(4)) {
            case 0: clauses.push_back(p + " " + std::to_string(in.pick(10))); break;
            case 1: clauses.push_back(p + " n :- " + preds[in.pick(static_cast<int>(preds.size()))] + " n"); break;
            case 2:
                clauses.push_back(p + " n :- " + preds[in.pick(static_cast<int>(preds.size()))] + " n,\n   " +
                                  preds[in.pick(static_cast<int>(preds.size()))] + " (n + 1)");
                break;
            default: clauses.push_back(p + " n :- n === " + std::to_string(in.pick(10)) + "  -- a comment"); break;
            }
        }
    }

    // Long list literals and operator chains make deep terms.
    void deep(std::string& out) {
        int n = (in.pick(64) + 1) * 40;
        std::string name = fresh("big");
        if (in.pick(2)) {
            out += name + " = [";
            for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(i % 10);
            out += "]\n\n";
        } else {
            out += name + " = 0";
            for (int i = 0; i < n; ++i) out += (i % 3 ? " + " : " * ") + std::to_string(i % 10);
            out += "\n\n";
        }
    }

    // A line copied from the input as it is.
    void rawLine(std::string& out) {
        std::uint8_t c;
        while ((c = in.next()) != 0 && c != '\n') out += static_cast<char>(c);
        out += "\n\n";
    }

    std::string module(const std::vector<std::string>& imports) {
        std::string out = "module " + mod + " where\n\nimport Theory.Prelude\n";
        for (const auto& m : imports) out += "import " + m + "\n";
        out += "\n";
        int items = in.pick(10) + 1;
        for (int i = 0; i < items && !in.done(); ++i) {
            switch (in.pick(16)) {
            case 0:
            case 1: dataDecl(out); break;
            case 2:
            case 3:
            case 4:
            case 5: function(out); break;
            case 6:
            case 7: operatorDecl(out); break;
            case 8:
            case 9:
            case 10: rule(out); break;
            case 11:
            case 12: predicate(out); break;
            case 13: deep(out); break;
            default: rawLine(out); break;
            }
        }
        if (!clauses.empty()) {
            out += "{-*** CLAUSES\n";
            for (const auto& c : clauses) out += c + "\n";
            out += "***-}\n";
        }
        return out;
    }
};

std::vector<std::string> thyNames(const frontend::GHCCatbase& cb) {
    std::vector<std::string> r;
    for (const auto& t : cb.thys) r.push_back(showModName(t.name.first));
    return r;
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

// Prints every theory the catalogue base has and the base had not, as saving and the window do.
void printNew(const frontend::GHCCatbase& cb, const std::vector<std::string>& old) {
    const frontend::GHCData& d = cb.frontend_data;
    const OpTable precs = fe.fe_getPrecInfos(d);
    for (const auto& thy : cb.thys) {
        if (std::find(old.begin(), old.end(), showModName(thy.name.first)) != old.end()) continue;
        const ModName& m = thy.name.first;
        unparser::TypeText type = [&](const std::string& n) -> std::optional<std::string> {
            auto t = fe.fe_getTypeString(d, {m, n});
            if (t.isOk()) return t.value();
            return std::nullopt;
        };
        (void)unparser::unparse_theory_ascii(precs, type, thy);
        for (const auto& [n, t] : thy.cats.defs) (void)unparser::layout_pretty(term2pretty(precs, t));
        for (const auto& [n, c] : thy.cats.clauses)
            (void)unparser::layout_pretty(term2pretty(precs, unparser::clause2term(c)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterWorkDir();
    base = new frontend::GHCCatbase(fuzz::startCatbase(fe, false));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::error_code ec;
    fuzz::fs::remove("T.hs", ec);
    fuzz::fs::remove("U.hs", ec);
    const int mode = data[0] % 8;
    const bool checkSystem = (data[0] & 8) != 0;
    Bytes in{data + 1, size - 1};
    if (mode == 0) {
        std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (text.rfind("module", 0) != 0) text = "module T where\n" + text;
        fuzz::writeFile("T.hs", text);
    } else if (mode < 6) {
        Generator g{in, "T", {}, {}, {}, {}, 0};
        fuzz::writeFile("T.hs", g.module({}));
    } else {
        // U first (T's bytes follow); U imports T back in mode 7.
        Generator u{in, "U", {}, {}, {}, {}, 0};
        fuzz::writeFile("U.hs", u.module(mode == 7 ? std::vector<std::string>{"T"} : std::vector<std::string>{}));
        Generator t{in, "T", {}, {}, {}, {}, 0};
        fuzz::writeFile("T.hs", t.module({"U"}));
    }

    // KOVRA_FUZZ_SHOW=1: the files and the outcome on standard error, to see what the generator writes.
    static const bool show = std::getenv("KOVRA_FUZZ_SHOW") != nullptr;
    const std::vector<std::string> old = thyNames(*base);
    auto loaded = fe.fe_addTheory(*base, "T.hs");
    if (show) {
        std::ifstream u("U.hs"), t("T.hs");
        std::stringstream ss;
        ss << u.rdbuf() << "----\n" << t.rdbuf();
        std::fprintf(stderr, "%s\n==== %s\n", ss.str().c_str(), loaded.isOk() ? "loaded" : loaded.message().c_str());
    }
    if (loaded.isFail()) return 0;
    frontend::GHCCatbase cb = loaded.value();
    printNew(cb, old);
    if (checkSystem) {
        auto checked = fe.fe_checkSystemTheory(cb);
        if (checked.isOk()) cb = checked.value();
    }

    // Removal, newest first: each step removes at least the theory named, and in the end the
    // catalogue base lists what it listed before.
    for (int guard = 0;; ++guard) {
        const rulebase::Theory* doomed = nullptr;
        for (const auto& t : cb.thys)
            if (!doomed && std::find(old.begin(), old.end(), showModName(t.name.first)) == old.end()) doomed = &t;
        if (!doomed) break;
        if (guard > 16) finding("removal does not end");
        const ModName m = doomed->name.first;
        auto del = fe.fe_delTheoryWithDeps(m, cb);
        if (del.isFail()) finding("removing " + showModName(m) + ": " + del.message());
        cb = del.value();
        for (const auto& t : cb.thys)
            if (t.name.first == m) finding("theory " + showModName(m) + " stays after removal");
    }
    if (thyNames(cb) != old) finding("the theories after removal differ from those before loading");
    return 0;
}
