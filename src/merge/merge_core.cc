#include "merge/merge_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "coding/code_word_order.h"

namespace termsift {

namespace {

bool same_word(const MergeSource& s, const uint8_t* word, size_t length) {
  return !s.exhausted() && s.length() == length && std::memcmp(s.word(), word, length) == 0;
}

// The group of equal words being collected.
struct Group {
  uint8_t word[kMaxLinePiece + 1];
  size_t length = 0;
  bool any_subtracted = false;
  bool all_subtracted = false;
  int64_t kept_words = 0;  // of sources that are not subtracted
  // The group's first line of a subtracted input, which a record names.
  std::string deleter_name;
  int64_t deleter_line = 0;

  void start(const MergeSource& s) {
    // A source's word may be read kWordReadAhead bytes far: a short word
    // is copied as that block, which compiles to moves, not a call.
    if (s.length() <= kWordReadAhead) {
      std::memcpy(word, s.word(), kWordReadAhead);
    } else {
      std::memcpy(word, s.word(), s.length());
    }
    length = s.length();
    any_subtracted = all_subtracted = s.subtracts();
    kept_words = s.subtracts() ? 0 : 1;
    if (s.subtracts()) note_deleter(s);
  }
  void add(const MergeSource& s) {
    if (s.subtracts() && !any_subtracted) note_deleter(s);
    any_subtracted = any_subtracted || s.subtracts();
    all_subtracted = all_subtracted && s.subtracts();
    if (!s.subtracts()) ++kept_words;
  }
  void note_deleter(const MergeSource& s) {
    deleter_name = s.name();
    deleter_line = s.line_no();
  }
};

// Returns the duplicates the group dropped.
int64_t close_group(const Group& group, Deletions deletions, MergeSink& sink) {
  if (deletions == Deletions::kApply && group.any_subtracted) {
    const RejectReason reason =
        group.all_subtracted ? RejectReason::kNotFound : RejectReason::kDeleted;
    sink.reject_word(group.word, group.length, reason, group.deleter_name, group.deleter_line);
  } else {
    sink.write_word(group.word, group.length);
  }
  return std::max<int64_t>(group.kept_words - 1, 0);
}

// The order of the sources by their current words, as a tournament tree of
// losers: a source that has advanced plays its way up from its leaf, one
// comparison per level. Among equal words the source that advanced last
// comes first, then the earlier ones, then those that never advanced in
// the order of the sources: each entry carries a stamp that breaks ties,
// smaller first, and every advance takes a smaller stamp than all before.
class MergeOrder {
 public:
  explicit MergeOrder(std::span<MergeSource* const> sources)
      : count_(sources.size()), entries_(sources.size()), losers_(sources.size()) {
    for (size_t i = 0; i < count_; ++i) {
      entries_[i].source = sources[i];
      entries_[i].stamp = static_cast<int64_t>(i);
      entries_[i].refresh();
    }
    // Winners of the matches below each node; leaves are count_ + i.
    std::vector<size_t> winners(2 * count_);
    for (size_t i = 0; i < count_; ++i) winners[count_ + i] = i;
    for (size_t node = count_ - 1; node >= 1; --node) {
      const size_t a = winners[2 * node];
      const size_t b = winners[2 * node + 1];
      const bool a_wins = before(a, b);
      winners[node] = a_wins ? a : b;
      losers_[node] = a_wins ? b : a;
    }
    front_ = count_ > 1 ? winners[1] : 0;
  }

  MergeSource& front() const { return *entries_[front_].source; }

  void advance_front() {
    Entry& entry = entries_[front_];
    entry.source->advance();
    entry.refresh();
    entry.stamp = next_stamp_--;
    size_t winner = front_;
    for (size_t node = (count_ + front_) / 2; node >= 1; node /= 2) {
      // Exchanges by arithmetic rather than a branch: which side wins is a
      // coin toss that no branch predictor guesses.
      const size_t loser = losers_[node];
      const size_t exchange =
          (loser ^ winner) & (size_t{0} - static_cast<size_t>(before(loser, winner)));
      losers_[node] = loser ^ exchange;
      winner ^= exchange;
    }
    front_ = winner;
  }

