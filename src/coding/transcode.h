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
// `from`, to `out` in that of `to` (FormRules::text_encoding). A character `to` lacks, and a byte
// that is no character of `from` (a lead byte whose character is cut short, an undefined code, a
// JIS X 0212 character), is shown as '?'. Bytes below 0x80 stay as they are. REQUIRES: `text` has
// `size` readable bytes.
void transcode(const uint8_t* text, size_t size, DictionaryForm from, DictionaryForm to,
               std::string& out);

}  // namespace termsift

#endif  // TERMSIFT_CODING_TRANSCODE_H_
