/*
 * Reads and writes text through one buffer on each side. The reader refills its buffer from a
 * descriptor, directly or through the UTF-16 decoder, and checks once per refill whether the bytes
 * are plain; plain buffers are searched with memchr, others byte by byte, dropping CRs and minding
 * Ctrl-Z. pos_ and end_ bound the unread bytes, and base_ ties them to the file. The writer
 * gathers bytes until flush() hands them to the descriptor, keeps the first error, and can have
 * writeback started as it goes.
 */
#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace termsift {

namespace {

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kCtrlZ = 0x1A;

// True when the bytes hold no Ctrl-Z and no CR but those right before a LF:
// then a line is its bytes up to the LF, less a CR before it. Checked once
// for a whole buffer, sixteen bytes at a time.
bool is_plain(const uint8_t* bytes, size_t size) {
  using Lanes = uint8_t __attribute__((vector_size(16)));
  // A vector comparison sets a lane to all ones or all zeros, so OR-ing the results gathers every
  // odd byte without a branch inside the loop.
  Lanes odd_lanes = {};
  size_t i = 0;
  // The second load reaches one byte beyond the sixteen, hence 17: a size of 17 takes one round
  // and leaves byte 16 to the check at the end, while a size of 16 takes none.
  for (; i + 17 <= size; i += 16) {
    Lanes here;
    Lanes next;
    std::memcpy(&here, bytes + i, sizeof here);
    std::memcpy(&next, bytes + i + 1, sizeof next);
    odd_lanes |=
        reinterpret_cast<Lanes>(here == kCtrlZ) |
        (reinterpret_cast<Lanes>(here == kCarriageReturn) & ~reinterpret_cast<Lanes>(next == '\n'));
  }
  uint64_t halves[2];
  std::memcpy(halves, &odd_lanes, sizeof halves);
  unsigned odd = (halves[0] | halves[1]) != 0;
  for (; i + 1 < size; ++i) {
    odd |= static_cast<unsigned>(bytes[i] == kCtrlZ) |
           (static_cast<unsigned>(bytes[i] == kCarriageReturn) &
            static_cast<unsigned>(bytes[i + 1] != '\n'));
  }
  // The last byte has no successor here, so a CR there counts as odd even if the next read starts
  // with LF. This access needs size > 0, which the callers see to.
  odd |= static_cast<unsigned>(bytes[size - 1] == kCarriageReturn || bytes[size - 1] == kCtrlZ);
  return odd == 0;
}

}  // namespace

TextReader::TextReader(size_t buffer_size)
    : owned_(new uint8_t[buffer_size]), buffer_(owned_.get()), capacity_(buffer_size) {}

// owned_ stays empty, so the caller's memory is not freed here; whatever needs more room later
// points buffer_ at an owned block instead.
TextReader::TextReader(std::span<uint8_t> buffer)
    : buffer_(buffer.data()), capacity_(buffer.size()) {}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path) {
  adopt(open_for_reading(path));
  return fd_ >= 0;
}

void TextReader::adopt(int fd) {
  // Comes before the new descriptor is stored, because close() looks at the old fd_ and borrowed_
  // to decide what to close. It also clears borrowed_, so the adopted descriptor is this reader's
  // own.
  close();
  fd_ = fd;
  pos_ = end_ = base_ = 0;
  at_end_ = failed_ = plain_ = false;
  ctrl_z_ = CtrlZ::kEndsText;
  line_start_before_buffer_ = true;
  after_ctrl_z_.reset();
}

void TextReader::open_start_of(const TextReader& other) {
  close();
  fd_ = other.fd_;
  // Makes read_raw() read by position, which leaves the other reader's place alone, and keeps
  // close() from closing a descriptor that is not ours.
  borrowed_ = true;
  read_offset_ = 0;
  read_end_ = ~uint64_t{0};
  pos_ = end_ = base_ = 0;
  at_end_ = failed_ = plain_ = false;
  ctrl_z_ = CtrlZ::kEndsText;
  line_start_before_buffer_ = true;
  after_ctrl_z_.reset();
}

void TextReader::open_range_of(const TextReader& other, uint64_t begin, uint64_t end) {
  open_start_of(other);
  read_offset_ = begin;
  read_end_ = end;
  // Lets offset() count from the start of the file: with begin 1000 and five bytes taken, it gives
  // 1005.
  base_ = static_cast<size_t>(begin);
  ctrl_z_ = other.ctrl_z_;
}

