// The ready queues of the dispatch policies against the scans they replace,
// on random sequences of insertions, removals and new keys.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/ready_queues.h"

using zemlo::indexed_heap_t;
using zemlo::ready_bitmap_t;

namespace {

// The reference: walk the members in index order.
size_t scan_first_from(const std::vector<bool>& members, size_t from) {
  for (size_t i = from; i < members.size(); ++i)
    if (members[i]) return i;
  return ready_bitmap_t::npos;
}

struct item_t {
  unsigned long long key;
  unsigned order;  // breaks ties, as the name order does
  int position = -1;
};
struct by_key {
  bool operator()(const item_t* a, const item_t* b) const {
    return a->key != b->key ? a->key < b->key : a->order < b->order;
  }
};
struct place {
  int& operator()(item_t* i) const { return i->position; }
};

// The reference: the smallest member by key, the first in order among equals.
const item_t* scan_min(const std::vector<item_t>& items, const std::vector<bool>& members) {
  const item_t* best = nullptr;
  for (size_t i = 0; i < items.size(); ++i)
    if (members[i] && (best == nullptr || by_key()(&items[i], best))) best = &items[i];
  return best;
}

}  // namespace

TEST(ReadyQueues, BitmapFindsWhatTheScanFinds) {
  std::mt19937 gen(7);
  for (size_t n : {1u, 63u, 64u, 65u, 130u, 1000u}) {
    ready_bitmap_t bitmap;
    bitmap.resize(n);
    std::vector<bool> members(n, false);
    for (int step = 0; step < 5000; ++step) {
      const size_t i = gen() % n;
      if (gen() % 2) {
        bitmap.insert(i);
        members[i] = true;
      } else {
        bitmap.erase(i);
        members[i] = false;
      }
      const size_t from = gen() % (n + 1);
      ASSERT_EQ(bitmap.first(), scan_first_from(members, 0)) << "n " << n << " step " << step;
      ASSERT_EQ(bitmap.first_from(from), scan_first_from(members, from)) << "n " << n << " from " << from;
      ASSERT_EQ(bitmap.contains(i), members[i]);
    }
  }
}

// Few distinct keys, so that ties (broken by order) are common.
TEST(ReadyQueues, HeapTopIsTheScansMinimumTiesIncluded) {
  std::mt19937 gen(11);
  for (size_t n : {1u, 2u, 7u, 100u}) {
    std::vector<item_t> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = {gen() % 5, static_cast<unsigned>(i)};
    indexed_heap_t<item_t*, by_key, place> heap;
    std::vector<bool> members(n, false);
    for (int step = 0; step < 5000; ++step) {
      const size_t i = gen() % n;
      switch (gen() % 3) {
        case 0:
          heap.insert(&items[i]);
          members[i] = true;
          break;
        case 1:
          heap.erase(&items[i]);
          members[i] = false;
          break;
        default:
          items[i].key = gen() % 5;
          heap.rekey(&items[i]);
          break;
      }
      const item_t* expected = scan_min(items, members);
      ASSERT_EQ(heap.empty(), expected == nullptr) << "n " << n << " step " << step;
      if (expected != nullptr) ASSERT_EQ(heap.top(), expected) << "n " << n << " step " << step;
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(heap.contains(&items[k]), members[k]);
    }
  }
}
