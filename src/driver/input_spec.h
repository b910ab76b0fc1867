// The input specification: names joined by '+' (add) and '-' (subtract),
// bracketed when they hold those characters, with wildcard patterns. A
// bracketed name may follow a form's name and ':' ("euc:[old.txt]"): its
// files are read in that form.
#ifndef TERMSIFT_DRIVER_INPUT_SPEC_H_
#define TERMSIFT_DRIVER_INPUT_SPEC_H_

#include <functional>
#include <string>
#include <string_view>

#include "job/merge_job.h"

namespace termsift {

// Receives the non-fatal warning for a pattern that matches no file.
using WarningSink = std::function<void(std::string_view text)>;

// Parses `input_spec` into the input list, expanding wildcard patterns.
// Returns at least one entry. A syntax error (the message and a caret line
// under the offending byte), a 129th entry, or an empty result are thrown as
// FatalError. The caret stands as many columns in as the bytes before the
// offending one take on the console (display_columns): under Shift-JIS one
// per byte, under UTF-8 two for a kana or kanji of three bytes.
InputList parse_input_spec(const std::string& input_spec, const WarningSink& warn);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_INPUT_SPEC_H_