bool TextReader::file_size(uint64_t& size) const { return fd_ >= 0 && descriptor_size(fd_, size); }

// fd_ stays -1 after the close(), so the copy is all there is to read; is_open() is false even
// while bytes remain.
void TextReader::open_bytes(std::span<const uint8_t> bytes) {
  close();
  if (bytes.size() > capacity_) {
    owned_.reset(new uint8_t[bytes.size()]);
    buffer_ = owned_.get();
    capacity_ = bytes.size();
  }
  if (!bytes.empty()) std::memcpy(buffer_, bytes.data(), bytes.size());
  pos_ = base_ = 0;
  end_ = bytes.size();
  // Nothing more to fill the buffer from.
  at_end_ = true;
  failed_ = false;
  ctrl_z_ = CtrlZ::kEndsText;
  line_start_before_buffer_ = true;
  after_ctrl_z_.reset();
  plain_ = end_ > 0 && is_plain(buffer_, end_);
}

bool TextReader::reads_regular_file() const { return fd_ >= 0 && is_regular_descriptor(fd_); }

void TextReader::close() {
  if (fd_ >= 0 && !borrowed_) close_file_descriptor(fd_);
  fd_ = -1;
  borrowed_ = false;
  utf16_.reset();
}

std::ptrdiff_t TextReader::read_raw(uint8_t* to, size_t size) {
  if (borrowed_) {
    if (read_offset_ >= read_end_) return 0;
    // Clips the request at the end of the range: with 100 bytes left, a request for 65536 becomes
    // 100, and the next call returns 0 as at the end of a file.
    size = static_cast<size_t>(std::min<uint64_t>(size, read_end_ - read_offset_));
  }
  const long got =
      borrowed_ ? read_descriptor_at(fd_, to, size, read_offset_) : read_descriptor(fd_, to, size);
  if (got > 0) read_offset_ += static_cast<uint64_t>(got);
  return got;
}

// CRs are stepped over because they are dropped from the text: after "\n\r\r" the next byte still
// begins a line. If only CRs lie before `end`, the answer is the one kept from before the buffer.
bool TextReader::line_starts_at(const uint8_t* end) const {
  const uint8_t* p = end;
  while (p != buffer_ && p[-1] == kCarriageReturn) --p;
  return p == buffer_ ? line_start_before_buffer_ : p[-1] == '\n';
}

void TextReader::end_at_ctrl_z(const uint8_t* at) {
  at_end_ = true;
  ctrl_z_begins_line_ = line_starts_at(at);
  // The bytes behind the Ctrl-Z stay in the buffer for ctrl_z_end(), while moving pos_ to end_
  // hides them from the other reads.
  after_ctrl_z_ = static_cast<size_t>(at + 1 - buffer_);
  pos_ = end_;
}

std::optional<TextReader::CtrlZEnd> TextReader::ctrl_z_end() {
  if (!after_ctrl_z_) return std::nullopt;
  CtrlZEnd end;
  end.begins_line = ctrl_z_begins_line_;
  const auto is_text = [](uint8_t c) { return c != kCarriageReturn && c != '\n'; };
  size_t from = *after_ctrl_z_;
  after_ctrl_z_ = end_;
  for (;;) {
    if (std::any_of(buffer_ + from, buffer_ + end_, is_text)) {
      end.text_after = true;
      break;
    }
    if (fd_ < 0) break;
    const std::ptrdiff_t got = read_raw(buffer_, capacity_);
    if (got <= 0) break;
    from = 0;
    end_ = static_cast<size_t>(got);
  }
  pos_ = end_;
  // The buffer may have been refilled with bytes that is_plain() never saw.
  plain_ = false;
  return end;
}

// Replaces the whole buffer, so it may be called only when pos_ has reached end_; unread bytes
// would be lost.
bool TextReader::fill() {
  if (utf16_) return fill_decoded();
  if (at_end_ || fd_ < 0) return false;
  // Worked out before the read, which overwrites the last bytes that the answer depends on.
  line_start_before_buffer_ = line_starts_at(buffer_ + end_);
  const std::ptrdiff_t got = read_raw(buffer_, capacity_);
  if (got > 0) {
    base_ += end_;
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    plain_ = is_plain(buffer_, end_);
    return true;
  }
  if (got < 0) failed_ = true;
  at_end_ = true;
  return false;
}

