// SPDX-License-Identifier: GPL-3.0-or-later
#include "mapcore/AATree.h"

#include <cstring>

#include "core/WorkingLog.h"

namespace {

// Eleven slots are the two reserved ones plus room for nine nodes before NewNode first has to grow
// the array.
constexpr std::size_t kEmptyCapacity = 11;

// Zeroing every byte of the packed record means unused slots, including slot 0, are written to the
// index file as zeros.
Taanode ZeroNode() {
  Taanode n;
  std::memset(&n, 0, sizeof n);
  return n;
}

// The sentinel at slot 1 has level 0 and both children pointing to itself. IndexProblem checks for
// exactly this shape.
Taanode Sentinel() {
  Taanode n = ZeroNode();
  n.l = kAANullSlot;
  n.r = kAANullSlot;
  return n;
}

// Bytes left in the stream from its current position; -1 when unknown.
std::int64_t RemainingBytes(std::istream& s) {
  // The function seeks to the end and then back to where it was. If either position cannot be
  // read, the result is -1 and LoadFromStream refuses the file.
  const auto here = s.tellg();
  if (here < 0) return -1;
  s.seekg(0, std::ios::end);
  const auto end = s.tellg();
  s.seekg(here);
  if (end < 0 || !s) return -1;
  return static_cast<std::int64_t>(end - here);
}

}  // namespace

TAATree::TAATree() {
  ClearLocked();
}

// The caller holds cs, except in the constructor. Count 2 covers the reserved slots 0 and 1, so
// the first real node goes into slot 2.
void TAATree::ClearLocked() {
  Nodes.Nodes.assign(kEmptyCapacity, ZeroNode());
  Nodes.Nodes[kAANullSlot] = Sentinel();
  Nodes.Count = 2;
  Deleted = 0;
  Last = 0;
  NullNode = kAANullSlot;
  Root = kAANullSlot;
  num_entries = 0;
}

void TAATree::Clear() {
  std::lock_guard lock(cs);
  ClearLocked();
}

// The caller holds cs. When the array is full it grows to Count + Count/2 + 10: with Count 11 and
// 11 slots, it becomes 11 + 5 + 10 = 26. Growing can move every node, which is why aa_insert reads
// Nodes.Nodes afresh.
std::int32_t TAATree::NewNode(std::int64_t Key, std::int64_t Value) {
  // A Count of 0 or less is raised to 1, so slot 0 is never handed out.
  if (Nodes.Count <= 0) Nodes.Count = 1;
  if (static_cast<std::int64_t>(Nodes.Nodes.size()) < std::int64_t{Nodes.Count} + 1)
    Nodes.Nodes.resize(static_cast<std::size_t>(Nodes.Count) + Nodes.Count / 2 + 10, ZeroNode());
  const std::int32_t slot = Nodes.Count++;
  Taanode& n = Nodes.Nodes[static_cast<std::size_t>(slot)];
  n.key = Key;
  n.Value = Value;
  n.lv = 1;
  n.l = NullNode;
  n.r = NullNode;
  ++num_entries;
  return slot;
}

// skew turns a left child on the same level into the new subtree root (a right rotation). A null
// left child has level 0, so it never rotates under a real node.
std::int32_t TAATree::skew(std::int32_t n) {
  auto& a = Nodes.Nodes;
  if (n == 0 || a[n].l == 0) {
    ZM_ASSERT_MSG("Skew node error");
    return n;
  }
  const std::int32_t L = a[n].l;
  if (a[L].lv != a[n].lv) return n;
  a[n].l = a[L].r;
  a[L].r = n;
  return L;
}

std::int32_t TAATree::split(std::int32_t n) {
  auto& a = Nodes.Nodes;
  // Neither slot 0 nor a missing grandchild link can stand in a valid tree. The node is returned
  // unchanged after the assertion.
  if (n == 0 || a[n].r == 0 || a[a[n].r].r == 0) {
    ZM_ASSERT_MSG("Split node error");
    return n;
  }
  const std::int32_t R = a[n].r;
  // A right-right grandchild on the node's level means two horizontal links in a row. The middle
  // node rises one level and becomes the subtree root.
  if (a[n].lv != a[a[R].r].lv) return n;
  a[n].r = a[R].l;
  a[R].l = n;
  a[R].lv = static_cast<std::int8_t>(a[R].lv + 1);
  return R;
}

