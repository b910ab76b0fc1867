// The program: start-up, the choice of path, and the end of a run.
#ifndef TERMSIFT_DRIVER_DRIVER_H_
#define TERMSIFT_DRIVER_DRIVER_H_

namespace termsift {

// Runs the program on a command line and returns its exit status. Writes the
// banner first, and any fatal message to standard error.
int run_command_line(int argc, char** argv);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_DRIVER_H_
