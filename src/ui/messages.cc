/*
 * Supplies the program's fixed texts in the console's encoding. Each text is kept in both
 * encodings and in_console_encoding chooses at every call, so a later change of encoding does not
 * alter texts already handed out. Messages and summary lines are found by using the enum value as
 * a table index, and format_message then fills in names or numbers through shown_name.
 */
#include "ui/messages.h"

#include <iterator>

namespace termsift {

namespace {

struct ConsoleText {
  std::string_view shift_jis;
  std::string_view utf8;
};

#include "ui/console_texts.inc"

// The size is deduced from the entries, so a missing text fails the assertion below; two swapped
// texts would not.
constexpr ConsoleText kMessageTable[] = {
    kCannotOpenText,       kAccessErrorText,      kBadFileSpecText,      kDiskFullText,
    kOutOfMemoryText,      kTooManyFilesText,     kFileNotFoundText,     kOutputIsInputText,
    kWaitingForReaderText, kOutputIsWorkFileText, kTextAfterCtrlZText,   kNoWordsText,
    kBracketHintText,      kUnknownOptionText,    kTooManyOpenFilesText, kNamesNotStoredText,
    kAccessNotKeptText,    kGuessedFormText,
};
static_assert(std::size(kMessageTable) == kMessageCount, "one text for each Message, in its order");

constexpr ConsoleText kSummaryTable[] = {
    kSummaryWrittenText,  kSummaryDuplicatesText, kSummaryDeletedText, kSummaryNotFoundText,
    kSummaryCommentsText, kSummaryInvalidText,    kSummaryLogText,     kSummaryInputText,
};
static_assert(std::size(kSummaryTable) == kSummaryLineCount,
              "one text for each SummaryLine, in its order");

std::string_view in_console_encoding(const ConsoleText& text) {
  return console_encoding() == ConsoleEncoding::kUtf8 ? text.utf8 : text.shift_jis;
}

}  // namespace

std::string_view banner_text() { return in_console_encoding(kBannerText); }
std::string_view version_text() { return in_console_encoding(kVersionText); }
std::string_view usage_text() { return in_console_encoding(kUsageText); }
std::string help_text(ManualForm manual) {
  const std::string_view text = in_console_encoding(kHelpText);
  if (manual == ManualForm::kManualPage) return std::string(text);
  // The help's last line tells where the manual is.
  const size_t last_line = text.rfind('\n', text.size() - 2) + 1;
  // The search started at size() - 2 to step over the closing newline: in "a\nb\n" it finds index
  // 1, last_line is 2 and "a\n" is kept.
  return std::string(text.substr(0, last_line)).append(in_console_encoding(kHelpHtmlEndingText));
}

std::string_view summary_format(SummaryLine line) {
  return in_console_encoding(kSummaryTable[static_cast<size_t>(line)]);
}

std::string_view message_format(Message message) {
  return in_console_encoding(kMessageTable[static_cast<size_t>(message)]);
}

std::string format_message(Message message, std::string_view argument, std::string_view second) {
  std::string_view format = message_format(message);
  std::string text;
  text.reserve(format.size() + argument.size() + second.size());
  // Fills holes from left to right and stops when none is left, so a surplus argument is dropped.
  for (const std::string_view filling : {argument, second}) {
    const size_t hole = format.find("%s");
    if (hole == std::string_view::npos) break;
    text.append(format.substr(0, hole));
    // Every argument is a name or a number.
    text.append(shown_name(filling));
    // The search goes on in the rest of the format, not in the text built so far, so a name
    // containing %s is not filled in turn.
    format.remove_prefix(hole + 2);
  }
  text.append(format);
  return text;
}

}  // namespace termsift
