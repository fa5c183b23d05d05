// Combining hash values.
#pragma once

#include <cstddef>

namespace kovra {

// Mixes x into the running hash h.
inline void hashMix(std::size_t& h, std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

}  // namespace kovra
