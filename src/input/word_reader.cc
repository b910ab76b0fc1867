#include "input/word_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "coding/character_cut.h"
#include "coding/form_reading.h"
#include "coding/format.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// True when read_line filled its piece of `size` bytes, at most `cap`,
// without reaching the line's end, so the line may go on.
bool fills_piece(const uint8_t* piece, size_t size, size_t cap) {
  return size == cap && piece[size - 1] != '\n';
}

// True when the `size` bytes of a line hold nothing but spaces, tabs and
// its line end.
bool is_blank(const uint8_t* line, size_t size) {
  return std::all_of(line, line + size,
                     [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; });
}

}  // namespace

void LineRecords::warn(const std::string& text) { write_to_stderr(text); }

void TopComments::copy(const uint8_t* bytes, size_t size) {
  out_.writer().write(bytes, size);
  if (out_.writer().failed()) write_failed(out_.name(), failure_cause(out_.writer().error()));
}

WordReader::WordReader(const InputEntry& entry, ConversionMode conversion, RejectLog& reject_log,
                       TopComments* top_comments, size_t buffer_size,
                       std::unique_ptr<InputFile> opened)
    : entry_(entry),
      conversion_(conversion),
      reject_log_(reject_log),
      top_comments_(top_comments),
      buffer_size_(buffer_size),
      file_(std::move(opened)) {}

bool WordReader::open() {
  if (!file_) {
    file_ = std::make_unique<InputFile>(buffer_size_);
    if (!file_->open(entry_.path, entry_.form)) return false;
  }
  reader_ = &file_->reader();
  src_form_ = file_->form();
  line_cap_ = form_rules(src_form_).max_word_line + 1;
  if (tallying_ == Tallying::kFormAndCounts) {
    entry_.tally->form = src_form_;
    entry_.tally->utf16 = file_->detected().utf16;
  }
  // With nothing converted every byte of a COD line would be a code; a file
  // taken for COD form only as no other form reads it must not make a word
  // of each heading or garbage line.
  codes_only_ = file_->detected().basis == FormBasis::kElimination && conversion_.converts_nothing()
                    ? CodLines::kCharactersOnly
                    : CodLines::kAnyCode;
  return true;
}

void WordReader::tell_guessed_form() {
  const DetectedForm& detected = file_->detected();
  if (detected.doubt == FormDoubt::kNone || seen_ == Seen::kNothing) return;
  warn(
      format_message(Message::kGuessedForm, form_name(detected.form, detected.utf16), entry_.path));
}

void WordReader::log_line(size_t size, bool goes_on, RejectReason reason, RecordText text) {
  // A record is text up to its NUL: the whole of a line that a NUL does not
  // end is shown, the NUL as a byte of no character.
  if (form_rules(src_form_).nul == NulInLine::kByteOfLine)
    std::replace(line_, line_ + size, '\0', '?');
  if (goes_on) {
    line_[cut_at_character(line_, size, src_form_)] = 0;
    reader_->skip_rest_of_line();
    if (reader_->failed()) fatal_error(Message::kAccessError, entry_.path);
  }
  if (records_ != nullptr) {
    records_->record(line_, line_counter_, reason, text);
  } else {
    reject_log_.log_reject(entry_.path, line_, line_counter_, reason, text);
  }
}

void WordReader::tell_text_after_ctrl_z() {
  const std::optional<TextReader::CtrlZEnd> end = reader_->ctrl_z_end();
  ended_at_ctrl_z_ = ended_at_ctrl_z_ || end.has_value();
  if (!end || !end->text_after || read_end_ == ReadEnd::kSpanEnd) return;
  const int64_t line = line_counter_ + (end->begins_line ? 1 : 0);
  warn(format_message(Message::kTextAfterCtrlZ, entry_.path, std::to_string(line)));
}

void WordReader::warn(const std::string& text) {
  if (records_ != nullptr) {
    records_->warn(text);
  } else {
    write_to_stderr(text);
  }
}

void WordReader::copy_rest_of_comment() {
  for (;;) {
    const size_t size = reader_->read_line(line_, line_cap_);
    if (reader_->failed()) fatal_error(Message::kAccessError, entry_.path);
    top_comments_->copy(line_, size);
    if (!fills_piece(line_, size, line_cap_)) return;
  }
}

