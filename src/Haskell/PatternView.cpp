/*
 * Presents syntax-tree patterns one level at a time: view exposes the outermost constructor,
 * literal, variable or wrapper and returns its parts as items to be viewed later. An item is a
 * pattern plus an index, which selects a node in an operator chain or the start of what remains of
 * a list. Operator chains are first built into trees by chainOf and cached under the pattern's
 * address, so patterns must stay alive and in place while the views are used. patVars and
 * refutable walk whole patterns through view with their own stacks.
 */
#include "Haskell/PatternView.hpp"

namespace kovra::haskell::desugar {

// One shared object that lives until the program ends, so items pointing to it do not dangle.
const Pat& wildcardPat() {
    static const Pat p = [] {
        Pat w;
        w.kind = Pat::Kind::Wildcard;
        return w;
    }();
    return p;
}

PItem wildcardItem() { return PItem{&wildcardPat(), 0, nullptr}; }

CoreLit literalOf(const Literal& l) {
    switch (l.kind) {
    case Literal::Kind::Integer: return CoreLit::integerLit(l.integer);
    case Literal::Kind::Fraction: return CoreLit::fractional(l.fraction.value());
    case Literal::Kind::Char: return CoreLit::character(l.ch);
    case Literal::Kind::String: return CoreLit::string(l.str);
    }
    return CoreLit{};
}

CoreLit negated(const CoreLit& l) {
    CoreLit r = l;
    r.integer = -l.integer;
    r.rational.negate();
    return r;
}

bool numericLit(const CoreLit& l) {
    return l.kind == CoreLit::Kind::LitInteger || l.kind == CoreLit::Kind::MachDouble;
}

// Expects a view of kind Lit, whose lit pointer is set. The sign is kept apart in the view and
// applied here to a copy, leaving the syntax tree unchanged.
CoreLit viewLit(const PView& v) {
    CoreLit l = literalOf(*v.lit);
    return v.negative ? negated(l) : l;
}

// Reads the chain as postfix, so operands must already stand before their operator. For a b c : :
// the operands are nodes 0 to 2, the first operator joins 1 and 2 as node 3, the second joins 0
// and 3 as node 4, and 4 is the root.
const ChainTree* PatternViews::chainOf(const Pat& p) {
    auto it = chains_.find(&p);
    // The tree is held by unique_ptr, so pointers handed out earlier stay valid when the map
    // grows.
    if (it != chains_.end()) return it->second.get();
    auto t = std::make_unique<ChainTree>();
    std::vector<int> stack;
    for (const auto& item : p.chain) {
        ChainTree::Node n;
        switch (item.kind) {
        case ChainItem<Pat>::Kind::Operand:
            n.kind = ChainTree::Node::Operand;
            n.operand = item.operand.get();
            break;
        case ChainItem<Pat>::Kind::Operator:
            n.kind = ChainTree::Node::Operator;
            n.op = &item.op;
            if (stack.size() >= 2) {
                // The right operand was pushed last and so comes off first; swapping the two pops
                // would mirror the pattern.
                n.right = stack.back();
                stack.pop_back();
                n.left = stack.back();
                stack.pop_back();
            }
            break;
        case ChainItem<Pat>::Kind::Negate:
            n.kind = ChainTree::Node::Negate;
            if (!stack.empty()) {
                n.left = stack.back();
                stack.pop_back();
            }
            break;
        }
        t->nodes.push_back(n);
        stack.push_back(static_cast<int>(t->nodes.size()) - 1);
    }
    // An empty chain has root -1, which item casts to a huge index that nodes.at in view refuses
    // with an exception.
    t->root = stack.empty() ? -1 : stack.back();
    const ChainTree* r = t.get();
    chains_.emplace(&p, std::move(t));
    return r;
}

PItem PatternViews::item(const Pat* p) {
    PItem i{p, 0, nullptr};
    if (p->kind == Pat::Kind::Chain) {
        i.chain = chainOf(*p);
        i.index = static_cast<std::size_t>(i.chain->root);
    }
    return i;
}

PView PatternViews::view(const PItem& it) {
    PView v;
    if (it.chain) {
        const ChainTree::Node& n = it.chain->nodes.at(it.index);
        switch (n.kind) {
        // Leaves the chain: the operand is a pattern of its own, and may hold another chain.
        case ChainTree::Node::Operand: return view(item(n.operand));
        case ChainTree::Node::Operator:
            v.kind = PView::Con;
            v.con = origName(*n.op);
            // The children stay in the same chain and differ only in their index.
            v.args = {PItem{it.pat, static_cast<std::size_t>(n.left), it.chain},
                      PItem{it.pat, static_cast<std::size_t>(n.right), it.chain}};
            return v;
        case ChainTree::Node::Negate: {
            PView c = view(PItem{it.pat, static_cast<std::size_t>(n.left), it.chain});
            // Flipping the flag lets two negations cancel. Views other than numeric literals pass
            // through unchanged.
            if (c.kind == PView::Lit && c.lit->kind != Literal::Kind::Char) c.negative = !c.negative;
            return c;
        }
        }
    }
    const Pat& p = *it.pat;
    switch (p.kind) {
    case Pat::Kind::Var:
        v.kind = PView::Var;
        v.name = p.name.name;
        v.binder = &p;
        return v;
    case Pat::Kind::Wildcard: return v;
    case Pat::Kind::Lit:
        if (p.lit->kind == Literal::Kind::String) {
            // An empty string is viewed as the empty-list constructor, so it looks the same as the
            // pattern [].
            if (p.lit->str.empty()) {
                v.kind = PView::Con;
                v.con = OrigName{kPrelude, "[]"};
            } else {
                v.kind = PView::Str;
                v.str = p.lit->str;
            }
            return v;
        }
        v.kind = PView::Lit;
        v.lit = p.lit.get();
        return v;
    case Pat::Kind::Con:
        v.kind = PView::Con;
        v.con = origName(p.name);
        for (const PatP& a : p.args) v.args.push_back(item(a.get()));
        return v;
    // Reached when the item carries no tree yet; item attaches one, so the second call takes the
    // branch above.
    case Pat::Kind::Chain: return view(item(&p));
    case Pat::Kind::Tuple:
        v.kind = PView::Con;
        v.con = OrigName{kPrelude, tupleConName(p.args.size())};
        for (const PatP& a : p.args) v.args.push_back(item(a.get()));
        return v;
    case Pat::Kind::List:
        v.kind = PView::Con;
        // The index counts the elements already split off. [a, b] is viewed as a : rest at index
        // 0, b : rest at index 1, and [] at index 2.
        if (it.index >= p.args.size()) {
            v.con = OrigName{kPrelude, "[]"};
        } else {
            v.con = OrigName{kPrelude, ":"};
            v.args = {item(p.args[it.index].get()), PItem{&p, it.index + 1, nullptr}};
        }
        return v;
    case Pat::Kind::As:
        v.kind = PView::As;
        v.name = p.name.name;
        v.binder = &p;
        v.inner = item(p.args.at(0).get());
        return v;
    case Pat::Kind::Lazy:
        v.kind = PView::Lazy;
        v.inner = item(p.args.at(0).get());
        return v;
    case Pat::Kind::Record: {
        v.kind = PView::Con;
        v.con = origName(p.name);
        DataConP c = cons_.get(v.con, 0);
        // Fields that are not mentioned stay wildcards. With fields x and y, C {y = 3} gives the
        // arguments _ and 3, in declaration order and not in the order written.
        v.args.assign(c->arity, wildcardItem());
        for (const PatField& f : p.fields)
            for (std::size_t i = 0; i < c->fields.size(); ++i)
                if (c->fields[i] == f.field.name) v.args[i] = item(f.pat.get());
        return v;
    }
    }
    return v;
}

// Collects the bound names from left to right, an as-name before the names inside it. Repeated
// names are not merged.
std::vector<std::pair<std::string, const Pat*>> PatternViews::patVars(const PItem& root) {
    std::vector<std::pair<std::string, const Pat*>> out;
    std::vector<PItem> stack{root};
    while (!stack.empty()) {
        PItem it = stack.back();
        stack.pop_back();
        PView v = view(it);
        switch (v.kind) {
        case PView::Var: out.emplace_back(v.name, v.binder); break;
        case PView::As:
            out.emplace_back(v.name, v.binder);
            stack.push_back(v.inner);
            break;
        case PView::Lazy: stack.push_back(v.inner); break;
        case PView::Con:
            // Pushed in reverse, so that the leftmost argument is popped first.
            for (auto a = v.args.rbegin(); a != v.args.rend(); ++a) stack.push_back(*a);
            break;
        default: break;
        }
    }
    return out;
}

// Tells whether matching can fail by shape. A lazy pattern falls to the default case and its
// inside is not examined, so ~(Just y) does not count as refutable.
bool PatternViews::refutable(const PItem& root) {
    std::vector<PItem> stack{root};
    while (!stack.empty()) {
        PItem it = stack.back();
        stack.pop_back();
        PView v = view(it);
        switch (v.kind) {
        case PView::Lit:
        case PView::Str: return true;
        case PView::As: stack.push_back(v.inner); break;
        case PView::Con: {
            DataConP c = cons_.get(v.con, static_cast<int>(v.args.size()));
            // A type with a single constructor cannot fail at this level, so only its arguments
            // decide: in (x, 1) the tuple passes and the literal returns true.
            if (c->typeConCount != 1) return true;
            for (const PItem& a : v.args) stack.push_back(a);
            break;
        }
        default: break;
        }
    }
    return false;
}

}  // namespace kovra::haskell::desugar
