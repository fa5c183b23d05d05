// Text and graph helpers of the front end: the clause section of theory sources, the import
// graph in the catalogue base's form, and the import block of generated modules.
#pragma once

#include <string>
#include <vector>

#include "Haskell/Session.hpp"
#include "Lib/Prelude.hpp"
#include "Rulebase/Catbase.hpp"

namespace kovra::frontend {

// The clause section: the lines after the first line that begins with "{-*** CLAUSES", up to
// the first later line that begins with "***-}". Its clauses ("p x y :- q x, r y", facts
// "p 1 2") become definitions "clause__0 x y = [ q x, r y] |- p x y " appended to the text.
// A text without a section comes back unchanged. Fails with "missing closing clause section
// marker" or "invalid clause: " and the clause.
Error<std::string> clauseHack(const std::string& source);

// The text the compiler reads for a theory file. A literate source is un-literated first, so
// that the clause section and the generated definitions are code; its code lines are moved to
// the first column by their common indentation (Bird tracks leave a blank), and the result is
// written back with Bird tracks so that it stays a literate source of the same lines.
Error<std::string> prepareTheorySource(const std::string& path, const std::string& text);

// A module of the compiler's graph as an import-graph node: (source path, module, imports).
rulebase::ImportNode convert2ModNode(const haskell::ModSummary& m);
std::vector<rulebase::ImportNode> convertGraph(const haskell::ModuleSCC& scc);
// The whole graph as components, every module after the modules it imports.
rulebase::ImportGraph convertModuleGraph(const std::vector<haskell::ModSummaryP>& graph);

// "import M\n" for every module of the graph, in the graph's order, leaving out `except`.
std::string importBlock(const std::vector<haskell::ModSummaryP>& graph, const std::string& except = "");

}  // namespace kovra::frontend
