#include "Gui/Wx/Gui.hpp"

#include "Config.hpp"

namespace kovra::gui {

Console::Console(PrettyEditor& editor) : ed_(editor), stc_(editor.stc_widget), alive_(editor.stc_widget) {
    stc_->Bind(wxEVT_STC_CHARADDED, &Console::onCharAdded, this);
    stc_->Bind(wxEVT_STC_UPDATEUI, &Console::onUpdateUI, this);
    stc_->Bind(wxEVT_STC_MODIFIED, &Console::onModified, this);
    stc_->Bind(wxEVT_KEY_DOWN, &Console::onKeyDown, this);
    std::weak_ptr<Console*> self = self_;
    editor.mode_listeners.push_back([self](Mode m) {
        if (auto p = self.lock()) (*p)->onModeSwitch(m);
    });
}

Console::~Console() {
    self_.reset();
    if (alive_) {
        alive_->Unbind(wxEVT_STC_CHARADDED, &Console::onCharAdded, this);
        alive_->Unbind(wxEVT_STC_UPDATEUI, &Console::onUpdateUI, this);
        alive_->Unbind(wxEVT_STC_MODIFIED, &Console::onModified, this);
        alive_->Unbind(wxEVT_KEY_DOWN, &Console::onKeyDown, this);
    }
}

void Console::write(const std::string& text) {
    const wxString s = wxString::FromUTF8(text.data(), text.size());
    if (!input_.waiting()) {
        stc_->AppendText(s);
        stc_->GotoPos(stc_->GetLength());
        return;
    }
    const int before = stc_->GetLength();
    writing_ = true;
    stc_->InsertText(input_.outputPosition(), s);
    writing_ = false;
    input_.inserted(stc_->GetLength() - before);
    stc_->EnsureCaretVisible();
}

void Console::prompted(const std::string& prompt, std::function<void(const std::string&)> k) {
    cancel();
    const int promptStart = stc_->GetLength();
    write(prompt);
    prompt_ = prompt;
    k_ = std::move(k);
    const int inputStart = stc_->GetLength();
    stc_->GotoPos(inputStart);
    stc_->SetFocus();
    input_.begin(promptStart, inputStart);
}

void Console::readln(std::function<void(const std::string&)> k) { prompted("", std::move(k)); }

void Console::cancel() {
    input_.end();
    k_ = nullptr;
}

void Console::onCharAdded(wxStyledTextEvent& ev) {
    if (!input_.waiting()) {
        ev.Skip();
        return;
    }
    if (ev.GetKey() != '\n') return;
    // The line feed just typed is no part of the line; the line is the whole input area.
    const int caret = stc_->GetCurrentPos();
    if (caret - 1 >= input_.inputStart()) {
        stc_->SetTargetStart(caret - 1);
        stc_->SetTargetEnd(caret);
        stc_->ReplaceTarget(wxString());
    }
    const std::string line = stc_->GetTextRange(input_.inputStart(), stc_->GetLength()).utf8_string();
    auto k = std::move(k_);
    cancel();
    stc_->AppendText("\n");
    stc_->GotoPos(stc_->GetLength());
    // The command runs after the key event has been handled: it may clear the text and open
    // dialogs.
    if (k) stc_->CallAfter([k, line] { k(line); });
}

void Console::onKeyDown(wxKeyEvent& ev) {
    // Backspace at the input start would be refused by the protection below, but the control
    // would still move the caret into the prompt, where the next keys typed would be refused too.
    if (input_.waiting() && ev.GetKeyCode() == WXK_BACK && !ev.HasAnyModifiers() &&
        stc_->GetSelectionStart() == stc_->GetSelectionEnd() && stc_->GetCurrentPos() <= input_.inputStart())
        return;
    ev.Skip();
}

void Console::onUpdateUI(wxStyledTextEvent& ev) {
    if (!input_.waiting()) {
        ev.Skip();
        return;
    }
    stc_->SetReadOnly(false);
    if (stc_->GetCurrentPos() < input_.inputStart()) stc_->GotoPos(input_.inputStart());
}

void Console::onModified(wxStyledTextEvent& ev) {
    if (!input_.waiting() || writing_ || ed_.rewriting > 0) {
        ev.Skip();
        return;
    }
    const int type = ev.GetModificationType();
    if ((type & (wxSTC_MOD_BEFOREINSERT | wxSTC_MOD_BEFOREDELETE)) && input_.protects(ev.GetPosition())) {
        // Read-only while the change is made refuses it.
        stc_->SetReadOnly(true);
        refusing_ = true;
        std::weak_ptr<Console*> self = self_;
        stc_->CallAfter([self] {
            if (auto p = self.lock(); p && (*p)->input_.waiting()) (*p)->stc_->SetReadOnly(false);
        });
    } else if (refusing_ && (type & (wxSTC_MOD_INSERTTEXT | wxSTC_MOD_DELETETEXT))) {
        // The refused change is over: the keys typed next are accepted again.
        refusing_ = false;
        stc_->SetReadOnly(false);
    }
}

void Console::onModeSwitch(Mode m) {
    // The switch cleared the text. A derivation ends the wait; back in console mode a pending
    // wait starts again behind a fresh prompt.
    const bool was = input_.waiting();
    auto k = k_;
    cancel();
    if (was && m == Mode::CommandLine) prompted(prompt_, std::move(k));
}

void e_write(Console& c, const std::string& text) { c.write(text); }

void e_writeln(Console& c, const std::string& text) {
    c.write(text);
    c.write("\n");
}

void e_readln(Console& c, std::function<void(const std::string&)> k) { c.readln(std::move(k)); }

void console(Console& c, core::ConsoleAction dflt, core::ConsoleTable table) {
    c.prompted(config::prompt_string, [&c, dflt = std::move(dflt), table = std::move(table)](const std::string& line) {
        console_handle(c, dflt, table, line);
    });
}

void console_handle(Console& c, const core::ConsoleAction& dflt, const core::ConsoleTable& table,
                    const std::string& line) {
    using Kind = core::ConsoleDispatch::Kind;
    const core::ConsoleDispatch d = core::consoleDispatch(line, table);
    switch (d.kind) {
        case Kind::Prompt: break;
        case Kind::Entry: table[d.entry].action(d.text); break;
        case Kind::Invalid: e_writeln(c, "invalid command " + d.text); break;
        case Kind::Default: dflt(d.text); return;
    }
    console(c, dflt, table);
}

}  // namespace kovra::gui
