/*
 * Turns GHC Core expressions into terms and top-level bindings into catalogue entries, and makes
 * rules and clauses from terms. A Converter walks one expression with a stack of frames and a
 * stack of results: start either pushes a result at once or pushes a frame, and resume takes the
 * results of finished parts and advances the top frame. An empty result means that a construct
 * vanishes; the enclosing construct decides what follows from that. The frames share the scope and
 * its level counter, so a frame puts the scope back to its own mark before it converts a further
 * part.
 */
#include "Frontend/Ghc/CoreToKovra.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "Term/Constants.hpp"
#include "Term/Subst.hpp"

namespace kovra::frontend {

using hs::CoreNode;
using Tag = hs::CoreNode::Tag;

namespace {

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

const char patErrorName[] = "Control.Exception.Base.patError";

}  // namespace

// The list has two uses: an unbound, unqualified name found here becomes a Prelude global instead
// of one of the current module, and an invented let binding with such a name can be dropped. A
// name added here changes both.
const std::vector<std::string>& preludeOperatorNames() {
    static const std::vector<std::string> names{
        ".",  "!!", "^",  "^^", "**", "*",  "/",  "quot", "rem",     "div", "mod", "+",  "-",   ":",  "++", "==",
        "/=", "<",  "<=", ">=", ">",  "elem", "notElem", "&&", "||", ">>",  ">>=", "=<<", "$", "$!", "seq"};
    return names;
}

bool isPreludeOperatorName(const std::string& n) {
    const auto& ns = preludeOperatorNames();
    return std::find(ns.begin(), ns.end(), n) != ns.end();
}

std::pair<std::string, std::string> splitQualifiedName(const hs::CoreVar& v) { return {v.module, v.occName}; }

ModName moduleForQualifier(const std::string& q) { return startsWith(q, "GHC") ? modPrelude() : PlainMod(q); }

namespace {

// Whether the variable's printed name ("M.x", or "x" without a module) is the text, without
// putting the printed name together.
bool printedNameIs(const hs::CoreVar& v, std::string_view text) {
    if (v.module.empty()) return v.occName == text;
    const std::size_t m = v.module.size();
    // The length test comes first and keeps text[m] in range. For
    // "Control.Exception.Base.patError" m is 22, and 22 + 1 + 8 gives the 31 characters needed.
    return text.size() == m + 1 + v.occName.size() && text.compare(0, m, v.module) == 0 && text[m] == '.' &&
           text.compare(m + 1, std::string_view::npos, v.occName) == 0;
}

}  // namespace

// Decides which variables survive in a term; the others convert to an empty result. patError is
// among the others, so an application of it vanishes too, and resumeCase then leaves out an
// alternative that consists of such a call.
bool isUserVar(const hs::CoreVar& v) {
    if (!v.isId) return false;
    if (v.module.empty() && v.occName.empty()) return false;
    if (v.invented) {
        const char first = v.module.empty() ? v.occName[0] : v.module[0];
        if (first == '$' || endsWith(v.occName, "#")) return false;
    }
    return !printedNameIs(v, patErrorName);
}

// Unlike isUserVar, this looks at the bare name even when there is a module. start uses it to
// strip such a variable from an application: as the function it leaves the argument, as the
// argument it leaves the function.
bool isWrapperVar(const hs::CoreVar& v) {
    if (!v.invented) return false;
    const std::string& n = v.occName;
    if (n.empty()) return false;
    return endsWith(n, "#") || startsWith(n, "$") || n == "smallInteger";
}

bool isLiteralConversion(const Term& t) {
    if (!t.isVar() || !t.var().isGlobal()) return false;
    const std::string& n = t.var().name();
    return n == "fromInteger" || n == "fromRational";
}

Error<Term> convertLiteral(const hs::CoreLit& l) {
    using K = hs::CoreLit::Kind;
    switch (l.kind) {
        case K::MachChar: return prim(CChar(l.ch));
        case K::MachStr: {
            std::u32string cs = decodeUtf8(l.str);
            Term t = gvar("[]", modPrelude());
            const Term cons = gvar(":", modPrelude());
            // Built from the back so that each step wraps the finished tail: "ab" becomes 'a' :
            // ('b' : []), and an empty string stays [].
            for (auto it = cs.rbegin(); it != cs.rend(); ++it) t = EApp(EApp(cons, prim(CChar(*it))), std::move(t));
            return t;
        }
        case K::MachInt: case K::MachInt64: case K::MachWord: case K::MachWord64: case K::LitInteger:
            return prim(CNum(l.integer));
        case K::MachFloat: case K::MachDouble: return prim(CRat(l.rational.value()));
        case K::MachNullAddr: case K::MachLabel: break;
    }
    return Fail("convertLiteral: unsupported literal: " + hs::showLit(l));
}

namespace {

// The conversion of one expression: a machine over an explicit stack of frames, each frame one
// Core construct whose parts are being converted, with the scope as an ordered list of binders.
class Converter {
public:
    explicit Converter(const ModName& current) : cur_(current) {}

