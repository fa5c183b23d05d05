/*
 * Builds the menu titles and the items for menus and buttons; a traced item passes its task to the
 * GUI's g_trace_ with the trace text, an untraced one runs it directly.
 */
#include "Gui/MenuTasks.hpp"

namespace kovra::gui {

bool onlyCmode(Mode m) { return m == Mode::CommandLine; }
bool onlyDmode(Mode m) { return m == Mode::Derivation; }
bool bothModes(Mode) { return true; }

const std::vector<MenuTitle>& menunames() {
    static const std::vector<MenuTitle> titles{
        {"File", bothModes},  {"Rules", bothModes},   {"Clauses", bothModes}, {"Terms", bothModes},
        {"Derivation", bothModes}, {"Tactics", bothModes}, {"Help", bothModes},
    };
    return titles;
}

void done() {}

TaskItem separator() { return TaskItem{"", bothModes, done, std::nullopt}; }

TaskItem untraced(std::string label, ModePredicate mode, Task task) {
    return TaskItem{std::move(label), mode, std::move(task), std::nullopt};
}

TaskItem traced(core::MainGUI& gui, std::string label, ModePredicate mode, Task task, std::string trace) {
    // The GUI is captured by reference and must outlive the item; the text is copied because the
    // next line moves the original away.
    Task run = [&gui, task = std::move(task), trace] { gui.g_trace_([&] { task(); }, trace); };
    return TaskItem{std::move(label), mode, std::move(run), std::move(trace)};
}

std::string tacticTrace(const std::string& runner, const std::string& name, const std::string& tacticText) {
    // For example, s_tactic, Flat and flat give s_tactic "Flat" flat.
    return runner + " " + hshow(name) + " " + tacticText;
}

}  // namespace kovra::gui
