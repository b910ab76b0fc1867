// Why a line or word did not reach the output, as the reject log names it.
#ifndef TERMSIFT_REJECTLOG_REJECT_REASON_H_
#define TERMSIFT_REJECTLOG_REJECT_REASON_H_

#include <cstdint>

namespace termsift {

enum class RejectReason : uint8_t { kInvalidWord = 0, kComment = 1, kDeleted = 2, kNotFound = 3 };

}  // namespace termsift

#endif  // TERMSIFT_REJECTLOG_REJECT_REASON_H_
