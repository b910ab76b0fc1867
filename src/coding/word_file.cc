/*
 * Sends each word through one writer, then turns that writer's failure into a fatal error.
 */
#include "coding/word_file.h"

#include <utility>

#include "coding/format.h"
#include "platform/file_system.h"
#include "ui/fatal_error.h"

namespace termsift {

WordFile::WordFile(DictionaryForm form, std::string name, size_t buffer_size)
    : form_(form), name_(std::move(name)), out_(buffer_size, line_end_of(form)) {}

void WordFile::write_word(const uint8_t* word, size_t length) {
  // The qualifier is needed: the member of the same name hides the namespace's function.
  termsift::write_word(out_, form_, word, length);
  if (out_.failed()) write_failed(name_, failure_cause(out_.error()));
}

}  // namespace termsift
