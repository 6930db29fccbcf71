// The checksum of the journals' records: FNV-1a, 64 bits. Enough to tell a
// torn or damaged record from a sound one; no defence against a forger.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin {

inline uint64_t Fnv1a64(const char* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace quorin
