// The one way a merge runs on several threads. Its sources are filled on
// threads of their own (the lanes of a run merge, the inputs of a /NS merge
// read ahead), each through a chunk channel that one source of the merge
// reads; the calling thread merges them; and the sink's calls may be made
// on one more thread (SinkThread). The fillers start together or not at
// all, so that a merge whose threads the system refuses runs on the calling
// thread with nothing read; a sink thread the system refuses leaves the
// calls on the calling thread. However the merge ends, the fillers are
// stopped and joined before the sources they fill from go.
//
// Thread safety: the calling thread makes and uses this object. Each filler
// touches only what it fills from and its side of its channel; the sink
// thread is SinkThread's. Nothing else is shared while they run.
#ifndef TERMSIFT_MERGE_MERGE_THREADS_H_
#define TERMSIFT_MERGE_MERGE_THREADS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/gated_threads.h"
#include "job/merge_job.h"
#include "merge/merge_core.h"
#include "merge/sink_thread.h"

namespace termsift {

// Where the sink's calls are made.
enum class SinkCalls {
  kOnMergingThread,
  kOnThreadOfTheirOwn,
};

class MergeThreads {
 public:
  // Starts a thread for each of `fillers`; `stop` makes them end early (it
  // cancels their channels), and is called before they are joined. With
  // kOnThreadOfTheirOwn, once they run, starts a SinkThread for `sink`
  // too.
  // REQUIRES: each filler returns once `stop` has been called.
  MergeThreads(std::vector<std::function<void()>> fillers, std::function<void()> stop,
               MergeSink& sink, SinkCalls sink_calls);

  // False when the fillers could not start: nothing was read, and the
  // caller merges on its own thread.
  bool running() const { return fillers_.running(); }

  // Where the merge's calls go: the sink thread, or the sink itself. The
  // records that sources hand over go there too.
  MergeSink& sink() { return sink_thread_ ? *sink_thread_ : sink_; }

  // Starts the filled `sources` and merges them, with the `started` ones the
  // calling thread reads itself, into sink(), then waits for the sink's
  // calls; returns the duplicates dropped. A failure of the sink comes out
  // before one that the merge met later.
  // REQUIRES: running(); each of `started` stands at its first word.
  int64_t merge(std::span<MergeSource* const> sources, Duplicates duplicates, Deletions deletions,
                std::span<MergeSource* const> started = {});

 private:
  MergeSink& sink_;
  GatedThreads fillers_;
  std::optional<SinkThread> sink_thread_;  // after fillers_: joined before them
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_MERGE_THREADS_H_