void TextReader::decode_utf16(Utf16Order order, size_t skip) {
  // Each raw byte may become up to three of UTF-8, so a raw read is sized to
  // be decoded into the buffer whole.
  raw_capacity_ = std::max<size_t>(capacity_ / 3, end_ - pos_);
  raw_.reset(new uint8_t[raw_capacity_]);
  raw_pos_ = 0;
  raw_end_ = end_ - pos_ - skip;
  std::memcpy(raw_.get(), buffer_ + pos_ + skip, raw_end_);
  // The end of the raw bytes is not yet the end of the text: what was peeked is still to be
  // decoded, so the mark moves to raw_at_end_ and at_end_ starts afresh.
  raw_at_end_ = at_end_;
  at_end_ = false;
  const size_t needed = Utf16Decoder::max_output(raw_capacity_);
  if (needed > capacity_) {
    owned_.reset(new uint8_t[needed]);
    buffer_ = owned_.get();
    capacity_ = needed;
  }
  pos_ = end_ = 0;
  plain_ = false;
  utf16_ = std::make_unique<Utf16Decoder>(order);
}

bool TextReader::fill_decoded() {
  if (at_end_) return false;
  // Goes round again when a read yields no output, for instance a single byte, which is only half
  // a UTF-16 unit. The end is reported only when the raw bytes have ended and neither decode() nor
  // finish() gives anything.
  for (;;) {
    if (raw_pos_ == raw_end_ && !raw_at_end_) {
      const std::ptrdiff_t got = fd_ < 0 ? 0 : read_raw(raw_.get(), raw_capacity_);
      raw_pos_ = 0;
      raw_end_ = got > 0 ? static_cast<size_t>(got) : 0;
      if (got < 0) failed_ = true;
      raw_at_end_ = got <= 0;
    }
    size_t produced = utf16_->decode(raw_.get() + raw_pos_, raw_end_ - raw_pos_, buffer_);
    raw_pos_ = raw_end_;
    if (produced == 0 && raw_at_end_) produced = utf16_->finish(buffer_);
    if (produced > 0) {
      pos_ = 0;
      end_ = produced;
      plain_ = is_plain(buffer_, end_);
      return true;
    }
    if (raw_at_end_) {
      at_end_ = true;
      return false;
    }
  }
}

bool TextReader::line_in_place(size_t max_len, size_t readable, std::span<const uint8_t>& line) {
  if (!plain_) return false;
  const uint8_t* p = buffer_ + pos_;
  const size_t available = end_ - pos_;
  // Measured against the capacity and not against end_: bytes past end_ are no part of the text
  // but may still be loaded, so a caller can read a fixed width from the line's start.
  if (capacity_ - pos_ < readable) return false;
  // Leaves room for a CR and the LF: with max_len 80, 82 bytes are searched. A line of 81 bytes
  // without a CR is found as well, and is refused below by its length.
  const void* found = std::memchr(p, '\n', std::min(available, max_len + 2));
  if (found == nullptr) return false;
  const auto* nl = static_cast<const uint8_t*>(found);
  size_t content = static_cast<size_t>(nl - p);
  const size_t consumed = content + 1;
  if (content > 0 && nl[-1] == kCarriageReturn) --content;
  if (content > max_len) return false;
  line = {p, content};
  pos_ += consumed;
  return true;
}

