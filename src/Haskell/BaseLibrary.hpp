// The base library: our own Prelude and standard modules, written in Haskell under
// src/Haskell/base/ and embedded into the program at build time (tools/embed.cmake).
//
// Module names are the dotted file paths ("Data/List.hs" is Data.List). The base modules are not
// found through import paths; the session takes their texts from here.
//
// The library is also checked when the program is built (tools/hs-base-interfaces.cpp) and its
// modules' checked interfaces (Haskell/Interface.hpp) embedded beside the texts, so that a
// process need not check it again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::haskell {

struct BaseModule {
    std::string name;  // "Data.List"
    std::string path;  // relative to the base directory: "Data/List.hs"
    std::string text;  // the source text
};

// Every base module, sorted by path. Built once, on first use.
const std::vector<BaseModule>& baseLibraryModules();

// The text of the base module of that name, if there is one.
std::optional<std::string_view> baseModuleSource(std::string_view moduleName);
// Whether a base module has that name (without joining any text).
bool isBaseModuleName(std::string_view moduleName);
// The names of the base modules, in the order of their paths.
std::vector<std::string> baseModuleNames();

// The embedded interface of the base module of that name, if the build embedded interfaces (the
// generator itself is built without them).
std::optional<std::string_view> baseModuleInterface(std::string_view moduleName);
bool baseInterfacesEmbedded();

namespace embedded {
// The generated tables: each file's text as a sequence of pieces to be joined.
struct EmbeddedFile {
    const char* moduleName;
    const char* path;
    const char* const* chunks;
    std::size_t chunkCount;
};
extern const EmbeddedFile files[];
extern const std::size_t fileCount;

// The generated table of interfaces: every base module's, in the order of `files`.
struct EmbeddedInterface {
    const char* moduleName;
    const char* bytes;
    std::size_t size;
};
extern const EmbeddedInterface interfaces[];
extern const std::size_t interfaceCount;
}  // namespace embedded

}  // namespace kovra::haskell
