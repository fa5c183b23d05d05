// Hash-consing of types: structurally identical types made one node.
//
// What a loaded module keeps of its types (its interface, the front end's type table) repeats
// the same few types many times ("Int", "[a]", "a -> a -> Bool"), each occurrence a node of its
// own. A TypeSharing table gives, for every type passed through it, the one node kept for that
// structure: same tag, the same type constructor (by address), the same variable (id, name,
// rigidity), the same Gen index and the same (already shared) parts. Shared types are equal to
// the originals in every respect; only the nodes are fewer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Haskell/Types.hpp"

namespace kovra::haskell {

class TypeSharing {
public:
    Ty share(const Ty& t);
    Pred share(const Pred& p);
    Scheme share(const Scheme& s);

private:
    struct Key {
        int tag = 0;
        std::int64_t var = 0;
        std::string name;
        bool rigid = false;
        int gen = 0;
        std::vector<const void*> parts;  // the constructor, then the shared fun, arg, expansion, synArgs
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, Ty, KeyHash> nodes_;
    // Every node seen (kept alive, so that its address stays its own) with its shared node.
    std::unordered_map<const TypeNode*, std::pair<Ty, Ty>> done_;
};

}  // namespace kovra::haskell
