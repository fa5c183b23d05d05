// The program: starts the toolkit with kovra_main as its initialisation and runs the event loop
// until the main frame has gone (its close box, File/Quit or ":q"); then writes the exit line.
#include <wx/app.h>
#include <wx/image.h>

#include <iostream>
#include <memory>

#include "Frontend/Ghc/FrontendImpl.hpp"
#include "Gui/Wx/GuiImpl.hpp"
#include "Gui/Wx/MainWindow.hpp"

namespace {

class KovraApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        cell_ = kovra::gui::kovra_main(fe_, gui_);
        return true;
    }

private:
    kovra::frontend::GhcFrontend fe_;
    kovra::gui::WxGui gui_;
    std::shared_ptr<kovra::core::StateCell<kovra::core::CoreState<kovra::frontend::GHCData>>> cell_;
};

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new KovraApp);
    const int rc = wxEntry(argc, argv);
    if (rc != 0) return rc;
    std::cout << "Kovra initialized and ready for use..." << std::endl;
    return 0;
}
