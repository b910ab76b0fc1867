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

// Each group runs up to this far ahead of the merge of the groups.
constexpr size_t kChunkBytes = 16 * 1024;
constexpr size_t kChunksPerGroup = 4;
// A word is handed over as its length (two bytes, little-endian), its
// delete flag and its codes.
constexpr size_t kRecordHead = 3;
// Short words are copied as a fixed 16 bytes, which compiles to moves.
constexpr size_t kFixedCopy = 16;

// The words of one group, as the group's merge puts them in order.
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
    record[2] = source.delete_flag() ? 1 : 0;
    // The source's buffer holds a whole line piece, the chunk has slack.
    std::memcpy(record + kRecordHead, source.word(), length <= kFixedCopy ? kFixedCopy : length);
    chunk_->used += kRecordHead + length;
  }

  // Hands over the last chunk; `failure` is what ended the group's merge
  // early, thrown where the merge of the groups reaches it.
  void finish(std::exception_ptr failure) {
    chunk_->last = true;
    chunk_->failure = std::move(failure);
    channel_.publish();
  }

 private:
  ChunkChannel& channel_;
  ChunkChannel::Chunk* chunk_;
};

// What a group hands over, read as one source of the merge of the groups.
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
          delete_flag_ = record[2] != 0;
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

struct Group {
  Group() : channel(kChunksPerGroup, kChunkBytes, kFixedCopy) {}
  ChunkChannel channel;
  std::vector<MergeSource*> members;
};

void merge_group(Group& group) {
  try {
    ChunkWriter writer(group.channel);
    std::exception_ptr failure;
    try {
      merge_in_order(group.members, writer);
    } catch (const ChunkChannel::Cancelled&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    writer.finish(std::move(failure));
  } catch (const ChunkChannel::Cancelled&) {
    // The merge of the groups has ended on an error of its own.
  }
}

}  // namespace

size_t merge_thread_count() {
  static const size_t count = std::min(usable_cpu_count(), kMaxMergeThreads);
  return count;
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
  // The calling thread merges the groups; from three threads on, one of
  // them makes the sink's calls, and the others read and merge the runs.
  const bool with_sink_thread = threads >= 3;
  const size_t group_count = std::min(threads - (with_sink_thread ? 2 : 1), sources.size());
  std::vector<std::unique_ptr<Group>> groups;
  for (size_t g = 0; g < group_count; ++g) {
    groups.push_back(std::make_unique<Group>());
    for (size_t k = g * sources.size() / group_count; k < (g + 1) * sources.size() / group_count;
         ++k) {
      groups.back()->members.push_back(source_pointers[k]);
    }
  }
  std::vector<std::unique_ptr<ChunkSource>> streams;
  std::vector<MergeSource*> stream_pointers;
  for (auto& group : groups) {
    streams.push_back(std::make_unique<ChunkSource>(group->channel, sources[0]->name()));
    stream_pointers.push_back(streams.back().get());
  }
  // However the merge ends, the group threads are stopped (their channels
  // cancelled) and joined before the sources they read go. A thread the
  // system refuses to start leaves none running: the merge then runs on the
  // calling thread alone, as nothing has been read yet.
  std::vector<std::function<void()>> jobs;
  for (const auto& group : groups) jobs.push_back([g = group.get()] { merge_group(*g); });
  const GatedThreads running(std::move(jobs), [&groups] {
    for (auto& group : groups) group->channel.cancel();
  });
  if (!running.running()) {
    return merge_sources(source_pointers, duplicates, deletions, sink);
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
    return merge_sources(stream_pointers, duplicates, deletions, sink);
  }
  std::exception_ptr failure;
  int64_t dropped = 0;
  try {
    for (MergeSource* stream : stream_pointers) stream->start();
    dropped = merge_sources(stream_pointers, duplicates, deletions, *sink_thread);
  } catch (...) {
    failure = std::current_exception();
  }
  sink_thread->finish(failure);
  return dropped;
}

}  // namespace termsift
