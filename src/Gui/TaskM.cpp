#include "Gui/TaskM.hpp"

#include <iostream>

namespace kovra::core {

void taskFail(const std::string& message) { throw TaskFailure(message); }

void reportEscapedException(const std::exception& e) {
    std::cerr << "internal error in a command: " << e.what() << std::endl;
}

}  // namespace kovra::core
