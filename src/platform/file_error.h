// A failed file operation, as the platform layer reports it: the callers
// turn it into the program's own message.
#ifndef TERMSIFT_PLATFORM_FILE_ERROR_H_
#define TERMSIFT_PLATFORM_FILE_ERROR_H_

#include <string>

namespace termsift {

struct FileError {
  std::string path;  // the name the user gave, not a temporary one
  int error_number;  // errno of the call that failed
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_FILE_ERROR_H_