size_t TextReader::read_line(uint8_t* out, size_t max_len) {
  // The common line lies whole in a plain buffer: copy it in one piece,
  // without the CR of its line end.
  if (plain_) {
    const uint8_t* p = buffer_ + pos_;
    const size_t available = end_ - pos_;
    // The '\n' counts towards max_len here, unlike in line_in_place(): with max_len 80, the
    // longest match is 79 bytes, CR and LF, 81 in all.
    if (const void* found = std::memchr(p, '\n', std::min(available, max_len + 1))) {
      const auto* nl = static_cast<const uint8_t*>(found);
      size_t content = static_cast<size_t>(nl - p);
      const size_t consumed = content + 1;
      if (content > 0 && nl[-1] == kCarriageReturn) --content;
      if (content < max_len) {
        // When both sides hold 32 bytes, a short line is copied as a fixed
        // 32 bytes, which compiles to moves, not a call.
        if (content <= 32 && max_len >= 32 && available >= 32) {
          std::memcpy(out, p, 32);
        } else {
          std::memcpy(out, p, content);
        }
        // Stored after the copy, since the fixed 32 bytes may have laid part of the next line
        // here.
        out[content] = '\n';
        out[content + 1] = 0;
        pos_ += consumed;
        return content + 1;
      }
    }
  }
  // Takes what the fast path leaves: lines that cross a refill, lack a '\n', exceed max_len, or
  // lie in a buffer with odd bytes. A piece goes on across refills, as n is kept.
  size_t n = 0;
  while (n < max_len) {
    if (pos_ == end_ && !fill()) break;
    // Copy from the buffer with local cursors: `out` may alias anything, so
    // members would be reloaded on every byte otherwise.
    const uint8_t* p = buffer_ + pos_;
    const uint8_t* const e = buffer_ + end_;
    bool line_done = false;
    while (p != e && n < max_len) {
      const uint8_t c = *p++;
      if (c == kCarriageReturn) continue;
      if (c == kCtrlZ && ctrl_z_ == CtrlZ::kEndsText) {
        end_at_ctrl_z(p - 1);
        // p was taken from before the Ctrl-Z was handled; without this, the store to pos_ below
        // would bring the hidden bytes back.
        p = buffer_ + end_;
        line_done = true;
        break;
      }
      out[n++] = c;
      if (c == '\n') {
        line_done = true;
        break;
      }
    }
    pos_ = static_cast<size_t>(p - buffer_);
    if (line_done) break;
  }
  out[n] = 0;
  if (failed_) return 0;  // as fgets: a read error yields no line
  return n;
}

TextReader::WholeLine TextReader::read_whole_line(uint8_t* out, size_t cap) {
  WholeLine line;
  line.size = read_line(out, cap);
  // A full piece without '\n' may still be the whole line. With cap 5, "hello" at the end of the
  // file is not cut, but "hello\n" is, because its '\n' is a sixth byte.
  if (line.size == cap && out[cap - 1] != '\n') {
    line.cut = skip_rest_of_line();
    if (failed_) return {};
  }
  return line;
}

bool TextReader::skip_rest_of_line() {
  bool skipped = false;
  for (;;) {
    if (pos_ == end_ && !fill()) return skipped;
    const uint8_t* p = buffer_ + pos_;
    const uint8_t* const e = buffer_ + end_;
    if (plain_) {
      // No Ctrl-Z here, and a CR only right before a LF.
      const auto* nl =
          static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
      if (nl != nullptr) {
        pos_ = static_cast<size_t>(nl + 1 - buffer_);
        return true;
      }
      // The line goes on in the next buffer; what was passed here must count even if the file then
      // ends at once.
      skipped = skipped || p != e;
      pos_ = end_;
      continue;
    }
    for (; p != e; ++p) {
      if (*p == kCarriageReturn) continue;
      if (*p == kCtrlZ && ctrl_z_ == CtrlZ::kEndsText) {
        end_at_ctrl_z(p);
        return skipped;
      }
      if (*p == '\n') {
        pos_ = static_cast<size_t>(p + 1 - buffer_);
        return true;
      }
      skipped = true;
    }
    pos_ = end_;
  }
}

std::span<const uint8_t> TextReader::peek(size_t amount) {
  // Bytes already in the buffer are enough in the common case, and then nothing moves. Otherwise
  // the unread bytes go to the front to make room behind them.
  if (end_ - pos_ < amount && !at_end_ && fd_ >= 0) {
    // The bytes before pos_ go.
    line_start_before_buffer_ = line_starts_at(buffer_ + pos_);
    if (amount > capacity_) {
      std::unique_ptr<uint8_t[]> larger(new uint8_t[amount]);
      std::memcpy(larger.get(), buffer_ + pos_, end_ - pos_);
      // Only after the copy, because buffer_ may point into the block that this assignment frees.
      owned_ = std::move(larger);
      buffer_ = owned_.get();
      capacity_ = amount;
    } else {
      std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
    }
    end_ -= pos_;
    // Keeps offset() unchanged by the move: a base_ of 100 with pos_ 20 becomes 120 with pos_ 0.
    base_ += pos_;
    pos_ = 0;
    // A pipe gives what has been written so far: read until there is enough.
    while (end_ < amount) {
      const std::ptrdiff_t got = read_raw(buffer_ + end_, capacity_ - end_);
      if (got > 0) {
        end_ += static_cast<size_t>(got);
        continue;
      }
      if (got < 0) failed_ = true;
      at_end_ = true;
      break;
    }
    // Checked anew over the old and the new bytes: a CR that stood last before may now have its LF
    // behind it.
    plain_ = end_ > 0 && is_plain(buffer_, end_);
  }
  return {buffer_ + pos_, std::min(amount, end_ - pos_)};
}

