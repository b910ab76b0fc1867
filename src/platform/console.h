// The progress display on standard output.
#ifndef TERMSIFT_PLATFORM_CONSOLE_H_
#define TERMSIFT_PLATFORM_CONSOLE_H_

namespace termsift {

// Writes a progress text to standard output. On a terminal it is shown at
// once: the texts rarely end a line, so line buffering would hide them.
[[gnu::format(printf, 1, 2)]] void show_progress(const char* format, ...);

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_CONSOLE_H_
