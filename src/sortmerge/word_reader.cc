/*
 * Turns an input, line by line, into encoded words, one for each next_word() call. Leading comment
 * lines may be copied to the output; later comments and lines that fail to encode go to the reject
 * log. open() has to come first, as the form it detects picks the encoder.
 */
#include "sortmerge/word_reader.h"

#include <cstring>

#include "base/fatal_error.h"
#include "coding/encoders.h"
#include "coding/format.h"

namespace termsift {

// Uses out_ unchecked, so next_word() asks active() first.
void TopComments::copy(const uint8_t* line) {
  out_->write(line, std::strlen(reinterpret_cast<const char*>(line)));
  if (out_->failed()) fatal_error(Message::msg_disk_full, *path_);
}

// Clearing out_ makes repeat calls harmless: next_word() calls this for every non-comment line.
void TopComments::stop() {
  if (out_ == nullptr) return;
  if (at_stop_ == AtStop::kClose && !out_->close()) {
    fatal_error(Message::msg_disk_full, *path_);
  }
  out_ = nullptr;
}

WordReader::WordReader(const InputEntry& entry, ConversionMode conversion,
                       RejectLog& reject_log, TopComments& top_comments,
                       size_t buffer_size)
    : entry_(entry), conversion_(conversion), reject_log_(reject_log),
      top_comments_(top_comments), reader_(buffer_size) {}

bool WordReader::open() {
  src_form_ = detect_src_format(entry_.path);
  return reader_.open(entry_.path);
}

bool WordReader::next_word(uint8_t* word) {
  for (;;) {
    if (reader_.read_line(line_) == 0) {
      if (reader_.failed()) fatal_error(Message::msg_access_error, entry_.path);
      return false;
    }
    // Rejected lines count too: after a comment and a word, a bad line is logged as 3.
    ++line_counter_;
    if (line_[0] == kCommentMark) {
      if (top_comments_.active()) {
        top_comments_.copy(line_);
      } else {
        reject_log_.log_reject(entry_.path, line_, line_counter_,
                               RejectReason::comment, RecordText::kAsRead);
      }
      continue;
    }
    // Runs before encoding, so an invalid line also ends the top comments; reaching the end of
    // input does not.
    top_comments_.stop();
    const bool cod = src_form_ == DictionaryForm::kCod;
    const int length = cod ? encode_cod_line(word, line_, conversion_)
                           : encode_fullwidth_line(word, line_, conversion_);
    if (length < 0) {
      // A COD-form line is shown as the kana its bytes stand for.
      reject_log_.log_reject(entry_.path, line_, line_counter_,
                             RejectReason::invalid_word,
                             cod ? RecordText::kAsKana : RecordText::kAsRead);
      continue;
    }
    length_ = static_cast<size_t>(length);
    return true;
  }
}

}  // namespace termsift
