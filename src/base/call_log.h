// Calls recorded to be made later, in their order: on the same thread once
// the work they must follow is done, or on another thread. One format for
// every such record: the chunk records of base/chunk_records.h.
//
// A kind of call is a type of its own, the list of its arguments' fields,
// so that two kinds with the same fields stay apart:
//
//   struct EndCall : CallKind<> {};
//   struct UpdateCall : CallKind<ProgressDisplay::Step, int64_t, std::optional<int64_t>> {};
//
// A log or a channel carries the kinds of one CallKinds list, each record
// beginning with its kind's place in the list. Calls are recorded into a
// CallLog (kept in memory by the thread that holds it) or, with
// write_call, through a ChunkWriter (to the thread that reads the channel);
// make_next_call reads one back either way and makes it on a target, an
// object called as target(Kind{}, arguments...).
//
// Thread safety: a CallLog is used by one thread at a time; it is handed to
// another only together with the work it records, as the chunks of a
// channel are.
#ifndef TERMSIFT_BASE_CALL_LOG_H_
#define TERMSIFT_BASE_CALL_LOG_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/chunk_records.h"

namespace termsift {

template <class... Fields>
struct CallKind {
  // The record of one call: the kind's place, then the arguments.
  using Record = ChunkRecord<uint8_t, Fields...>;
};

template <class... Kinds>
struct CallKinds {
  static_assert(sizeof...(Kinds) <= 256, "a kind's place fits in a byte");

  // The place of `Kind` in the list, which its records begin with.
  template <class Kind>
  static constexpr uint8_t place_of() {
    static_assert((std::is_same_v<Kind, Kinds> || ...), "a kind of this list");
    constexpr bool kIsKind[] = {std::is_same_v<Kind, Kinds>...};
    uint8_t place = 0;
    while (!kIsKind[place]) ++place;
    return place;
  }

  // Calls `visit(Kind{})` for the kind at `place`.
  template <class Visit>
  static void visit(uint8_t place, Visit&& visit) {
    uint8_t at = 0;
    static_cast<void>(((place == at++ && (visit(Kinds{}), true)) || ...));
  }
};

// Reads the call at the head of `reader` (a ChunkReader, or a CallLog's)
// and makes it on `target`: target(Kind{}, arguments...), every run of
// bytes as Bytes.
// REQUIRES: reader.next() is true; the call is of a kind of `Kinds`.
template <class Kinds, class Reader, class Target>
void make_next_call(Reader& reader, Target&& target) {
  Kinds::visit(reader.template peek<uint8_t>(), [&](auto kind) {
    using Kind = decltype(kind);
    std::apply([&](uint8_t, const auto&... arguments) { target(Kind{}, arguments...); },
               reader.template read<typename Kind::Record>());
  });
}

// A NUL-terminated run of bytes as an argument of a call: with its NUL, so
// that it reads back NUL-terminated.
inline Bytes bytes_with_nul(const uint8_t* text) {
  return {text, std::strlen(reinterpret_cast<const char*>(text)) + 1};
}

// Hands a call of `Kind` over through `writer`; true when that handed a
// chunk over first (as ChunkWriter::write).
template <class Kinds, class Kind, class... Values>
bool write_call(ChunkWriter& writer, const Values&... arguments) {
  return writer.write<typename Kind::Record>(Kinds::template place_of<Kind>(), arguments...);
}

// The targets of several kinds of call as one: CallTargets{a, b} is called
// as whichever of a and b takes the call.
template <class... Targets>
struct CallTargets : Targets... {
  using Targets::operator()...;
};
template <class... Targets>
CallTargets(Targets...) -> CallTargets<Targets...>;

// Calls kept in memory, in their order.
template <class Kinds>
class CallLog {
 public:
  // Records a call of `Kind`.
  template <class Kind, class... Values>
  void add(const Values&... arguments) {
    using Record = typename Kind::Record;
    static_assert(std::is_same_v<Record, ChunkRecord<uint8_t, Values...>>,
                  "the arguments of the kind, of its types and in its order");
    const uint8_t place = Kinds::template place_of<Kind>();
    const size_t at = bytes_.size();
    const size_t size = Record::size(place, arguments...);
    // Room for the block that a short PaddedBytes field is copied as.
    bytes_.resize(at + size + kPaddedCopy);
    Record::put(bytes_.data() + at, place, arguments...);
    bytes_.resize(at + size);
  }

  // The bytes the recorded calls take.
  size_t bytes() const { return bytes_.size(); }

  // Makes the recorded calls on `target` in their order and forgets them;
  // when one throws, the calls after it are forgotten too.
  template <class Target>
  void replay(Target&& target) {
    const std::vector<uint8_t> calls = std::exchange(bytes_, {});
    Reader reader(calls);
    while (reader.next()) make_next_call<Kinds>(reader, target);
  }

  // Forgets the recorded calls unmade.
  void forget() { bytes_.clear(); }

 private:
  // Reads records as a ChunkReader does, from memory.
  class Reader {
   public:
    explicit Reader(const std::vector<uint8_t>& bytes)
        : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    bool next() const { return at_ < end_; }
    template <class T>
    T peek() const {
      const uint8_t* at = at_;
      return chunk_field::Codec<T>::get(at);
    }
    template <class Record>
    typename Record::Values read() {
      return Record::get(at_);
    }

   private:
    const uint8_t* at_;
    const uint8_t* end_;
  };

  std::vector<uint8_t> bytes_;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_CALL_LOG_H_
