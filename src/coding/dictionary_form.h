// The forms a dictionary file can be in, and the conversion switches that
// decide which code word a line gives.
#ifndef TERMSIFT_CODING_DICTIONARY_FORM_H_
#define TERMSIFT_CODING_DICTIONARY_FORM_H_

#include <cstddef>

namespace termsift {

enum class DictionaryForm {
  kFullWidth,  // lines of full-width Shift-JIS kana
  kCod,        // one byte per kana, the code word itself
  kUtf8,       // lines of full-width kana in UTF-8
  kEucJp,      // lines of full-width kana in EUC-JP
};

// The two conversions a run applies to every word, each switched off by
// its option.
struct ConversionMode {
  bool no_cross = false;      // /NX: small and old kana stay as they are
  bool no_kana_fold = false;  // /NK: katakana stay katakana

  // The number of modes, and so of rows in the per-mode tables.
  static constexpr size_t kCount = 4;

  // The mode's row in the per-mode tables. The numbering puts the two modes
  // of each cross choice side by side, so tables that folding does not
  // change (hiragana) take the row index / 2.
  constexpr size_t table_index() const {
    return 2 * static_cast<size_t>(no_cross) + static_cast<size_t>(no_kana_fold);
  }
  // The mode whose table_index() is `index`.
  // REQUIRES: index < kCount.
  static constexpr ConversionMode of_table_index(size_t index) {
    return ConversionMode{index >= 2, (index & 1) != 0};
  }
  // True when neither conversion applies, so a COD-form byte is its own code.
  constexpr bool converts_nothing() const { return no_cross && no_kana_fold; }

  bool operator==(const ConversionMode&) const = default;
};

}  // namespace termsift

#endif  // TERMSIFT_CODING_DICTIONARY_FORM_H_
