/*
 * Builds and recognises the names of run files and run directories, without touching the file
 * system. The formatter writes into the caller's buffer and allocates nothing, and run_file_name
 * wraps it in a string. The sweep for leftovers selects by the two checkers, so each must accept
 * what its builder makes.
 */
#include "platform/run_file_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace termsift {

namespace {

constexpr std::string_view kRunFilePrefix = "SF";
constexpr std::string_view kRunFileSuffix = ".TMP";
constexpr size_t kRunFileMinDigits = 4;

constexpr std::string_view kRunDirectoryPrefix = "termsift-";
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

// Returns the length without the NUL, or 0 with `out` untouched when name and NUL do not fit.
size_t format_run_file_name(char* out, size_t capacity, std::string_view directory, int number) {
  char digits[16];
  size_t count = 0;
  unsigned value = static_cast<unsigned>(number);
  // Digits come out lowest first, zero-padded to four, and are copied in reverse below: 12 is
  // stored as 2, 1, 0, 0 and written 0012.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < kRunFileMinDigits);
  const size_t length = directory.size() + kRunFilePrefix.size() + count + kRunFileSuffix.size();
  if (length + 1 > capacity) return 0;
  char* p = out;
  std::memcpy(p, directory.data(), directory.size());
  p += directory.size();
  std::memcpy(p, kRunFilePrefix.data(), kRunFilePrefix.size());
  p += kRunFilePrefix.size();
  while (count > 0) *p++ = digits[--count];
  std::memcpy(p, kRunFileSuffix.data(), kRunFileSuffix.size());
  p[kRunFileSuffix.size()] = '\0';
  return length;
}

std::string run_file_name(int number) {
  char name[32];
  format_run_file_name(name, sizeof name, "", number);
  return name;
}

bool is_run_file_name(std::string_view name) {
  // Checked first, so that prefix and suffix cannot overlap and both substr() calls stay in range.
  if (name.size() < kRunFilePrefix.size() + kRunFileMinDigits + kRunFileSuffix.size()) {
    return false;
  }
  if (name.substr(0, kRunFilePrefix.size()) != kRunFilePrefix) return false;
  if (name.substr(name.size() - kRunFileSuffix.size()) != kRunFileSuffix) return false;
  const std::string_view digits = name.substr(
      kRunFilePrefix.size(), name.size() - kRunFilePrefix.size() - kRunFileSuffix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string run_directory_name(const unsigned char (&random)[kRunDirectoryRandomBytes]) {
  std::string name(kRunDirectoryPrefix);
  // The remainder picks one of 62 characters: 61 gives '9', 62 wraps to 'A'.
  for (unsigned char b : random) name.push_back(kLetters[b % kLetters.size()]);
  return name;
}

bool is_run_directory_name(const std::string& name) {
  if (name.size() != kRunDirectoryPrefix.size() + kRunDirectoryRandomBytes ||
      name.compare(0, kRunDirectoryPrefix.size(), kRunDirectoryPrefix)) {
    return false;
  }
  // The search starts past the prefix, whose '-' is not in kLetters.
  return name.find_first_not_of(kLetters, kRunDirectoryPrefix.size()) == std::string::npos;
}

}  // namespace termsift