    Error<std::optional<Term>> run(const CoreNode* root) {
        // Each turn resumes the top frame only. When no frame is left, exactly one result remains,
        // that of the root.
        KTRY_(start(root));
        while (!frames_.empty()) KTRY_(resume());
        return std::move(results_.back());
    }

private:
    // A scope entry: display name and position; its level is the number of binder levels
    // entered since it was pushed (every entry is pushed at level 0).
    struct Entry {
        std::string name;
        int pos = 0;
        // Keeping the counter's value at the push saves renumbering the scope at every binder. In
        // \x -> \y -> x, x is pushed at 1 and y at 2, so x is found at level 2 - 1 = 1.
        int stamp = 0;
    };
    struct Mark {
        std::size_t size = 0;
        int shifts = 0;
    };
    enum class Kind { App, Lam, Case, Let };
    using Pairs = std::vector<std::pair<hs::CoreVarP, hs::CoreExpr>>;

    // The state of a case or a let beyond the common fields.
    struct Parts {
        // Case
        Term scrut = EUndef<TermVar>();
        Term pending = EUndef<TermVar>();  // the pattern of the alternative being converted
        TermAlts alts;
        // Let
        Mark m1;  // after the group's shift
        std::vector<std::optional<Term>> decided;
    };
    // Applications (most frames of a long list) keep the frame small and make no parts.
    struct Frame {
        Frame(Kind k, const CoreNode* x, Mark m)
            : kind(k), e(x), m0(m), parts(k == Kind::Case || k == Kind::Let ? std::make_unique<Parts>() : nullptr) {}
        Kind kind;
        const CoreNode* e;
        Mark m0;  // the scope when the construct was entered
        int step = 0;
        bool waiting = false;  // a part's result is due on the results stack
        std::size_t index = 0;
        std::unique_ptr<Parts> parts;
    };

    Mark mark() const { return Mark{scope_.size(), shifts_}; }
    // Undoes the pushes and shifts made since the mark. scope_ and byName_ must shrink together:
    // byName_ holds indices into scope_, and the last index of a name belongs to its newest entry,
    // so popping from the back removes the right one.
    void restore(Mark m) {
        while (scope_.size() > m.size) {
            auto it = byName_.find(scope_.back().name);
            it->second.pop_back();
            if (it->second.empty()) byName_.erase(it);
            scope_.pop_back();
        }
        shifts_ = m.shifts;
    }
    void shiftScope() { ++shifts_; }
    void pushLocal(const std::string& name, int pos) {
        byName_[name].push_back(scope_.size());
        scope_.push_back(Entry{name, pos, shifts_});
    }
    // The newest entry of that name (an index by name keeps look-ups cheap in deep scopes).
    std::optional<Bruijn> lookupLocal(const std::string& name) const {
        auto it = byName_.find(name);
        if (it == byName_.end()) return std::nullopt;
        const Entry& e = scope_[it->second.back()];
        return Bruijn{shifts_ - e.stamp, e.pos};
    }
    // An unqualified name that no binder binds.
    Term unboundName(const std::string& n) const {
        return gvar(n, isPreludeOperatorName(n) ? modPrelude() : cur_);
    }

