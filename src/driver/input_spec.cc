#include "driver/input_spec.h"

#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "ui/console_encoding.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// The scanner works on bytes. No byte of a multi-byte UTF-8 character is
// ASCII, so names in UTF-8 (as Windows gives them) scan by characters; in
// a Shift-JIS name a trail byte 0x5B or 0x5D counts as a bracket, and such
// a name cannot be given at all.
constexpr char kOpen = '[';
constexpr char kClose = ']';

struct ParsedName {
  std::string name;
  InputRole role;
  std::optional<NamedForm> form;
};

// The separator of a form's name from the bracketed name it is given for.
constexpr char kFormMark = ':';

// The form that `prefix`, the bytes of a plain name before a '[', names as
// "form:"; nullopt when it is none. A '[' inside a plain name is an error
// of syntax otherwise, so no name can be read as a form by mistake.
std::optional<NamedForm> form_prefix(std::string_view prefix) {
  if (prefix.empty() || prefix.back() != kFormMark) return std::nullopt;
  return named_form(prefix.substr(0, prefix.size() - 1));
}

enum class State { kNameStart, kPlainName, kInBrackets, kAfterBracket };

// Runs the scanner. Each name is handed to `add` as it ends. Returns npos
// when the whole text scanned, else the position of the offending byte.
template <typename AddName>
size_t scan(const std::string& spec, AddName&& add) {
  State state = State::kNameStart;
  // The role the operator before the next name gives it.
  InputRole next_role = InputRole::kAdd;
  ParsedName current{"", InputRole::kAdd, std::nullopt};
  size_t pos = 0;
  for (;;) {
    const char c = pos < spec.size() ? spec[pos] : '\0';
    const bool at_end = pos >= spec.size();
    switch (state) {
      case State::kNameStart:
        current = {"", next_role, std::nullopt};
        if (at_end || c == '+' || c == '-' || c == kClose) return pos;
        state = c == kOpen ? State::kInBrackets : State::kPlainName;
        if (c != kOpen) current.name.push_back(c);
        break;
      case State::kPlainName:
        if (at_end) {
          add(current);
          return std::string::npos;
        }
        if (c == '+' || c == '-') {
          next_role = c == '-' ? InputRole::kSubtract : InputRole::kAdd;
          add(current);
          state = State::kNameStart;
        } else if (c == kOpen || c == kClose) {
          current.form = c == kOpen ? form_prefix(current.name) : std::nullopt;
          if (!current.form) return pos;
          current.name.clear();
          state = State::kInBrackets;
        } else {
          current.name.push_back(c);
        }
        break;
      case State::kInBrackets:
        if (at_end || c == kOpen) return pos;
        if (c == kClose) {
          state = State::kAfterBracket;
        } else {
          current.name.push_back(c);
        }
        break;
      case State::kAfterBracket:
        if (at_end) {
          add(current);
          return std::string::npos;
        }
        if (c != '+' && c != '-') return pos;
        next_role = c == '-' ? InputRole::kSubtract : InputRole::kAdd;
        add(current);
        state = State::kNameStart;
        break;
    }
    ++pos;
  }
}

void append_entry(InputList& list, std::string path, const ParsedName& parsed) {
  if (list.size() >= kMaxInputs) fatal_error(Message::kTooManyFiles);
  list.push_back({std::move(path), parsed.role, parsed.form});
}

// A name is a pattern when its last component holds '*' or '?'.
void add_name(const ParsedName& parsed, InputList& list, const WarningSink& warn) {
  const std::string& name = parsed.name;
  const size_t base = file_name_offset(name);
  const std::string pattern = name.substr(base);
  if (pattern.find_first_of("*?") == std::string::npos) {
    append_entry(list, name, parsed);
    return;
  }
  const std::string directory = name.substr(0, base);
  const std::vector<FoundFile> matches = find_files(directory, pattern);
  if (matches.empty()) {
    warn(format_message(Message::kFileNotFound, name));
    return;
  }
  for (const FoundFile& match : matches) {
    // The limit applies to every match, also to one skipped for its size.
    if (list.size() >= kMaxInputs) fatal_error(Message::kTooManyFiles);
    if (match.size == 0) continue;
    append_entry(list, directory + match.name, parsed);
  }
}

}  // namespace

InputList parse_input_spec(const std::string& input_spec, const WarningSink& warn) {
  InputList list;
  const size_t error_at =
      scan(input_spec, [&](const ParsedName& parsed) { add_name(parsed, list, warn); });
  if (error_at != std::string::npos) {
    std::string text = format_message(Message::kBadFileSpec, input_spec);
    // The mark stands under the character where the name is shown.
    text.append(display_columns(shown_name(std::string_view(input_spec).substr(0, error_at)),
                                console_encoding()),
                ' ');
    text.append("^\n");
    throw FatalError(std::move(text), kExitFatal);
  }
  if (list.empty()) fatal_error(Message::kFileNotFound, input_spec);
  return list;
}

}  // namespace termsift
