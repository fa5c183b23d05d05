// The seam between commands and the toolkit: every task that the window binds becomes a plain
// callback that runs the task to its end and shows a failure in an "Error" box.
#pragma once

#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "Gui/MenuTasks.hpp"
#include "Gui/TaskM.hpp"

namespace kovra::gui {

using Callback = std::function<void()>;

// Runs the task; a failure is shown in a modal "Error" box over the frame and then counts as
// handled.
void popError(wxWindow* frame, const Task& task);

// The callback of a task: popError over the frame, run through effect (nothing escapes).
Callback toCallback(wxWindow* frame, Task task);
// The same for a task that takes a text (a theory name, a console line).
std::function<void(const std::string&)> toCallback(wxWindow* frame, std::function<void(const std::string&)> task);

// Every item's task turned into its callback, structure and order kept.
TaskList toCallbacks(wxWindow* frame, const TaskList& items);
std::vector<TaskList> toCallbacks(wxWindow* frame, const std::vector<TaskList>& groups);

}  // namespace kovra::gui
