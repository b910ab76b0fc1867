#include "base/thread_start.h"

#include <utility>

namespace termsift {

namespace {

ThreadCreationGuard creation_guard = nullptr;

}  // namespace

void set_thread_creation_guard(ThreadCreationGuard guard) { creation_guard = guard; }

std::thread start_thread(std::function<void()> body) {
  std::thread thread;
  const auto create = [&] { thread = std::thread(std::move(body)); };
  if (creation_guard != nullptr) {
    creation_guard(create);
  } else {
    create();
  }
  return thread;
}

}  // namespace termsift