 private:
  // A source with the first codes of its word, so that most comparisons
  // are settled without reaching into the source: the words a merge puts
  // side by side share their first codes more often than not.
  struct Entry {
    static constexpr size_t kKeyCodes = 16;
    static_assert(kKeyCodes <= kWordReadAhead, "the key is read from the source's word");

    MergeSource* source;
    int64_t stamp;
    // The first sixteen codes, big-endian, zero-padded: no code word holds
    // a zero byte, so padding sorts as a shorter word does. Exhausted
    // sources get the largest key and are told apart by the flag.
    uint64_t prefix;
    uint64_t prefix2;
    bool exhausted;
    bool long_word;  // more codes than the key holds

    void refresh() {
      exhausted = source->exhausted();
      if (exhausted) {
        prefix = prefix2 = ~uint64_t{0};
        long_word = false;
        return;
      }
      // The buffer always holds sixteen bytes; those past the word are
      // left over from earlier words and masked off.
      uint64_t bytes[2];
      std::memcpy(bytes, source->word(), sizeof bytes);
      const size_t length = source->length();
      prefix = key_part(bytes[0], length);
      prefix2 = key_part(bytes[1], length < 8 ? 0 : length - 8);
      long_word = length > kKeyCodes;
    }
    // Eight bytes as a big-endian number, of which the first `length`
    // belong to the word.
    static uint64_t key_part(uint64_t bytes, size_t length) {
      const uint64_t part = __builtin_bswap64(bytes);
      if (length >= 8) return part;
      return length == 0 ? 0 : part & ~(~uint64_t{0} >> (8 * length));
    }
  };

  bool before(size_t a, size_t b) const {
    const Entry& x = entries_[a];
    const Entry& y = entries_[b];
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    if (x.prefix2 != y.prefix2) return x.prefix2 < y.prefix2;
    if (x.exhausted != y.exhausted) return y.exhausted;
    if (x.long_word || y.long_word) {
      const MergeSource& p = *x.source;
      const MergeSource& q = *y.source;
      const int c = compare_words(
          p.word() + Entry::kKeyCodes, p.length() - std::min(p.length(), Entry::kKeyCodes),
          q.word() + Entry::kKeyCodes, q.length() - std::min(q.length(), Entry::kKeyCodes));
      if (c != 0) return c < 0;
    }
    return x.stamp < y.stamp;
  }

  size_t count_;
  std::vector<Entry> entries_;
  std::vector<size_t> losers_;  // node 1 .. count_-1
  size_t front_ = 0;
  int64_t next_stamp_ = -1;
};

}  // namespace

MergeSources open_sources(size_t count, size_t limit,
                          const std::function<std::unique_ptr<MergeSource>(size_t)>& make) {
  MergeSources sources;
  while (sources.size() < count && sources.size() < limit) {
    std::unique_ptr<MergeSource> source = make(sources.size());
    if (!source->open()) break;
    sources.push_back(std::move(source));
  }
  return sources;
}

int64_t start_and_merge(const MergeSources& sources, Duplicates duplicates, Deletions deletions,
                        MergeSink& sink) {
  std::vector<MergeSource*> pointers;
  for (const auto& source : sources) {
    source->start();
    pointers.push_back(source.get());
  }
  return merge_sources(pointers, duplicates, deletions, sink);
}

int64_t merge_sources(std::span<MergeSource* const> sources, Duplicates duplicates,
                      Deletions deletions, MergeSink& sink) {
  if (sources.empty()) return 0;
  MergeOrder order(sources);
  if (order.front().exhausted()) return 0;
  int64_t dropped = 0;
  const bool collapse = duplicates == Duplicates::kCollapse;
  Group group;
  group.start(order.front());
  order.advance_front();
  for (;;) {
    const MergeSource& s = order.front();
    if (collapse && same_word(s, group.word, group.length)) {
      group.add(s);
    } else {
      dropped += close_group(group, deletions, sink);
      if (s.exhausted()) return dropped;
      group.start(s);
    }
    order.advance_front();
  }
}

void merge_in_order(std::span<MergeSource* const> sources, OrderSink& sink) {
  if (sources.empty()) return;
  MergeOrder order(sources);
  while (!order.front().exhausted()) {
    sink.take(order.front());
    order.advance_front();
  }
}

}  // namespace termsift
