#include "driver/summary.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "ui/console_encoding.h"
#include "ui/messages.h"
#include "ui/progress_display.h"

namespace termsift {

namespace {

constexpr std::string_view kHole = "%s";
// Room for the counts, right-aligned: up to nine digits line up.
constexpr int kCountWidth = 9;

// Every format needs a hole: without one the label would be the whole format, and the substr past
// it in summary_line would throw.
std::string_view label_of(SummaryLine line) {
  const std::string_view format = summary_format(line);
  return format.substr(0, format.find(kHole));
}

// The line's format with its holes filled in order: the label padded to
// `label_columns` and `count`, then the `rest`.
std::string summary_line(SummaryLine line, size_t label_columns, std::string_view count,
                         std::initializer_list<std::string_view> rest = {}) {
  const std::string_view format = summary_format(line);
  const std::string_view label = label_of(line);
  std::string text(label);
  text.append(label_columns - display_columns(label, console_encoding()), ' ');
  text.append(count);
  std::string_view tail = format.substr(label.size() + kHole.size());
  for (const std::string_view value : rest) {
    const size_t hole = tail.find(kHole);
    if (hole == std::string_view::npos) break;
    text.append(tail.substr(0, hole));
    text.append(value);
    tail = tail.substr(hole + kHole.size());
  }
  text.append(tail);
  text.push_back('\n');
  return text;
}

// `name` as shown, cut to `columns` as the terminal display cuts it.
std::string fitted_name(std::string_view name, size_t columns) {
  return fit_name(shown_name(name), shown_offset(name, file_name_offset(name)), columns,
                  console_encoding());
}

std::string count_text(int64_t count) {
  // The width is a minimum: a ten-digit count is printed whole and pushes its line one column out.
  // The buffer holds any int64_t.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%*" PRId64, kCountWidth, count);
  return digits;
}

}  // namespace

std::string closing_summary(const SummaryCounts& counts, size_t columns) {
  size_t label_columns = 0;
  for (size_t k = 0; k < kSummaryLineCount; ++k) {
    label_columns = std::max(
        label_columns, display_columns(label_of(static_cast<SummaryLine>(k)), console_encoding()));
  }
  std::string text = "\n";
  text += summary_line(SummaryLine::kWritten, label_columns, count_text(counts.written),
                       {shown_name(counts.output)});
  text += summary_line(SummaryLine::kDuplicates, label_columns, count_text(counts.duplicates));
  text += summary_line(SummaryLine::kDeleted, label_columns, count_text(counts.deleted));
  text += summary_line(SummaryLine::kNotFound, label_columns, count_text(counts.not_found));
  text += summary_line(SummaryLine::kComments, label_columns, count_text(counts.comments));
  text += summary_line(SummaryLine::kInvalid, label_columns, count_text(counts.invalid));
  for (const InputCounts& input : counts.inputs) {
    const std::string invalid = std::to_string(input.invalid);
    const std::string words = count_text(input.words);
    // The last column stays free: a character there moves the cursor on.
    const size_t used = display_columns(
        summary_line(SummaryLine::kInput, label_columns, words, {invalid, input.form, ""}),
        console_encoding());
    // A terminal of unknown width shows the name whole.
    const size_t room = columns == 0 ? SIZE_MAX : columns > used ? columns - used : 0;
    text += summary_line(SummaryLine::kInput, label_columns, words,
                         {invalid, input.form, fitted_name(input.name, room)});
  }
  if (counts.reject_log) {
    text += summary_line(SummaryLine::kLog, label_columns, "", {shown_name(*counts.reject_log)});
  }
  return text;
}

}  // namespace termsift
