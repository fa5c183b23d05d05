/*
 * Carries the behaviour that every window implementation shares: text forms of settings, file
 * access with messages that name the path, the reading of console lines, and the selection and
 * dialog operations. A selection read asks a w_ primitive, turns a missing answer into a failure
 * or an empty list, and traces what it found; the single-item reads are built on the list reads
 * and so leave the same trace lines. A dialog operation that passes on an entered or chosen answer
 * gets it from a p_ primitive, traces it and only then runs the continuation, so the input stands
 * in the trace before whatever it sets off.
 */
#include "Gui/Gui.hpp"

#include "Lib/Files.hpp"

#include <vector>

namespace kovra::core {

std::string showSimOption(SimOption o) {
    switch (o) {
    case SimOption::NoSim: return "None";
    case SimOption::TopSim: return "Whole Term";
    case SimOption::PosSim: return "Changed Part";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    internalError("showSimOption: no such option");
}

// Accepts the labels that showSimOption writes, so the two must change together. Extra white space
// does not matter, but case does: "  Whole   Term " gives TopSim, "whole term" gives nothing.
std::optional<SimOption> readSimOption(const std::string& text) {
    auto w = textWords(text);
    if (w == std::vector<std::string>{"None"}) return SimOption::NoSim;
    if (w == std::vector<std::string>{"Whole", "Term"}) return SimOption::TopSim;
    if (w == std::vector<std::string>{"Changed", "Part"}) return SimOption::PosSim;
    return std::nullopt;
}

std::string simOptionName(SimOption o) {
    switch (o) {
    case SimOption::NoSim: return "NoSim";
    case SimOption::TopSim: return "TopSim";
    case SimOption::PosSim: return "PosSim";
    }
    internalError("simOptionName: no such option");
}

std::string showDirection(Direction d) { return d == Direction::Forward ? "Forward" : "Backward"; }

std::vector<std::string> textWords(const std::string& text) {
    std::vector<std::string> r;
    std::string cur;
    // Works on bytes and splits at ASCII white space alone, so a UTF-8 character of several bytes
    // stays whole.
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!cur.empty()) r.push_back(std::move(cur));
            // The clear is needed after the move as well, because a moved-from string has no
            // specified content.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) r.push_back(std::move(cur));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Files

Error<Unit> writeFileAtomic(const std::string& path, const std::string& text) {
    // The qualification matters: an unqualified call would find this function again and recurse
    // without end.
    Error<Unit> r = kovra::writeFileAtomic(path, text);
    if (r.isFail()) return Fail("Error writing file:\n" + path + "\n" + r.message());
    return r;
}

// Uses the same message form as writeFileAtomic, so a save refused beforehand reads like one that
// failed while writing.
Error<Unit> saveTargetCheck(const std::string& path) {
    Error<Unit> r = kovra::saveTargetCheck(path);
    if (r.isFail()) return Fail("Error writing file:\n" + path + "\n" + r.message());
    return r;
}

Error<std::string> readFileText(const std::string& path) {
    Error<std::string> r = kovra::readFileText(path);
    if (r.isFail()) return Fail("Error reading file:\n" + path + "\n" + r.message());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Console dispatch

std::string trimWhite(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    // A text of white space alone has no first character to keep, and npos must not reach the
    // substr below.
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The table is consulted before the colon test, so keys may themselves begin with a colon. With
// one entry ":x", the line ":x  a   b" runs it with "a b"; without that entry the line is Invalid
// with the text ":x".
ConsoleDispatch consoleDispatch(const std::string& line, const ConsoleTable& table) {
    auto w = textWords(line);
    if (w.empty()) return {ConsoleDispatch::Kind::Prompt, 0, ""};
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].key == w[0]) hits.push_back(i);
    // Exactly one match is required: a key that stands in the table twice runs neither entry, and
    // the line falls through to the cases below.
    if (hits.size() == 1)
        return {ConsoleDispatch::Kind::Entry, hits[0], join(std::vector<std::string>(w.begin() + 1, w.end()), " ")};
    // textWords never yields an empty word, so the first character exists.
    if (w[0][0] == ':') return {ConsoleDispatch::Kind::Invalid, 0, w[0]};
    // An expression goes on as typed, only its surrounding white space removed: blanks inside
    // string literals are kept.
    return {ConsoleDispatch::Kind::Default, 0, trimWhite(line)};
}

// ---------------------------------------------------------------------------------------------
// MainGUI

Error<std::string> MainGUI::g_get_actual_theory() {
    auto t = w_selected_theory();
    if (!t) return Fail("no theory selected");
    // Traced only after success; a failed read leaves no line.
    g_trace("n_cur_theory " + hshow(*t));
    return *t;
}

Error<std::string> MainGUI::listed_theory() {
    auto t = w_listed_theory();
    if (!t) return Fail("no theory selected");
    g_trace("n_cur_theory " + hshow(*t));
    return *t;
}

Error<std::vector<NamePair>> MainGUI::g_get_selected_rulenames() {
    std::vector<NamePair> r;
    if (auto item = w_selected_rule()) {
        // The theory is read only when a rule is selected. A selection thus traces "n_cur_theory"
        // before "n_sel_rules", and no selection traces just the empty list.
        KTRY(std::string thy, listed_theory());
        std::string name = *item;
        // One star at most is removed, so "r*" becomes "r" and "r**" becomes "r*".
        if (!name.empty() && name.back() == '*') name.pop_back();
        r.emplace_back(thy, name);
    }
    g_trace("n_sel_rules " + hshow(r));
    return r;
}

Error<NamePair> MainGUI::g_get_selected_rulename() {
    KTRY(auto rs, g_get_selected_rulenames());
    if (rs.empty()) return Fail("no rule selected");
    return rs.front();
}

Error<std::vector<NamePair>> MainGUI::g_get_selected_termnames() {
    std::vector<NamePair> r;
    if (auto item = w_selected_term()) {
        KTRY(std::string thy, listed_theory());
        // Unlike a rule's item text, a term's is used as it stands, with no star removed.
        r.emplace_back(thy, *item);
    }
    g_trace("n_sel_terms " + hshow(r));
    return r;
}

Error<NamePair> MainGUI::g_get_selected_termname() {
    KTRY(auto ts, g_get_selected_termnames());
    if (ts.empty()) return Fail("no term selected");
    return ts.front();
}

Error<std::vector<TermPos>> MainGUI::g_get_marked_positions() {
    auto ps = w_marked_positions();
    if (ps.empty()) return Fail("no term marked");
    g_trace("n_marked_posns " + hshow(ps));
    return ps;
}

Error<TermPos> MainGUI::g_get_marked_position() {
    KTRY(auto ps, g_get_marked_positions());
    // By now the positions have been traced, so this failure still leaves a "n_marked_posns" line.
    if (ps.size() > 1) return Fail("multiple terms marked");
    return ps.front();
}

SimOption MainGUI::g_simplify_allowed() {
    SimOption o = w_sim_option();
    g_trace("n_sim_option " + simOptionName(o));
    return o;
}

// ---------------------------------------------------------------------------------------------
// DialogGUI

std::optional<std::string> DialogGUI::d_get_openfilename() {
    auto r = p_file_dialog(FileDialog::Open);
    trace_input("n_get_openfilename $ " + hshow(r));
    return r;
}

std::optional<std::string> DialogGUI::d_get_savefilename() {
    auto r = p_file_dialog(FileDialog::Save);
    trace_input("n_get_savefilename $ " + hshow(r));
    return r;
}

void DialogGUI::d_warning(const std::string& message, const std::function<void()>& k) {
    // In raw mode the short-circuit keeps the dialog from opening at all. Neither way leaves a
    // trace line.
    if (raw_mode || p_warning(message)) k();
}

void DialogGUI::d_show_pretty_info(const std::string& title, const std::string& text) { p_show_info(title, text); }

void DialogGUI::d_ask_myinfo(const std::string& message, const std::function<void()>& yes,
                             const std::function<void()>& no) {
    if (p_yes_no(message)) {
        // Either continuation may be left empty, and calling an empty std::function would throw.
        if (yes) yes();
    } else if (no) {
        no();
    }
}

void DialogGUI::d_ask_name(const std::string& title, const Validator& valid,
                           const std::function<void(const std::string&)>& k, const std::function<void()>& cancel) {
    auto r = p_ask_name(title, valid);
    if (!r) {
        // Cancel is not traced, and without a cancel continuation the operation simply ends.
        if (cancel) cancel();
        return;
    }
    trace_input("n_ask_name " + hshow(*r));
    k(*r);
}

void DialogGUI::d_ask_rename(const std::vector<std::string>& names, const Validator& valid,
                             const std::function<void(const std::vector<std::string>&)>& k) {
    // The names serve as both labels and presets, so an entry left untouched returns the old name,
    // and k can match texts to names by position.
    auto r = p_ask_entries("Rename", names, names, valid);
    if (!r) return;
    trace_input("n_ask_rename " + hshow(*r));
    k(*r);
}

void DialogGUI::d_ask_subst(const std::vector<std::string>& vars, const Validator& valid,
                            const std::function<void(const std::vector<std::string>&)>& k) {
    // Builds one empty preset per variable, as presets must pair up with labels: three variables
    // give three empty texts.
    auto r = p_ask_entries("Enter substitution", vars, std::vector<std::string>(vars.size()), valid);
    if (!r) return;
    trace_input("n_ask_subst " + hshow(*r));
    k(*r);
}

void DialogGUI::d_select_index(const std::string& title, int index, const std::vector<std::string>& items,
                               const std::function<void(int)>& k) {
    // The index goes to the dialog unchecked, so the caller must pass one that fits the items.
    auto i = p_choose_one(title, items, index);
    if (!i) return;
    trace_input("n_select_index " + std::to_string(*i));
    k(*i);
}

}  // namespace kovra::core
