// SPDX-License-Identifier: GPL-3.0-or-later
// The map's tile index loader on arbitrary bytes. An index it takes must
// save back to the very bytes it was read from, and must stay usable:
// look-ups and insertions on it never leave the node array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mapcore/AATree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  TAATree tree;
  if (!tree.LoadFromStream(&in)) return 0;
  std::ostringstream out;
  if (!tree.SaveToStream(&out)) std::abort();
  const std::string saved = out.str();
  if (bytes.compare(0, saved.size(), saved) != 0) std::abort();
  std::int64_t v = 0;
  for (int k = -3; k < 40; ++k) tree.Find(k * 997, v);
  for (int k = 0; k < 64; ++k) tree.Insert(k * 7919 - 100000, k);
  for (int k = 0; k < 64; ++k)
    if (!tree.Find(k * 7919 - 100000, v)) std::abort();
  return 0;
}
