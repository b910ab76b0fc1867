/*
 * Checks that calls stored as records come back with the same arguments and in the same order when
 * they are made later. Two routes are tried: a CallLog filled and replayed on one thread, and a
 * ChunkChannel that one thread writes while another makes the calls. Expected results come from
 * making the same calls directly or from a formula both sides compute. The handlers take the kind
 * as their first argument, which tells calls with equal fields apart.
 */
#include "base/call_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/progress_calls.h"

namespace termsift {
namespace {

// Copies by length, so the text outlives the run's memory and a zero byte does not cut it short.
std::string string_of(Bytes run) {
  return std::string(reinterpret_cast<const char*>(run.data), run.size);
}

// Borrows the text: it must stay alive and unchanged while the run is in use.
Bytes bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A display that writes down each call it is given.
class WrittenDisplay final : public ProgressDisplay {
 public:
  void begin(std::string_view file, std::optional<Count> first) override {
    calls.push_back("begin " + std::string(file) + (first ? " " + text(*first) : ""));
  }
  void update(const Count& count) override { calls.push_back("update " + text(count)); }
  void end() override { calls.push_back("end"); }

  std::vector<std::string> calls;

 private:
  // A missing total becomes "?", so it cannot pass for a total of 0: 4096 of 5000 ends in
  // "4096/5000", 7 of an unknown total in "7/?".
  static std::string text(const Count& count) {
    return std::to_string(static_cast<int>(count.step)) + ":" + std::to_string(count.done) + "/" +
           (count.total ? std::to_string(*count.total) : "?");
  }
};

// Every form of every progress call, in an order no kind repeats in.
void make_progress_calls(ProgressDisplay& display) {
  using Step = ProgressDisplay::Step;
  display.begin("in.txt", ProgressDisplay::Count{Step::kRead, 0, 0});
  display.update({Step::kRead, 4096, 5000});
  // A negative count and a total beyond 32 bits would both change if a field were narrowed or made
  // unsigned.
  display.update({Step::kSort, -1, 1LL << 40});
  display.end();
  display.begin("", std::nullopt);
  display.update({Step::kMerge, 7, std::nullopt});
  // The name is a temporary that dies with this statement, so a recorder that kept only the view
  // would replay freed memory; the log has to hold the 3000 bytes itself.
  display.begin(std::string(3000, 'x'), ProgressDisplay::Count{Step::kWrite, 3, std::nullopt});
  display.end();
}

TEST(CallLogTest, ProgressCallsRecordedAndReplayedComeOutAsMadeDirectly) {
  WrittenDisplay direct;
  make_progress_calls(direct);

  CallLog<CallKinds<BeginCall, UpdateCall, EndCall>> log;
  ProgressRecorder recorder(log);
  make_progress_calls(recorder);
  EXPECT_GT(log.bytes(), 3000u);
  WrittenDisplay replayed;
  log.replay(ProgressReplay(replayed));
  EXPECT_EQ(replayed.calls, direct.calls);
  EXPECT_EQ(log.bytes(), 0u) << "a replayed log is empty";
  log.replay(ProgressReplay(replayed));
  EXPECT_EQ(replayed.calls.size(), direct.calls.size()) << "and replays nothing more";
}

struct NoteCall : CallKind<Bytes> {};
struct NumberCall : CallKind<int64_t, std::optional<uint16_t>> {};
struct WordCall : CallKind<PaddedBytes> {};
using TestKinds = CallKinds<NoteCall, NumberCall, WordCall>;

TEST(CallLogTest, KindsWithTheSameFieldsKeepTheirPlaces) {
  EXPECT_EQ(TestKinds::place_of<NoteCall>(), 0);
  EXPECT_EQ(TestKinds::place_of<NumberCall>(), 1);
  EXPECT_EQ(TestKinds::place_of<WordCall>(), 2);
  // A note and a word carry one run each; each comes back as its own kind.
  CallLog<TestKinds> log;
  const std::string text = "short";
  log.add<WordCall>(PaddedBytes{reinterpret_cast<const uint8_t*>(text.c_str()), text.size()});
  log.add<NoteCall>(bytes_of(text));
  std::vector<std::string> seen;
  log.replay(
      CallTargets{[&](NoteCall, Bytes note) { seen.push_back("note " + string_of(note)); },
                  [&](WordCall, Bytes word) { seen.push_back("word " + string_of(word)); },
                  [&](NumberCall, int64_t, std::optional<uint16_t>) { seen.push_back("number"); }});
  EXPECT_EQ(seen, (std::vector<std::string>{"word short", "note short"}));
}

TEST(CallLogTest, ACallThatThrowsEndsTheReplayAndTheRestIsForgotten) {
  CallLog<TestKinds> log;
  for (int64_t k = 0; k < 5; ++k) log.add<NumberCall>(k, std::optional<uint16_t>());
  std::vector<int64_t> made;
  // Throws on the third of five calls: 0 and 1 have been made, while 3 and 4 must be dropped with
  // the failed one, or the later replay would make them before 9.
  const auto make = [&](NumberCall, int64_t k, std::optional<uint16_t>) {
    if (k == 2) throw std::runtime_error("full");
    made.push_back(k);
  };
  const auto others = [](auto, const auto&...) {};
  EXPECT_THROW(log.replay(CallTargets{make, others}), std::runtime_error);
  EXPECT_EQ(made, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(log.bytes(), 0u);
  log.add<NumberCall>(int64_t{9}, std::optional<uint16_t>(uint16_t{65535}));
  log.replay(CallTargets{make, others});
  EXPECT_EQ(made, (std::vector<int64_t>{0, 1, 9}));
}

TEST(CallLogTest, CallsWrittenToAChannelAreMadeOnTheReadingThreadInTheirOrder) {
  // Enough calls to go round the ring many times, runs of every length up
  // to a few hundred bytes.
  constexpr int64_t kCalls = 20000;
  // A record must fit in one chunk. The longest note is 297 bytes, the largest multiple of 3 below
  // 300, so 1024 leaves ample room.
  ChunkChannel channel(4, 1024, kPaddedCopy);
  std::thread filler([&] {
    fill_channel(channel, [](ChunkWriter& writer) {
      std::string text;
      for (int64_t k = 0; k < kCalls; ++k) {
        // Length and letter follow from k, so the reading side can check a note without sharing
        // data: k = 27 gives 27 times 'b'. The buffer is reused, so the bytes must be in the chunk
        // before the next round.
        text.assign(static_cast<size_t>(k % 300), static_cast<char>('a' + k % 26));
        if (k % 3 == 0) {
          write_call<TestKinds, NoteCall>(writer, bytes_of(text));
        } else {
          // Odd k carry a value and even k none: 7 sends 7, 4 sends an absent field.
          const std::optional<uint16_t> low =
              k % 2 ? std::optional(static_cast<uint16_t>(k)) : std::nullopt;
          write_call<TestKinds, NumberCall>(writer, k, low);
        }
      }
    });
  });
  ChunkReader reader(channel);
  int64_t next = 0;
  while (reader.next()) {
    make_next_call<TestKinds>(
        reader, CallTargets{[&](NoteCall, Bytes note) {
                              EXPECT_EQ(next % 3, 0);
                              EXPECT_EQ(note.size, static_cast<size_t>(next % 300));
                              // Notes at multiples of 300 are empty and have no first byte to look
                              // at.
                              if (note.size > 0) {
                                EXPECT_EQ(note.data[0], 'a' + next % 26);
                              }
                              ++next;
                            },
                            [&](NumberCall, int64_t k, std::optional<uint16_t> low) {
                              EXPECT_EQ(k, next);
                              EXPECT_EQ(low.has_value(), k % 2 == 1);
                              if (low) {
                                EXPECT_EQ(*low, static_cast<uint16_t>(k));
                              }
                              ++next;
                            },
                            [&](WordCall, Bytes) { ADD_FAILURE() << "no word was written"; }});
  }
  filler.join();
  // The checks in the handlers cannot notice calls missing from the end; this count does.
  EXPECT_EQ(next, kCalls);
}

}  // namespace
}  // namespace termsift
