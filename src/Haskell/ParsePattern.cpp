// Expressions read as patterns, and the check that pattern syntax (_, x@p, ~p) met in an
// expression was turned into a pattern.

#include "Haskell/ParserInternal.hpp"

namespace kovra::haskell::parsing {

// Throws through failAt and so does not return, which is why the cases of toPat that call it need
// no break.
void Parser::notPattern(Pos p, const std::string& what) { failAt(p, "parse error in pattern: " + what); }

// Builds a new pattern tree by recursion over a parsed expression and leaves the expression as it
// was. Each pattern node takes the position of the expression inside any parentheses, so
// diagnostics point at the content and not at the bracket.
PatP Parser::toPat(const ExpP& pe) {
    const ExpP* ep = &pe;
    while ((*ep)->kind == Exp::Kind::Paren) ep = &(*ep)->args[0];  // parentheses only group
    const ExpP& e = *ep;
    // Taken after the loop above, so redundant parentheses cost no level here: ((x)) counts once.
    // Each recursive call for an argument, element or field adds one level.
    Nest n(*this, "pattern");
    switch (e->kind) {
    case Exp::Kind::Var: {
        if (e->name.isQualified()) failAt(e->pos, "qualified name in binding position: " + e->name.text());
        auto v = node<Pat>(Pat::Kind::Var, e->pos);
        v->name = e->name;
        return v;
    }
    case Exp::Kind::Con: {
        auto c = node<Pat>(Pat::Kind::Con, e->pos);
        c->name = e->name;
        return c;
    }
    case Exp::Kind::Lit: {
        auto l = node<Pat>(Pat::Kind::Lit, e->pos);
        l->lit = e->lit;
        return l;
    }
    case Exp::Kind::App: {
        // The head must itself be a Con node. It does not go through toPat, so a parenthesised
        // head is refused, while arguments may be any pattern.
        if (e->fun->kind != Exp::Kind::Con) notPattern(e->pos, "application of a non-constructor");
        auto c = node<Pat>(Pat::Kind::Con, e->pos);
        c->name = e->fun->name;
        for (const auto& a : e->args) c->args.push_back(toPat(a));
        return c;
    }
    case Exp::Kind::Chain: return chainToPat(e->chain, e->pos);
    // Not reached, because the loop at the top has already stepped through every Paren node.
    case Exp::Kind::Paren: break;
    case Exp::Kind::Tuple:
    case Exp::Kind::List: {
        auto t = node<Pat>(e->kind == Exp::Kind::Tuple ? Pat::Kind::Tuple : Pat::Kind::List, e->pos);
        for (const auto& a : e->args) t->args.push_back(toPat(a));
        return t;
    }
    // Recording the node's address tells checkPatternSyntax that this use is legal; without it a
    // valid pattern would be reported as pattern syntax in an expression. The As and Lazy cases do
    // the same.
    case Exp::Kind::Wildcard: converted_.insert(e.get()); return node<Pat>(Pat::Kind::Wildcard, e->pos);
    case Exp::Kind::As: {
        converted_.insert(e.get());
        auto a = node<Pat>(Pat::Kind::As, e->pos);
        a->name = e->name;
        a->args.push_back(toPat(e->args[0]));
        return a;
    }
    case Exp::Kind::Lazy: {
        converted_.insert(e.get());
        auto l = node<Pat>(Pat::Kind::Lazy, e->pos);
        l->args.push_back(toPat(e->args[0]));
        return l;
    }
    case Exp::Kind::RecordCon: {
        auto r = node<Pat>(Pat::Kind::Record, e->pos);
        r->name = e->name;
        for (const auto& f : e->fields) r->fields.push_back(PatField{f.field, toPat(f.exp)});
        return r;
    }
    case Exp::Kind::Lambda: notPattern(e->pos, "lambda expression");
    case Exp::Kind::Let: notPattern(e->pos, "let expression");
    case Exp::Kind::If: notPattern(e->pos, "if expression");
    case Exp::Kind::Case: notPattern(e->pos, "case expression");
    case Exp::Kind::Do: notPattern(e->pos, "do block");
    case Exp::Kind::ArithSeq: notPattern(e->pos, "arithmetic sequence");
    case Exp::Kind::ListComp: notPattern(e->pos, "list comprehension");
    case Exp::Kind::LeftSection:
    case Exp::Kind::RightSection: notPattern(e->pos, "operator section");
    case Exp::Kind::RecordUpd: notPattern(e->pos, "record update");
    case Exp::Kind::TypeSig: notPattern(e->pos, "type signature");
    }
    notPattern(e->pos, "expression");
}

// An operator chain as a pattern: constructor operators only; a negation only directly before
// a numeric literal, which becomes a negative literal.
PatP Parser::chainToPat(const std::vector<ChainItem<Exp>>& items, Pos pos) {
    // Items stay flat and in source order, with no fixity applied. For x : -1 : xs the six input
    // items become five, because the minus and the 1 merge into one literal operand.
    std::vector<ChainItem<Pat>> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        ChainItem<Pat> o;
        o.pos = it.pos;
        if (it.kind == ChainItem<Exp>::Kind::Negate) {
            // Null when the minus is the last item, which then fails the numeric test instead of
            // reading past the end.
            const ChainItem<Exp>* nx = i + 1 < items.size() ? &items[i + 1] : nullptr;
            bool numeric = nx && nx->kind == ChainItem<Exp>::Kind::Operand && nx->operand->kind == Exp::Kind::Lit &&
                           (nx->operand->lit->kind == Literal::Kind::Integer ||
                            nx->operand->lit->kind == Literal::Kind::Fraction);
            if (!numeric) notPattern(it.pos, "negation of a non-literal");
            // A copy is needed because the expression still holds its own literal; negating in
            // place would change that too.
            auto lit = pool_.make<Literal>();
            *lit = *nx->operand->lit;
            // Both number fields are negated whatever the kind, so the one that the kind selects
            // is right.
            lit->integer = -lit->integer;
            lit->fraction.negate();
            lit->text = "-" + lit->text;
            auto l = node<Pat>(Pat::Kind::Lit, it.pos);
            l->lit = std::move(lit);
            o.kind = ChainItem<Pat>::Kind::Operand;
            o.operand = std::move(l);
            // Skips the literal already used for the negative operand; otherwise it would be added
            // a second time.
            ++i;
        } else if (it.kind == ChainItem<Exp>::Kind::Operator) {
            // Refuses variable operators, so n + 1 fails here and a chain such as x : xs passes.
            if (!it.op.isCon()) notPattern(it.pos, "variable operator " + describeOp(it));
            o.kind = ChainItem<Pat>::Kind::Operator;
            o.op = it.op;
            o.backquoted = it.backquoted;
        } else {
            o.kind = ChainItem<Pat>::Kind::Operand;
            o.operand = toPat(it.operand);
        }
        out.push_back(std::move(o));
    }
    if (out.empty()) notPattern(pos, "empty pattern");
    // A lone operand needs no Chain node: -5 is two items on input but comes back as a plain Lit
    // pattern.
    if (out.size() == 1) return out[0].operand;
    auto c = node<Pat>(Pat::Kind::Chain, pos);
    c->chain = std::move(out);
    return c;
}

std::string Parser::describeOp(const ChainItem<Exp>& it) {
    return "`" + it.op.text() + "'";
}

// Must run once everything has been read, since a recorded node may be converted long after it was
// parsed. The nodes are visited in the order they were recorded, and the first unconverted one
// throws, so one diagnostic results and no case falls into the next.
void Parser::checkPatternSyntax() {
    for (const auto& e : patternSyntax_) {
        if (converted_.count(e.get())) continue;
        switch (e->kind) {
        case Exp::Kind::Wildcard: failAt(e->pos, "pattern syntax in expression context: _");
        case Exp::Kind::As: failAt(e->pos, "pattern syntax in expression context: " + e->name.text() + "@");
        default: failAt(e->pos, "pattern syntax in expression context: ~");
        }
    }
}

}  // namespace kovra::haskell::parsing