void WordReader::count_into_tally() {
  if (tallying_ == Tallying::kNone) return;
  // Once, however often the end is read again.
  tallying_ = Tallying::kNone;
  entry_.tally->words += words_read_;
  entry_.tally->invalid_lines += invalid_lines_;
}

void WordReader::tell_file_end() {
  if (!told_form_) {
    told_form_ = true;
    tell_guessed_form();
  }
  if (seen_ == Seen::kLinesButNoWord) {
    // Told once, and the run goes on: the file may simply hold no word.
    seen_ = Seen::kTold;
    warn(format_message(Message::kNoWords, entry_.path));
  }
}

bool WordReader::next_word(uint8_t* word) {
  for (;;) {
    const Step step = next_step(word);
    if (step != Step::kRecorded) return step == Step::kWord;
  }
}

WordReader::Step WordReader::took_word(int length) {
  ++line_counter_;
  top_comments_ = nullptr;
  seen_ = Seen::kWord;
  ++words_read_;
  length_ = static_cast<size_t>(length);
  return Step::kWord;
}

WordReader::Step WordReader::next_step(uint8_t* word) {
  const FormRules& rules = form_rules(src_form_);
  // The quick ways below take words only (a comment line starts with no
  // character, an empty line gives no code), and never look whether a line
  // is COD text: where that must be looked at, they are not taken.
  const bool quick = codes_only_ == CodLines::kAnyCode;
  for (;;) {
    // A word's line well inside the reader's buffer is encoded as its end
    // is looked for.
    if (rules.encode_ahead != nullptr && quick) {
      const std::span<const uint8_t> ahead = reader_->plain_bytes();
      size_t line_size = 0;
      if (ahead.size() >= line_cap_ + 1) {
        const int length =
            rules.encode_ahead(word, ahead.data(), line_cap_ - 1, conversion_, line_size);
        if (length > 0) {
          reader_->consume(line_size);
          return took_word(length);
        }
      }
    }
    size_t size = 0;
    std::span<const uint8_t> in_place;
    if (rules.encode_in_place != nullptr && reader_->line_in_place(line_cap_ - 1, 0, in_place)) {
      // The line lies whole in the reader's buffer, and read_line would give
      // it whole: a word is encoded where it lies, without a copy, and any
      // other line is copied as read_line copies it.
      if (quick && !in_place.empty() && in_place[0] != kCommentMark) {
        const int length =
            rules.encode_in_place(word, in_place.data(), in_place.size(), conversion_);
        if (length > 0) return took_word(length);
      }
      std::memcpy(line_, in_place.data(), in_place.size());
      line_[in_place.size()] = '\n';
      line_[in_place.size() + 1] = 0;
      size = in_place.size() + 1;
    } else {
      // The line's start is read as a piece, so that the rest of a long
      // line can still be copied whole or skipped, as its start decides.
      size = reader_->read_line(line_, line_cap_);
    }
    if (size == 0) {
      if (reader_->failed()) fatal_error(Message::kAccessError, entry_.path);
      count_into_tally();
      tell_text_after_ctrl_z();
      if (read_end_ == ReadEnd::kFileEnd) tell_file_end();
      return Step::kEnd;
    }
    ++line_counter_;
    const bool goes_on = fills_piece(line_, size, line_cap_);
    if (line_[0] == kCommentMark) {
      if (top_comments_ != nullptr) {
        top_comments_->copy(line_, size);
        if (goes_on) copy_rest_of_comment();
        continue;
      }
      log_line(size, goes_on, RejectReason::kComment, as_read_from(src_form_));
      return Step::kRecorded;
    }
    top_comments_ = nullptr;
    const RecordText shown =
        rules.shown_as_kana ? RecordText::kAsKana : as_read_from(rules.text_encoding);
    // A line too long for a word is invalid as a whole.
    const bool encodable = !goes_on && (codes_only_ == CodLines::kAnyCode || is_cod_text(line_));
    const int length = encodable ? rules.encode_line(word, line_, size, conversion_) : -1;
    if (length > 0) {
      seen_ = Seen::kWord;
    } else if (seen_ == Seen::kNothing && !is_blank(line_, size)) {
      seen_ = Seen::kLinesButNoWord;
    }
    if (length < 0) {
      ++invalid_lines_;
      log_line(size, goes_on, RejectReason::kInvalidWord, shown);
      return Step::kRecorded;
    }
    ++words_read_;
    length_ = static_cast<size_t>(length);
    return Step::kWord;
  }
}

}  // namespace termsift