std::int32_t TAATree::aa_insert(std::int32_t n, std::int64_t Key, std::int64_t Value) {
  // Reaching the sentinel ends the descent: the new node replaces it and becomes the child link
  // one level up.
  if (n == NullNode) return NewNode(Key, Value);
  // NewNode may grow the array: index it afresh after each descent.
  const std::int64_t here = Nodes.Nodes[n].key;
  if (Key < here) {
    const std::int32_t child = aa_insert(Nodes.Nodes[n].l, Key, Value);
    Nodes.Nodes[n].l = child;
  } else if (Key > here) {
    const std::int32_t child = aa_insert(Nodes.Nodes[n].r, Key, Value);
    Nodes.Nodes[n].r = child;
  } else {
    // An equal key returns the subtree unchanged. No node is made and num_entries does not change.
    return n;
  }
  // The rebalancing runs on the way back up: skew first, then split, as the AA rules require.
  return split(skew(n));
}

void TAATree::Insert(std::int64_t Key, std::int64_t Value) {
  std::lock_guard lock(cs);
  Root = aa_insert(Root, Key, Value);
  // The tree is marked changed even when the key was already present and nothing was added.
  FChanged = true;
}

// The caller holds cs. The result 0 means the key is absent, since slot 0 is never a node.
std::int32_t TAATree::aa_search(std::int64_t Key) const {
  const Taanode* a = Nodes.Nodes.data();
  std::int32_t n = Root;
  while (n != NullNode) {
    const std::int64_t k = a[n].key;
    if (Key < k)
      n = a[n].l;
    else if (Key > k)
      n = a[n].r;
    else
      return n;
  }
  return 0;
}

bool TAATree::Find(std::int64_t Key, std::int64_t& Value) const {
  std::lock_guard lock(cs);
  const std::int32_t n = aa_search(Key);
  if (n == 0) return false;
  Value = Nodes.Nodes[n].Value;
  return true;
}

std::uint32_t TAATree::NumEntries() const {
  std::lock_guard lock(cs);
  return num_entries;
}

bool TAATree::HaveChanges() const {
  std::lock_guard lock(cs);
  return FChanged;
}

void TAATree::MarkChanged() {
  std::lock_guard lock(cs);
  FChanged = true;
}

TNodesList TAATree::NodesSnapshot() const {
  std::lock_guard lock(cs);
  return Nodes;
}

std::int32_t TAATree::RootIndex() const {
  std::lock_guard lock(cs);
  return Root;
}

bool TAATree::SaveToStream(std::ostream* Stream) {
  if (Stream == nullptr) return false;
  std::lock_guard lock(cs);
  TAAHDRRec h{};
  h.Magic = kAATreeMagic;
  h.Count = static_cast<std::uint32_t>(Nodes.Count);
  // Only the Count slots in use are written, not the spare room: an empty tree writes 2 x 25 = 50
  // bytes after the header.
  h.DataSize = h.Count * static_cast<std::uint32_t>(sizeof(Taanode));
  h.Deleted = Deleted;
  h.Last = Last;
  h.NullNode = NullNode;
  h.Root = Root;
  h.num_entries = num_entries;
  Stream->write(reinterpret_cast<const char*>(&h), sizeof h);
  Stream->write(reinterpret_cast<const char*>(Nodes.Nodes.data()),
                static_cast<std::streamsize>(h.DataSize));
  if (!*Stream) return false;
  // The changed mark is cleared only when the stream reports both writes good.
  FChanged = false;
  return true;
}

