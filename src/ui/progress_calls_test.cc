/*
 * Checks that progress calls kept in a CallLog and replayed later reach a display just as if made
 * on it directly. One function makes a fixed series of calls, first on a display that turns each
 * call into a string, then on the recorder that fills the log. Replaying into a second such
 * display must give the same strings and empty the log.
 */
#include "ui/progress_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/call_log.h"

namespace termsift {
namespace {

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
  static std::string text(const Count& count) {
    // A missing total becomes "?", so that it cannot pass for a total of 0: kRead with 0 of 0
    // gives "0:0/0", kMerge with 7 and no total "3:7/?".
    return std::to_string(static_cast<int>(count.step)) + ":" + std::to_string(count.done) + "/" +
           (count.total ? std::to_string(*count.total) : "?");
  }
};

// Every form of every progress call, in an order no kind repeats in.
void make_progress_calls(ProgressDisplay& display) {
  using Step = ProgressDisplay::Step;
  display.begin("in.txt", ProgressDisplay::Count{Step::kRead, 0, 0});
  display.update({Step::kRead, 4096, 5000});
  display.update({Step::kSort, -1, 1LL << 40});
  display.end();
  display.begin("", std::nullopt);
  display.update({Step::kMerge, 7, std::nullopt});
  // The name is a temporary, gone before the replay, so the log has to hold its characters itself.
  display.begin(std::string(3000, 'x'), ProgressDisplay::Count{Step::kWrite, 3, std::nullopt});
  display.end();
}

TEST(ProgressCallsTest, RecordedAndReplayedComeOutAsMadeDirectly) {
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

}  // namespace
}  // namespace termsift