    Term varTerm(const hs::CoreVar& v) const {
        auto [q, n] = splitQualifiedName(v);
        if (!q.empty()) return gvar(n, moduleForQualifier(q));
        if (auto b = lookupLocal(n)) return lvar(b->first, b->second, n);
        return unboundName(n);
    }

    Error<Term> conPattern(const hs::CoreAlt& alt) const {
        switch (alt.con.kind) {
            case hs::AltCon::Kind::DEFAULT: return EWild<TermVar>();
            case hs::AltCon::Kind::LitAlt: return convertLiteral(alt.con.lit);
            case hs::AltCon::Kind::DataAlt: break;
        }
        const hs::CoreDataCon& c = *alt.con.con;
        ModName m = c.occName == ":" || startsWith(c.module, "GHC") || c.module == nmPrelude ? modPrelude()
                                                                                            : PlainMod(c.module);
        Term p = gvar(c.occName, m);
        // Constructor arguments are numbered from 1, while lambda and let binders start at 0.
        // resumeCase pushes the same positions into the scope, and the two must agree: in Just x,
        // x is (0, 1) both here and directly in the right side.
        for (std::size_t i = 0; i < alt.binders.size(); ++i)
            p = EApp(std::move(p), lvar(0, static_cast<int>(i) + 1, alt.binders[i]->printedName()));
        return p;
    }

    // The conversion of a variable occurrence. A global, or a variable that vanishes, converts
    // the same wherever it occurs: converted once per variable (a list literal repeats one (:)).
    std::optional<Term> varResult(const hs::CoreVar& v) {
        if (auto it = fixedVars_.find(&v); it != fixedVars_.end()) return it->second;
        if (!isUserVar(v)) return fixedVars_.emplace(&v, std::nullopt).first->second;
        // A local cannot be cached: its level depends on how many binder levels lie between its
        // binder and this occurrence.
        if (v.module.empty()) return varTerm(v);
        return fixedVars_.emplace(&v, varTerm(v)).first->second;
    }

    void result(std::optional<Term> t) { results_.push_back(std::move(t)); }
    std::optional<Term> take() {
        std::optional<Term> t = std::move(results_.back());
        results_.pop_back();
        return t;
    }
    void finish(std::optional<Term> t) {
        frames_.pop_back();
        result(std::move(t));
    }
    void enter(Kind k, const CoreNode* e) {
        frames_.emplace_back(k, e, mark());
    }

    // Starts the conversion of e: either its result is pushed at once, or a frame is pushed
    // whose completion will push it.
    Error<Unit> start(const CoreNode* e) {
        // Constructs that vanish are skipped in this loop without a frame. Each continue replaces
        // e by the part that stays, so the one result pushed in the end stands for the whole
        // chain.
        for (;;) {
            switch (e->tag) {
                case Tag::Var:
                    result(varResult(*e->var));
                    return Ok();
                case Tag::Lit: {
                    KTRY(Term t, convertLiteral(*e->lit));
                    result(std::move(t));
                    return Ok();
                }
                case Tag::App: {
                    const CoreNode* f = e->fun.get();
                    const CoreNode* a = e->arg.get();
                    if (f->tag == Tag::Var && isWrapperVar(*f->var)) { e = a; continue; }
                    // Type and coercion arguments vanish alike.
                    if (a->tag == Tag::Type || a->tag == Tag::Coercion) { e = f; continue; }
                    if (a->tag == Tag::Var && isWrapperVar(*a->var)) { e = f; continue; }
                    enter(Kind::App, e);
                    return Ok();
                }
                case Tag::Lam:
                    // A dropped lambda adds no level: shiftScope is not called, so the indices
                    // inside count only binders that stay.
                    if (!isUserVar(*e->var)) { e = e->body.get(); continue; }
                    enter(Kind::Lam, e);
                    return Ok();
                case Tag::Let: enter(Kind::Let, e); return Ok();
                case Tag::Case: enter(Kind::Case, e); return Ok();
                case Tag::Cast: case Tag::Tick: e = e->body.get(); continue;
                case Tag::Type: case Tag::Coercion: result(std::nullopt); return Ok();
            }
        }
    }

