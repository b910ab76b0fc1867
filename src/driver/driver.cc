#include "driver/driver.h"

#include <cstdio>

#include "driver/messages.h"

namespace termsift {

int run_command_line(int /*argc*/, char** /*argv*/) {
  std::string_view banner = banner_text();
  std::fwrite(banner.data(), 1, banner.size(), stderr);
  return kExitSuccess;
}

}  // namespace termsift
