// Exit statuses of the program.
#ifndef TERMSIFT_UI_EXIT_STATUS_H_
#define TERMSIFT_UI_EXIT_STATUS_H_

namespace termsift {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitUsage = 2;

}  // namespace termsift

#endif  // TERMSIFT_UI_EXIT_STATUS_H_
