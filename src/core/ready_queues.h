// Ready queues of the dispatch policies: the selection finds the next task
// without walking the task set.
#ifndef ZEMLO_READY_QUEUES_H
#define ZEMLO_READY_QUEUES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemlo {

// Members by a dense index (a priority rank, a place in name order): the
// first member, or the first at or after a position, in steps of 64.
class ready_bitmap_t {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  void resize(size_t n) {
    size_ = n;
    words_.assign((n + 63) / 64, 0);
  }
  size_t size() const { return size_; }
  void insert(size_t i) { words_[i >> 6] |= uint64_t(1) << (i & 63); }
  void erase(size_t i) { words_[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
  bool contains(size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  size_t first() const { return first_from(0); }
  // The first member at or after i, or npos.
  size_t first_from(size_t i) const {
    if (i >= size_) return npos;
    size_t w = i >> 6;
    uint64_t bits = words_[w] & (~uint64_t(0) << (i & 63));
    for (;;) {
      if (bits != 0) return (w << 6) + static_cast<size_t>(__builtin_ctzll(bits));
      if (++w == words_.size()) return npos;
      bits = words_[w];
    }
  }

 private:
  std::vector<uint64_t> words_;
  size_t size_ = 0;
};

// A binary min-heap whose items know their place in it (position() gives a
// reference to an int, -1 when outside), so that an item can leave or be
// re-keyed in log n.
template <class Item, class Less, class Position>
class indexed_heap_t {
 public:
  indexed_heap_t(Less less = Less(), Position position = Position()) : less_(less), position_(position) {}

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  Item top() const { return items_.front(); }
  bool contains(Item item) const { return position_(item) >= 0; }
  // Room for n items, so that inserting up to n never allocates.
  void reserve(size_t n) { items_.reserve(n); }

  void insert(Item item) {
    if (contains(item)) return;
    items_.push_back(item);
    position_(item) = static_cast<int>(items_.size() - 1);
    up(items_.size() - 1);
  }
  void erase(Item item) {
    const int at = position_(item);
    if (at < 0) return;
    const size_t i = static_cast<size_t>(at);
    position_(item) = -1;
    Item last = items_.back();
    items_.pop_back();
    if (i == items_.size()) return;
    place(i, last);
    rekey_at(i);
  }
  // The item's key changed.
  void rekey(Item item) {
    if (contains(item)) rekey_at(static_cast<size_t>(position_(item)));
  }

 private:
  std::vector<Item> items_;
  Less less_;
  Position position_;

  void place(size_t i, Item item) {
    items_[i] = item;
    position_(item) = static_cast<int>(i);
  }
  void rekey_at(size_t i) {
    if (i > 0 && less_(items_[i], items_[(i - 1) / 2]))
      up(i);
    else
      down(i);
  }
  void up(size_t i) {
    Item item = items_[i];
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!less_(item, items_[parent])) break;
      place(i, items_[parent]);
      i = parent;
    }
    place(i, item);
  }
  void down(size_t i) {
    Item item = items_[i];
    const size_t n = items_.size();
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && less_(items_[child + 1], items_[child])) ++child;
      if (!less_(items_[child], item)) break;
      place(i, items_[child]);
      i = child;
    }
    place(i, item);
  }
};

}  // namespace zemlo

#endif