TextWriter::TextWriter(size_t buffer_size, LineEnd line_end)
    : buffer_(new uint8_t[buffer_size]),
      capacity_(buffer_size),
      line_end_{line_end == LineEnd::kCrLf ? kCarriageReturn : uint8_t{'\n'}, uint8_t{'\n'}},
      line_end_size_(line_end == LineEnd::kCrLf ? 2 : 1) {}

TextWriter::~TextWriter() { close(); }

bool TextWriter::open(const std::string& path, Mode mode) {
  // Sends out what the previous file still has buffered, so it must come before the counters and
  // the error are reset.
  close();
  failed_ = false;
  error_ = 0;
  used_ = 0;
  writeback_ = Writeback::kLeftToTheSystem;
  written_ = written_back_ = 0;
  fd_ = open_for_writing(path, mode);
  return fd_ >= 0;
}

void TextWriter::adopt(int fd, Writeback writeback) {
  close();
  failed_ = false;
  error_ = 0;
  used_ = 0;
  writeback_ = writeback;
  written_ = written_back_ = 0;
  fd_ = fd;
}

void TextWriter::fail(int error) {
  // Later errors are often only a consequence, so the first one is kept.
  if (!failed_) error_ = error;
  failed_ = true;
}

void TextWriter::put_raw(const uint8_t* data, size_t size) {
  while (size > 0) {
    // flush() empties the buffer even after a failure, so each round has room and the loop ends.
    if (used_ == capacity_) flush();
    const size_t piece = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, data, piece);
    used_ += piece;
    data += piece;
    size -= piece;
  }
}

// Passes the bytes between line ends through unchanged: with kCrLf, "a\nb" becomes a, CR, LF, b. A
// line may be spread over several calls, as no line end is added at the end of the data.
void TextWriter::write(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* const e = p + size;
  while (p != e) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(e - p));
    if (nl == nullptr) {
      put_raw(p, static_cast<size_t>(e - p));
      break;
    }
    const uint8_t* q = static_cast<const uint8_t*>(nl);
    put_raw(p, static_cast<size_t>(q - p));
    put_raw(line_end_, line_end_size_);
    p = q + 1;
  }
}

void TextWriter::write_line(const uint8_t* bytes, size_t size) {
  // Asks for two bytes of line end even with kLf, since both are stored: a line of 10 bytes then
  // writes 12 and counts 11, and the next write covers the spare one.
  if (size + 2 <= capacity_ - used_) {
    uint8_t* dst = buffer_.get() + used_;
    std::memcpy(dst, bytes, size);
    dst[size] = line_end_[0];
    dst[size + 1] = line_end_[1];
    used_ += size + line_end_size_;
    return;
  }
  put_raw(bytes, size);
  put_raw(line_end_, line_end_size_);
}

// used_ does not move until end_line(), so nothing else may be written in between: it would land
// on the same bytes.
uint8_t* TextWriter::line_space(size_t size) {
  if (size + 2 > capacity_) return nullptr;
  if (size + 2 > capacity_ - used_) flush();
  return buffer_.get() + used_;
}

void TextWriter::end_line(uint8_t* end) {
  end[0] = line_end_[0];
  end[1] = line_end_[1];
  used_ = static_cast<size_t>(end + line_end_size_ - buffer_.get());
}

void TextWriter::flush() {
  if (fd_ < 0) {
    // Written while not open: nothing can reach a file.
    failed_ = failed_ || used_ > 0;
    used_ = 0;
    return;
  }
  const uint8_t* p = buffer_.get();
  size_t left = used_;
  while (left > 0 && !failed_) {
    const long put = write_descriptor(fd_, p, left);
    if (put <= 0) {
      // A write that takes nothing without an error sets no errno, so it is reported as a full
      // disk.
      fail(put < 0 ? errno : ENOSPC);
      break;
    }
    p += put;
    left -= static_cast<size_t>(put);
    written_ += static_cast<uint64_t>(put);
  }
  // Dropped even when the write failed, so that callers find room again; the loss shows in
  // failed_.
  used_ = 0;
  start_writeback_along();
}

void TextWriter::start_writeback_along() {
  if (writeback_ == Writeback::kStartedAlong && written_ - written_back_ >= kWritebackStep) {
    // Only a start: the call returns once the pages are queued. A file
    // system that cannot do it loses nothing but the head start.
    start_writeback(fd_, written_back_, written_ - written_back_);
    written_back_ = written_;
  }
}

