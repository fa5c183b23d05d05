// Terms as Haskell source on one line, for the modules the front end generates and the compiler
// reads (no person reads them).
//
// The text has the tokens of the term printer's generic style (GenericPrinter) in the same
// order: the same names, literals, parentheses, infix and list forms and comprehensions. Only
// the layout differs: everything stands on one line, and the blocks of case and let are written
// with braces and semicolons, so the compiler reads the same expression without the layout rule
// and without the cost of laying the text out.
#pragma once

#include <optional>
#include <string>

#include "Term/Variable.hpp"

namespace kovra::frontend {

std::string flatSource(const PrettyExpr& t);

// The printer's view of the term with the subterm at `pos` replaced by "let NAME = s in NAME"
// and, with `overload`, every integer and rational constant outside patterns applied to the
// Prelude's fromInteger / fromRational: term2pretty of the term so modified, made in one walk
// without building the modified term, and with one node for each distinct variable.
PrettyExpr markedPretty(const OpTable& table, const Term& t, const TermPos& pos, const std::string& name,
                        bool overload);

// The compiler's message about the module text `flat` (compiled as `file`) as it reads about the
// module text `laidOut`, which has the same tokens and more layout: every location "file:L:C" in
// the message moves to the same token of the laid-out text. The braces and semicolons the flat
// text adds stand where the layout rule puts its own, at the next token. Nothing when the texts
// do not have the same tokens or a location is not at a token (only then could the laid-out
// text's own message differ).
std::optional<std::string> relocatedMessage(const std::string& message, const std::string& file,
                                            const std::string& flat, const std::string& laidOut);

}  // namespace kovra::frontend
