#include "input/input_file.h"

#include <span>

#include "coding/format.h"
#include "coding/utf8_detect.h"

namespace termsift {

bool InputFile::open(const std::string& path) {
  if (!reader_.open(path)) return false;
  form_ = detect_src_format(reader_, path);
  // A Ctrl-Z ends a DOS text; in UTF-8 text it is a byte of its line.
  reader_.set_ctrl_z(form_ == DictionaryForm::kUtf8 ? CtrlZ::kOrdinary : CtrlZ::kEndsText);
  const std::span<const uint8_t> start = reader_.peek(kUtf8Bom.size());
  if (form_ == DictionaryForm::kUtf8 && starts_with_utf8_bom(start.data(), start.size())) {
    // The mark holds no line end, so a piece of its size is the mark.
    uint8_t mark[kUtf8Bom.size() + 1];
    reader_.read_line(mark, kUtf8Bom.size());
  }
  return true;
}

}  // namespace termsift
