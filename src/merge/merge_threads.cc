/*
 * Sets up the threads around a merge that itself runs on the calling thread, and makes sure that a
 * failure on either side comes out of merge() only after the sink thread has been joined.
 */
#include "merge/merge_threads.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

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
                            Deletions deletions, std::span<MergeSource* const> started) {
  std::exception_ptr failure;
  int64_t dropped = 0;
  try {
    for (MergeSource* source : sources) source->start();
    std::vector<MergeSource*> all(sources.begin(), sources.end());
    all.insert(all.end(), started.begin(), started.end());
    dropped = merge_sources(all, duplicates, deletions, sink());
  } catch (...) {
    // With a sink thread, the exception may be just the signal that the sink has failed; finish()
    // then throws the sink's own exception in its place.
    if (!sink_thread_) throw;
    failure = std::current_exception();
  }
  if (sink_thread_) sink_thread_->finish(failure);
  return dropped;
}

}  // namespace termsift
