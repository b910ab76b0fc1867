// Buffered text files with the behaviour of DOS text streams, which the
// dictionary and run file formats are defined by: "\n" is written as CR LF,
// every CR is dropped on reading, a Ctrl-Z ends the file (unless the reader
// is told that it is an ordinary byte, as in UTF-8 text), and lines are
// delivered in pieces of bounded length, as fgets into a fixed buffer does,
// or whole, cut to a bounded length.
//
// Thread safety: a reader or a writer is used by one thread at a time. An input
// read ahead is read on its reading thread, a run of a lane on the lane's
// thread, a run file of the sort path on the batch thread while one runs,
// and the output and the reject log are written on the sink thread while
// one runs.
#ifndef TERMSIFT_PLATFORM_TEXT_FILE_H_
#define TERMSIFT_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/utf16_decoder.h"

namespace termsift {

// What a Ctrl-Z byte is to a reader.
enum class CtrlZ {
  kEndsText,  // the end of the file, as in a DOS text stream
  kOrdinary,  // a byte of its line like any other
};

class TextReader {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  explicit TextReader(size_t buffer_size = kDefaultBufferSize);
  // Reads through `buffer`, which stays the caller's and must outlive the
  // reader (peek() may still move to a larger buffer of its own).
  // REQUIRES: buffer is not empty.
  explicit TextReader(std::span<uint8_t> buffer);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path` for reading; false (with errno set) when it cannot.
  bool open(const std::string& path);
  // Reads from an open descriptor as from a file open() opened; close()
  // closes it.
  // REQUIRES: fd is open for reading.
  void adopt(int fd);
  // Reads the regular file that `other` has open from its start once more,
  // by position, so that `other` goes on where it is and the file is never
  // looked up by name again (it may have been replaced meanwhile).
  // REQUIRES: other.reads_regular_file(); `other` outlives this reader's
  // reading and its descriptor stays its own.
  void open_start_of(const TextReader& other);
  // Reads the bytes from `begin` up to `end` of the regular file that
  // `other` has open, by position, as a file that holds them alone, with
  // other's rule for a Ctrl-Z; offset() counts from the file's start. The
  // bytes before `begin` are taken to end a line.
  // REQUIRES: as open_start_of; begin <= end.
  void open_range_of(const TextReader& other, uint64_t begin, uint64_t end);
  // The size of the open regular file; false when it cannot be told.
  bool file_size(uint64_t& size) const;
  // Reads a copy of `bytes` as the whole of a file: a look at bytes taken
  // from a stream's start (peek) with the rules of a text file.
  void open_bytes(std::span<const uint8_t> bytes);
  void close();
  bool is_open() const { return fd_ >= 0; }
  // True when the open file is a regular file, which can be opened again
  // and read from its start once more; false for a FIFO, a pipe, a device.
  bool reads_regular_file() const;
  // What a Ctrl-Z is from the next read on; kEndsText after open().
  void set_ctrl_z(CtrlZ ctrl_z) { ctrl_z_ = ctrl_z; }

  // What a Ctrl-Z that ended the file left unread.
  struct CtrlZEnd {
    bool text_after = false;   // a byte other than CR and LF follows it
    bool begins_line = false;  // it stands at the start of a line
  };
  // Once the reads have given the end: nothing when the file ended without
  // a Ctrl-Z; else what follows it, reading on to the first byte that is
  // not a line end (so a file is read to its end only when nothing but line
  // ends follow). The reader is at its end afterwards.
  std::optional<CtrlZEnd> ctrl_z_end();

  // Reads the next piece of a line into `out`, which must hold max_len + 1
  // bytes: at most max_len bytes, ending after a '\n' or when max_len bytes
  // are taken, followed by a NUL. Returns the piece's length; 0 means the
  // file has ended, or failed() when a read error stopped it.
  size_t read_line(uint8_t* out, size_t max_len);

  // The next line where it lies in the buffer, without its line end, when
  // it lies there whole as read_line would give it (its bytes as they are,
  // at most max_len of them) and `readable` bytes may be read from its
  // start: true, and the line is consumed and stays valid until the next
  // call on this reader. False when it does not: nothing is consumed, and
  // read_line gives the line.
  bool line_in_place(size_t max_len, size_t readable, std::span<const uint8_t>& line);

  // The bytes from the next line's start to the end of the buffer, when the
  // buffer holds them as read_line gives them (no Ctrl-Z, no CR but right
  // before a LF); else none. Lets a caller read a line straight from them
  // and consume() it. Valid until the next call on this reader.
  std::span<const uint8_t> plain_bytes() const {
    return plain_ ? std::span<const uint8_t>(buffer_ + pos_, end_ - pos_)
                  : std::span<const uint8_t>();
  }
  // Consumes the first `size` bytes of plain_bytes(), which end a line.
  void consume(size_t size) { pos_ += size; }

  // What read_whole_line delivered.
  struct WholeLine {
    size_t size = 0;   // bytes stored, the '\n' among them when it was stored
    bool cut = false;  // the line held more than `cap` bytes: the first `cap`
                       // are stored, the rest is consumed
  };
  // Reads the next line whole, whatever its length: its bytes up to and
  // including its '\n' (or up to the end of the file when the line end is
  // missing), with CRs dropped and a Ctrl-Z taken as read_line takes it. At most `cap` of them are
  // stored in `out`, followed by a NUL; a line of more bytes is stored cut and consumed to its end,
  // so the next call reads the next line. {0, false} means the file has ended, or failed() when a
  // read error stopped it. REQUIRES: cap >= 1; `out` holds cap + 1 bytes.
  WholeLine read_whole_line(uint8_t* out, size_t cap);

  // The raw bytes (CRs and Ctrl-Z not yet applied) that the next reads will
  // deliver, at least `amount` of them unless the file ends first; nothing
  // is consumed. Lets the start of a stream that can be read only once (a
  // FIFO, a pipe) be looked at before it is read. The bytes stay valid until
  // the next call on this reader. A read error ends the bytes and sets
  // failed().
  // REQUIRES: amount is bounded by the caller: the buffer grows to hold it;
  // decode_utf16 was not called.
  std::span<const uint8_t> peek(size_t amount);

  // Consumes the rest of a line whose first piece read_line delivered
  // without its '\n', up to and including the '\n' (or to the end of the
  // file): true when anything but CRs was there. Lets a caller keep the
  // start of a long line and drop the rest, after looking at that start.
  bool skip_rest_of_line();

  // True once a read reported an error (as opposed to the end of the file).
  bool failed() const { return failed_; }

  // How many raw bytes of the file lie before the next one a read takes.
  // REQUIRES: decode_utf16 was not called.
  size_t offset() const { return base_ + pos_; }

  // From `skip` raw bytes further on (a byte-order mark), reads the file as
  // UTF-16 in `order` turned into UTF-8: every read after this delivers
  // UTF-8, with the rules of a text file applied to it.
  // REQUIRES: nothing has been read since the last peek(), which delivered
  // at least `skip` bytes.
  void decode_utf16(Utf16Order order, size_t skip);

 private:
  bool fill();
  // Ends the file at the Ctrl-Z at `at` in the buffer.
  void end_at_ctrl_z(const uint8_t* at);
  // True when the buffer's bytes before `end` leave the next byte at the
  // start of a line (as the bytes before the buffer did, when these are
  // only CRs).
  bool line_starts_at(const uint8_t* end) const;
  bool fill_decoded();
  // Reads raw bytes from the file: by position for a reader of another's
  // file. Retries on EINTR; -1 on an error.
  std::ptrdiff_t read_raw(uint8_t* to, size_t size);

  int fd_ = -1;
  bool borrowed_ = false;             // fd_ is another reader's: read by position
  uint64_t read_offset_ = 0;          // where the next positional read starts
  uint64_t read_end_ = ~uint64_t{0};  // where positional reads stop
  size_t base_ = 0;                   // raw bytes before buffer_[0]
  std::unique_ptr<uint8_t[]> owned_;  // the buffer, unless it is borrowed
  uint8_t* buffer_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  bool plain_ = false;  // the buffer holds no Ctrl-Z and no CR but before LF
  CtrlZ ctrl_z_ = CtrlZ::kEndsText;
  // Whether the bytes before the buffer's first one ended a line (or there
  // were none).
  bool line_start_before_buffer_ = true;
  // Set when a Ctrl-Z ended the file: where the bytes after it begin in the
  // buffer, and whether it began a line.
  std::optional<size_t> after_ctrl_z_;
  bool ctrl_z_begins_line_ = false;
  // A UTF-16 file: its raw bytes wait in raw_ and are decoded into buffer_.
  std::unique_ptr<Utf16Decoder> utf16_;
  std::unique_ptr<uint8_t[]> raw_;
  size_t raw_capacity_ = 0;
  size_t raw_pos_ = 0;
  size_t raw_end_ = 0;
  bool raw_at_end_ = false;
};

// How a writer ends a line.
enum class LineEnd {
  kCrLf,  // the DOS text stream that the dictionary formats are defined by
  kLf,
};

// Whether a writer has the system start writing its file back to the disk
// as it goes, so that a later fdatasync finds little left to do.
enum class Writeback {
  kLeftToTheSystem,
  kStartedAlong,  // every few MiB written, for a file synced before it is used
};

class TextWriter {
 public:
  // How much a kStartedAlong writer writes between two starts of writeback.
  static constexpr size_t kWritebackStep = 8 * 1024 * 1024;

  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  enum class Mode {
    kTruncate,  // create or empty the file ("wt")
    kAppend,    // create when absent, write at its end ("at")
    // Never through a symbolic link: a link at the name is replaced by a new
    // regular file (0666 less the umask). An existing regular file is
    // written at its end in place, keeping its permissions and hard links;
    // a FIFO or a device is written in place.
    kAppendNoFollow,
  };

  explicit TextWriter(size_t buffer_size = kDefaultBufferSize, LineEnd line_end = LineEnd::kCrLf);
  // Flushes and closes; a failure here can no longer be reported, so every
  // caller that cares about the data calls close() itself.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // False (with errno set) when the file cannot be opened.
  bool open(const std::string& path, Mode mode);
  // Takes over an open descriptor, for instance an AtomicOutput's; close()
  // closes it.
  // REQUIRES: fd is open for writing.
  void adopt(int fd, Writeback writeback = Writeback::kLeftToTheSystem);
  bool is_open() const { return fd_ >= 0; }

  // Writes `size` bytes, each '\n' as the writer's line end.
  void write(const void* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  // Writes bytes that hold no '\n' and then a line end: the fast path for
  // code words.
  void write_line(const uint8_t* bytes, size_t size);

  // Room for a line of up to `size` bytes, to be filled in place and closed
  // with end_line(); nullptr when the buffer is too small for it.
  uint8_t* line_space(size_t size);
  // Ends the line begun by line_space() at `end` with a line end.
  // REQUIRES: end lies within the space line_space() gave.
  void end_line(uint8_t* end);

  // True once a write failed; the error is sticky until the file is closed.
  bool failed() const { return failed_; }
  // The errno of the first write or close that failed (EPIPE: a pipe whose
  // reader has gone); 0 while none has, and for a write while not open.
  int error() const { return error_; }

  // Flushes and tells where the open regular file ends, which later writes
  // follow; false when it cannot be told or a write failed.
  bool file_end(uint64_t& at);
  // Drops what was written after `at` (a file_end() of this file) and
  // any failure since, and writes on from there.
  void cut_back_to(uint64_t at);

  // Copies the rest of the file open for reading at `from` to `at` in this
  // writer's file, inside the system where it can be, and closes `from`;
  // false (errno set) on a failure. The writer's own writes and position
  // are left alone: may be called on several threads at once, for parts
  // that do not overlap, while nothing else is done with the writer. A
  // kStartedAlong writer has the writeback of what is copied started as it
  // goes, on the copying thread.
  bool copy_in_at(int from, uint64_t at) const;
  // Takes the bytes copied in from `from`, where the file ended, up to
  // `end` as written, and writes on from there.
  // REQUIRES: from is a file_end() of this file, with nothing written since.
  void take_copied(uint64_t from, uint64_t end);
  // Bytes written since the file was opened, those in the buffer among them.
  uint64_t bytes_written() const { return written_ + used_; }

  // Flushes and closes; false when this or any earlier write failed.
  bool close();
  // Flushes and hands the descriptor back still open, for a file that must
  // be open when it is finished (AtomicOutput::commit); the writer is then
  // closed. -1, with the descriptor closed, when this or any earlier write
  // failed or nothing was open.
  int release();

 private:
  void flush();
  // Starts the writeback of what was written since the last start, every
  // kWritebackStep bytes.
  void start_writeback_along();
  void put_raw(const uint8_t* data, size_t size);
  void fail(int error);

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
  Writeback writeback_ = Writeback::kLeftToTheSystem;
  uint64_t written_ = 0;       // bytes written to the file since it was opened
  uint64_t written_back_ = 0;  // of them, those whose writeback has been started
  // The line end, padded to two bytes: both are stored, line_end_size_ of
  // them kept, so that the fast paths store a fixed size.
  uint8_t line_end_[2];
  size_t line_end_size_;
};

}  // namespace termsift

#endif  // TERMSIFT_PLATFORM_TEXT_FILE_H_
