#include "merge/threaded_merge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/chunk_channel.h"
#include "base/gated_threads.h"
#include "merge/sink_thread.h"
#include "platform/cpu_set.h"

namespace termsift {

namespace {

// Each lane runs up to this far ahead of the merge of the lanes.
constexpr size_t kChunkBytes = 16 * 1024;
constexpr size_t kChunksPerLane = 4;
// A word is handed over as its length (two bytes, little-endian), its
// delete flag and its codes.
constexpr size_t kRecordHead = 3;
// Short words are copied as a fixed 16 bytes, which compiles to moves.
constexpr size_t kFixedCopy = 16;

// The words of one lane, as the lane's merge puts them in order.
class ChunkWriter final : public OrderSink {
 public:
  explicit ChunkWriter(ChunkChannel& channel)
      : channel_(channel), chunk_(&channel.next_to_fill()) {}

  void take(const MergeSource& source) override {
    const size_t length = source.length();
    if (chunk_->used + kRecordHead + length > channel_.chunk_bytes()) {
      channel_.publish();
      chunk_ = &channel_.next_to_fill();
    }
    uint8_t* record = chunk_->bytes + chunk_->used;
    record[0] = static_cast<uint8_t>(length);
    record[1] = static_cast<uint8_t>(length >> 8);
    record[2] = static_cast<uint8_t>(source.role());
    // The source's buffer holds a whole line piece, the chunk has slack.
    std::memcpy(record + kRecordHead, source.word(), length <= kFixedCopy ? kFixedCopy : length);
    chunk_->used += kRecordHead + length;
  }

  // Hands over the last chunk; `failure` is what ended the lane's merge
  // early, thrown where the merge of the lanes reaches it.
  void finish(std::exception_ptr failure) {
    chunk_->last = true;
    chunk_->failure = std::move(failure);
    channel_.publish();
  }

 private:
  ChunkChannel& channel_;
  ChunkChannel::Chunk* chunk_;
};

// What a lane hands over, read as one source of the merge of the lanes.
class ChunkSource final : public MergeSource {
 public:
  ChunkSource(ChunkChannel& channel, const std::string& name) : channel_(channel), name_(name) {}

  bool open() override { return true; }

  void advance() override {
    for (;;) {
      if (chunk_ != nullptr) {
        if (at_ < chunk_->used) {
          const uint8_t* record = chunk_->bytes + at_;
          length_ = record[0] | static_cast<size_t>(record[1]) << 8;
          role_ = static_cast<InputRole>(record[2]);
          std::memcpy(word_, record + kRecordHead, length_ <= kFixedCopy ? kFixedCopy : length_);
          at_ += kRecordHead + length_;
          return;
        }
        if (chunk_->last) {
          if (chunk_->failure) std::rethrow_exception(chunk_->failure);
          exhausted_ = true;
          return;
        }
        channel_.release();
      }
      chunk_ = &channel_.next_to_read();
      at_ = 0;
    }
  }

  const std::string& name() const override { return name_; }

 private:
  ChunkChannel& channel_;
  const ChunkChannel::Chunk* chunk_ = nullptr;
  size_t at_ = 0;
  const std::string& name_;
};

struct Lane {
  Lane() : channel(kChunksPerLane, kChunkBytes, kFixedCopy) {}
  ChunkChannel channel;
  std::vector<MergeSource*> members;
};

void merge_lane(Lane& lane) {
  try {
    ChunkWriter writer(lane.channel);
    std::exception_ptr failure;
    try {
      merge_in_order(lane.members, writer);
    } catch (const ChunkChannel::Cancelled&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    writer.finish(std::move(failure));
  } catch (const ChunkChannel::Cancelled&) {
    // The merge of the lanes has ended on an error of its own.
  }
}

}  // namespace

size_t merge_thread_count() {
  static const size_t count = std::min(usable_cpu_count(), kMaxMergeThreads);
  return count;
}

void start_and_merge_on_threads(const MergeSources& sources, Duplicates duplicates,
                                Deletions deletions, MergeSink& sink, size_t threads) {
  if (threads <= 1 || sources.size() <= 1) {
    start_and_merge(sources, duplicates, deletions, sink);
    return;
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
  std::vector<std::unique_ptr<ChunkSource>> streams;
  std::vector<MergeSource*> stream_pointers;
  for (auto& lane : lanes) {
    streams.push_back(std::make_unique<ChunkSource>(lane->channel, sources[0]->name()));
    stream_pointers.push_back(streams.back().get());
  }
  // However the merge ends, the lane threads are stopped (their channels
  // cancelled) and joined before the sources they read go. A thread the
  // system refuses to start leaves none running: the merge then runs on the
  // calling thread alone, as nothing has been read yet.
  std::vector<std::function<void()>> jobs;
  for (const auto& lane : lanes) jobs.push_back([l = lane.get()] { merge_lane(*l); });
  const GatedThreads running(std::move(jobs), [&lanes] {
    for (auto& lane : lanes) lane->channel.cancel();
  });
  if (!running.running()) {
    merge_sources(source_pointers, duplicates, deletions, sink);
    return;
  }
  std::optional<SinkThread> sink_thread;
  if (with_sink_thread) {
    try {
      sink_thread.emplace(sink);
    } catch (const std::system_error&) {
      // The calls are made on this thread, as without a sink thread.
    }
  }
  if (!sink_thread) {
    for (MergeSource* stream : stream_pointers) stream->start();
    merge_sources(stream_pointers, duplicates, deletions, sink);
    return;
  }
  std::exception_ptr failure;
  try {
    for (MergeSource* stream : stream_pointers) stream->start();
    merge_sources(stream_pointers, duplicates, deletions, *sink_thread);
  } catch (...) {
    failure = std::current_exception();
  }
  sink_thread->finish(failure);
}

}  // namespace termsift
