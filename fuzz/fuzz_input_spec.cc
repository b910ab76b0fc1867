// Fuzzes the input-specification parser against a model written from its
// state table, with a form's name and ':' before brackets naming the form of
// the bracketed name: the same entries with the same roles and forms, the
// same warnings for patterns without a match, and the same fatal end (syntax error
// with the caret under the right byte, a 129th entry, or an empty result).
//
// Wildcard patterns are searched for in a fixed scratch directory that the
// target makes for itself at start-up and enters for every parse. So that a pattern never
// searches the rest of the file system, a specification that holds '*' or
// '?' has every '/' replaced by '_' (its patterns then all name the current
// directory); one without wildcards keeps its slashes.
// The longest input worth generating (scripts/fuzz.sh): -max_len=512
#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/input_spec.h"
#include "fuzz_support.h"
#include "ui/fatal_error.h"

namespace {

using termsift::FatalError;
using termsift::InputEntry;
using termsift::InputList;
using termsift::InputRole;
using termsift::Message;

struct FixtureFile {
  std::string name;
  size_t size;
};

// The regular files of the scratch directory in name order, as a search is
// to deliver them. The directory also holds what a search must leave out: a
// subdirectory, a hidden file and a link to a directory.
std::vector<FixtureFile>* g_fixture = nullptr;
const fuzz::ScratchDir* g_fixture_dir = nullptr;

void make_fixture() {
  static fuzz::ScratchDir dir("input_text");
  auto* files = new std::vector<FixtureFile>;
  auto add = [&](const std::string& name, size_t size) {
    fuzz::write_whole_file(dir.file(name), std::string(size, 'x'));
    files->push_back({name, size});
  };
  add("a.dic", 3);
  add("b.dic", 1);
  add("e.dic", 0);
  add("x-1.txt", 5);
  add("y+2.del", 2);
  add("z.del", 0);
  // Enough names for a pattern to pass the 128-entry limit, every tenth empty.
  for (int i = 0; i < 130; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%03d", i);
    add(name, i % 10 == 9 ? 0 : 1);
  }
  // A link to a regular file counts as one.
  if (::symlink("a.dic", dir.file("l.dic").c_str()) != 0) fuzz::fail("symlink failed");
  files->push_back({"l.dic", 3});
  // These must never be listed.
  std::filesystem::create_directory(dir.file("sub.dic"));
  if (::symlink("sub.dic", dir.file("ld.dic").c_str()) != 0) fuzz::fail("symlink failed");
  fuzz::write_whole_file(dir.file(".h.dic"), "hidden");
  std::sort(files->begin(), files->end(),
            [](const FixtureFile& a, const FixtureFile& b) { return a.name < b.name; });
  g_fixture = files;
  g_fixture_dir = &dir;
}

// What a parse should give.
struct Outcome {
  bool fatal = false;
  std::string text;  // the FatalError text
  InputList list;
  std::vector<std::string> warnings;
  bool long_name = false;         // a name of more than 79 bytes was met
  int names = 0;                  // names added so far
  size_t first_name_entries = 0;  // entries the first name gave
};

// Thrown inside the model to end it, like the program's fatal end.
struct ModelFatal {
  std::string text;
};

using Form = std::optional<termsift::NamedForm>;

void model_add_name(const std::string& name, bool flag, Form form, Outcome& out);

void model_add(const std::string& name, bool flag, Form form, Outcome& out) {
  const size_t before = out.list.size();
  model_add_name(name, flag, form, out);
  if (out.names++ == 0) out.first_name_entries = out.list.size() - before;
}

// The table's delete flag as the entry's role.
InputRole role_of(bool flag) { return flag ? InputRole::kSubtract : InputRole::kAdd; }

// The form a plain name's bytes before a '[' name as "form:", written out
// here in the order of NamedForm.
Form model_form_prefix(const std::string& prefix) {
  static const char* const kNames[] = {"sjis", "cod", "utf8", "euc", "utf16", "utf16le", "utf16be"};
  if (prefix.empty() || prefix.back() != ':') return std::nullopt;
  std::string lower = prefix.substr(0, prefix.size() - 1);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t k = 0; k < std::size(kNames); ++k) {
    if (lower == kNames[k]) return static_cast<termsift::NamedForm>(k);
  }
  return std::nullopt;
}

void model_add_name(const std::string& name, bool flag, Form form, Outcome& out) {
  if (name.size() > 79) out.long_name = true;
  const size_t slash = name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string pattern = name.substr(base);
  if (pattern.find_first_of("*?") == std::string::npos) {
    if (out.list.size() >= termsift::kMaxInputs) {
      throw ModelFatal{termsift::format_message(Message::kTooManyFiles)};
    }
    out.list.push_back({name, role_of(flag), form});
    return;
  }
  // Only the current directory is ever searched (see the top of the file).
  fuzz::check(base == 0, "model: a pattern with a directory part");
  std::vector<const FixtureFile*> matches;
  for (const FixtureFile& file : *g_fixture) {
    if (::fnmatch(pattern.c_str(), file.name.c_str(), FNM_NOESCAPE) == 0) {
      matches.push_back(&file);
    }
  }
  if (matches.empty()) {
    out.warnings.push_back(termsift::format_message(Message::kFileNotFound, name));
    return;
  }
  for (const FixtureFile* match : matches) {
    if (out.list.size() >= termsift::kMaxInputs) {
      throw ModelFatal{termsift::format_message(Message::kTooManyFiles)};
    }
    if (match->size == 0) continue;
    out.list.push_back({match->name, role_of(flag), form});
  }
}

