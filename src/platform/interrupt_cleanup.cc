#include "platform/interrupt_cleanup.h"

#include <cstring>

// The run file names, the same on every platform; the handlers are in the
// platform's own side.

namespace termsift {

size_t format_run_file_name(char* out, size_t capacity, std::string_view directory, int number) {
  char digits[16];
  size_t count = 0;
  unsigned value = static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < 4);
  static constexpr char kPrefix[] = "SF";
  static constexpr char kSuffix[] = ".TMP";
  const size_t length = directory.size() + 2 + count + 4;
  if (length + 1 > capacity) return 0;
  char* p = out;
  std::memcpy(p, directory.data(), directory.size());
  p += directory.size();
  std::memcpy(p, kPrefix, 2);
  p += 2;
  while (count > 0) *p++ = digits[--count];
  std::memcpy(p, kSuffix, 5);  // with its NUL
  return length;
}

}  // namespace termsift