    Error<Unit> resume() {
        switch (frames_.back().kind) {
            case Kind::App: return resumeApp();
            case Kind::Lam: return resumeLam();
            case Kind::Case: return resumeCase();
            case Kind::Let: return resumeLet();
        }
        return Ok();
    }

    Error<Unit> resumeApp() {
        // start may push a frame and so move the frames in memory. The step must therefore be
        // advanced before start is called, and f must not be used after it.
        Frame& f = frames_.back();
        const CoreNode* e = f.e;
        restore(f.m0);
        switch (f.step++) {
            case 0: return start(e->fun.get());
            case 1: return start(e->arg.get());
            default: break;
        }
        // Results come back in reverse order, the argument first. The argument is converted even
        // if the function vanished, so there are two results to take in either case.
        std::optional<Term> a = take();
        std::optional<Term> fn = take();
        if (!fn || !a) { finish(std::nullopt); return Ok(); }
        // fromInteger applied to 3 becomes the constant 3, and fromRational applied to 3 :% 2
        // becomes the rational constant 3/2. With an argument of another form the application
        // stays.
        if (isLiteralConversion(*fn)) {
            if (a->isPrim()) { finish(std::move(a)); return Ok(); }
            if (auto r = ratioLiteral(*a)) { finish(prim(CRat(*r))); return Ok(); }
        }
        finish(EApp(std::move(*fn), std::move(*a)));
        return Ok();
    }

    // n :% d of two integer constants, d not 0; also n % d with the Prelude's %, the form in
    // which the printer writes a rational without a decimal literal.
    static std::optional<mpq_class> ratioLiteral(const Term& a) {
        if (!a.isApp() || !a.fun().isApp() || !a.fun().fun().isVar()) return std::nullopt;
        const TermVar& g = a.fun().fun().var();
        const Term& n = a.fun().arg();
        const Term& d = a.arg();
        if (!g.isGlobal()) return std::nullopt;
        if (g.name() != ":%" && !(g.name() == "%" && g.home() == modPrelude())) return std::nullopt;
        if (!n.isPrim() || !n.prim().isNum() || !d.isPrim() || !d.prim().isNum()) return std::nullopt;
        // A zero denominator has no rational value, and canonicalize would divide by zero.
        if (d.prim().num() == 0) return std::nullopt;
        mpq_class r(n.prim().num(), d.prim().num());
        // GMP expects fractions in lowest terms for arithmetic and comparison: 6 :% 4 is stored as
        // 3/2.
        r.canonicalize();
        return r;
    }

    Error<Unit> resumeLam() {
        Frame& f = frames_.back();
        const CoreNode* e = f.e;
        const std::string name = e->var->printedName();
        if (f.step++ == 0) {
            shiftScope();
            pushLocal(name, 0);
            return start(e->body.get());
        }
        std::optional<Term> b = take();
        finish(b ? std::optional<Term>(ELam(lvar(0, 0, name), std::move(*b))) : std::nullopt);
        return Ok();
    }

    Error<Unit> resumeCase() {
        Frame& f = frames_.back();
        const CoreNode* e = f.e;
        restore(f.m0);
        if (f.step == 0) {
            f.step = 1;
            return start(e->body.get());
        }
        if (f.step == 1) {
            std::optional<Term> s = take();
            if (!s) { finish(std::nullopt); return Ok(); }
            f.parts->scrut = std::move(*s);
            f.step = 2;
        }
        if (f.waiting) {
            std::optional<Term> r = take();
            // An alternative whose right side vanished is left out and does not fail the case; the
            // index moves on either way.
            if (r) f.parts->alts.emplace_back(f.parts->pending, std::move(*r));
            f.waiting = false;
            ++f.index;
        }
        if (f.index < e->alts.size()) {
            const hs::CoreAlt& alt = e->alts[f.index];
            KTRY(Term p, conPattern(alt));
            f.parts->pending = std::move(p);
            f.waiting = true;
            // Each alternative opens a level, even a literal or a default without binders, so the
            // level of an outer variable grows by one in all of them.
            shiftScope();
            for (std::size_t i = 0; i < alt.binders.size(); ++i)
                pushLocal(alt.binders[i]->printedName(), static_cast<int>(i) + 1);
            return start(alt.rhs.get());
        }
        // The term language takes the first alternative that matches: a default goes last.
        TermAlts alts = std::move(f.parts->alts);
        std::stable_partition(alts.begin(), alts.end(), [](const auto& a) { return !a.first.isWild(); });
        Term c = ECase(std::move(f.parts->scrut), std::move(alts));
        finish(std::move(c));
        return Ok();
    }

