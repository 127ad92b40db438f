// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TAATree: an ordered map from a 64-bit key to a 64-bit value, kept as an AA
// tree whose nodes live in one growable array and refer to each other by
// index, so that the whole index is written and read as one block.
//
// Array rules: slot 0 is never used (a search result of 0 means "not
// found"); slot 1 is the null sentinel (level 0, both children itself);
// real nodes take slots 2 and up in order of creation and are never freed.
//
// Index file: a 32-byte header TAAHDRRec, then Count x 25 bytes, the node
// slots 0 .. Count-1 as held in memory (little-endian, packed).
//
// Thread-safe: every public operation holds the tree's lock throughout.

#include <bit>
#include <cstdint>
#include <istream>
#include <mutex>
#include <ostream>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the index file is the memory image of little-endian records");

#pragma pack(push, 1)
// One node, stored in memory and on disk exactly so.
struct Taanode {
  std::int64_t key;
  std::int64_t Value;  // for the tile cache: offset of the record in the data file
  std::int8_t lv;      // AA level; 0 only for the null node
  std::int32_t l;      // left child
  std::int32_t r;      // right child
};
// Header of an index file.
struct TAAHDRRec {
  std::uint32_t Magic;
  std::uint32_t Count;     // node slots that follow
  std::uint32_t DataSize;  // Count x 25
  std::int32_t Deleted;
  std::int32_t Last;
  std::int32_t NullNode;
  std::int32_t Root;
  std::uint32_t num_entries;
};
#pragma pack(pop)
static_assert(sizeof(Taanode) == 25);
static_assert(sizeof(TAAHDRRec) == 32);

inline constexpr std::uint32_t kAATreeMagic = 0x01FF5531;
// Slot of the null sentinel.
inline constexpr std::int32_t kAANullSlot = 1;

struct TNodesList {
  std::vector<Taanode> Nodes;  // the slots held (capacity of the tree)
  std::int32_t Count = 0;      // slots in use, the two reserved ones included
};

class TAATree {
 public:
  TAATree();  // an empty tree
  TAATree(const TAATree&) = delete;
  TAATree& operator=(const TAATree&) = delete;

  // Adds the pair; a key already present keeps its first value. Marks the
  // tree changed either way.
  void Insert(std::int64_t Key, std::int64_t Value);
  // True and the value when the key is present.
  bool Find(std::int64_t Key, std::int64_t& Value) const;
  // Back to the empty tree: Count 2, room for 11 slots.
  void Clear();

  // Writes the index file format. True when every byte was written; the
  // changed mark is cleared then. A null stream gives false.
  bool SaveToStream(std::ostream* Stream);
  // Reads the index file format from the stream's current position. Takes
  // the tree only when the whole index is sound (see IndexProblem); on any
  // failure returns false and the tree is unchanged. Clears the changed
  // mark on success. A null stream gives false. Never allocates more than
  // the stream holds.
  bool LoadFromStream(std::istream* Stream);

  std::uint32_t NumEntries() const;
  bool HaveChanges() const;
  // Sets the changed mark again (a save whose file could not be put in
  // place).
  void MarkChanged();

  // Copies for tests and diagnostics.
  TNodesList NodesSnapshot() const;
  std::int32_t RootIndex() const;

  // Why a header and node array would not make a sound tree; nullptr when
  // they would. Checked: magic, DataSize = Count x 25 (in 64 bits), Count
  // at least 2, NullNode = 1 with a proper sentinel, Root inside the array,
  // every child index inside the array, num_entries = Count - 2, every real
  // node reached exactly once from Root (no cycles, no sharing, none left
  // out), keys in search order and the AA levels (which bound the depth).
  static const char* IndexProblem(const TAAHDRRec& Header, const std::vector<Taanode>& Nodes);

 private:
  std::int32_t NewNode(std::int64_t Key, std::int64_t Value);
  std::int32_t aa_insert(std::int32_t n, std::int64_t Key, std::int64_t Value);
  std::int32_t skew(std::int32_t n);
  std::int32_t split(std::int32_t n);
  std::int32_t aa_search(std::int64_t Key) const;
  void ClearLocked();

  mutable std::mutex cs;
  bool FChanged = false;
  TNodesList Nodes;
  std::int32_t Deleted = 0;
  std::int32_t Last = 0;
  std::int32_t NullNode = kAANullSlot;
  std::int32_t Root = kAANullSlot;
  std::uint32_t num_entries = 0;
};
