// Small builders for terms in tests, and a check for internal errors.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "Term/Term.hpp"

namespace kovra {
inline void PrintTo(const TermVar& v, std::ostream* os) { *os << v.raw(); }
}  // namespace kovra

// Alpha-equality of two terms, showing both raw texts when they differ.
#define EXPECT_TERM(expected, actual)                                                                 \
    do {                                                                                              \
        ::kovra::Term e_ = (expected), a_ = (actual);                                                 \
        EXPECT_TRUE(::kovra::termEqual(e_, a_))                                                       \
            << "expected " << ::kovra::rawExpr(e_) << "\n  actual " << ::kovra::rawExpr(a_);            \
    } while (0)

namespace kovra::testing {

inline Term g(const std::string& n) { return gvar(n, modPrelude()); }
inline Term app(Term f, Term a) { return EApp(std::move(f), std::move(a)); }
inline Term app2(Term f, Term a, Term b) { return app(app(std::move(f), std::move(a)), std::move(b)); }
inline Term lam(Term p, Term b) { return ELam(std::move(p), std::move(b)); }
inline Term num(long n) { return prim(CNum(n)); }
inline const Term& wild() { return EWild<TermVar>(); }

// The message of the internal error that f raises, or "(none)".
inline std::string internalMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const InternalError& e) {
        return e.what();
    }
    return "(none)";
}
inline void expectInternal(const std::function<void()>& f, const std::string& msg) {
    EXPECT_EQ(internalMessage(f), msg);
}

}  // namespace kovra::testing
