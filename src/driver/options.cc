#include "driver/options.h"

#include <cstring>

#include "ui/fatal_error.h"

namespace termsift {

namespace {

bool is_letter(char c, char upper) { return c == upper || c == upper + ('a' - 'A'); }

enum class OptionKind { kKnown, kUnknown };

// Only the first one or two letters after the prefix are looked at, so
// "/COD" is /C and "/NSX" is /NS. Of /C, /NC, /U and /E the last one given
// sets the output's form. /F takes a form's name after ':'; a name it does
// not know is a wrong command line, as reading every input in a form not
// asked for would be worse.
OptionKind apply_option(const char* arg, Settings& settings) {
  const char first = arg[1];
  if (is_letter(first, 'C')) {
    settings.out_form = DictionaryForm::kCod;
  } else if (is_letter(first, 'N')) {
    const char second = arg[2];
    if (is_letter(second, 'C')) {
      settings.out_form = DictionaryForm::kFullWidth;
    } else if (is_letter(second, 'D')) {
      settings.no_dup_check = true;
    } else if (is_letter(second, 'K')) {
      settings.conversion.no_kana_fold = true;
    } else if (is_letter(second, 'S')) {
      settings.no_sort = true;
    } else if (is_letter(second, 'X')) {
      settings.conversion.no_cross = true;
    } else {
      return OptionKind::kUnknown;
    }
  } else if (is_letter(first, 'T') && is_letter(arg[2], 'C')) {
    settings.keep_top_comments = true;
  } else if (is_letter(first, 'U')) {
    settings.out_form = DictionaryForm::kUtf8;
  } else if (is_letter(first, 'E')) {
    settings.out_form = DictionaryForm::kEucJp;
  } else if (is_letter(first, 'F') && arg[2] == ':') {
    settings.in_form = named_form(arg + 3);
    if (!settings.in_form) throw FatalError(std::string(usage_text()), kExitUsage);
  } else {
    return OptionKind::kUnknown;
  }
  return OptionKind::kKnown;
}

bool is_short_help(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && (is_letter(arg[1], 'H') || arg[1] == '?') &&
         arg[2] == '\0';
}

}  // namespace

bool is_option(const char* arg) {
  if (arg[0] == '-') return true;
  return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

InfoRequest find_info_request(int argc, const char* const* argv) {
  if (argc == 2 && is_short_help(argv[1])) return InfoRequest::kHelp;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return InfoRequest::kHelp;
    if (std::strcmp(argv[i], "--version") == 0) return InfoRequest::kVersion;
  }
  return InfoRequest::kNone;
}

void parse_options(int argc, const char* const* argv, Settings& settings) {
  int file_args = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is_option(arg)) {
      if (apply_option(arg, settings) == OptionKind::kUnknown) {
        settings.unknown_options.emplace_back(arg);
      }
      continue;
    }
    if (file_args == 0) {
      settings.input_spec = arg;
    } else if (file_args == 1) {
      settings.out_path = arg;
    }
    ++file_args;
  }
  // More than two is nearly always a shell glob that matched several files:
  // taking two of them would overwrite one input with another.
  if (argc < 3 || file_args != 2) {
    throw FatalError(std::string(usage_text()), kExitUsage);
  }
}

}  // namespace termsift
