/*
 * Looks up fixed texts stored in both Shift_JIS and UTF-8, asking for the console's encoding at
 * each call, and puts an argument into a message that has a place for it.
 */
#include "base/messages.h"

#include <iterator>

namespace termsift {

namespace {

struct ConsoleText {
  std::string_view shift_jis;
  std::string_view utf8;
};

#include "base/console_texts.inc"

// Indexed by the Message's value, so the order matters; the assertion below checks only the number
// of entries.
constexpr ConsoleText kMessageTable[] = {
    kCannotOpenText,    kAccessErrorText,  kBadFileSpecText,  kDiskFullText,
    kOutOfMemoryText,   kTooManyFilesText, kFileNotFoundText, kOutputIsInputText,
    kWaitingForRunText, kNoWordsText,      kBracketHintText,
};
static_assert(std::size(kMessageTable) == kMessageCount, "one text for each Message, in its order");

std::string_view in_console_encoding(const ConsoleText& text) {
  return console_encoding() == ConsoleEncoding::kUtf8 ? text.utf8 : text.shift_jis;
}

}  // namespace

std::string_view banner_text() { return in_console_encoding(kBannerText); }
std::string_view version_text() { return in_console_encoding(kVersionText); }
std::string_view usage_text() { return in_console_encoding(kUsageText); }

std::string_view message_format(Message message) {
  return in_console_encoding(kMessageTable[static_cast<size_t>(message)]);
}

// Fills only the first "%s": for "a %s b" and "x", hole is 2, the tail starts at 4 and the result
// is "a x b". Without a hole the argument is dropped.
std::string format_message(Message message, std::string_view argument) {
  std::string_view format = message_format(message);
  std::string text;
  size_t hole = format.find("%s");
  if (hole == std::string_view::npos) return std::string(format);
  text.reserve(format.size() + argument.size());
  text.append(format.substr(0, hole));
  text.append(argument);
  text.append(format.substr(hole + 2));
  return text;
}

}  // namespace termsift
