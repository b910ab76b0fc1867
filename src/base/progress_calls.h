// The calls to a progress display as kinds of call (base/call_log.h): a
// display that records them, and a target that makes them again, for a
// stage whose progress must come out after the work of another thread.
#ifndef TERMSIFT_BASE_PROGRESS_CALLS_H_
#define TERMSIFT_BASE_PROGRESS_CALLS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/call_log.h"
#include "base/progress_display.h"

namespace termsift {

// begin(file, first): the file, then the first count's fields when there is
// one (its step present or not).
struct BeginCall
    : CallKind<Bytes, std::optional<ProgressDisplay::Step>, int64_t, std::optional<int64_t>> {};
struct UpdateCall : CallKind<ProgressDisplay::Step, int64_t, std::optional<int64_t>> {};
struct EndCall : CallKind<> {};

// Records the calls made on it into `log`, whose kinds include the three
// above.
template <class Log>
class ProgressRecorder final : public ProgressDisplay {
 public:
  explicit ProgressRecorder(Log& log) : log_(log) {}

  void begin(std::string_view file, std::optional<Count> first) override {
    const Bytes name{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    if (first) {
      log_.template add<BeginCall>(name, std::optional(first->step), first->done, first->total);
    } else {
      log_.template add<BeginCall>(name, std::optional<Step>(), int64_t{0},
                                   std::optional<int64_t>());
    }
  }
  void update(const Count& count) override {
    log_.template add<UpdateCall>(count.step, count.done, count.total);
  }
  void end() override { log_.template add<EndCall>(); }

 private:
  Log& log_;
};

// Makes recorded progress calls on `display`.
class ProgressReplay {
 public:
  explicit ProgressReplay(ProgressDisplay& display) : display_(display) {}

  void operator()(BeginCall, Bytes file, std::optional<ProgressDisplay::Step> step, int64_t done,
                  std::optional<int64_t> total) const {
    const std::string_view name(reinterpret_cast<const char*>(file.data), file.size);
    display_.begin(
        name, step ? std::optional<ProgressDisplay::Count>({*step, done, total}) : std::nullopt);
  }
  void operator()(UpdateCall, ProgressDisplay::Step step, int64_t done,
                  std::optional<int64_t> total) const {
    display_.update({step, done, total});
  }
  void operator()(EndCall) const { display_.end(); }

 private:
  ProgressDisplay& display_;
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_PROGRESS_CALLS_H_
