// The console mode the program changes, to be put back however it ends.
#ifndef TERMSIFT_PLATFORM_WINDOWS_CONSOLE_MODE_H_
#define TERMSIFT_PLATFORM_WINDOWS_CONSOLE_MODE_H_

namespace termsift {

// Gives standard output's console back the mode it had before the program
// turned on its virtual-terminal sequences; nothing when it did not. Runs
// at exit, and from the console's event handler before it ends the process.
void restore_console_mode();

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_WINDOWS_CONSOLE_MODE_H_
