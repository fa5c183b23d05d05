/*
 * Serves the embedded base library by module name. The first request for a text joins the pieces
 * of all modules into one static list, and later requests return views into it. Queries for names
 * and interfaces read the generated tables directly and join nothing.
 */
#include "Haskell/BaseLibrary.hpp"

namespace kovra::haskell {

const std::vector<BaseModule>& baseLibraryModules() {
    // Initialised once, even when several threads ask first, and not changed afterwards, so views
    // into the texts stay valid until the program exits.
    static const std::vector<BaseModule> modules = [] {
        std::vector<BaseModule> ms;
        ms.reserve(embedded::fileCount);
        for (std::size_t i = 0; i < embedded::fileCount; ++i) {
            const embedded::EmbeddedFile& f = embedded::files[i];
            BaseModule m{f.moduleName, f.path, {}};
            for (std::size_t c = 0; c < f.chunkCount; ++c) m.text += f.chunks[c];
            ms.push_back(std::move(m));
        }
        return ms;
    }();
    return modules;
}

std::optional<std::string_view> baseModuleSource(std::string_view moduleName) {
    for (const BaseModule& m : baseLibraryModules())
        if (m.name == moduleName) return std::string_view(m.text);
    return std::nullopt;
}

bool isBaseModuleName(std::string_view moduleName) {
    for (std::size_t i = 0; i < embedded::fileCount; ++i)
        if (moduleName == embedded::files[i].moduleName) return true;
    return false;
}

std::vector<std::string> baseModuleNames() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < embedded::fileCount; ++i) names.emplace_back(embedded::files[i].moduleName);
    return names;
}

std::optional<std::string_view> baseModuleInterface(std::string_view moduleName) {
    // The view is made with the stored size, so zero bytes inside an interface do not cut it
    // short.
    for (std::size_t i = 0; i < embedded::interfaceCount; ++i)
        if (moduleName == embedded::interfaces[i].moduleName)
            return std::string_view(embedded::interfaces[i].bytes, embedded::interfaces[i].size);
    return std::nullopt;
}

bool baseInterfacesEmbedded() { return embedded::interfaceCount > 0; }

}  // namespace kovra::haskell
