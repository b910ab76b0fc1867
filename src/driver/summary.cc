#include "driver/summary.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "ui/console_encoding.h"
#include "ui/messages.h"

namespace termsift {

namespace {

constexpr std::string_view kHole = "%s";
// Room for the counts, right-aligned: up to nine digits line up.
constexpr int kCountWidth = 9;

std::string_view label_of(SummaryLine line) {
  const std::string_view format = summary_format(line);
  return format.substr(0, format.find(kHole));
}

// The line's format with its holes filled in order: the label padded to
// `label_columns` and `count`, then `file`.
std::string summary_line(SummaryLine line, size_t label_columns, std::string_view count,
                         std::string_view file = {}) {
  const std::string_view format = summary_format(line);
  const std::string_view label = label_of(line);
  std::string text(label);
  text.append(label_columns - display_columns(label, console_encoding()), ' ');
  text.append(count);
  std::string_view rest = format.substr(label.size() + kHole.size());
  const size_t hole = rest.find(kHole);
  if (hole == std::string_view::npos) {
    text.append(rest);
  } else {
    text.append(rest.substr(0, hole));
    text.append(shown_name(file));
    text.append(rest.substr(hole + kHole.size()));
  }
  text.push_back('\n');
  return text;
}

std::string count_text(int64_t count) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%*" PRId64, kCountWidth, count);
  return digits;
}

}  // namespace

std::string closing_summary(const SummaryCounts& counts) {
  size_t label_columns = 0;
  for (size_t k = 0; k < kSummaryLineCount; ++k) {
    label_columns = std::max(
        label_columns, display_columns(label_of(static_cast<SummaryLine>(k)), console_encoding()));
  }
  std::string text = "\n";
  text +=
      summary_line(SummaryLine::kWritten, label_columns, count_text(counts.written), counts.output);
  text += summary_line(SummaryLine::kDuplicates, label_columns, count_text(counts.duplicates));
  text += summary_line(SummaryLine::kDeleted, label_columns, count_text(counts.deleted));
  text += summary_line(SummaryLine::kNotFound, label_columns, count_text(counts.not_found));
  text += summary_line(SummaryLine::kComments, label_columns, count_text(counts.comments));
  text += summary_line(SummaryLine::kInvalid, label_columns, count_text(counts.invalid));
  if (counts.reject_log) {
    text += summary_line(SummaryLine::kLog, label_columns, "", *counts.reject_log);
  }
  return text;
}

}  // namespace termsift
