// Showing a line of one dictionary encoding in another: Shift-JIS (code
// page 932, the encoding of the full-width and COD forms), UTF-8 and
// EUC-JP, so that a log holds one encoding whatever its inputs were.
#ifndef TERMSIFT_CODING_TRANSCODE_H_
#define TERMSIFT_CODING_TRANSCODE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/dictionary_form.h"

namespace termsift {

// Appends the `size` bytes at `text`, in the text encoding of the form
// `from`, to `out` in that of `to` (FormRules::text_encoding); `from` may be
// `to`, which shows the text as strictly as another encoding would. EUC-JP
// is JIS X 0208 and JIS X 0212 with the half-width katakana: the
// extensions of code page 932 are no characters of it. A character `to`
// lacks, and a byte that is no character of `from` (a lead byte whose
// character is cut short, an undefined code), is shown as '?'. Bytes below
// 0x80 stay as they are.
// REQUIRES: `text` has `size` readable bytes.
void transcode(const uint8_t* text, size_t size, DictionaryForm from, DictionaryForm to,
               std::string& out);

}  // namespace termsift

#endif  // TERMSIFT_CODING_TRANSCODE_H_
