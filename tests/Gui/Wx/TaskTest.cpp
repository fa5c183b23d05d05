#include "Gui/Wx/Task.hpp"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <new>

#include "Gui/Wx/WxTestSupport.hpp"

namespace kovra::gui {
namespace {

// Answers the "Error" box, keeping its message.
class ErrorBox : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit ErrorBox(std::string* message) : message_(message) {}

protected:
    int OnInvoked(wxMessageDialog* d) const override {
        *message_ = d->GetCaption().utf8_string() + ": " + d->GetMessage().utf8_string();
        return wxID_OK;
    }

private:
    std::string* message_;
};

class TaskTest : public testing::WxTest {};

// A window command that runs out of memory after writing the state cell: the "Error" box names
// the failure, the cell holds what it held before, and the window goes on.
TEST_F(TaskTest, AllocationFailureOfAWindowCommandIsShownAndUndone) {
    core::StateCell<int> cell(1);
    Callback cb = toCallback(frame, [&] {
        cell.write(2);
        throw std::bad_alloc();
    });
    std::string message;
    wxTEST_DIALOG(cb(), ErrorBox(&message));
    EXPECT_EQ(message, "Error: out of memory: the command was stopped");
    EXPECT_EQ(cell.read(), 1);
    auto withText = toCallback(frame, std::function<void(const std::string&)>([&](const std::string& s) {
                                   cell.write(static_cast<int>(s.size()));
                                   throw std::bad_alloc();
                               }));
    wxTEST_DIALOG(withText("abc"), ErrorBox(&message));
    EXPECT_EQ(cell.read(), 1);
    Callback ok = toCallback(frame, [&] { cell.write(3); });
    ok();
    EXPECT_EQ(cell.read(), 3);
}

}  // namespace
}  // namespace kovra::gui
