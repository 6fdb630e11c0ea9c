// A conservative potentially visible set: every leaf sees every leaf it is
// connected to through see-through portals. Tighter sets can replace this
// without changing the row format.
#include <deque>
#include <map>

#include "kovmap.h"

namespace kovmap {

namespace {

// Leaf 10 is bit 9, so byte 1 and mask 2. Leaf 0, negative indices and leaves past the row's end
// are ignored.
void SetBit(std::vector<uint8_t>& row, int leafIndex) {
  int bit = leafIndex - 1;  // rows start with leaf 1
  if (bit >= 0 && size_t(bit / 8) < row.size()) row[bit / 8] |= uint8_t(1 << (bit & 7));
}

}  // namespace

// First floods the open leaves into connected groups that share one row, then builds each leaf's
// own row from those. The result is indexed by leaf number, so entry 0 stays empty, and no leaf
// index may exceed visleafs.
std::vector<std::vector<uint8_t>> FloodVisibility(Tree& tree, int visleafs) {
  std::vector<Node*> leaves;
  CollectLeaves(tree.root, leaves);
  size_t rowBytes = size_t(visleafs + 7) / 8;
  std::map<Node*, int> component;
  std::vector<std::vector<uint8_t>> components;
  for (Node* start : leaves) {
    if (Opaque(start) || component.count(start)) continue;
    int id = int(components.size());
    components.emplace_back(rowBytes, 0);
    std::deque<Node*> queue{start};
    component[start] = id;
    while (!queue.empty()) {
      Node* n = queue.front();
      queue.pop_front();
      SetBit(components[id], n->index);
      // Each portal is in two lists, one per node it joins; side picks the link that belongs to n.
      // Taking the next portal early lets the continues below skip safely.
      for (Portal* p = n->portals; p;) {
        int side = p->nodes[0] == n ? 0 : 1;
        Node* o = p->nodes[!side];
        p = p->next[side];
        if (o == &tree.outsideNode) continue;
        if (Opaque(o)) {
          // It is marked but not queued, so the flood never passes through it.
          SetBit(components[id], o->index);  // a sky leaf seen from here
          continue;
        }
        if (!component.count(o)) {
          component[o] = id;
          queue.push_back(o);
        }
      }
    }
  }
  std::vector<std::vector<uint8_t>> rows(visleafs + 1);
  for (Node* n : leaves) {
    if (n->index < 1) continue;
    std::vector<uint8_t> row(rowBytes, 0);
    auto add = [&](Node* m) {
      auto it = component.find(m);
      if (it == component.end()) return;
      for (size_t i = 0; i < rowBytes; i++) row[i] |= components[it->second][i];
    };
    add(n);
    // An opaque leaf has no group of its own, so it sees what its neighbours' groups see.
    for (Portal* p = n->portals; p;) {
      int side = p->nodes[0] == n ? 0 : 1;
      add(p->nodes[!side]);
      p = p->next[side];
    }
    SetBit(row, n->index);
    rows[n->index] = std::move(row);
  }
  return rows;
}

// Nonzero bytes are copied; a run of zeros becomes a zero and its length, so 5 0 0 0 7 becomes 5 0
// 3 7.
std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < row.size();) {
    if (row[i]) {
      out.push_back(row[i++]);
      continue;
    }
    size_t run = 0;
    // The length must fit a byte, so 300 zeros are written as 0 255 0 45.
    while (i < row.size() && row[i] == 0 && run < 255) {
      run++;
      i++;
    }
    out.push_back(0);
    out.push_back(uint8_t(run));
  }
  return out;
}

}  // namespace kovmap
