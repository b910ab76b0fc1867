#include "ui/progress_display.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace termsift {

namespace {

// The save and restore of the cursor position that the plain display goes
// back by.
constexpr std::string_view kSaveCursor = "\x1b[s";
constexpr std::string_view kRestoreCursor = "\x1b[u";

// The plain display's name column, in bytes; the terminal display's, in
// columns.
constexpr size_t kNameColumn = 15;
constexpr std::string_view kGap = "  ";
// The room kept for the count, so that the name column does not move while
// the counts grow: as wide as "write  nnnnnn/nnnnnn line(s)".
constexpr size_t kCountRoom = 28;
// Narrower than this beside the count, a name says too little: the whole
// line is cut at the terminal's edge instead.
constexpr size_t kMinNameRoom = 12;
constexpr std::string_view kEllipsis = "...";
// Clears the rest of the line, where a longer line stood before.
constexpr std::string_view kClearToEnd = "\x1b[K";
// A terminal that does not say how wide it is.
constexpr size_t kDefaultColumns = 80;

std::string_view step_label(ProgressDisplay::Step step) {
  switch (step) {
    case ProgressDisplay::Step::kRead: return "read   ";
    case ProgressDisplay::Step::kSort: return "sort   ";
    case ProgressDisplay::Step::kWrite: return "write  ";
    case ProgressDisplay::Step::kMerge: return "merge  ";
  }
  return "";
}

// The longest start of `text` that takes at most `columns` columns.
std::string_view head_within(std::string_view text, size_t columns, ConsoleEncoding encoding) {
  size_t at = 0;
  size_t used = 0;
  while (at < text.size()) {
    const ConsoleCharacter c = first_console_character(text.substr(at), encoding);
    if (used + c.columns > columns) break;
    used += c.columns;
    at += c.length;
  }
  return text.substr(0, at);
}

// The longest end of `text` that takes at most `columns` columns. The
// characters are found from the start: a Shift-JIS trail byte may look like
// a lead byte.
std::string_view tail_within(std::string_view text, size_t columns, ConsoleEncoding encoding) {
  std::vector<ConsoleCharacter> characters;
  for (size_t at = 0; at < text.size(); at += characters.back().length) {
    characters.push_back(first_console_character(text.substr(at), encoding));
  }
  size_t start = text.size();
  size_t used = 0;
  for (size_t k = characters.size(); k-- > 0;) {
    if (used + characters[k].columns > columns) break;
    used += characters[k].columns;
    start -= characters[k].length;
  }
  return text.substr(start);
}

void pad_to(std::string& text, size_t columns, ConsoleEncoding encoding) {
  const size_t shown = display_columns(text, encoding);
  if (shown < columns) text.append(columns - shown, ' ');
}

// The count as both displays show it, e.g. "read    1024/ 44000 line(s)".
std::string count_text(const ProgressDisplay::Count& count) {
  char digits[64];
  if (count.total) {
    std::snprintf(digits, sizeof digits, "%6" PRId64 "/%6" PRId64 " line(s)", count.done,
                  *count.total);
  } else {
    std::snprintf(digits, sizeof digits, "%6" PRId64 " line(s)", count.done);
  }
  std::string text(step_label(count.step));
  text += digits;
  return text;
}

}  // namespace

size_t after_last_slash(std::string_view path) { return path.rfind('/') + 1; }

std::string fit_name(std::string_view name, size_t own_name_at, size_t columns,
                     ConsoleEncoding encoding) {
  std::string shown(name);
  // A control character would move the cursor; no encoding of the console
  // uses these bytes inside a character.
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (display_columns(shown, encoding) <= columns) return shown;
  const std::string_view whole = shown;
  const std::string_view own = whole.substr(own_name_at);
  if (columns < kEllipsis.size()) return std::string(head_within(own, columns, encoding));
  const size_t room = columns - kEllipsis.size();
  if (display_columns(own, encoding) <= room) {
    return std::string(kEllipsis) + std::string(tail_within(whole, room, encoding));
  }
  return std::string(head_within(own, room, encoding)) + std::string(kEllipsis);
}

void PlainProgressDisplay::begin(std::string_view file, std::optional<Count> first) {
  std::string text = shown_name(file);
  if (text.size() < kNameColumn) text.append(kNameColumn - text.size(), ' ');
  text += kGap;
  text += kSaveCursor;
  if (first) text += count_text(*first);
  write_(text);
}

void PlainProgressDisplay::update(const Count& count) {
  write_(std::string(kRestoreCursor) + count_text(count));
}

void PlainProgressDisplay::end() { write_("\n"); }

void TerminalProgressDisplay::begin(std::string_view file, std::optional<Count> first) {
  file_ = shown_name(file);
  own_name_at_shown_ = shown_offset(file, own_name_at_(file));
  count_ = first;
  redraw();
}

void TerminalProgressDisplay::update(const Count& count) {
  count_ = count;
  if (least_interval_.count() > 0 &&
      std::chrono::steady_clock::now() - last_redraw_ < least_interval_) {
    count_not_drawn_ = true;
    return;
  }
  redraw();
}

void TerminalProgressDisplay::end() {
  if (count_not_drawn_) redraw();
  write_("\n");
  file_.clear();
  count_.reset();
}

void TerminalProgressDisplay::redraw() {
  const size_t width = columns_();
  // The last column is left free: a terminal that has written it stands
  // ready to wrap, and some wrap at once.
  const size_t limit = (width == 0 ? kDefaultColumns : width) - 1;
  const std::string count = count_ ? count_text(*count_) : std::string();
  const size_t count_room = std::max(count.size(), kCountRoom);
  const bool roomy = limit >= kMinNameRoom + kGap.size() + count_room;
  const size_t name_room = roomy ? limit - kGap.size() - count_room : limit;
  std::string line = fit_name(file_, own_name_at_shown_, name_room, encoding_);
  pad_to(line, std::min(kNameColumn, name_room), encoding_);
  line += kGap;
  line += count;
  if (!roomy) line = std::string(head_within(line, limit, encoding_));
  write_("\r" + line + std::string(kClearToEnd));
  count_not_drawn_ = false;
  if (least_interval_.count() > 0) last_redraw_ = std::chrono::steady_clock::now();
}

}  // namespace termsift
