#include "merge/code_word_file.h"

#include "coding/dictionary_line.h"
#include "merge/key_ranges.h"
#include "ui/fatal_error.h"

namespace termsift {

namespace {

// Up to 128 of these are open at once, and the whole merge is meant to
// stay within a few MiB.
constexpr size_t kReadBuffer = 4 * 1024;
// The header is read with room for four characters.
constexpr size_t kHeaderPiece = 4;

}  // namespace

CodeWordFileSource::CodeWordFileSource(const RunDirectory& directory, int number, Header header,
                                       std::string name, std::span<uint8_t> buffer)
    : directory_(directory),
      number_(number),
      path_(directory.file_path(number)),
      header_(header),
      name_(std::move(name)),
      reader_(buffer.empty() ? TextReader(kReadBuffer) : TextReader(buffer)) {}

CodeWordFileSource::CodeWordFileSource(const CodeWordFileSource& run, uint64_t begin, uint64_t end,
                                       InputRole role, std::span<uint8_t> buffer,
                                       const std::atomic<bool>& stop)
    : directory_(run.directory_),
      number_(run.number_),
      path_(run.path_),
      header_(Header::kNone),
      name_(run.name_),
      reader_(buffer),
      stop_(&stop) {
  role_ = role;
  reader_.open_range_of(run.reader_, begin, end);
}

bool CodeWordFileSource::open() {
  const int fd = directory_.open_file(number_);
  if (fd < 0) return false;
  reader_.adopt(fd);
  return true;
}

void CodeWordFileSource::start() {
  if (header_ == Header::kRole) {
    uint8_t header[kHeaderPiece + 1];
    if (reader_.read_line(header, kHeaderPiece) == 0) {
      check_read();
      exhausted_ = true;  // a run without even its header holds no words
      return;
    }
    role_ = header[0] == '1' ? InputRole::kSubtract : InputRole::kAdd;
  }
  advance();
}

void CodeWordFileSource::advance() {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw RangeGivenUp{};
  // A word is compared where it lies in the buffer: with up to a thousand
  // runs merged at once, a copy is one more cache line missed per word.
  std::span<const uint8_t> line;
  if (reader_.line_in_place(kMaxLinePiece, kWordReadAhead, line)) {
    word_at_ = line.data();
    length_ = line.size();
    return;
  }
  word_at_ = word_;
  size_t n = reader_.read_line(word_, kMaxLinePiece + 1);
  if (n == 0) {
    check_read();
    exhausted_ = true;
    return;
  }
  if (word_[n - 1] == '\n') --n;
  length_ = n;
}

void CodeWordFileSource::check_read() const {
  if (!reader_.failed()) return;
  if (stop_ != nullptr) throw RangeGivenUp{};
  fatal_error(Message::kAccessError, path_);
}

}  // namespace termsift
