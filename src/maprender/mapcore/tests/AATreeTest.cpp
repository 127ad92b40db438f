// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <sstream>

#include "mapcore/AATree.h"

// The largest single allocation since the last reset: the index loader must
// never allocate by what a header claims, only by what the stream holds.
static std::atomic<std::size_t> gLargestAllocation{0};

// GCC takes the free() of the replaced operator delete for a mismatch with
// the operator new it cannot see is ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // Raises the running maximum without a lock. A failed compare_exchange_weak reloads seen, so the
  // loop stops once another thread has stored a size at least as large.
  std::size_t seen = gLargestAllocation.load();
  while (n > seen && !gLargestAllocation.compare_exchange_weak(seen, n)) {
  }
  // malloc(0) may return null, which would then look like a failure, so a zero-byte request asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized delete must also go to free, since every block here comes from malloc.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

std::string Saved(TAATree& t) {
  std::ostringstream out;
  EXPECT_TRUE(t.SaveToStream(&out));
  return out.str();
}

template <typename T>
void Put(std::string& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TAAHDRRec HeaderOf(const std::string& bytes) {
  TAAHDRRec h;
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

constexpr std::size_t kNodeBase = sizeof(TAAHDRRec);
// Each node takes 25 bytes after the header. The tests below reach the level at byte 16, the left
// child at 17 and the right child at 21 of a node.
constexpr std::size_t NodeAt(int slot) {
  return kNodeBase + 25 * static_cast<std::size_t>(slot);
}

TEST(AATree, AgreesWithStdMapOnRandomKeys) {
  std::mt19937_64 rng(20240611);
  TAATree tree;
  std::map<std::int64_t, std::int64_t> reference;
  for (int i = 0; i < 20000; ++i) {
    // A narrow range makes plenty of duplicates; negative keys included.
    const auto key = static_cast<std::int64_t>(rng() % 30000) - 15000;
    const auto value = static_cast<std::int64_t>(rng());
    tree.Insert(key, value);
    // emplace leaves an existing entry alone, so the map keeps the first value for each key.
    reference.emplace(key, value);  // keeps the first value, as the tree must
  }
  EXPECT_EQ(tree.NumEntries(), reference.size());
  // Runs one past each end of the key range, so lookups of absent keys are checked too.
  for (std::int64_t key = -15001; key <= 15001; ++key) {
    std::int64_t v = 0;
    const auto it = reference.find(key);
    ASSERT_EQ(tree.Find(key, v), it != reference.end()) << key;
    if (it != reference.end()) {
      EXPECT_EQ(v, it->second) << key;
    }
  }
  // What it saves is a sound index, and loads back the same.
  const std::string bytes = Saved(tree);
  // Header Count is the number of slots, including the two reserved ones.
  std::vector<Taanode> nodes(HeaderOf(bytes).Count);
  std::memcpy(nodes.data(), bytes.data() + kNodeBase, nodes.size() * 25);
  // A null result from IndexProblem means the header and nodes passed its checks.
  EXPECT_EQ(TAATree::IndexProblem(HeaderOf(bytes), nodes), nullptr);
  TAATree loaded;
  std::istringstream in(bytes);
  ASSERT_TRUE(loaded.LoadFromStream(&in));
  // Saving the loaded tree must give the same bytes, so the slot layout survives a round trip, not
  // just the key set.
  EXPECT_EQ(Saved(loaded), bytes);
}

TEST(AATree, DuplicateKeepsTheFirstValueButMarksChanged) {
  TAATree tree;
  tree.Insert(7, 70);
  std::ostringstream sink;
  // Saving clears the changes flag, so the duplicate insert below is the only thing that can set
  // it again.
  ASSERT_TRUE(tree.SaveToStream(&sink));
  EXPECT_FALSE(tree.HaveChanges());
  tree.Insert(7, 71);
  std::int64_t v = 0;
  ASSERT_TRUE(tree.Find(7, v));
  EXPECT_EQ(v, 70);
  EXPECT_EQ(tree.NumEntries(), 1u);
  EXPECT_TRUE(tree.HaveChanges());
}

TEST(AATree, GoldenFileOfThreeKeys) {
  TAATree tree;
  tree.Insert(1, 100);
  tree.Insert(2, 200);
  tree.Insert(3, 300);
  const std::string bytes = Saved(tree);
  // 157 = the 32-byte header + 5 slots × 25 bytes: slot 0, the sentinel in slot 1, and the three
  // keys.
  ASSERT_EQ(bytes.size(), 157u);
  // Header: magic 31 55 FF 01, Count 5, DataSize 125, Deleted 0, Last 0,
  // NullNode 1, Root 3 (the middle key, raised by the split), 3 entries.
  const unsigned char header[32] = {0x31, 0x55, 0xFF, 0x01, 5, 0, 0, 0, 125, 0, 0, 0, 0, 0, 0, 0,
                                    0,    0,    0,    0,    1, 0, 0, 0, 3,   0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 32), 0);
  // Slot 0 all zero; the sentinel: zero key and value, level 0, children 1.
  EXPECT_EQ(bytes.substr(NodeAt(0), 25), std::string(25, '\0'));
  std::string sentinel(25, '\0');
  // Bytes 17 and 21 are the low bytes of the sentinel's left and right child indexes, both 1: the
  // sentinel points at itself.
  sentinel[17] = 1;
  sentinel[21] = 1;
  EXPECT_EQ(bytes.substr(NodeAt(1), 25), sentinel);
  // Slot 3 holds key 2 at level 2 with slots 2 and 4 under it.
  Taanode root;
  std::memcpy(&root, bytes.data() + NodeAt(3), 25);
  // Taanode is 25 bytes, so its fields are packed. They are copied to plain locals before the
  // EXPECT_EQ checks, which take their arguments by reference.
  const std::int64_t key = root.key, value = root.Value;
  const int lv = root.lv, l = root.l, r = root.r;
  EXPECT_EQ(key, 2);
  EXPECT_EQ(value, 200);
  EXPECT_EQ(lv, 2);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(r, 4);
}

TEST(AATree, EmptyTreeAndNullStreams) {
  TAATree tree;
  EXPECT_EQ(tree.NumEntries(), 0u);
  std::int64_t v = 0;
  EXPECT_FALSE(tree.Find(0, v));
  EXPECT_FALSE(tree.SaveToStream(nullptr));
  EXPECT_FALSE(tree.LoadFromStream(nullptr));
  const std::string bytes = Saved(tree);
  // Even an empty tree writes the header plus slot 0 and the sentinel.
  EXPECT_EQ(bytes.size(), 32u + 2 * 25);
  TAATree loaded;
  std::istringstream in(bytes);
  EXPECT_TRUE(loaded.LoadFromStream(&in));
  EXPECT_EQ(loaded.NumEntries(), 0u);
}

TEST(AATree, DamagedIndexesAreRejectedWithoutLargeAllocations) {
  TAATree good;
  for (int k = 1; k <= 6; ++k) good.Insert(k * 10, k);
  const std::string base = Saved(good);
  // The damage below is aimed through the real root, so it hits nodes the loader will actually
  // walk.
  const int root = HeaderOf(base).Root;

  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"wrong magic", [](std::string& b) { b[0] = 0x32; }},
      {"Count 171 798 692 whose x25 wraps to DataSize 4 in 32 bits",
       [](std::string& b) {
         // 171798692 × 25 = 4294967300 = 2^32 + 4, so a 32-bit product would wrongly match
         // DataSize 4.
         Put<std::uint32_t>(b, 4, 171798692u);
         Put<std::uint32_t>(b, 8, 4u);
       }},
      {"huge Count with matching DataSize, short stream",
       [](std::string& b) {
         // 100000000 × 25 = 2500000000 fits in 32 bits and matches, but the stream holds only a
         // few hundred bytes. An allocation sized from the header would be 2.5 GB.
         Put<std::uint32_t>(b, 4, 100000000u);
         Put<std::uint32_t>(b, 8, 2500000000u);
       }},
      {"DataSize not Count x 25", [](std::string& b) { Put<std::uint32_t>(b, 8, 26u); }},
      {"short file", [](std::string& b) { b.resize(b.size() - 1); }},
      {"header only", [](std::string& b) { b.resize(20); }},
      {"Root 0", [](std::string& b) { Put<std::int32_t>(b, 24, 0); }},
      {"Root past Count", [](std::string& b) { Put<std::int32_t>(b, 24, 99); }},
      {"NullNode 0", [](std::string& b) { Put<std::int32_t>(b, 20, 0); }},
      {"num_entries not Count - 2", [](std::string& b) { Put<std::uint32_t>(b, 28, 5u); }},
      {"a child index equal to Count",
       [root](std::string& b) { Put<std::int32_t>(b, NodeAt(root) + 17, 8); }},
      {"a right grandchild index past Count",
       [root](std::string& b) {
         std::int32_t r;
         std::memcpy(&r, b.data() + NodeAt(root) + 21, 4);
         Put<std::int32_t>(b, NodeAt(r) + 21, 1000000);
       }},
      {"a negative child index",
       [root](std::string& b) { Put<std::int32_t>(b, NodeAt(root) + 21, -3); }},
      {"a cycle back to the root",
       [root](std::string& b) {
         // The leftmost leaf's left child points at the root.
         int n = root;
         for (;;) {
           std::int32_t l;
           std::memcpy(&l, b.data() + NodeAt(n) + 17, 4);
           // Index 1 is the sentinel, so the walk stops at the leftmost real node.
           if (l == 1) break;
           n = l;
         }
         Put<std::int32_t>(b, NodeAt(n) + 17, root);
       }},
      {"keys out of order", [root](std::string& b) { Put<std::int64_t>(b, NodeAt(root), -5); }},
      {"a real node at level 0", [root](std::string& b) { b[NodeAt(root) + 16] = 0; }},
      {"sentinel with a child", [](std::string& b) { Put<std::int32_t>(b, NodeAt(1) + 17, 2); }},
  };
  for (const auto& c : cases) {
    std::string bytes = base;
    c.damage(bytes);
    TAATree tree;
    // A failed load must leave this entry in the tree rather than clear it.
    tree.Insert(42, 4242);  // what a failed load must leave in place
    std::istringstream in(bytes);
    // Reset just before the load, so only allocations made while loading are measured.
    gLargestAllocation = 0;
    EXPECT_FALSE(tree.LoadFromStream(&in)) << c.label;
    // The undamaged index is 232 bytes (32 + 8 × 25), so anything near 64 KiB could only come from
    // trusting a header field.
    EXPECT_LT(gLargestAllocation.load(), 64u * 1024) << c.label;
    std::int64_t v = 0;
    EXPECT_TRUE(tree.Find(42, v)) << c.label;
    EXPECT_EQ(tree.NumEntries(), 1u) << c.label;
  }
}

TEST(AATree, ClearGivesTheEmptyLayout) {
  TAATree tree;
  for (int k = 0; k < 100; ++k) tree.Insert(k, k);
  tree.Clear();
  const TNodesList n = tree.NodesSnapshot();
  // After Clear, Count covers only slot 0 and the sentinel, even though the node vector is longer,
  // and the root is the sentinel.
  EXPECT_EQ(n.Count, 2);
  EXPECT_EQ(n.Nodes.size(), 11u);
  EXPECT_EQ(tree.RootIndex(), 1);
  EXPECT_EQ(tree.NumEntries(), 0u);
}

}  // namespace
