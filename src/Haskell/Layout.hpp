// The layout rule of Haskell 2010: inserts the implicit braces and semicolons into the token stream.
//
// The rule runs on the fly, one token ahead of the parser, because its parse-error(t) case (an
// implicit block closes when the next token cannot continue it, as in `let x = 1 in x` on one line)
// needs the parser's judgement: the parser calls closeImplicit() when it meets such a token.
#pragma once

#include <deque>
#include <vector>

#include "Haskell/Lexer.hpp"

namespace kovra::haskell {

class Layout {
public:
    // `moduleBody`: the text is a module, whose body is a block even without `module ... where`.
    Layout(const std::vector<Token>& tokens, bool moduleBody);

    // The k-th token ahead after layout processing (0: the current token).
    const Token& peek(std::size_t k = 0) {
        if (head_ + k < out_.size()) [[likely]]
            return *out_[head_ + k];
        return fill(k);
    }
    // Consumes the current token. Explicit braces open and close their contexts when consumed.
    void advance();

    // Whether the innermost context is an implicit block (the parse-error(t) case may apply).
    bool inImplicitBlock() const { return !stack_.empty() && stack_.back() > 0; }
    // The parse-error(t) case: closes the innermost implicit block before the current token.
    void closeImplicit();

private:
    const std::vector<Token>& toks_;
    std::size_t next_ = 0;           // next raw token to process
    std::vector<int> stack_;         // layout contexts: 0 explicit, n > 0 implicit at column n
    // Processed tokens not yet consumed (raw ones and virtual ones) from head_ on: the parser
    // looks at most a few tokens ahead, so the consumed ones are dropped now and then.
    std::vector<const Token*> out_;
    std::size_t head_ = 0;
    std::deque<Token> virtuals_;     // the virtual tokens in out_, in the same order
    bool pendingBlock_ = false;      // the previous token opens a block ({n} is due)
    bool forceIndicator_ = false;    // the next raw token gets <n> even if not first on its line
    bool indicatorDone_ = false;     // the <n> of the next raw token is dealt with

    const Token& fill(std::size_t k);
    void produce();
    void pushVirtual(Tok kind, const Token& at);
};

}  // namespace kovra::haskell
