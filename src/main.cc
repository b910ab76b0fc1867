/*
 * Hands the arguments to the driver and returns its result.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return termsift::run_command_line(argc, argv); }
