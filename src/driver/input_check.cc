/*
 * Tries the inputs in list order and stops at the first that cannot be opened. Only then is that
 * entry joined to its neighbours again, in search of a file whose name was split at '+' or '-'; a
 * find is added to the error text.
 */
#include "driver/input_check.h"

#include "platform/file_system.h"
#include "ui/fatal_error.h"

namespace termsift {

std::optional<std::string> bracketed_spelling(
    const InputList& inputs, size_t failed, const std::function<bool(const std::string&)>& exists) {
  // Each entry's flag is the operator before it, so the text between the
  // entries first..last is given back by the flags of the later ones.
  const auto joined = [&inputs](size_t first, size_t last) {
    std::string name = inputs[first].path;
    for (size_t k = first + 1; k <= last; ++k) {
      name += inputs[k].role == InputRole::kSubtract ? '-' : '+';
      name += inputs[k].path;
    }
    return name;
  };
  const size_t n = inputs.size();
  for (size_t length = n; length >= 2; --length) {
    // Keeps `failed` inside the run; the test prevents unsigned wrap when `length` exceeds failed
    // + 1. With three entries and failed = 1, length 3 tries 0..2, then length 2 tries 0..1 and
    // 1..2.
    const size_t lowest = failed + 1 >= length ? failed + 1 - length : 0;
    for (size_t first = lowest; first <= failed && first + length <= n; ++first) {
      const std::string name = joined(first, first + length - 1);
      if (exists(name)) return "[" + name + "]";
    }
  }
  return std::nullopt;
}

void check_inputs_openable(const InputList& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (can_open_for_reading(inputs[i].path)) continue;
    std::string text = format_message(Message::kCannotOpen, inputs[i].path);
    if (const std::optional<std::string> spelling = bracketed_spelling(
            inputs, i, [](const std::string& name) { return is_regular_file(name); })) {
      text += format_message(Message::kBracketHint, *spelling);
    }
    throw FatalError(std::move(text), kExitFatal);
  }
}

}  // namespace termsift
