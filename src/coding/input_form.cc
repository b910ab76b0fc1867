/*
 * Maps the names a user can type to forms and back again, both ways over the one table kNames.
 * Parsing scans it with ASCII case ignored. Naming a form that was read first turns it into a
 * NamedForm, so a message spells it just as a user may type it.
 */
#include "coding/input_form.h"

#include <array>
#include <utility>

namespace termsift {

namespace {

constexpr std::array<std::pair<std::string_view, NamedForm>, 7> kNames = {{
    {"sjis", NamedForm::kShiftJis},
    {"cod", NamedForm::kCod},
    {"utf8", NamedForm::kUtf8},
    {"euc", NamedForm::kEucJp},
    {"utf16", NamedForm::kUtf16},
    {"utf16le", NamedForm::kUtf16Le},
    {"utf16be", NamedForm::kUtf16Be},
}};

// Folds only `given`, so the names in kNames must be lower case: "UTF8" matches "utf8", but an
// upper-case table entry could never match.
bool same_letters(std::string_view given, std::string_view name) {
  if (given.size() != name.size()) return false;
  for (size_t i = 0; i < given.size(); ++i) {
    const char c =
        given[i] >= 'A' && given[i] <= 'Z' ? static_cast<char>(given[i] + ('a' - 'A')) : given[i];
    if (c != name[i]) return false;
  }
  return true;
}

std::string_view name_of(NamedForm form) {
  for (const auto& [name, named] : kNames) {
    if (named == form) return name;
  }
  return {};
}

}  // namespace

std::optional<NamedForm> named_form(std::string_view name) {
  for (const auto& [known, form] : kNames) {
    if (same_letters(name, known)) return form;
  }
  return std::nullopt;
}

std::string_view form_name(DictionaryForm form, std::optional<Utf16Order> utf16) {
  // A set order overrides `form`.
  if (utf16) {
    return name_of(*utf16 == Utf16Order::kLittleEndian ? NamedForm::kUtf16Le : NamedForm::kUtf16Be);
  }
  switch (form) {
    case DictionaryForm::kFullWidth: return name_of(NamedForm::kShiftJis);
    case DictionaryForm::kCod: return name_of(NamedForm::kCod);
    case DictionaryForm::kUtf8: return name_of(NamedForm::kUtf8);
    case DictionaryForm::kEucJp: return name_of(NamedForm::kEucJp);
  }
  return {};
}

}  // namespace termsift
