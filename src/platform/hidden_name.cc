/*
 * Formats a process id and serial into one name, and recovers the id by matching prefix, digits
 * and suffix in turn.
 */
#include "platform/hidden_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace termsift {

namespace {

constexpr char kHiddenPrefix[] = ".termsift-";
constexpr char kHiddenSuffix[] = ".tmp";

}  // namespace

std::string hidden_name(unsigned long pid, unsigned serial) {
  // With a 64-bit long the longest name takes 10 + 20 + 1 + 10 + 4 characters and a NUL, 46 bytes.
  char name[64];
  std::snprintf(name, sizeof name, "%s%lu-%u%s", kHiddenPrefix, pid, serial, kHiddenSuffix);
  return name;
}

long pid_of_hidden_name(const char* name) {
  const size_t prefix = sizeof kHiddenPrefix - 1;
  if (std::strncmp(name, kHiddenPrefix, prefix) != 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(name + prefix, &end, 10);
  // Zero must be refused as an id, being the answer for no match.
  if (pid <= 0 || end == name + prefix || *end != '-') return 0;
  const char* serial = end + 1;
  const char* digits_end = serial;
  while (*digits_end >= '0' && *digits_end <= '9') ++digits_end;
  // ".termsift-812-3.tmp" gives 812; without the 3, or with text after the suffix, 0.
  if (digits_end == serial || std::strcmp(digits_end, kHiddenSuffix) != 0) return 0;
  return pid;
}

}  // namespace termsift
