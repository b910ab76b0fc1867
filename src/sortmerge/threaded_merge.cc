#include "sortmerge/threaded_merge.h"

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
    std::memcpy(record + kRecordHead, source.word(),
                length <= kFixedCopy ? kFixedCopy : length);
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
  ChunkSource(ChunkChannel& channel, const std::string& name)
      : channel_(channel), name_(name) {}

  bool open() override { return true; }

  void advance() override {
    for (;;) {
      if (chunk_ != nullptr) {
        if (at_ < chunk_->used) {
          const uint8_t* record = chunk_->bytes + at_;
          length_ = record[0] | static_cast<size_t>(record[1]) << 8;
          delete_flag_ = record[2] != 0;
          std::memcpy(word_, record + kRecordHead,
                      length_ <= kFixedCopy ? kFixedCopy : length_);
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

// The group threads of one merge. However the merge ends, the threads are
// stopped and joined before the sources they read go. A thread the system
// refuses to start leaves none running: the merge then runs on the calling
// thread alone, as nothing has been read yet.
class GroupThreads {
 public:
  explicit GroupThreads(std::vector<std::unique_ptr<Group>>& groups)
      : groups_(groups), threads_(jobs_of(groups)) {}
  ~GroupThreads() {
    for (auto& group : groups_) group->channel.cancel();
  }
  GroupThreads(const GroupThreads&) = delete;
  GroupThreads& operator=(const GroupThreads&) = delete;

  bool running() const { return threads_.running(); }

 private:
  static std::vector<std::function<void()>> jobs_of(
      const std::vector<std::unique_ptr<Group>>& groups) {
    std::vector<std::function<void()>> jobs;
    for (const auto& group : groups) jobs.push_back([g = group.get()] { merge_group(*g); });
    return jobs;
  }

  std::vector<std::unique_ptr<Group>>& groups_;
  GatedThreads threads_;  // last: joined first, once the channels are cancelled
};

// The calls of a merge to its sink, made in the same order on a thread of
// their own: writing the output (the codes turned into the output form, the
// progress display, the system's writes) leaves the thread that merges.
class SinkThread final : public MergeSink {
 public:
  explicit SinkThread(MergeSink& sink)
      : sink_(sink),
        channel_(kChunksToSink, kChunkBytes, kFixedCopy),
        chunk_(&channel_.next_to_fill()),
        thread_([this] { make_calls(); }) {}
  ~SinkThread() {
    if (thread_.joinable()) hand_over_last();
  }
  SinkThread(const SinkThread&) = delete;
  SinkThread& operator=(const SinkThread&) = delete;

  void write_word(const uint8_t* word, size_t length) override {
    uint8_t* item = room(kWriteHead + length);
    item[0] = kWriteItem;
    put_length(item + 1, length);
    std::memcpy(item + kWriteHead, word, length <= kFixedCopy ? kFixedCopy : length);
    chunk_->used += kWriteHead + length;
  }

  void reject_word(const uint8_t* word, size_t length, RejectReason reason,
                   const std::string& file_name, int64_t line_no) override {
    const size_t size = kRejectHead + length + file_name.size();
    uint8_t* item = room(size);
    item[0] = kRejectItem;
    item[1] = static_cast<uint8_t>(reason);
    put_length(item + 2, length);
    put_length(item + 4, file_name.size());
    std::memcpy(item + 6, &line_no, sizeof line_no);
    std::memcpy(item + kRejectHead, word, length);
    std::memcpy(item + kRejectHead + length, file_name.data(), file_name.size());
    chunk_->used += size;
  }

  // Waits until every call has been made. The sink's failure, if it failed,
  // came before `failure` (what ended the merge, if anything did) and is
  // thrown instead; otherwise `failure` is thrown.
  void finish(std::exception_ptr failure) {
    hand_over_last();
    if (sink_failure_) std::rethrow_exception(sink_failure_);
    if (failure) std::rethrow_exception(failure);
  }

 private:
  // Item kinds and the sizes of their heads: a length is two bytes, a line
  // number eight.
  static constexpr uint8_t kWriteItem = 0;
  static constexpr uint8_t kRejectItem = 1;
  static constexpr size_t kWriteHead = 3;
  static constexpr size_t kRejectHead = 14;
  static constexpr size_t kChunksToSink = 4;

  // Thrown to stop the merge once the sink has failed: nothing after the
  // failure can reach the output.
  struct SinkFailed {};

  static void put_length(uint8_t* at, size_t length) {
    at[0] = static_cast<uint8_t>(length);
    at[1] = static_cast<uint8_t>(length >> 8);
  }
  static size_t get_length(const uint8_t* at) {
    return at[0] | static_cast<size_t>(at[1]) << 8;
  }

  uint8_t* room(size_t size) {
    if (chunk_->used + size > channel_.chunk_bytes()) {
      channel_.publish();
      chunk_ = &channel_.next_to_fill();
      if (sink_failed_.load(std::memory_order_acquire)) throw SinkFailed{};
    }
    return chunk_->bytes + chunk_->used;
  }

  void hand_over_last() {
    chunk_->last = true;
    channel_.publish();
    thread_.join();
  }

  void make_calls() {
    for (;;) {
      const ChunkChannel::Chunk& chunk = channel_.next_to_read();
      if (!sink_failure_) {
        try {
          make_calls_of(chunk);
        } catch (...) {
          sink_failure_ = std::current_exception();
          sink_failed_.store(true, std::memory_order_release);
        }
      }
      const bool last = chunk.last;
      channel_.release();
      if (last) return;
    }
  }

  void make_calls_of(const ChunkChannel::Chunk& chunk) {
    size_t at = 0;
    while (at < chunk.used) {
      const uint8_t* item = chunk.bytes + at;
      if (item[0] == kWriteItem) {
        const size_t length = get_length(item + 1);
        sink_.write_word(item + kWriteHead, length);
        at += kWriteHead + length;
      } else {
        const size_t length = get_length(item + 2);
        const size_t name_length = get_length(item + 4);
        int64_t line_no;
        std::memcpy(&line_no, item + 6, sizeof line_no);
        const std::string name(reinterpret_cast<const char*>(item + kRejectHead + length),
                               name_length);
        sink_.reject_word(item + kRejectHead, length, static_cast<RejectReason>(item[1]),
                          name, line_no);
        at += kRejectHead + length + name_length;
      }
    }
  }

  MergeSink& sink_;
  ChunkChannel channel_;
  ChunkChannel::Chunk* chunk_;
  // Set by the sink's thread; read by the merging thread once it is joined.
  std::exception_ptr sink_failure_;
  std::atomic<bool> sink_failed_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace

size_t merge_thread_count() {
  static const size_t count = std::min(usable_cpu_count(), kMaxMergeThreads);
  return count;
}

void start_and_merge_on_threads(const MergeSources& sources, Duplicates duplicates,
                                Deletions deletions, MergeSink& sink,
                                size_t threads) {
  if (threads <= 1 || sources.size() <= 1) {
    start_and_merge(sources, duplicates, deletions, sink);
    return;
  }
  std::vector<MergeSource*> source_pointers;
  for (const auto& source : sources) {
    source->start();
    source_pointers.push_back(source.get());
  }
  // The calling thread merges the groups; from three threads on, one of
  // them makes the sink's calls, and the others read and merge the runs.
  const bool with_sink_thread = threads >= 3;
  const size_t group_count =
      std::min(threads - (with_sink_thread ? 2 : 1), sources.size());
  std::vector<std::unique_ptr<Group>> groups;
  for (size_t g = 0; g < group_count; ++g) {
    groups.push_back(std::make_unique<Group>());
    for (size_t k = g * sources.size() / group_count;
         k < (g + 1) * sources.size() / group_count; ++k) {
      groups.back()->members.push_back(source_pointers[k]);
    }
  }
  std::vector<std::unique_ptr<ChunkSource>> streams;
  std::vector<MergeSource*> stream_pointers;
  for (auto& group : groups) {
    streams.push_back(std::make_unique<ChunkSource>(group->channel, sources[0]->name()));
    stream_pointers.push_back(streams.back().get());
  }
  GroupThreads running(groups);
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
