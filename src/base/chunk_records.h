// Records handed from one thread to another through a ChunkChannel: the one
// format every pair of threads of the program speaks. A kind of record is a
// ChunkRecord, the list of its fields; the filling side writes a record of
// a kind and the reading side reads it back as the same kind, field by
// field in that order: integers and enumerations in their own size, runs of
// bytes as their length and their bytes. A record never spans two chunks,
// and the last chunk carries what stopped the filling side early.
//
// A ChunkWriter is used by the filling thread alone, a ChunkReader by the
// reading thread alone; the channel between them is all they share.
#ifndef TERMSIFT_BASE_CHUNK_RECORDS_H_
#define TERMSIFT_BASE_CHUNK_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>

#include "base/chunk_channel.h"

namespace termsift {

// A run of bytes in a record: at most 65535 of them.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Runs of bytes at most this long are copied as a block of this many bytes,
// which compiles to moves rather than a call.
inline constexpr size_t kPaddedCopy = 16;

// A run of bytes (at most 65535) whose source may be read kPaddedCopy
// bytes far, however short the run: it is copied as that block when
// shorter. It reads back as Bytes.
// REQUIRES: the channel that carries it has kPaddedCopy bytes of slack.
struct PaddedBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

namespace chunk_field {

// How a field of type T is put into a chunk and got back.
template <class T>
struct Codec {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                "fields are integers, enumerations, Bytes or PaddedBytes");
  using Read = T;
  static size_t size(T) { return sizeof(T); }
  static uint8_t* put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
  }
  static Read get(const uint8_t*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
  }
};

// A run of bytes: its length in two bytes, little-endian, then the bytes,
// of which `copied` are copied (the run's size or more).
struct RunCodec {
  using Read = Bytes;
  static uint8_t* put(uint8_t* at, const uint8_t* data, size_t size, size_t copied) {
    at[0] = static_cast<uint8_t>(size);
    at[1] = static_cast<uint8_t>(size >> 8);
    std::memcpy(at + 2, data, copied);
    return at + 2 + size;
  }
  static Read get(const uint8_t*& at) {
    const Bytes run{at + 2, at[0] | static_cast<size_t>(at[1]) << 8};
    at += 2 + run.size;
    return run;
  }
};

template <>
struct Codec<Bytes> : RunCodec {
  static size_t size(Bytes run) { return 2 + run.size; }
  static uint8_t* put(uint8_t* at, Bytes run) {
    return RunCodec::put(at, run.data, run.size, run.size);
  }
};

template <>
struct Codec<PaddedBytes> : RunCodec {
  static size_t size(PaddedBytes run) { return 2 + run.size; }
  static uint8_t* put(uint8_t* at, PaddedBytes run) {
    return RunCodec::put(at, run.data, run.size, run.size <= kPaddedCopy ? kPaddedCopy : run.size);
  }
};

// A field that may be absent: a byte that tells, then the value if present.
template <class T>
struct Codec<std::optional<T>> {
  using Read = std::optional<typename Codec<T>::Read>;
  static size_t size(const std::optional<T>& value) {
    return 1 + (value ? Codec<T>::size(*value) : 0);
  }
  static uint8_t* put(uint8_t* at, const std::optional<T>& value) {
    *at++ = value ? 1 : 0;
    return value ? Codec<T>::put(at, *value) : at;
  }
  static Read get(const uint8_t*& at) {
    if (*at++ == 0) return std::nullopt;
    return Codec<T>::get(at);
  }
};

}  // namespace chunk_field

// One kind of record: its fields, in their order.
template <class... Fields>
struct ChunkRecord {
  // What reading the record gives: its fields, every run of bytes as Bytes.
  using Values = std::tuple<typename chunk_field::Codec<Fields>::Read...>;

