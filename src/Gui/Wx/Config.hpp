// The compiled-in constants of the window: title, GUI trace file, the file types of the file
// dialogs, and the colours of marked and indicated subterms.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kovra::gui {

inline constexpr const char conf_kovra_title[] = "KOVRA 4.0a";

// The GUI trace file; none as built.
inline const std::optional<std::string> conf_gui_trace = std::nullopt;

// One entry of a file dialog's type choice: the shown description and its patterns.
struct FileType {
    std::string description;
    std::vector<std::string> patterns;
};
const std::vector<FileType>& file_dialog_types();
// The types as the toolkit's wildcard text: "description|pattern;pattern|description|pattern".
std::string fileDialogWildcard(const std::vector<FileType>& types);

struct Rgb {
    unsigned char r, g, b;
};
inline constexpr Rgb pe_marked_fg{255, 255, 255};
inline constexpr Rgb pe_marked_bg{50, 40, 170};
inline constexpr Rgb pe_indicate_fg{255, 244, 70};
inline constexpr Rgb pe_indicate_bg{50, 40, 170};

}  // namespace kovra::gui
