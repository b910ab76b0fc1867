// The hidden names under which a run keeps the new file of an output until
// it is renamed over the old one: ".termsift-<pid>-<n>.tmp", the same on
// every platform. Private to the platform's atomic output.
#ifndef TERMSIFT_PLATFORM_HIDDEN_NAME_H_
#define TERMSIFT_PLATFORM_HIDDEN_NAME_H_

#include <string>

namespace termsift {

// The hidden name of serial `serial` of process `pid`.
std::string hidden_name(unsigned long pid, unsigned serial);

// The process id in a hidden name of a run, or 0 when `name` is none.
long pid_of_hidden_name(const char* name);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_HIDDEN_NAME_H_
