/*
 * Wraps tasks so that a failure ends in an error box instead of reaching the toolkit. The list
 * forms go through the single form for each item, and the finished callback runs popError when it
 * is fired.
 */
#include "Gui/Wx/Task.hpp"

#include "Gui/Wx/Dialogs.hpp"

namespace kovra::gui {

void popError(wxWindow* frame, const Task& task) {
    core::handle([&] { task(); }, [frame](const std::string& m) { error_box(frame, m); });
}

Callback toCallback(wxWindow* frame, Task task) {
    // The closure owns the task but keeps only a bare pointer to the frame, so the frame must
    // outlive the callback.
    return core::effect([frame, task = std::move(task)] { popError(frame, task); });
}

std::function<void(const std::string&)> toCallback(wxWindow* frame, std::function<void(const std::string&)> task) {
    auto cb = core::effect_<std::string>(
        [frame, task = std::move(task)](const std::string& s) { popError(frame, [&] { task(s); }); });
    return [cb](const std::string& s) { cb(s); };
}

TaskList toCallbacks(wxWindow* frame, const TaskList& items) {
    TaskList r;
    for (const auto& it : items) r.push_back(TaskItem{it.label, it.mode, toCallback(frame, it.task), it.trace});
    return r;
}

std::vector<TaskList> toCallbacks(wxWindow* frame, const std::vector<TaskList>& groups) {
    std::vector<TaskList> r;
    for (const auto& g : groups) r.push_back(toCallbacks(frame, g));
    return r;
}

}  // namespace kovra::gui
