/*
 * Puts a flat operator chain into postfix order with one pass and a stack, and words the fixities
 * for messages. Operands go straight to the output, while operators wait on the stack until a
 * later operator or the end of the chain releases them. The result holds positions in the chain,
 * not items. Clashing fixities return a diagnostic, whereas a malformed chain is an internal
 * error.
 */
#include "Haskell/Fixity.hpp"

namespace kovra::haskell {

std::string showFixity(const Fixity& f) {
    const char* a = f.assoc == Assoc::Left ? "infixl" : f.assoc == Assoc::Right ? "infixr" : "infix";
    return std::string(a) + " " + std::to_string(f.prec);
}

namespace {

// A pending operator: its left operand is already in the output, its right one is being read.
struct Pending {
    std::size_t index;
    Fixity fixity;
    bool negation;
};

std::string describe(const ChainToken& t, bool negation) {
    if (negation) return "prefix `-' [infixl 6]";
    return "`" + t.op + "' [" + showFixity(t.fixity) + "]";
}

}  // namespace

Error<std::vector<std::size_t>> resolveChainOrder(const std::vector<ChainToken>& chain,
                                                  const std::string& file) {
    std::vector<Pending> stack;
    std::vector<std::size_t> out;
    out.reserve(chain.size());
    auto conflict = [&](const Pending& left, std::size_t right) {
        const ChainToken& r = chain[right];
        return Fail(renderDiagnostic(
            file, r.pos,
            "precedence parsing error\n    cannot mix " + describe(chain[left.index], left.negation) +
                " and " + describe(r, r.kind == ChainToken::Kind::Negate) +
                " in the same infix expression"));
    };
    bool expectOperand = true;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const ChainToken& t = chain[i];
        switch (t.kind) {
        case ChainToken::Kind::Negate:
            if (!expectOperand) internalError("resolveChainOrder: negation after an operand");
            // Looking at the top is enough, because pending precedences never decrease towards it.
            // A second minus is refused too, as the first is pending at 6.
            if (!stack.empty() && stack.back().fixity.prec >= 6) return conflict(stack.back(), i);
            // expectOperand stays true, since the negated operand is still to come. At precedence
            // 6, `- a * b` groups as -(a * b) and `- a + b` as (-a) + b.
            stack.push_back({i, Fixity{Assoc::Left, 6}, true});
            break;
        case ChainToken::Kind::Operand:
            if (!expectOperand) internalError("resolveChainOrder: two operands in a row");
            out.push_back(i);
            expectOperand = false;
            break;
        case ChainToken::Kind::Operator: {
            if (expectOperand) internalError("resolveChainOrder: operator without a left operand");
            const Fixity& f2 = t.fixity;
            while (!stack.empty()) {
                const Fixity& f1 = stack.back().fixity;
                // Tested again after each pop: in `a == b + c == d` the + leaves first, and then
                // the two == clash.
                if (f1.prec == f2.prec && (f1.assoc != f2.assoc || f1.assoc == Assoc::None))
                    return conflict(stack.back(), i);
                // `a - b - c` pops the first minus here and gives 0 2 1 4 3; the right-associative
                // `a : b : c` keeps both waiting and gives 0 2 4 3 1.
                if (f1.prec > f2.prec || (f1.prec == f2.prec && f1.assoc == Assoc::Left)) {
                    out.push_back(stack.back().index);
                    stack.pop_back();
                } else {
                    break;
                }
            }
            stack.push_back({i, f2, false});
            expectOperand = true;
            break;
        }
        }
    }
    if (expectOperand) internalError("resolveChainOrder: chain ends without an operand");
    while (!stack.empty()) {
        out.push_back(stack.back().index);
        stack.pop_back();
    }
    return out;
}

}  // namespace kovra::haskell
