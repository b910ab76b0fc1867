#include "sortmerge/merge_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace termsift {

namespace {

// Code-word order: unsigned bytes, a proper prefix first; exhausted sources
// after every word.
int compare_sources(const MergeSource& a, const MergeSource& b) {
  if (a.exhausted() || b.exhausted()) {
    return static_cast<int>(a.exhausted()) - static_cast<int>(b.exhausted());
  }
  const size_t common = std::min(a.length(), b.length());
  if (int c = std::memcmp(a.word(), b.word(), common); c != 0) return c;
  return (a.length() > b.length()) - (a.length() < b.length());
}

bool same_word(const MergeSource& s, const uint8_t* word, size_t length) {
  return !s.exhausted() && s.length() == length &&
         std::memcmp(s.word(), word, length) == 0;
}

// The group of equal words being collected.
struct Group {
  uint8_t word[kMaxWordLength + 1];
  size_t length = 0;
  int or_flag = 0;
  int and_flag = 0;
  // The first delete-flagged line of the group, which a record names.
  std::string deleter_name;
  int32_t deleter_line = 0;

  void start(const MergeSource& s) {
    std::memcpy(word, s.word(), s.length());
    length = s.length();
    or_flag = and_flag = s.delete_flag();
    if (s.delete_flag()) note_deleter(s);
  }
  void add(const MergeSource& s) {
    if (s.delete_flag() && !or_flag) note_deleter(s);
    or_flag |= s.delete_flag();
    and_flag &= s.delete_flag();
  }
  void note_deleter(const MergeSource& s) {
    deleter_name = s.name();
    deleter_line = s.line_no();
  }
};

void close_group(const Group& group, Deletions deletions, MergeSink& sink) {
  if (deletions == Deletions::kApply && group.or_flag) {
    const RejectReason reason =
        group.and_flag ? RejectReason::not_found : RejectReason::deleted;
    sink.reject_word(group.word, group.length, reason, group.deleter_name,
                     group.deleter_line);
  } else {
    sink.write_word(group.word, group.length);
  }
}

// The sources, kept in ascending order of their current words.
class MergeOrder {
 public:
  explicit MergeOrder(std::span<MergeSource* const> sources)
      : order_(sources.begin(), sources.end()) {
    // Stable, so that equal words keep the order of the sources.
    std::stable_sort(order_.begin(), order_.end(),
              [](const MergeSource* a, const MergeSource* b) {
                return compare_sources(*a, *b) < 0;
              });
  }

  MergeSource& front() const { return *order_.front(); }

  // Advances the front source and moves it to its place: in front of the
  // first source whose word is not smaller, so that it precedes equal words.
  void advance_front() {
    MergeSource* s = order_.front();
    s->advance();
    auto rest = order_.begin() + 1;
    auto place = std::lower_bound(
        rest, order_.end(), s, [](const MergeSource* a, const MergeSource* b) {
          return compare_sources(*a, *b) < 0;
        });
    std::move(rest, place, order_.begin());
    *(place - 1) = s;
  }

 private:
  std::vector<MergeSource*> order_;
};

}  // namespace

MergeSources open_sources(
    size_t count, size_t limit,
    const std::function<std::unique_ptr<MergeSource>(size_t)>& make) {
  MergeSources sources;
  while (sources.size() < count && sources.size() < limit) {
    std::unique_ptr<MergeSource> source = make(sources.size());
    if (!source->open()) break;
    sources.push_back(std::move(source));
  }
  return sources;
}

void start_and_merge(const MergeSources& sources, bool no_dup_check,
                     Deletions deletions, MergeSink& sink) {
  std::vector<MergeSource*> pointers;
  for (const auto& source : sources) {
    source->start();
    pointers.push_back(source.get());
  }
  merge_sources(pointers, no_dup_check, deletions, sink);
}

void merge_sources(std::span<MergeSource* const> sources, bool no_dup_check,
                   Deletions deletions, MergeSink& sink) {
  if (sources.empty()) return;
  MergeOrder order(sources);
  if (order.front().exhausted()) return;
  Group group;
  group.start(order.front());
  order.advance_front();
  for (;;) {
    const MergeSource& s = order.front();
    if (!no_dup_check && same_word(s, group.word, group.length)) {
      group.add(s);
    } else {
      close_group(group, deletions, sink);
      if (s.exhausted()) return;
      group.start(s);
    }
    order.advance_front();
  }
}

}  // namespace termsift