    // Whether a let binding stays, from its decision-pass term.
    bool retained(const hs::CoreVar& b, const std::optional<Term>& t) const {
        if (!t) return false;
        if (!isUserVar(b)) return false;
        const std::string name = b.printedName();
        if (t->isVar()) {
            const TermVar& v = t->var();
            // A binding of a name to the current module's global of that name adds nothing. Once
            // it is dropped, the name resolves to the same global through unboundName, provided no
            // outer binder has it.
            if (v.isGlobal() && v.name() == name && v.home() == cur_) return false;
            // Likewise x = x, where level 0 is the group itself: once it is dropped, x resolves
            // further out or as a global.
            if (v.isLocal() && v.bruijn().first == 0 && v.lName() == name) return false;
        }
        if (b.invented && isPreludeOperatorName(name)) {
            // Locals are ignored here, so a right side without globals also counts as naming only
            // itself. An invented + bound to + applied to a global whose name starts with $ is
            // dropped, and its uses become the Prelude's + unless an outer binder has that name.
            bool onlyItself = true;
            for (const TermVar& v : all_vars(*t)) {
                if (!v.isGlobal()) continue;
                const std::string& n = v.name();
                if (!(n == name || n.empty() || startsWith(n, "$"))) { onlyItself = false; break; }
            }
            if (onlyItself) return false;
        }
        if (b.invented && startsWith(name, "fail_")) return false;
        return true;
    }

    // A right side converted with every binder of its group in scope, renumbered for the scope of
    // the retained binders alone: a reference to a dropped binder resolves as its name would
    // there, further out or as a global.
    // The scope is the one outside the group (after its shift) while this runs.
    Term renumber(const Term& t, const std::vector<std::string>& kept) const {
        // depth counts the levels entered inside t, so a level equal to depth marks a reference to
        // this group. Other locals stay as they are, because the group's level exists in both
        // scopes. With a, b and c bound and b dropped, c moves from position 2 to 1.
        return rebuildExpr<TermVar>(t, 0, Patterns::Skip, [&](const Term& x, int depth) -> std::optional<Term> {
            if (!x.isVar()) return std::nullopt;
            const TermVar& v = x.var();
            if (!v.isLocal() || v.bruijn().first != depth) return x;
            const std::string& n = v.lName();
            for (std::size_t k = kept.size(); k-- > 0;)
                if (kept[k] == n) return lvar(depth, static_cast<int>(k), n);
            if (auto b = lookupLocal(n)) return lvar(b->first + depth, b->second, n);
            return unboundName(n);
        });
    }

