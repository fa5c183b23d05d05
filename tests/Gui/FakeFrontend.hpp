// A scripted front end for the command-layer tests. It implements the Frontend interface over
// tables that a test fills in: which theories a file path loads, the type of each term or
// subterm, the terms of expression texts, the constructors of types. Every call is logged, and
// each operation can be made to fail with a given message.
//
// Its data is FakeData (a counter of hand-overs, so that a test sees which catalogue base was
// stored); its types are plain texts, and a type "a" matches every type.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Frontend/Frontend.hpp"
#include "Rulebase/Catbase.hpp"

namespace kovra::testing {

struct FakeData {
    int handovers = 0;  // successful fe_checkSystemTheory calls that led to this data
    friend bool operator==(const FakeData&, const FakeData&) = default;
};
using FakeType = std::string;
using FakeCatbase = rulebase::Catbase<FakeData>;

// One module that a theory file brings: the theory and the modules it imports.
struct FakeModule {
    rulebase::Theory thy;
    std::vector<ModName> imports;
};

inline rulebase::Theory fakeTheory(const std::string& module, const std::string& path,
                                   rulebase::ThyCats cats = {},
                                   rulebase::TheoryStatus st = rulebase::TheoryStatus::Interpreted) {
    return rulebase::Theory{{PlainMod(module), path}, std::move(cats), st};
}

class FakeFrontend final : public frontend::Frontend<FakeData, FakeType> {
public:
    // --- Scripted behaviour --------------------------------------------------------------
    // path -> the modules the file loads, imported ones first (as the real loader puts them).
    std::map<std::string, std::vector<FakeModule>> files;
    std::map<std::string, std::string> addFailures;  // path -> message of fe_addTheory
    // A failure of the hand-over for a given catalogue base (nothing: it succeeds).
    std::function<std::optional<std::string>(const FakeCatbase&)> checkFailure;
    std::optional<std::string> delFailure;
    // Type of the subterm at the position ("T" when not set).
    std::function<Error<FakeType>(const Term&, const TermPos&)> typeOf;
    std::map<std::pair<ModName, std::string>, std::string> nameTypes;  // fe_getTypeString
    std::map<FakeType, frontend::ConstructorList> constructors;
    std::map<std::string, Term> exprs;  // fe_parseExpr(WithLocals): text -> term
    frontend::FixityTable precs;

    // --- Record ---------------------------------------------------------------------------
    mutable std::vector<std::string> calls;
    mutable std::vector<std::vector<std::string>> localsSeen;

    // --- Frontend --------------------------------------------------------------------------
    FakeData fe_nullData() const override { return {}; }

    Error<FakeCatbase> fe_addTheory(const FakeCatbase& cb, const std::string& path) const override {
        calls.push_back("fe_addTheory " + path);
        if (auto f = addFailures.find(path); f != addFailures.end()) return Fail(f->second);
        auto it = files.find(path);
        if (it == files.end()) return Fail("fake: no theory file " + path);
        FakeCatbase r = cb;
        for (const auto& m : it->second) {
            if (rulebase::cb_thy_elem(rulebase::thy_short_name(m.thy), r)) continue;
            r.thys.insert(r.thys.begin(), m.thy);
            r.graph.insert(r.graph.begin(), {rulebase::ImportNode{m.thy.name.second, m.thy.name.first, m.imports}});
        }
        return r;
    }

    Error<FakeCatbase> fe_delTheoryWithDeps(const ModName& m, const FakeCatbase& cb) const override {
        calls.push_back("fe_delTheoryWithDeps " + showModName(m));
        if (delFailure) return Fail(*delFailure);
        std::vector<ModName> gone;
        if (m == modPrelude()) {
            for (const auto& t : cb.thys)
                if (t.status != rulebase::TheoryStatus::SystemThy) gone.push_back(t.name.first);
        } else {
            gone = rulebase::cb_depending_theories(m, cb);
        }
        auto isGone = [&](const ModName& x) { return std::find(gone.begin(), gone.end(), x) != gone.end(); };
        FakeCatbase r = cb;
        r.thys.clear();
        for (const auto& t : cb.thys)
            if (!isGone(t.name.first)) r.thys.push_back(t);
        r.graph.clear();
        for (const auto& comp : cb.graph) {
            std::vector<rulebase::ImportNode> keep;
            for (const auto& n : comp)
                if (!isGone(n.mod)) keep.push_back(n);
            if (!keep.empty()) r.graph.push_back(keep);
        }
        return r;
    }

    Error<FakeCatbase> fe_checkSystemTheory(const FakeCatbase& cb) const override {
        calls.push_back("fe_checkSystemTheory");
        if (checkFailure)
            if (auto m = checkFailure(cb)) return Fail(*m);
        FakeCatbase r = cb;
        r.frontend_data.handovers++;
        return r;
    }

    Term fe_qualifyTerm(const FakeData&, const Term& t) const override {
        calls.push_back("fe_qualifyTerm");
        return t;
    }

    Error<FakeType> fe_typecheckSubTerm(const FakeData&, const Term& t, const TermPos& pos) const override {
        calls.push_back("fe_typecheckSubTerm");
        if (typeOf) return typeOf(t, pos);
        return FakeType("T");
    }

    Error<Unit> fe_typesMatch(const FakeData&, const FakeType& a, const FakeType& b) const override {
        calls.push_back("fe_typesMatch");
        if (a == b || a == "a" || b == "a") return Ok();
        return Fail("Types do not match: \n" + a + "\n" + b);
    }

    std::string fe_ppType(const FakeType& t) const override { return t; }

    Error<std::string> fe_getTypeString(const FakeData&, const frontend::TopName& n) const override {
        auto it = nameTypes.find({n.first, n.second});
        if (it == nameTypes.end()) return Fail("fake: no type for " + n.second);
        return it->second;
    }

    Error<FakeType> fe_getType(const FakeData& d, const frontend::TopName& n) const override {
        return fe_getTypeString(d, n);
    }

    std::optional<frontend::ConstructorList> fe_dataConsForType(const FakeType& t) const override {
        auto it = constructors.find(t);
        if (it == constructors.end()) return std::nullopt;
        return it->second;
    }

    Error<Term> fe_parseExpr(const FakeData& d, const std::string& text) const override {
        return fe_parseExprWithLocals({}, d, text);
    }

    Error<Term> fe_parseExprWithLocals(const std::vector<std::string>& locals, const FakeData&,
                                       const std::string& text) const override {
        calls.push_back("fe_parseExpr " + text);
        localsSeen.push_back(locals);
        auto it = exprs.find(text);
        if (it == exprs.end()) return Fail("fake: parse error in " + text);
        return it->second;
    }

    frontend::FixityTable fe_getPrecInfos(const FakeData&) const override { return precs; }

    void fe_dumpCatbase(const FakeCatbase&) const override { calls.push_back("fe_dumpCatbase"); }

    // --- Helpers ---------------------------------------------------------------------------
    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int count(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
};

}  // namespace kovra::testing
