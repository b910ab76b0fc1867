#include "merge/threaded_merge.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/chunk_records.h"
#include "merge/merge_channel.h"
#include "merge/merge_threads.h"

namespace termsift {

namespace {

// A word as a lane hands it over: the role of its run, and its codes.
using LaneWord = ChunkRecord<InputRole, PaddedBytes>;

// The words of one lane, as the lane's merge puts them in order; used on
// the lane's thread.
class LaneWriter final : public OrderSink {
 public:
  explicit LaneWriter(ChunkWriter& words) : words_(words) {}

  void take(const MergeSource& source) override {
    // The source's buffer holds a whole line piece.
    words_.write<LaneWord>(source.role(), PaddedBytes{source.word(), source.length()});
  }

 private:
  ChunkWriter& words_;
};

// What a lane hands over, read as one source of the merge of the lanes; used
// on the merging thread.
class LaneSource final : public MergeSource {
 public:
  LaneSource(ChunkChannel& channel, const std::string& name) : words_(channel), name_(name) {}

  bool open() override { return true; }

  void advance() override {
    if (!words_.next()) {
      exhausted_ = true;
      return;
    }
    const auto [role, word] = words_.read<LaneWord>();
    role_ = role;
    length_ = word.size;
    // The word stays in its chunk, which the channel's slack pads, until
    // the reader moves on: at the next advance.
    static_assert(kPaddedCopy >= kWordReadAhead, "a word may be read past its end");
    word_at_ = word.data;
  }

  const std::string& name() const override { return name_; }

 private:
  ChunkReader words_;
  const std::string& name_;
};

// The runs one thread merges. While it runs, the lane's thread alone
// touches its members (the runs, read through their shares of the pool)
// and fills the channel.
struct Lane {
  MergeChannel channel;
  std::vector<MergeSource*> members;
};

// The body of a lane's thread.
void merge_lane(Lane& lane) {
  fill_channel(lane.channel, [&](ChunkWriter& words) {
    LaneWriter writer(words);
    merge_in_order(lane.members, writer);
  });
}

}  // namespace

size_t merge_thread_count(size_t thread_budget) {
  return std::min(thread_budget, kMaxMergeThreads);
}

int64_t start_and_merge_on_threads(const MergeSources& sources, Duplicates duplicates,
                                   Deletions deletions, MergeSink& sink, size_t threads) {
  if (threads <= 1 || sources.size() <= 1) {
    return start_and_merge(sources, duplicates, deletions, sink);
  }
  std::vector<MergeSource*> source_pointers;
  for (const auto& source : sources) {
    source->start();
    source_pointers.push_back(source.get());
  }
  // The calling thread merges the lanes; from three threads on, one of
  // them makes the sink's calls, and the others read and merge the runs.
  const bool with_sink_thread = threads >= 3;
  const size_t lane_count = std::min(threads - (with_sink_thread ? 2 : 1), sources.size());
  std::vector<std::unique_ptr<Lane>> lanes;
  for (size_t g = 0; g < lane_count; ++g) {
    lanes.push_back(std::make_unique<Lane>());
    for (size_t k = g * sources.size() / lane_count; k < (g + 1) * sources.size() / lane_count;
         ++k) {
      lanes.back()->members.push_back(source_pointers[k]);
    }
  }
  std::vector<std::unique_ptr<LaneSource>> streams;
  std::vector<MergeSource*> stream_pointers;
  for (auto& lane : lanes) {
    streams.push_back(std::make_unique<LaneSource>(lane->channel, sources[0]->name()));
    stream_pointers.push_back(streams.back().get());
  }
  // The lanes' threads are stopped by cancelling their channels. When the
  // system refuses them the merge runs on the calling thread alone, as no
  // lane has read anything yet.
  std::vector<std::function<void()>> fillers;
  for (const auto& lane : lanes) fillers.push_back([l = lane.get()] { merge_lane(*l); });
  MergeThreads merge_threads(
      std::move(fillers),
      [&lanes] {
        for (auto& lane : lanes) lane->channel.cancel();
      },
      sink, with_sink_thread ? SinkCalls::kOnThreadOfTheirOwn : SinkCalls::kOnMergingThread);
  if (!merge_threads.running()) {
    return merge_sources(source_pointers, duplicates, deletions, sink);
  }
  return merge_threads.merge(stream_pointers, duplicates, deletions);
}

}  // namespace termsift
