// Random command sequences over the real front end, with files on disk: the commands of the
// theory files and of derivations, hand-overs the compiler rejects (names whose unqualified uses
// become ambiguous), theories it refuses, and a disk that fills up. After every command,
// ./SystemTheory.hs holds the core state's system theory, and the front end still parses and
// type-checks against that state: a failed command leaves nothing behind that makes a later one
// fail.
#include <random>

#include "System/RealFrontendFixture.hpp"
#include "Unparser/Unparser.hpp"

namespace kovra::core {
namespace {

using namespace realfe;
using testing::Answer;

// The text of ./SystemTheory.hs after its module header and import lines.
std::string body(const std::string& file) {
    std::size_t at = 0;
    while (file.compare(at, 7, "module ") == 0 || file.compare(at, 7, "import ") == 0) {
        std::size_t nl = file.find('\n', at);
        if (nl == std::string::npos) return "";
        at = nl + 1;
    }
    return file.substr(at);
}

class SystemTheoryPropertyTest : public RealFrontendFixture {
protected:
    std::mt19937 rng;
    int fresh = 0;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <class V>
    const V& any(const std::vector<V>& v) { return v.at(static_cast<std::size_t>(pick(static_cast<int>(v.size())))); }
    std::string freshName() { return "d" + std::to_string(++fresh); }
    bool loaded(const std::string& thy) {
        for (const auto& m : thyNames())
            if (m == thy) return true;
        return false;
    }

    struct Command {
        std::string name;
        std::function<void()> run;
    };

    Command randomCommand() {
        auto& e = env;
        static const std::vector<std::string> paths = {"ListLaws.hs", "Missing.hs", "TypeMatch.hs"};
        static const std::vector<std::string> starts = {"\\xs -> len (rev xs)", "\\xs ys -> len (append xs ys)",
                                                        "len (", "rev [1, 2]"};
        static const std::vector<std::vector<TermPos>> marks = {{}, {{}}, {{1}}, {{2}}, {{2, 1}}, {{2, 2}}, {{9}}};
        gui.marks = any(marks);
        switch (pick(16)) {
        case 0: {
            std::string p = any(paths);
            return {"add " + p, [&e, p] { s_add_theory(e, p); }};
        }
        case 1: return {"reload ListLaws", [&e] { s_reload_theory(e, PlainMod("ListLaws")); }};
        case 2: return {"clear", [&e] { s_clear(e); }};
        case 3: {
            std::string p = any(paths);
            return {"load " + p, [&e, p] { s_load_theory(e, p); }};
        }
        case 4:
        case 5: {
            std::string t = any(starts);
            return {"start " + t, [&e, t] { s_start_derivation(e, t); }};
        }
        case 6: return {"unfold", [&e] { s_unfold(e); }};
        case 7: {
            gui.expect(Answer::name(freshName()));
            return {"define", [&e] { s_define(e); }};
        }
        case 8: {
            gui.expect(Answer::name(freshName()));
            return {"stop", [&e] { s_stop_derivation(e, [] {}); }};
        }
        case 9: return {"cancel", [&e] { s_cancel_derivation(e, [] {}); }};
        case 10: {
            // Named like a function of the list theory that the body uses: rejected while the
            // list theory is loaded.
            return {"define clash", [this] {
                        auto t = fe.fe_parseExpr(cell.read().catbase.frontend_data, "\\xs -> len xs + 1");
                        env.core(c_define(fe, must(std::move(t)), "len"));
                    }};
        }
        case 11: {
            return {"rule clash", [this] {
                        auto rules = env.core(c_get_apply_inf(PlainMod("ListLaws")));
                        if (rules.empty()) taskFail("no rules");
                        env.core(c_add_new_inf(fe, modSystemThy(), "len", rules.front()));
                    }};
        }
        case 12: {
            // The disk fills up while the system theory is written.
            return {"define on a full disk", [this] {
                        auto t = fe.fe_parseExpr(cell.read().catbase.frontend_data, "\\xs -> len xs + 2");
                        FileSizeLimit limit(readText("SystemTheory.hs").size() + 4);
                        env.core(c_define(fe, must(std::move(t)), freshName()));
                    }};
        }
        case 13: return {"type of marked", [&e] { s_view_marked_term_type(e); }};
        case 14: return {"type len", [&e] { s_write_type(e, "len"); }};
        default: {
            std::string t = any(starts);
            return {"type " + t, [&e, t] { s_write_type(e, t); }};
        }
        }
    }

    // The properties after a command.
    void check(const std::string& where) {
        const auto& cb = cell.read().catbase;
        auto sys = rulebase::cb_get_theory(modSystemThy(), cb);
        ASSERT_TRUE(sys.isOk()) << where;
        EXPECT_EQ(body(readText("SystemTheory.hs")),
                  unparser::unparse_theory_ascii_(cb.frontend_data.ghc_precs, sys.value()))
            << where;
        // What the users saw fail: parses and type checks, and the next hand-over.
        const std::string probe = loaded("ListLaws") ? "\\xs -> len (rev xs)" : "\\xs -> length (reverse xs)";
        auto t = fe.fe_parseExpr(cb.frontend_data, probe);
        ASSERT_TRUE(t.isOk()) << where << ": " << t.message();
        auto ty = fe.fe_typecheckSubTerm(cb.frontend_data, t.value(), {});
        EXPECT_TRUE(ty.isOk()) << where << ": " << ty.message();
        auto again = fe.fe_checkSystemTheory(cb);
        EXPECT_TRUE(again.isOk()) << where << ": " << again.message();
    }

    int walk(unsigned seed, int steps) {
        rng.seed(seed);
        int failures = 0;
        for (int i = 0; i < steps; ++i) {
            Command c = randomCommand();
            const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + c.name;
            try {
                if (!press(c.run).empty()) ++failures;
            } catch (const testing::ScriptMismatch&) {
                return failures;  // reported by the scripted GUI
            }
            gui.script.clear();
            check(where);
            if (::testing::Test::HasFailure()) return failures;
        }
        return failures;
    }
};

TEST_F(SystemTheoryPropertyTest, TheFileAndTheSessionFollowTheCoreState) {
    gui.raw_mode = true;  // Warnings ask nothing: the continuation runs at once.
    const auto initial = cell.read();
    int failures = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        cell.write(initial);
        env.core(c_check_system_theory(fe));
        gui.mode = testing::FakeGui::Mode::CommandLine;
        failures += walk(seed, 30);
        if (HasFailure()) break;
    }
    // The walk meets failing commands (a walk without them proves nothing).
    EXPECT_GT(failures, 200);
}

}  // namespace
}  // namespace kovra::core
