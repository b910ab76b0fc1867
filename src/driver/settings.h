// The command line as read: the options and the two file arguments.
#ifndef TERMSIFT_DRIVER_SETTINGS_H_
#define TERMSIFT_DRIVER_SETTINGS_H_

#include <optional>
#include <string>
#include <vector>

#include "coding/dictionary_form.h"
#include "coding/input_form.h"

namespace termsift {

struct Settings {
  // /C, /NC, /U or /E, the last one given; without any the output takes
  // the form of the first input.
  std::optional<DictionaryForm> out_form;
  // /F:form, the last one given: the form of every input that names none.
  std::optional<NamedForm> in_form;
  ConversionMode conversion;       // /NX and /NK
  bool no_dup_check = false;       // /ND
  bool no_sort = false;            // /NS
  bool keep_top_comments = false;  // /TC, kept only for a single input
  std::string input_spec;
  std::string out_path;
  // Options the program does not know, as given: each is named in a
  // warning, so that a mistyped option is never taken for one that ran.
  std::vector<std::string> unknown_options;
};

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_SETTINGS_H_
