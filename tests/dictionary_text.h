// Dictionary texts for the end-to-end tests: words of plain kana, whose
// Shift-JIS bytes sort as their code words do, and records of the reject
// log as the program writes them.
#ifndef TERMSIFT_TESTS_DICTIONARY_TEXT_H_
#define TERMSIFT_TESTS_DICTIONARY_TEXT_H_

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace termsift::testing {

inline constexpr const char* kInvalid = "Invalid word";
inline constexpr const char* kComment = "Comment     ";
inline constexpr const char* kDeleted = "Deleted     ";
inline constexpr const char* kNotFound = "Not found   ";

// One record of the reject log; `text` as the log shows it, with its line
// end when it has one.
inline std::string record(const std::string& name, long line, const char* reason,
                          const std::string& text) {
  char number[32];
  std::snprintf(number, sizeof number, "  %6ld : ", line);
  return name + number + reason + " : " + text;
}

// The log's records, one per CR LF ended line.
inline std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < log.size()) {
    size_t end = log.find("\r\n", from);
    end = end == std::string::npos ? log.size() : end + 2;
    lines.push_back(log.substr(from, end - from));
    from = end;
  }
  return lines;
}

inline bool is_deletion_record(const std::string& line) {
  return line.find(std::string(" : ") + kDeleted + " : ") != std::string::npos ||
         line.find(std::string(" : ") + kNotFound + " : ") != std::string::npos;
}

// Kana that neither folding nor the cross conversion changes, in dictionary
// order; their Shift-JIS bytes sort as their codes do.
inline const std::vector<std::string>& plain_kana() {
  static const std::vector<std::string> kana = [] {
    std::vector<std::string> out;
    const std::string all =
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも"
        "やゆよらりるれろわをん";
    for (size_t i = 0; i < all.size(); i += 3) out.push_back(sjis(all.substr(i, 3)));
    return out;
  }();
  return kana;
}

// `count` distinct words of four kana, in dictionary order, from `first`
// on in the enumeration of all such words.
inline std::vector<std::string> words_from(size_t first, size_t count) {
  const auto& kana = plain_kana();
  std::vector<std::string> words;
  for (size_t n = first; n < first + count; ++n) {
    std::string word;
    size_t rest = n;
    std::string digits[4];
    for (int k = 3; k >= 0; --k) {
      digits[k] = kana[rest % kana.size()];
      rest /= kana.size();
    }
    for (const std::string& d : digits) word += d;
    words.push_back(word);
  }
  return words;
}

// Random words of 1 to max_len plain kana, as Shift-JIS.
inline std::vector<std::string> random_words(size_t count, unsigned seed, int max_len) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  const auto& kana = plain_kana();
  for (size_t i = 0; i < count; ++i) {
    std::string word;
    const int len = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_len));
    for (int k = 0; k < len; ++k) word += kana[rng() % kana.size()];
    words.push_back(word);
  }
  return words;
}

inline std::string as_lines(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\r\n";
  return text;
}

}  // namespace termsift::testing

#endif  // TERMSIFT_TESTS_DICTIONARY_TEXT_H_
