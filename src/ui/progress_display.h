// What the stages of a run report while they work: the file a stage works
// on, and how far its step has gone (lines read, sorted or written, words
// merged). The displays behind it decide how that looks: the plain display
// writes the same bytes to any output, the terminal display keeps every
// line to the terminal's width, the silent one shows nothing.
//
// Thread safety: the calls come from one thread at a time, never from two at
// once. The sort reports from the thread that runs the run builder (a batch
// sorted on several threads shows its lines there once it is sorted, and
// the calls of a batch sorted and written on the batch thread are recorded
// (ui/progress_calls.h) and made there once that batch is done); a
// merge's output may report from the thread that writes the output, which
// starts after the stage before it has ended and is joined before the next
// one begins. A display therefore takes no lock.
#ifndef TERMSIFT_UI_PROGRESS_DISPLAY_H_
#define TERMSIFT_UI_PROGRESS_DISPLAY_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/console_encoding.h"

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

// The plain display: the name padded to 15 bytes, the cursor position saved
// after it, and every count written over the last one by going back there;
// the same bytes to a terminal or not.
class PlainProgressDisplay final : public ProgressDisplay {
 public:
  explicit PlainProgressDisplay(ProgressWriter write) : write_(std::move(write)) {}

  void begin(std::string_view file, std::optional<Count> first) override;
  void update(const Count& count) override;
  void end() override;

 private:
  ProgressWriter write_;
};

// Where the file's own name begins in a path: after its last directory
// separator.
using OwnNameOffset = size_t (*)(std::string_view path);

// After the last '/', 0 without one.
size_t after_last_slash(std::string_view path);

// The display for a terminal: an update redraws the whole line from its
// start, never wider than the terminal, so that a line never wraps. A name
// too long for the room left beside the count loses its directories first,
// from the left, then the end of the file's own name; it is cut between
// characters of the console's encoding, and padded by the columns it takes.
// Updates that come closer together than `least_interval` after a redraw
// are not drawn (a console that draws slowly would hold the run up), but
// the last count of a line is always shown before the line ends.
class TerminalProgressDisplay final : public ProgressDisplay {
 public:
  // `columns` tells the terminal's width at each redraw (it may change
  // while the program runs); text is given in `encoding`; `own_name_at`
  // finds the file's own name in a path as the system separates it.
  TerminalProgressDisplay(ProgressWriter write, std::function<size_t()> columns,
                          ConsoleEncoding encoding,
                          std::chrono::milliseconds least_interval = std::chrono::milliseconds(0),
                          OwnNameOffset own_name_at = after_last_slash)
      : write_(std::move(write)),
        columns_(std::move(columns)),
        encoding_(encoding),
        least_interval_(least_interval),
        own_name_at_(own_name_at) {}

  void begin(std::string_view file, std::optional<Count> first) override;
  void update(const Count& count) override;
  void end() override;

 private:
  void redraw();

  ProgressWriter write_;
  std::function<size_t()> columns_;
  ConsoleEncoding encoding_;
  std::chrono::milliseconds least_interval_;
  OwnNameOffset own_name_at_;
  std::string file_;              // as shown (shown_name)
  size_t own_name_at_shown_ = 0;  // where the file's own name begins in file_
  std::optional<Count> count_;
  std::chrono::steady_clock::time_point last_redraw_;
  bool count_not_drawn_ = false;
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
// of its end as fits, when that keeps the file's own name (from byte
// `own_name_at` on) whole; else the start of the file's own name and "...".
// Control characters show as '?'. Never cut inside a character.
std::string fit_name(std::string_view name, size_t own_name_at, size_t columns,
                     ConsoleEncoding encoding);

}  // namespace termsift

#endif  // TERMSIFT_UI_PROGRESS_DISPLAY_H_
