// The test helpers that need nothing of the system beyond the C++ library;
// the rest are in the side of each platform.
#include "test_util.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace termsift::testing {

// Builds test bytes, carries them to and from disk, and describes them when a check fails. Both
// file functions open in binary mode, so line ends pass through untranslated, and throw when the
// stream fails. Apart from the path a TempDir holds, nothing is shared between calls.
std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // An empty file inserts nothing and sets failbit on content, yet str() still returns an empty
  // string.
  content << in.rdbuf();
  return content.str();
}

std::string repeated(std::string_view text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string hex(std::string_view bytes, size_t limit) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Without the cast, a byte such as 0x80 could sign-extend to FFFFFF80 and be cut short by the
    // four-byte buffer.
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += digits;
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

std::string dos_text(std::string_view utf8) {
  std::string plain = sjis(utf8);
  std::string out;
  out.reserve(plain.size() + plain.size() / 8);
  for (char c : plain) {
    // Safe after conversion, because no Shift-JIS trail byte equals 0x0A.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // A difference at byte 100 shows bytes 84 to 131. When one string is a prefix, at is its size,
  // so from stays within both.
  const size_t from = at < 16 ? 0 : at - 16;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << at << ": actual " << ::testing::PrintToString(actual.substr(from, 48)) << " expected "
         << ::testing::PrintToString(expected.substr(from, 48));
}

std::vector<std::string> dos_line_pieces(const std::string& bytes, size_t max_len) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\x1a') break;
    piece.push_back(c);
    // With max_len 3, "abc\r\nde" gives "abc", "\n" and "de": the CR takes no room, and a line end
    // after a full piece stands alone.
    if (c == '\n' || piece.size() == max_len) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace termsift::testing
