// The Windows side of the test helpers that the unit tests of the core and
// of the Windows platform side use. Runs of the binary are the POSIX
// side's: the end-to-end tests run termsift.exe from Linux, through Wine.
#include "test_util.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include <windows.h>

namespace termsift::testing {

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("termsift_test_" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string sjis(std::string_view utf8) {
  const auto convert_error = [&] {
    return std::runtime_error("not convertible: " + std::string(utf8));
  };
  if (utf8.empty()) return std::string();
  const int size = static_cast<int>(utf8.size());
  const int wide_length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide_length == 0) throw convert_error();
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), wide_length);
  BOOL lost = FALSE;
  const int length = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                                           nullptr, 0, nullptr, &lost);
  if (length == 0 || lost) throw convert_error();
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, out.data(), length,
                        nullptr, nullptr);
  return out;
}

}  // namespace termsift::testing
