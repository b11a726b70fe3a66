// A read-only map kept as one sorted array of pairs: a reader's labels and chunks are written once at
// load and then only looked up or listed, so a tree's node per entry (and its pointers) buys nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

template <typename Key, typename Value>
class SortedPairs {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

  const_iterator find(const Key& key) const {
    const auto found = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                                        [](const value_type& pair, const Key& k) { return Less(pair.first, k); });
    return found != pairs_.end() && !Less(key, found->first) ? found : pairs_.end();
  }
  std::size_t count(const Key& key) const { return find(key) == end() ? 0 : 1; }
  const Value& at(const Key& key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("SortedPairs::at: no such key");
    return found->second;
  }

  // Filling: pairs are added in any order, then Seal sorts them; of pairs with equal keys the one
  // added last is kept, as assigning into a map would leave it.
  void Reserve(std::size_t n) { pairs_.reserve(pairs_.size() + n); }
  void Add(Key key, Value value) { pairs_.emplace_back(std::move(key), std::move(value)); }
  void Seal() {
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const value_type& a, const value_type& b) { return Less(a.first, b.first); });
    // Keep the last of each run of equal keys.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (i + 1 < pairs_.size() && !Less(pairs_[i].first, pairs_[i + 1].first)) continue;
      if (kept != i) pairs_[kept] = std::move(pairs_[i]);
      ++kept;
    }
    pairs_.resize(kept);
    if (pairs_.capacity() != pairs_.size()) pairs_.shrink_to_fit();
  }
  void clear() { std::vector<value_type>().swap(pairs_); }

 private:
  // std::less: a total order for pointer keys too.
  static bool Less(const Key& a, const Key& b) { return std::less<Key>{}(a, b); }
  std::vector<value_type> pairs_;
};
