// The program's settings, fixed when the program is built.
#pragma once

namespace kovra::config {

inline constexpr bool confirm = false;
inline constexpr bool raw_mode = false;
inline constexpr bool expert = true;
inline constexpr bool debug = true;
inline constexpr const char data_file_path[] = "Kovra/";
inline constexpr const char system_thy[] = "SystemTheory";
inline constexpr const char prompt_string[] = "? ";
// The welcome banner: the product line, then the welcome lines, each ended by a line break.
inline constexpr const char say_hello_msg[] = "KOVRA Version 4.0a\n\nWelcome...\nType :? for help\n\n";

}  // namespace kovra::config
