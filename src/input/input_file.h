// An input dictionary opened for reading, with its form told from the start
// of its stream. The form is known from the moment the file is open, before
// any of it is read, and what was looked at is read again: a FIFO or a pipe
// is opened once and loses nothing.
//
// Thread safety: an input read ahead is read on its reading thread, which alone
// uses the file while it runs.
#ifndef TERMSIFT_INPUT_INPUT_FILE_H_
#define TERMSIFT_INPUT_INPUT_FILE_H_

#include <cstddef>
#include <string>

#include <optional>

#include "coding/dictionary_form.h"
#include "coding/format.h"
#include "coding/input_form.h"
#include "platform/text_file.h"

namespace termsift {

class InputFile {
 public:
  explicit InputFile(size_t buffer_size) : reader_(buffer_size) {}

  // Opens `path` and takes it to be in the form `stated`, or tells its
  // form when none is; false (errno set) when it cannot be opened. The
  // byte-order mark of a UTF-8 or UTF-16 file is consumed: it is never part
  // of a line. A UTF-16 file is read as UTF-8, its form.
  bool open(const std::string& path, std::optional<NamedForm> stated = std::nullopt);
  // Reads the bytes from `begin` up to `end` of the file `other` has open,
  // by position, in other's form.
  // REQUIRES: other.reads_bytes_in_place(); begin is the start of a line
  // or other.reader().offset() after open; begin <= end.
  void open_span_of(const InputFile& other, uint64_t begin, uint64_t end);
  // True when the lines are the file's bytes as they lie (not decoded from
  // UTF-16), so that a line's offset in the file is that of its bytes.
  bool reads_bytes_in_place() const { return !detected_.utf16; }

  DictionaryForm form() const { return detected_.form; }
  // How the form was settled, and the UTF-16 order the file was read in.
  const DetectedForm& detected() const { return detected_; }
  // The form an output takes after this file as its first input: its own,
  // but full-width for a file of comments and blank lines alone.
  DictionaryForm output_form() const {
    return detected_.from_comments ? DictionaryForm::kFullWidth : detected_.form;
  }
  // The file, at the start of its first line.
  TextReader& reader() { return reader_; }
  const TextReader& reader() const { return reader_; }

 private:
  TextReader reader_;
  DetectedForm detected_;
};

}  // namespace termsift

#endif  // TERMSIFT_INPUT_INPUT_FILE_H_
