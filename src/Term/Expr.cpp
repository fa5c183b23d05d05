/*
 * Holds the literal comparison and printing that need no variable type, and the shared failure
 * exit of the Expr accessors.
 */
#include "Term/Expr.hpp"

namespace kovra {

namespace detail {
void wrongAlternative(const char* what) { internalError(std::string("Expr: ") + what + " of another alternative"); }
}  // namespace detail

bool operator==(const Constant& a, const Constant& b) {
    // The accessors below throw on another alternative, so kinds must match first; CNum 1 never
    // equals CRat (1 % 1).
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Constant::Kind::Num: return a.num() == b.num();
        case Constant::Kind::Char: return a.chr() == b.chr();
        // Constant::rat canonicalises, so 2 % 4 equals 1 % 2.
        case Constant::Kind::Rat: return a.rat() == b.rat();
    }
    return false;
}

namespace {
std::string rawInteger(const mpz_class& n, bool asField) {
    std::string s = n.get_str();
    // Only negatives need brackets: -3 becomes (-3), 5 stays 5.
    return (asField && n < 0) ? "(" + s + ")" : s;
}
}  // namespace

std::string Constant::raw(bool asField) const {
    std::string s;
    switch (kind()) {
        case Kind::Num: s = "CNum " + rawInteger(num(), true); break;
        case Kind::Char: s = "CChar " + showCharLit(chr()); break;
        case Kind::Rat:
            s = "CRat (" + rawInteger(rat().get_num(), true) + " % " + rawInteger(rat().get_den(), true) + ")";
            break;
    }
    return asField ? "(" + s + ")" : s;
}

}  // namespace kovra
