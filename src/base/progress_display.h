// What the stages of a run report while they work: the file a stage works
// on, and how far its step has gone (lines read, sorted or written, words
// merged). The displays behind it decide how that looks: the plain display
// is the one the program always had, the terminal display keeps every line
// to the terminal's width, the silent one shows nothing.
//
// Thread safety: the calls come from one thread at a time, never from two at
// once. The sort reports from the thread that runs the run builder (a batch
// sorted on several threads shows its lines there once it is sorted, and
// the calls of a batch sorted and written on the batch thread are recorded
// (base/progress_calls.h) and made there once that batch is done); a
// merge's output may report from the thread that writes the output, which
// starts after the stage before it has ended and is joined before the next
// one begins. A display therefore takes no lock.
#ifndef TERMSIFT_BASE_PROGRESS_DISPLAY_H_
#define TERMSIFT_BASE_PROGRESS_DISPLAY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/console_encoding.h"

namespace termsift {

class ProgressDisplay {
 public:
  // The step a count belongs to.
  enum class Step { kRead, kSort, kWrite, kMerge };

  // How far a step has gone: `done` of `total` lines, or `done` words when
  // the total is not known beforehand.
  struct Count {
    Step step;
    int64_t done;
    std::optional<int64_t> total;
  };

  virtual ~ProgressDisplay() = default;

  // A stage starts working on `file` (an input, the output or a run file):
  // a new line names it, showing `first` at once when there is one.
  virtual void begin(std::string_view file, std::optional<Count> first) = 0;
  // The stage's count now.
  // REQUIRES: begin() was called since the last end().
  virtual void update(const Count& count) = 0;
  // The stage's line is complete.
  virtual void end() = 0;
};

// Where a display's text goes (standard output, or a test's string).
using ProgressWriter = std::function<void(std::string_view text)>;

// The display of old: the name padded to 15 bytes, the cursor position
// saved after it, and every count written over the last one by going back
// there. Its bytes are those the program has always written, to a terminal
// or not.
class PlainProgressDisplay final : public ProgressDisplay {
 public:
  explicit PlainProgressDisplay(ProgressWriter write) : write_(std::move(write)) {}

  void begin(std::string_view file, std::optional<Count> first) override;
  void update(const Count& count) override;
  void end() override;

 private:
  ProgressWriter write_;
};

// The display for a terminal: every update redraws the whole line from its
// start, never wider than the terminal, so that a line never wraps. A name
// too long for the room left beside the count loses its directories first,
// from the left, then the end of the file's own name; it is cut between
// characters of the console's encoding, and padded by the columns it takes.
class TerminalProgressDisplay final : public ProgressDisplay {
 public:
  // `columns` tells the terminal's width at each redraw (it may change
  // while the program runs); text is given in `encoding`.
  TerminalProgressDisplay(ProgressWriter write, std::function<size_t()> columns,
                          ConsoleEncoding encoding)
      : write_(std::move(write)), columns_(std::move(columns)), encoding_(encoding) {}

  void begin(std::string_view file, std::optional<Count> first) override;
  void update(const Count& count) override;
  void end() override;

 private:
  void redraw();

  ProgressWriter write_;
  std::function<size_t()> columns_;
  ConsoleEncoding encoding_;
  std::string file_;
  std::optional<Count> count_;
};

// Shows nothing: for a run whose output is standard output, and for tests.
class SilentProgressDisplay final : public ProgressDisplay {
 public:
  void begin(std::string_view, std::optional<Count>) override {}
  void update(const Count&) override {}
  void end() override {}
};

// `name` made to take at most `columns` columns in `encoding`, as the
// terminal display shows a name: whole when it fits; else "..." and as much
// of its end as fits, when that keeps the file's own name (after the last
// '/') whole; else the start of the file's own name and "...". Control
// characters show as '?'. Never cut inside a character.
std::string fit_name(std::string_view name, size_t columns, ConsoleEncoding encoding);

}  // namespace termsift

#endif  // TERMSIFT_BASE_PROGRESS_DISPLAY_H_
