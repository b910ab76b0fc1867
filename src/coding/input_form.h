// The form of an input as a user names it: on the command line, and in the
// messages and the summary that tell which form an input was read in.
#ifndef TERMSIFT_CODING_INPUT_FORM_H_
#define TERMSIFT_CODING_INPUT_FORM_H_

#include <optional>
#include <string_view>

#include "base/utf16_decoder.h"
#include "coding/dictionary_form.h"

namespace termsift {

// The forms a user can name. kUtf16 leaves the byte order to the file: its
// byte-order mark, else the order its units read as text in, else little
// endian.
enum class NamedForm { kShiftJis, kCod, kUtf8, kEucJp, kUtf16, kUtf16Le, kUtf16Be };

// The form called `name` ("sjis", "cod", "utf8", "euc", "utf16", "utf16le",
// "utf16be", in any case); nullopt for any other name.
std::optional<NamedForm> named_form(std::string_view name);

// The name of the form a file was read in: that of `form`, or of the UTF-16
// order when the file was UTF-16.
std::string_view form_name(DictionaryForm form, std::optional<Utf16Order> utf16);

}  // namespace termsift

#endif  // TERMSIFT_CODING_INPUT_FORM_H_