const char* TAATree::IndexProblem(const TAAHDRRec& h, const std::vector<Taanode>& a) {
  if (h.Magic != kAATreeMagic) return "wrong magic";
  // The product is taken in 64 bits, so a huge Count cannot wrap round to match a small DataSize.
  if (std::uint64_t{h.DataSize} != std::uint64_t{h.Count} * sizeof(Taanode))
    return "DataSize is not Count x 25";
  if (h.Count < 2) return "fewer than the two reserved slots";
  if (a.size() != h.Count) return "node array shorter than Count";
  if (h.NullNode != kAANullSlot) return "the null node is not slot 1";
  const Taanode& s = a[kAANullSlot];
  if (s.lv != 0 || s.l != kAANullSlot || s.r != kAANullSlot) return "broken sentinel";
  // Nodes are never freed, so every slot past the two reserved ones must hold a reachable entry.
  if (std::uint64_t{h.num_entries} != std::uint64_t{h.Count} - 2)
    return "num_entries is not Count - 2";
  const std::int64_t count = h.Count;
  if (h.num_entries == 0) return h.Root == kAANullSlot ? nullptr : "root of an empty tree";
  if (h.Root < 2 || h.Root >= count) return "root outside the array";

  // Walk the tree from the root, each node with the key range its place
  // allows; every real slot must be met exactly once.
  struct Pending {
    std::int32_t n;
    bool hasLow, hasHigh;
    std::int64_t low, high;
  };
  std::vector<bool> seen(a.size(), false);
  std::vector<Pending> stack;
  stack.push_back({h.Root, false, false, 0, 0});
  std::uint64_t reached = 0;
  // Slot 0 and slot 1 cannot hold real nodes, but slot 1 is still a valid child link, because it
  // is the sentinel.
  auto validChild = [&](std::int32_t c) { return c == kAANullSlot || (c >= 2 && c < count); };
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const Taanode& n = a[static_cast<std::size_t>(p.n)];
    // The seen flags stop the walk on a cycle or a shared child, either of which would otherwise
    // loop or count a node twice.
    if (seen[p.n]) return "a node is reached twice (cycle or shared child)";
    seen[p.n] = true;
    ++reached;
    const std::int64_t key = n.key;
    // The bounds are strict because Insert never stores a key twice.
    if ((p.hasLow && key <= p.low) || (p.hasHigh && key >= p.high)) return "keys out of order";
    const std::int32_t l = n.l, r = n.r;
    if (!validChild(l) || !validChild(r)) return "child index outside the array";
    const int lv = n.lv;
    if (lv < 1) return "real node with level below 1";
    if (a[l].lv != lv - 1) return "left child level is not one less";
    if (a[r].lv != lv && a[r].lv != lv - 1) return "right child level out of step";
    if (r != kAANullSlot) {
      const std::int32_t rr = a[r].r;  // checked here: its own visit comes later
      if (!validChild(rr)) return "child index outside the array";
      // The right grandchild must sit below the node's level. Otherwise there would be two
      // horizontal links in a row.
      if (a[rr].lv >= lv) return "right grandchild as high as the node";
    }
    // The left child inherits the low bound and takes this key as its high bound. The right child
    // is the mirror case.
    if (l != kAANullSlot) stack.push_back({l, p.hasLow, true, p.low, key});
    if (r != kAANullSlot) stack.push_back({r, true, p.hasHigh, key, p.high});
  }
  if (reached != h.num_entries) return "nodes left out of the tree";
  return nullptr;
}

bool TAATree::LoadFromStream(std::istream* Stream) {
  if (Stream == nullptr) return false;
  TAAHDRRec h{};
  if (!Stream->read(reinterpret_cast<char*>(&h), sizeof h)) return false;
  if (h.Magic != kAATreeMagic) return false;
  // The cheap header checks come first, before anything is allocated.
  if (std::uint64_t{h.DataSize} != std::uint64_t{h.Count} * sizeof(Taanode)) return false;
  if (h.Count < 2) return false;
  // Only as much is allocated as the stream really holds.
  const std::int64_t remaining = RemainingBytes(*Stream);
  // A stream that cannot report its length, or that holds fewer bytes than DataSize, is rejected
  // before the node vector is allocated.
  if (remaining < 0 || static_cast<std::uint64_t>(remaining) < h.DataSize) return false;
  std::vector<Taanode> nodes(h.Count);
  if (!Stream->read(reinterpret_cast<char*>(nodes.data()), h.DataSize)) return false;
  if (IndexProblem(h, nodes) != nullptr) return false;

  // The lock is taken only after a full read and full validation, so a failing load never touches
  // the tree.
  std::lock_guard lock(cs);
  Nodes.Nodes = std::move(nodes);
  Nodes.Count = static_cast<std::int32_t>(h.Count);
  Deleted = h.Deleted;
  Last = h.Last;
  NullNode = h.NullNode;
  Root = h.Root;
  num_entries = h.num_entries;
  FChanged = false;
  return true;
}
