// hs-types FILE...: loads the Haskell files through a compiler session and prints, for the last
// file's module, the type of every top-level value binder, class method and record field selector
// (data constructors excluded), one line "name :: type" each, in source order, with unqualified
// names and no leading forall. Import paths: each file's directory, the current directory and the
// current directory followed by "/Kovra/". On an error the diagnostics go to standard error and the
// exit status is 1.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Haskell/Infer.hpp"
#include "Haskell/Session.hpp"

using namespace kovra::haskell;

namespace {

bool isOperator(const std::string& name) {
    unsigned char c = static_cast<unsigned char>(name.empty() ? 'x' : name[0]);
    return !(std::isalpha(c) || c == '_');
}

void printDiagnostic(const std::string& text) {
    std::cerr << text;
    if (!text.empty() && text.back() != '\n') std::cerr << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: hs-types FILE...\n";
        return 2;
    }
    std::vector<std::string> files(argv + 1, argv + argc);
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) cwd = ".";

    std::vector<std::string> paths;
    for (const std::string& f : files) {
        std::string d = std::filesystem::path(f).parent_path().string();
        if (d.empty()) d = ".";
        if (std::find(paths.begin(), paths.end(), d) == paths.end()) paths.push_back(d);
    }
    paths.push_back(cwd);
    paths.push_back(cwd + "/Kovra/");

    Session s = initSession(cwd).withImportPaths(paths);
    for (const std::string& f : files) s = s.addTarget(fileTarget(f));
    auto r = s.load();
    if (!r) {
        printDiagnostic(r.message());
        return 1;
    }
    const Session& l = r.value().session;
    if (!r.value().allOk) {
        // Every failure once: a module importing a failed one repeats its diagnostics.
        std::set<std::string> shown;
        for (const ModSummaryP& m : l.moduleGraph()) {
            auto c = l.checkedModule(m->module);
            if (!c && shown.insert(c.message()).second) printDiagnostic(c.message());
        }
        return 1;
    }
    std::string module;
    for (const ModSummaryP& m : l.moduleGraph())
        if (m->path == files.back()) module = m->module;
    auto c = l.checkedModule(module);
    if (!c) {
        printDiagnostic(c.message());
        return 1;
    }
    if (!c.value()->typed) return 0;
    for (const ValueType& v : c.value()->typed->values) {
        if (v.kind == EntityKind::Constructor) continue;
        std::string name = isOperator(v.name) ? "(" + v.name + ")" : v.name;
        std::cout << name << " :: " << showScheme(v.type) << '\n';
    }
    return 0;
}
