#include "platform/run_directory.h"

#include <algorithm>
#include <cctype>

#include "platform/interrupt_cleanup.h"

// The names of run directories and run files, the same on every platform;
// the directories themselves are made in the platform's own side.

namespace termsift {

namespace {

constexpr std::string_view kPrefix = "termsift-";
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

bool is_run_file_name(std::string_view name) {
  constexpr std::string_view kRunPrefix = "SF";
  constexpr std::string_view kSuffix = ".TMP";
  if (name.size() < kRunPrefix.size() + 4 + kSuffix.size()) return false;
  if (name.substr(0, kRunPrefix.size()) != kRunPrefix) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view digits =
      name.substr(kRunPrefix.size(), name.size() - kRunPrefix.size() - kSuffix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool is_run_directory_name(const std::string& name) {
  if (name.size() != kPrefix.size() + kRunDirectoryRandomBytes ||
      name.compare(0, kPrefix.size(), kPrefix)) {
    return false;
  }
  return name.find_first_not_of(kLetters, kPrefix.size()) == std::string::npos;
}

std::string run_directory_name(const unsigned char (&random)[kRunDirectoryRandomBytes]) {
  std::string name(kPrefix);
  for (unsigned char b : random) name.push_back(kLetters[b % kLetters.size()]);
  return name;
}

void RunDirectory::reserve_numbers_below(int end) {
  end_ = std::max(end_, end);
  set_cleanup_run_numbers(0, end_);
}

std::string run_file_name(int number) {
  char name[32];
  format_run_file_name(name, sizeof name, "", number);
  return name;
}

}  // namespace termsift
