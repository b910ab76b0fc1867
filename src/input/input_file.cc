#include "input/input_file.h"

#include <span>

#include "coding/format.h"
#include "coding/utf8_detect.h"

namespace termsift {

bool InputFile::open(const std::string& path, std::optional<NamedForm> stated) {
  if (!reader_.open(path)) return false;
  detected_ = stated ? stated_src_format(reader_, *stated) : detect_src_format(reader_);
  const DetectedForm& detected = detected_;
  // A Ctrl-Z ends a DOS text; in UTF-8 text (and UTF-16 read as UTF-8) it is
  // a byte of its line.
  reader_.set_ctrl_z(detected.form == DictionaryForm::kUtf8 ? CtrlZ::kOrdinary : CtrlZ::kEndsText);
  if (detected.utf16) {
    // The mark is two bytes, never part of a line; a file may lack it.
    const std::span<const uint8_t> start = reader_.peek(sizeof kUtf16LittleEndianMark);
    const bool marked = start.size() == 2 && ((start[0] == 0xFF && start[1] == 0xFE) ||
                                              (start[0] == 0xFE && start[1] == 0xFF));
    reader_.decode_utf16(*detected.utf16, marked ? sizeof kUtf16LittleEndianMark : 0);
    return true;
  }
  const std::span<const uint8_t> start = reader_.peek(kUtf8Bom.size());
  if (detected.form == DictionaryForm::kUtf8 && starts_with_utf8_bom(start.data(), start.size())) {
    // The mark holds no line end, so a piece of its size is the mark.
    uint8_t mark[kUtf8Bom.size() + 1];
    reader_.read_line(mark, kUtf8Bom.size());
  }
  return true;
}

void InputFile::open_span_of(const InputFile& other, uint64_t begin, uint64_t end) {
  reader_.open_range_of(other.reader_, begin, end);
  detected_ = other.detected_;
}

}  // namespace termsift
