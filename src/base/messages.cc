#include "base/messages.h"

#include <iterator>

namespace termsift {

namespace {

#include "base/sjis_texts.inc"

constexpr std::string_view kMessageTable[] = {
    kCannotOpenText,   kAccessErrorText,  kBadFileSpecText,
    kDiskFullText,     kOutOfMemoryText,  kTooManyFilesText,
    kFileNotFoundText, kOutputIsInputText, kWaitingForRunText,
};
static_assert(std::size(kMessageTable) == kMessageCount,
              "one text for each Message, in its order");

}  // namespace

std::string_view banner_text() { return kBannerText; }
std::string_view usage_text() { return kUsageText; }

std::string_view message_format(Message message) {
  return kMessageTable[static_cast<size_t>(message)];
}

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
