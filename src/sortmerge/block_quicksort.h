// In-memory sort of one batch, whose word array is spread over pointer
// blocks: a quicksort with an explicit range stack of 20, a pivot chosen by
// how many blocks a range spans, Hoare partitioning, and insertion sort for
// short ranges inside one block.
#ifndef TERMSIFT_SORTMERGE_BLOCK_QUICKSORT_H_
#define TERMSIFT_SORTMERGE_BLOCK_QUICKSORT_H_

#include <cstdint>

#include "sortmerge/block_pool.h"

namespace termsift {

// Sorts batch.at(0 .. size-1) into ascending unsigned byte order of the
// words. `batch_start_line` and `line_counter` only feed the progress lines.
void sort_batch(const Batch& batch, int64_t batch_start_line,
                int64_t line_counter);

}  // namespace termsift

#endif  // TERMSIFT_SORTMERGE_BLOCK_QUICKSORT_H_