// The scanner as its state table has it; returns the position of the
// offending byte, or npos.
size_t model_scan(const std::string& input_text, Outcome& out) {
  int state = 0;
  bool op_flag = false;
  std::string name;
  bool name_flag = false;
  Form form;
  size_t pos = 0;
  for (;;) {
    const char c = pos < input_text.size() ? input_text[pos] : '\0';
    const bool end = pos >= input_text.size();
    switch (state) {
      case 0:
        name.clear();
        name_flag = op_flag;
        form.reset();
        if (end || c == '+' || c == '-' || c == ']') return pos;
        if (c == '[') {
          state = 2;
        } else {
          name.push_back(c);
          state = 1;
        }
        break;
      case 1:
        if (end) {
          model_add(name, name_flag, form, out);
          return std::string::npos;
        }
        if (c == '+' || c == '-') {
          op_flag = c == '-';
          model_add(name, name_flag, form, out);
          state = 0;
        } else if (c == '[' && model_form_prefix(name)) {
          // A form's name and ':' before brackets: the bracketed name in it.
          form = model_form_prefix(name);
          name.clear();
          state = 2;
        } else if (c == '[' || c == ']') {
          return pos;
        } else {
          name.push_back(c);
        }
        break;
      case 2:
        if (end || c == '[') return pos;
        if (c == ']') {
          state = 3;
        } else {
          name.push_back(c);
        }
        break;
      case 3:
        if (end) {
          model_add(name, name_flag, form, out);
          return std::string::npos;
        }
        if (c != '+' && c != '-') return pos;
        op_flag = c == '-';
        model_add(name, name_flag, form, out);
        state = 0;
        break;
    }
    ++pos;
  }
}

Outcome model_parse(const std::string& input_text) {
  Outcome out;
  try {
    const size_t error_at = model_scan(input_text, out);
    if (error_at != std::string::npos) {
      throw ModelFatal{termsift::format_message(Message::kBadFileSpec, input_text) +
                       std::string(error_at, ' ') + "^\n"};
    }
    if (out.list.empty()) {
      throw ModelFatal{termsift::format_message(Message::kFileNotFound, input_text)};
    }
  } catch (const ModelFatal& fatal) {
    out.fatal = true;
    out.text = fatal.text;
    out.list.clear();
  }
  return out;
}

std::string describe(const InputList& list) {
  std::string s;
  for (const InputEntry& e : list) {
    s += "[" + fuzz::hex(e.path, 40) + "] " + std::to_string(static_cast<int>(e.role)) +
         (e.form ? " form " + std::to_string(static_cast<int>(*e.form)) : "") + "\n";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command-line argument ends at its first NUL.
  std::string input_text(reinterpret_cast<const char*>(data), size);
  input_text = input_text.substr(0, input_text.find('\0'));
  if (input_text.find_first_of("*?") != std::string::npos) {
    std::replace(input_text.begin(), input_text.end(), '/', '_');
  }

  // The corpus paths libFuzzer was given are relative to the directory it
  // started in, so the fixture is the current directory only during a parse.
  const fuzz::ChangeDir cd(g_fixture_dir->path());
  const Outcome expected = model_parse(input_text);
  Outcome got;
  int status = 0;
  try {
    got.list = termsift::parse_input_spec(
        input_text, [&](std::string_view text) { got.warnings.emplace_back(text); });
  } catch (const FatalError& error) {
    got.fatal = true;
    got.text = error.text();
    status = error.status();
  }

  if (got.fatal) {
    fuzz::check(status == termsift::kExitFatal, "a fatal end with a status other than 1",
                [&] { return std::to_string(status); });
  } else {
    fuzz::check(!got.list.empty() && got.list.size() <= termsift::kMaxInputs,
                "a returned list of 0 or more than 128 entries");
    // The first name is always an addition; but when it is a pattern that
    // gives no entry, the first entry comes from a later name, which may be
    // a deletion.
    fuzz::check(expected.first_name_entries == 0 || got.list.front().role == InputRole::kAdd,
                "the first name gave a deletion");
    for (const InputEntry& entry : got.list) {
      const bool in_spec = input_text.find(entry.path) != std::string::npos;
      const bool found =
          std::any_of(g_fixture->begin(), g_fixture->end(),
                      [&](const FixtureFile& f) { return f.name == entry.path && f.size > 0; });
      fuzz::check(in_spec || found, "an entry that is neither a name of the text nor a match",
                  [&] { return fuzz::hex(entry.path); });
    }
  }

  // What the parser does with a name longer than its 79-byte buffer is its
  // own choice: either the model's result or a fatal end is accepted there.
  if (expected.long_name && got.fatal) return 0;

  fuzz::check(got.fatal == expected.fatal, "fatal end differs from the model", [&] {
    return "input: " + fuzz::hex(input_text) +
           "\nmodel: " + (expected.fatal ? fuzz::hex(expected.text) : describe(expected.list)) +
           "\ngot: " + (got.fatal ? fuzz::hex(got.text) : describe(got.list));
  });
  fuzz::check(got.text == expected.text, "fatal message differs from the model", [&] {
    return "input: " + fuzz::hex(input_text) + "\nmodel: " + fuzz::hex(expected.text) +
           "\ngot: " + fuzz::hex(got.text);
  });
  fuzz::check(got.warnings == expected.warnings, "warnings differ from the model",
              [&] { return "input: " + fuzz::hex(input_text); });
  if (!got.fatal) {
    bool same = got.list.size() == expected.list.size();
    for (size_t i = 0; same && i < got.list.size(); ++i) {
      same = got.list[i].path == expected.list[i].path &&
             got.list[i].role == expected.list[i].role && got.list[i].form == expected.list[i].form;
    }
    fuzz::check(same, "entries differ from the model", [&] {
      return "input: " + fuzz::hex(input_text) + "\nmodel:\n" + describe(expected.list) + "got:\n" +
             describe(got.list);
    });
  }
  return 0;
}
