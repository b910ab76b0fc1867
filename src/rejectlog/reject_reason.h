// Why a line or word did not reach the output, as the reject log names it.
#ifndef TERMSIFT_REJECTLOG_REJECT_REASON_H_
#define TERMSIFT_REJECTLOG_REJECT_REASON_H_

namespace termsift {

enum class RejectReason { kInvalidWord = 0, kComment = 1, kDeleted = 2, kNotFound = 3 };

}  // namespace termsift

#endif  // TERMSIFT_REJECTLOG_REJECT_REASON_H_
