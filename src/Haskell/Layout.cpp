/*
 * Builds the parser's token stream on demand, mixing raw tokens with virtual braces and
 * semicolons. peek calls fill, which runs produce until enough tokens are queued; each produce
 * step queues one or two, and next_ moves only past a raw token that is not end of input. advance
 * drops the head of the queue and records explicit braces in the same stack whose columns produce
 * compares with.
 */
#include "Haskell/Layout.hpp"

namespace kovra::haskell {

namespace {
bool opensBlock(Tok k) { return k == Tok::KwLet || k == Tok::KwWhere || k == Tok::KwDo || k == Tok::KwOf; }
}  // namespace

Layout::Layout(const std::vector<Token>& tokens, bool moduleBody) : toks_(tokens) {
    if (toks_.empty()) internalError("Layout: token list without end of input");
    if (moduleBody && toks_.front().kind != Tok::KwModule && toks_.front().kind != Tok::LBrace)
        pendingBlock_ = true;
}

void Layout::pushVirtual(Tok kind, const Token& at) {
    Token& t = virtuals_.emplace_back();
    t.kind = kind;
    t.isVirtual = true;
    t.pos = at.pos;
    t.begin = t.end = at.begin;
    out_.push_back(&t);
}

const Token& Layout::fill(std::size_t k) {
    while (out_.size() - head_ <= k) produce();
    return *out_[head_ + k];
}

void Layout::advance() {
    const Token& t = peek(0);
    if (t.kind == Tok::LBrace) {
        stack_.push_back(0);
    } else if (t.kind == Tok::RBrace) {
        if (!stack_.empty() && stack_.back() == 0) stack_.pop_back();
    }
    // End of input is never consumed, so the parser may advance on it repeatedly and still see it.
    if (t.kind == Tok::EndOfInput) return;
    // Popping the front of a deque leaves its other elements in place, so the pointers in out_
    // stay good; t must not be used after this.
    if (t.isVirtual && !virtuals_.empty() && &t == &virtuals_.front()) virtuals_.pop_front();
    if (++head_ == out_.size()) {
        out_.clear();
        head_ = 0;
    } else if (head_ >= 1024) {  // a parser that always looks ahead never empties it
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void Layout::closeImplicit() {
    if (!inImplicitBlock()) internalError("Layout::closeImplicit: no implicit block");
    stack_.pop_back();
}

void Layout::produce() {
    const Token& t = toks_[std::min(next_, toks_.size() - 1)];
    bool eof = t.kind == Tok::EndOfInput;
    if (pendingBlock_) {
        pendingBlock_ = false;
        if (t.kind != Tok::LBrace) {
            int n = eof ? 0 : t.pos.col;
            int m = stack_.empty() ? 0 : stack_.back();
            pushVirtual(Tok::VLBrace, t);
            // If `where` ends a line and the next token is at column 1 inside a block at column 1,
            // n equals m: the new block is empty, and the forced indicator then yields a
            // semicolon.
            if (n > m) {
                stack_.push_back(n);
                indicatorDone_ = true;  // {n} stands in for <n>
            } else {
                pushVirtual(Tok::VRBrace, t);
                forceIndicator_ = true;
            }
            return;
        }
    }
    if (eof) {
        if (!stack_.empty() && stack_.back() > 0) {
            stack_.pop_back();
            pushVirtual(Tok::VRBrace, t);
        } else {
            out_.push_back(&t);
        }
        return;
    }
    if (!indicatorDone_ && (t.firstOnLine || forceIndicator_)) {
        int n = t.pos.col;
        if (!stack_.empty() && n == stack_.back()) {
            indicatorDone_ = true;
            pushVirtual(Tok::Semi, t);
            return;
        }
        // indicatorDone_ stays off, so the same token is compared again: column 1 against contexts
        // 1, 5, 9 gives two closing braces, then a semicolon.
        if (!stack_.empty() && n < stack_.back()) {
            stack_.pop_back();
            pushVirtual(Tok::VRBrace, t);
            return;
        }
    }
    indicatorDone_ = false;
    forceIndicator_ = false;
    out_.push_back(&t);
    ++next_;
    if (opensBlock(t.kind)) pendingBlock_ = true;
}

}  // namespace kovra::haskell
