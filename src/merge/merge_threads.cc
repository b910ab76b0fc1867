#include "merge/merge_threads.h"

#include <exception>
#include <system_error>
#include <utility>

namespace termsift {

MergeThreads::MergeThreads(std::vector<std::function<void()>> fillers, std::function<void()> stop,
                           MergeSink& sink, SinkCalls sink_calls)
    : sink_(sink), fillers_(std::move(fillers), std::move(stop)) {
  if (!fillers_.running() || sink_calls != SinkCalls::kOnThreadOfTheirOwn) return;
  try {
    sink_thread_.emplace(sink);
  } catch (const std::system_error&) {
    // The calls are made on the merging thread.
  }
}

int64_t MergeThreads::merge(std::span<MergeSource* const> sources, Duplicates duplicates,
                            Deletions deletions) {
  std::exception_ptr failure;
  int64_t dropped = 0;
  try {
    for (MergeSource* source : sources) source->start();
    dropped = merge_sources(sources, duplicates, deletions, sink());
  } catch (...) {
    if (!sink_thread_) throw;
    failure = std::current_exception();
  }
  if (sink_thread_) sink_thread_->finish(failure);
  return dropped;
}

}  // namespace termsift
