// The progress display on standard output.
#ifndef TERMSIFT_PLATFORM_CONSOLE_H_
#define TERMSIFT_PLATFORM_CONSOLE_H_

namespace termsift {

// Each stage of the progress display keeps to one line: the line names the
// file and saves the cursor position after the name, and every update of
// the count goes back there first, so that it overwrites the last one.
inline constexpr const char* kSaveCursor = "\x1b[s";
inline constexpr const char* kRestoreCursor = "\x1b[u";

// Writes a progress text to standard output. On a terminal it is shown at
// once: the texts rarely end a line, so line buffering would hide them. A
// write that fails (a pipe whose reader has gone, a full disk) ends the
// display for the rest of the run; the run itself goes on.
[[gnu::format(printf, 1, 2)]] void show_progress(const char* format, ...);

// Ends the progress display for the rest of the run: for a run whose output
// is standard output itself, where it would mix with the dictionary.
void stop_progress();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_CONSOLE_H_
