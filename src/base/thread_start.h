// Every thread of the program is started here.
#ifndef TERMSIFT_BASE_THREAD_START_H_
#define TERMSIFT_BASE_THREAD_START_H_

#include <functional>
#include <thread>

namespace termsift {

// Wraps the start of each thread: it calls `create_thread`, which starts
// the thread, in a setting of its choice (for instance with signals
// blocked, which the new thread inherits).
using ThreadCreationGuard = void (*)(const std::function<void()>& create_thread);

// REQUIRES: no thread of the program has been started yet.
void set_thread_creation_guard(ThreadCreationGuard guard);

// Starts `body` on a new thread, through the guard when one is set;
// throws std::system_error as std::thread does when it cannot start.
std::thread start_thread(std::function<void()> body);

}  // namespace termsift

#endif  // TERMSIFT_BASE_THREAD_START_H_