bool TextWriter::file_end(uint64_t& at) {
  flush();
  return !failed_ && fd_ >= 0 && is_regular_descriptor(fd_) && descriptor_size(fd_, at);
}

void TextWriter::cut_back_to(uint64_t at) {
  used_ = 0;
  failed_ = false;
  error_ = 0;
  uint64_t size = 0;
  // written_ counts only this writer's bytes, not what an appended file held before. With size
  // 1000, at 900 and written_ 300, it becomes 200; the min() keeps it from wrapping below zero.
  if (descriptor_size(fd_, size) && size > at) written_ -= std::min(written_, size - at);
  written_back_ = std::min(written_back_, written_);
  // Both steps are needed: cutting the file does not move the descriptor's position, and a write
  // beyond the new end would leave a gap of zeros.
  if (!truncate_descriptor(fd_, at) || !seek_descriptor(fd_, at)) fail(errno);
}

bool TextWriter::copy_in_at(int from, uint64_t at) const {
  // A file synced before it is used has the writeback of each step started
  // by the thread that copied it, side by side with the other copies,
  // rather than all of it at once by take_copied().
  const size_t copy_step =
      writeback_ == Writeback::kStartedAlong ? kWritebackStep : size_t{1} << 30;
  // Copied inside the system while it can; else through a buffer.
  constexpr size_t kBufferStep = 64 * 1024;
  std::unique_ptr<uint8_t[]> buffer;
  bool copied = true;
  // Kept in a local and not in written_back_, because copies on several threads share this writer.
  uint64_t unstarted = at;
  for (;;) {
    long got = -1;
    if (!buffer) {
      got = copy_between_descriptors(from, fd_, at, copy_step);
      // These errors mean that the system cannot copy between these two files, not that the data
      // is bad: the loop goes on through the buffer with `at` unchanged. Other errors end the
      // copy.
      if (got < 0 &&
          (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
        buffer.reset(new uint8_t[kBufferStep]);
        continue;
      }
    } else {
      got = read_descriptor(from, buffer.get(), kBufferStep);
      for (long put = 0; put < got;) {
        const long wrote =
            write_descriptor_at(fd_, buffer.get() + put, static_cast<size_t>(got - put), at + put);
        if (wrote <= 0) {
          if (wrote == 0) errno = ENOSPC;
          // Turns a failed write into a failed round, so that the bytes read are not counted as
          // copied.
          got = -1;
          break;
        }
        put += wrote;
      }
    }
    if (got == 0) break;
    if (got < 0) {
      copied = false;
      break;
    }
    at += static_cast<uint64_t>(got);
    if (writeback_ == Writeback::kStartedAlong && at - unstarted >= kWritebackStep) {
      start_writeback(fd_, unstarted, at - unstarted);
      unstarted = at;
    }
  }
  // Covers the last stretch, shorter than a full step, that the loop did not start.
  if (copied && writeback_ == Writeback::kStartedAlong && at > unstarted) {
    start_writeback(fd_, unstarted, at - unstarted);
  }
  // Closing may change errno, which the caller reads to learn why the copy failed.
  const int error = errno;
  close_file_descriptor(from);
  errno = error;
  return copied;
}

void TextWriter::take_copied(uint64_t from, uint64_t end) {
  // The copies started their own writeback: what is left is this writer's
  // own, written before them.
  if (writeback_ == Writeback::kStartedAlong && written_ > written_back_) {
    start_writeback(fd_, written_back_, written_ - written_back_);
  }
  written_ += end - from;
  written_back_ = written_;
  // The copies wrote at given offsets, so the descriptor's own position has to be moved behind
  // them before the next write.
  if (!seek_descriptor(fd_, end)) fail(errno);
}

bool TextWriter::close() {
  // Closing again does no harm and repeats the verdict of the earlier close.
  if (fd_ < 0) return !failed_;
  flush();
  if (!close_file_descriptor(fd_)) fail(errno);
  fd_ = -1;
  return !failed_;
}

int TextWriter::release() {
  if (fd_ < 0) return -1;
  flush();
  const int fd = fd_;
  // Cleared first, so that neither close() nor the destructor closes a descriptor that now belongs
  // to the caller.
  fd_ = -1;
  if (!failed_) return fd;
  close_file_descriptor(fd);
  return -1;
}

}  // namespace termsift
