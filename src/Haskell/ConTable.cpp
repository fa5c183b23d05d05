/*
 * Finds data constructors by defining module and name, building their records on first demand. A
 * lookup tries the cache cons_, then the built-in Prelude names, then the defining module, which
 * is loaded whole and at most once. Loading numbers the constructors of each data type or newtype
 * and passes them to add, which also indexes them by record label, so a search by field needs the
 * load but no earlier find.
 */
#include "Haskell/ConTable.hpp"

#include "Haskell/Infer.hpp"

namespace kovra::haskell::desugar {

const char* const kPrelude = "Prelude";

bool isTupleName(const std::string& n) {
    // The shortest tuple name, "(,)", has three characters, so unit "()" fails here and has its
    // own case in builtin.
    if (n.size() < 3 || n.front() != '(' || n.back() != ')') return false;
    for (std::size_t i = 1; i + 1 < n.size(); ++i)
        if (n[i] != ',') return false;
    return true;
}

bool isConName(const std::string& n) {
    if (n.empty()) return false;
    unsigned char c = static_cast<unsigned char>(n[0]);
    return (c >= 'A' && c <= 'Z') || c == ':' || c == '(' || c == '[';
}

DataConP ConTable::find(const OrigName& c) {
    auto it = cons_.find(c);
    if (it != cons_.end()) return it->second;
    // builtin stores the name it accepts in cons_, so at cannot throw here. Other Prelude names
    // fall through to load.
    if (c.module == kPrelude && builtin(c.name)) return cons_.at(c);
    load(c.module);
    it = cons_.find(c);
    return it == cons_.end() ? nullptr : it->second;
}

DataConP ConTable::get(const OrigName& c, int arity) {
    if (DataConP d = find(c)) return d;
    auto d = std::make_shared<CoreDataCon>();
    d->module = c.module;
    d->occName = c.name;
    d->arity = arity;
    d->fields.assign(arity, "");
    cons_[c] = d;
    return d;
}

std::vector<DataConP> ConTable::consWithField(const OrigName& field) {
    load(field.module);
    std::vector<DataConP> r;
    auto it = byField_.find(field);
    if (it != byField_.end()) r = it->second;
    return r;
}

bool ConTable::builtin(const std::string& n) {
    auto make = [&](const std::string& name, int arity, int tag, const std::string& type, int count) {
        auto d = std::make_shared<CoreDataCon>();
        d->module = kPrelude;
        d->occName = name;
        d->arity = arity;
        d->tag = tag;
        d->fields.assign(arity, "");
        d->typeModule = kPrelude;
        d->typeName = type;
        d->typeConCount = count;
        cons_[OrigName{kPrelude, name}] = d;
    };
    // Asking for either list constructor registers both.
    if (n == "[]" || n == ":") {
        make("[]", 0, 0, "[]", 2);
        make(":", 2, 1, "[]", 2);
        return true;
    }
    if (n == "()") {
        make("()", 0, 0, "()", 1);
        return true;
    }
    if (isTupleName(n)) {
        // The arity is the number of commas plus one: "(,,)" has 4 characters, hence 3 fields.
        make(n, static_cast<int>(n.size()) - 1, 0, n, 1);
        return true;
    }
    return false;
}

void ConTable::load(const std::string& module) {
    // The module is marked before it is read, so a failed lookup is not tried again.
    if (!loaded_.insert(module).second) return;
    const Module* tree = nullptr;
    // Holds the looked-up module while tree points into it.
    CheckedModuleP keep;
    if (module == self_.name) {
        tree = &self_.tree;
    } else if (lookup_) {
        keep = lookup_(module);
        if (keep && keep->renamed) tree = &keep->renamed->tree;
    }
    if (!tree) return;
    // A module read from its interface has no declarations: its type constructors know them.
    if (tree->decls.empty() && keep && keep->typed) {
        loadTyCons(module, *keep->typed);
        return;
    }
    for (const DeclP& d : tree->decls) {
        if (d->kind != Decl::Kind::Data && d->kind != Decl::Kind::Newtype) continue;
        int tag = 0;
        for (const ConDecl& cd : d->cons) {
            auto c = std::make_shared<CoreDataCon>();
            c->module = module;
            c->occName = cd.name.name;
            c->tag = tag++;
            c->typeModule = module;
            c->typeName = d->name.name;
            c->typeConCount = static_cast<int>(d->cons.size());
            switch (cd.kind) {
            case ConDecl::Kind::Prefix: c->fields.assign(cd.args.size(), ""); break;
            case ConDecl::Kind::Infix: c->fields.assign(2, ""); break;
            case ConDecl::Kind::Record:
                // One entry per name, not per field group: C { x, y :: Int, z :: Bool } has two
                // groups but gives x, y, z and arity 3.
                for (const ConField& f : cd.fields)
                    for (const QName& n : f.names) c->fields.push_back(n.name);
                break;
            }
            c->arity = static_cast<int>(c->fields.size());
            add(c);
        }
    }
}

void ConTable::loadTyCons(const std::string& module, const TypedModule& typed) {
    for (const auto& [name, tc] : typed.tyCons) {
        if (tc->sort != TyConInfo::Sort::Data && tc->sort != TyConInfo::Sort::Newtype) continue;
        int tag = 0;
        for (const DataConInfo& dc : tc->dataCons) {
            auto c = std::make_shared<CoreDataCon>();
            c->module = module;
            c->occName = dc.name;
            c->tag = tag++;
            c->typeModule = module;
            c->typeName = tc->name;
            c->typeConCount = static_cast<int>(tc->dataCons.size());
            c->fields = dc.fields;
            // Relies on dc.fields having an entry for unlabelled fields too.
            c->arity = static_cast<int>(c->fields.size());
            add(c);
        }
    }
}

void ConTable::add(const DataConP& c) {
    cons_[OrigName{c->module, c->occName}] = c;
    for (const std::string& f : c->fields)
        if (!f.empty()) byField_[OrigName{c->module, f}].push_back(c);
}

}  // namespace kovra::haskell::desugar
