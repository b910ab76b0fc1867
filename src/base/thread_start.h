// Every thread of the program is started here, so that what a new thread
// inherits from the thread that makes it (above all its signal mask) is
// decided in one place: the driver sets a guard once, and every pool of
// threads, whatever it does, starts its threads through start_thread.
#ifndef TERMSIFT_BASE_THREAD_START_H_
#define TERMSIFT_BASE_THREAD_START_H_

#include <functional>
#include <thread>

namespace termsift {

// Called around the creation of every thread: it calls `create_thread`
// once, on the calling thread, and may change the calling thread's state
// (block signals, say) for that call only, so that the new thread starts
// with it. An exception of `create_thread` passes through, the state
// restored.
using ThreadCreationGuard = void (*)(const std::function<void()>& create_thread);

// REQUIRES: no thread of the program has been started yet.
void set_thread_creation_guard(ThreadCreationGuard guard);

// Starts `body` on a new thread, through the guard when one is set;
// throws std::system_error as std::thread does when it cannot start.
std::thread start_thread(std::function<void()> body);

}  // namespace termsift

#endif  // TERMSIFT_BASE_THREAD_START_H_