    Error<Unit> resumeLet() {
        Frame& f = frames_.back();
        const CoreNode* e = f.e;
        const Pairs& pairs = e->bind.pairs;
        if (f.step == 0) {
            f.step = 1;
            restore(f.m0);
            shiftScope();
            // m0 is the scope outside the let; m1 is the same scope with the group's level counted
            // but no binder pushed. The body of a let that disappears starts from m0, everything
            // else from m1.
            f.parts->m1 = mark();
            f.parts->decided.resize(pairs.size());
        }
        if (f.step == 1) {
            if (f.waiting) {
                f.parts->decided[f.index++] = take();
                f.waiting = false;
            }
            if (f.index < pairs.size()) {
                // The previous right side may have left its own binders in the scope, so the scope
                // is rebuilt for each one. Binders that are dropped later are visible too, because
                // retained can judge only after the conversion.
                restore(f.parts->m1);
                for (std::size_t j = 0; j < pairs.size(); ++j)
                    pushLocal(pairs[j].first->printedName(), static_cast<int>(j));
                f.waiting = true;
                return start(pairs[f.index].second.get());
            }
            std::vector<std::size_t> keep;
            for (std::size_t i = 0; i < pairs.size(); ++i)
                if (retained(*pairs[i].first, f.parts->decided[i])) keep.push_back(i);
            if (keep.empty()) {
                // No binder level: the body alone, in the scope from before the group.
                restore(f.m0);
                // The let's frame goes before the body starts, so the body's result takes the
                // let's place on the results stack.
                frames_.pop_back();
                return start(e->body.get());
            }
            // The decision pass left the whole group in scope. It must go before renumber runs, or
            // a dropped name would still resolve to the group instead of further out.
            restore(f.parts->m1);
            std::vector<std::string> names;
            for (std::size_t i : keep) names.push_back(pairs[i].first->printedName());
            // With every binding retained the final scope is the decision scope: nothing to renumber.
            const bool all = keep.size() == pairs.size();
            TermAlts binds;
            for (std::size_t k = 0; k < keep.size(); ++k) {
                const Term& d = *f.parts->decided[keep[k]];
                binds.emplace_back(lvar(0, static_cast<int>(k), names[k]), all ? d : renumber(d, names));
            }
            // These positions must match the ones given to the binds above: the kept binders are
            // numbered from 0 without gaps.
            for (std::size_t k = 0; k < names.size(); ++k) pushLocal(names[k], static_cast<int>(k));
            f.parts->alts = std::move(binds);
            f.parts->decided.clear();
            f.step = 2;
            return start(e->body.get());
        }
        std::optional<Term> b = take();
        if (!b) { finish(std::nullopt); return Ok(); }
        TermAlts binds = std::move(f.parts->alts);
        finish(ELet(std::move(binds), std::move(*b)));
        return Ok();
    }

    const ModName& cur_;
    std::vector<Entry> scope_;
    std::unordered_map<std::string, std::vector<std::size_t>> byName_;
    int shifts_ = 0;
    std::vector<Frame> frames_;
    std::vector<std::optional<Term>> results_;
    std::unordered_map<const hs::CoreVar*, std::optional<Term>> fixedVars_;  // see varResult
};

}  // namespace

Error<std::optional<Term>> coreToKovra(const ModName& current, const hs::CoreExpr& e) {
    Converter c(current);
    return c.run(e.get());
}

Error<std::vector<CatalogEntry>> bindToCatalogEntry(const ModName& current, const hs::CoreBind& b) {
    std::vector<CatalogEntry> r;
    for (const auto& [v, rhs] : b.pairs) {
        if (current.isPlain() && splitQualifiedName(*v).first != current.text()) continue;
        KTRY(std::optional<Term> t, coreToKovra(current, rhs));
        // A right side that vanishes gives no entry, while one that fails to convert ends the
        // whole group with its error.
        if (!t) continue;
        r.push_back(CatalogEntry{splitQualifiedName(*v).second, std::move(*t), v->type});
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Rules and clauses

Term termToInf(const Term& t) {
    auto split = split_abstr(t);
    const Term& body = split.front().first;
    std::vector<TermVar> vars = local_freevars(split.front().second(tvdummy()));
    if (vars.empty()) return body;
    Substitution sigma;
    // The variables move to level 0, with positions in the order in which local_freevars lists
    // them: three of them become (0, 0), (0, 1) and (0, 2). Their names are kept.
    for (std::size_t i = 0; i < vars.size(); ++i)
        sigma.emplace_back(vars[i].bruijn(), lvar(0, static_cast<int>(i), vars[i].lName()));
    return apply_subst(sigma, body).term;
}

Error<std::pair<TermVar, Rule>> termToRule(const std::pair<TermVar, Term>& def) {
    // Only the rule is taken from the result of inference; the variable returned beside it is the
    // definition's own, unchanged.
    KTRY(auto r, inference({}, {def.first.name(), termToInf(def.second)}));
    return std::pair<TermVar, Rule>(def.first, std::move(r.second));
}

Error<TClause> termToClause(const std::pair<TermVar, Term>& def) {
    return term2clause({}, def.first.name(), termToInf(def.second));
}

}  // namespace kovra::frontend
