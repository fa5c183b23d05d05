// The data constructors a module's desugaring can name: its own, those of the modules it refers
// to (read from their declarations, or from their type constructors when read from an interface)
// and the built-in ones of lists, unit and tuples.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Haskell/Core.hpp"
#include "Haskell/Rename.hpp"

namespace kovra::haskell {
struct TypedModule;
}

namespace kovra::haskell::desugar {

extern const char* const kPrelude;

bool isTupleName(const std::string& n);  // "(,)", "(,,)", ...
bool isConName(const std::string& n);    // a constructor's name (or a special one: (), [], :)

class ConTable {
public:
    ConTable(const RenamedModule& self, const ModuleLookup& lookup) : self_(self), lookup_(lookup) {}

    // The constructor, or null when no declaration shows it.
    DataConP find(const OrigName& c);

    // The constructor, or a stand-in of that arity when no declaration shows it (a module that
    // could not be read): its type unknown, so no match on it is ever complete.
    DataConP get(const OrigName& c, int arity);

    // The constructors of the field's type that have that field, in declaration order.
    std::vector<DataConP> consWithField(const OrigName& field);

private:
    const RenamedModule& self_;
    const ModuleLookup& lookup_;
    std::map<OrigName, DataConP> cons_;
    std::map<OrigName, std::vector<DataConP>> byField_;
    std::set<std::string> loaded_;

    bool builtin(const std::string& n);
    void load(const std::string& module);
    void loadTyCons(const std::string& module, const TypedModule& typed);
    void add(const DataConP& c);
};

}  // namespace kovra::haskell::desugar
