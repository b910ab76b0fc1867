#include "platform/file_system.h"

namespace termsift {

std::optional<std::string> first_nonempty_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::optional<std::string> value = get_env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace termsift
