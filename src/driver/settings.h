// The settings of one run, fixed by the driver before any stage starts.
#ifndef TERMSIFT_DRIVER_SETTINGS_H_
#define TERMSIFT_DRIVER_SETTINGS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace termsift {

// Dictionary forms, as `src_format` and `out_format` values.
inline constexpr int kFullWidthForm = 0;
inline constexpr int kCodForm = 1;
inline constexpr int kFormOfFirstInput = 2;  // `out_format` until resolved

struct Settings {
  int out_format = kFormOfFirstInput;
  bool no_cross = false;      // /NX: small kana stay small
  bool no_kana_fold = false;  // /NK: katakana stay katakana
  int conv_mode = 0;          // 2 * no_cross + no_kana_fold
  bool no_dup_check = false;  // /ND
  bool no_sort = false;       // /NS
  bool keep_top_comments = false;  // /TC, kept only for a single input
  std::string input_spec;
  std::string out_path;
  std::string temp_dir;  // empty or ending in '/'
};

inline int conv_mode_of(bool no_cross, bool no_kana_fold) {
  return 2 * static_cast<int>(no_cross) + static_cast<int>(no_kana_fold);
}

struct InputEntry {
  std::string path;
  int delete_flag = 0;  // 1: the file's words are subtracted
};

// The most entries an input list may hold.
inline constexpr size_t kMaxInputs = 128;

using InputList = std::vector<InputEntry>;

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_SETTINGS_H_
