#include "merge/threaded_merge.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/chunk_records.h"
#include "merge/merge_channel.h"
#include "merge/merge_threads.h"

namespace termsift {

namespace {

// The share of the runs that the calling thread merges itself, in runs per
// thousand, on two and on three threads.
constexpr size_t kDirectOnTwoThreads = 30;
constexpr size_t kDirectOnThreeThreads = 300;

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

size_t directly_merged_runs(size_t threads, size_t runs) {
  // Per thousand runs, measured on the 5M-word benchmark (114 runs) so that
  // the threads finish together. On two threads the lane's thread is the
  // slower one, though every word also passes through the calling thread
  // and its sink calls, so a few runs balance them; on three the calling
  // thread is left only the merge of one lane and takes more. From four on
  // the calling thread, merging two lanes, is the slowest stage already.
  const size_t per_thousand = threads == 2   ? kDirectOnTwoThreads
                              : threads == 3 ? kDirectOnThreeThreads
                                             : 0;
  if (per_thousand == 0) return 0;
  return std::min(runs - 1, (runs * per_thousand + 999) / 1000);
}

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
  // The calling thread merges the lanes and the last runs; from three
  // threads on, one of them makes the sink's calls, and the others read and
  // merge the other runs.
  const bool with_sink_thread = threads >= 3;
  const size_t direct = directly_merged_runs(threads, sources.size());
  const size_t laned = sources.size() - direct;
  const size_t lane_count = std::min(threads - (with_sink_thread ? 2 : 1), laned);
  std::vector<std::unique_ptr<Lane>> lanes;
  for (size_t g = 0; g < lane_count; ++g) {
    lanes.push_back(std::make_unique<Lane>());
    for (size_t k = g * laned / lane_count; k < (g + 1) * laned / lane_count; ++k) {
      lanes.back()->members.push_back(source_pointers[k]);
    }
  }
  const std::span<MergeSource* const> direct_runs(source_pointers.data() + laned, direct);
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
  return merge_threads.merge(stream_pointers, duplicates, deletions, direct_runs);
}

}  // namespace termsift
