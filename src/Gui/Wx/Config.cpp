/*
 * Holds the file types offered by the file dialogs and flattens such a list into one string,
 * descriptions and patterns alternating, which wxFileDialog splits again at the bars.
 */
#include "Gui/Wx/Config.hpp"

#include "Lib/Prelude.hpp"

namespace kovra::gui {

const std::vector<FileType>& file_dialog_types() {
    static const std::vector<FileType> types{
        {"Haskell (*.hs, *.lhs, *.as, *.las)", {"*.hs", "*.lhs", "*.as", "*.las"}},
        {"Any file (*)", {"*"}},
    };
    return types;
}

std::string fileDialogWildcard(const std::vector<FileType>& types) {
    std::vector<std::string> parts;
    for (const FileType& t : types) {
        parts.push_back(t.description);
        parts.push_back(join(t.patterns, ";"));
    }
    return join(parts, "|");
}

}  // namespace kovra::gui