  // The bytes that a record of these fields takes.
  static size_t size(const Fields&... values) {
    return (size_t{0} + ... + chunk_field::Codec<Fields>::size(values));
  }
  // Writes the record at `at`, which has room for size(values...) bytes
  // (and for the padding of a PaddedBytes field); returns its end.
  static uint8_t* put(uint8_t* at, const Fields&... values) {
    ((at = chunk_field::Codec<Fields>::put(at, values)), ...);
    return at;
  }
  // Reads the record at `at` and moves `at` past it.
  static Values get(const uint8_t*& at) {
    // A braced list is evaluated in its order: the fields in theirs.
    return Values{chunk_field::Codec<Fields>::get(at)...};
  }
};

// Copies a run read from a chunk to `to`, a short one as a block of
// kPaddedCopy bytes.
// REQUIRES: the run was written as PaddedBytes; `to` holds
// max(run.size, kPaddedCopy) bytes.
inline void copy_padded(uint8_t* to, Bytes run) {
  std::memcpy(to, run.data, run.size <= kPaddedCopy ? kPaddedCopy : run.size);
}

class ChunkWriter {
 public:
  // Takes the first chunk to fill; ChunkChannel::Cancelled once the reading
  // side has given up.
  explicit ChunkWriter(ChunkChannel& channel)
      : channel_(channel), chunk_(&channel.next_to_fill()) {}
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // Writes a record of kind `Record` with the fields `values`, handing the
  // chunk over first when the record does not fit in it; true when it did.
  // ChunkChannel::Cancelled once the reading side has given up.
  // REQUIRES: the record is at most the channel's chunk_bytes().
  template <class Record, class... Values>
  bool write(const Values&... values) {
    static_assert(std::is_same_v<Record, ChunkRecord<Values...>>,
                  "the fields of the record, of its types and in its order");
    const size_t size = Record::size(values...);
    const bool handed_over = chunk_->used + size > channel_.chunk_bytes();
    if (handed_over) {
      channel_.publish();
      chunk_ = &channel_.next_to_fill();
    }
    Record::put(chunk_->bytes + chunk_->used, values...);
    chunk_->used += size;
    return handed_over;
  }

  // The bytes that the chunk being filled still has room for.
  size_t room() const { return channel_.chunk_bytes() - chunk_->used; }

  // Hands over the last chunk; `failure` is what stopped the filling side
  // early, if anything did, thrown where the reading side reaches it.
  void finish(std::exception_ptr failure);

 private:
  ChunkChannel& channel_;
  ChunkChannel::Chunk* chunk_;
};

// Runs `fill` on a writer of `channel` and hands over the last chunk, with
// what ended `fill` early when anything did; returns at once when the
// reading side gives up (cancels the channel). The body of every thread
// that fills a channel.
void fill_channel(ChunkChannel& channel, const std::function<void(ChunkWriter&)>& fill);

class ChunkReader {
 public:
  explicit ChunkReader(ChunkChannel& channel) : channel_(channel) {}
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Waits for the next record; false after the last one. What stopped the
  // filling side early is thrown when its last record has been read.
  bool next() {
    if (chunk_ != nullptr && at_ < chunk_->bytes + chunk_->used) {
      // The chunk was written on another core: its lines are asked for
      // ahead.
      __builtin_prefetch(at_ + kPrefetchAhead);
      return true;
    }
    return next_chunk();
  }

  // The first field of the next record, left in place: what tells the kinds
  // of a channel apart. REQUIRES: next() is true.
  template <class T>
  T peek() const {
    const uint8_t* at = at_;
    return chunk_field::Codec<T>::get(at);
  }

  // Reads the next record, which is of kind `Record`.
  // REQUIRES: next() is true.
  template <class Record>
  typename Record::Values read() {
    return Record::get(at_);
  }

 private:
  static constexpr size_t kPrefetchAhead = 512;

  bool next_chunk();

  ChunkChannel& channel_;
  const ChunkChannel::Chunk* chunk_ = nullptr;
  const uint8_t* at_ = nullptr;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_CHUNK_RECORDS_H_
