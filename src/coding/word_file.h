// A file that code words are written to as lines of a dictionary: its
// writer, the form the words are written in with that form's line end, and
// the name messages give it, kept together so that no caller can pair a
// form with another form's line end or another file's name.
// A merge with a thread of its own for its output writes through it on that
// thread, and the sort path writes its run files on its batch thread while
// one runs; one thread at a time uses it.
#ifndef TERMSIFT_CODING_WORD_FILE_H_
#define TERMSIFT_CODING_WORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/dictionary_form.h"
#include "platform/text_file.h"

namespace termsift {

class WordFile {
 public:
  // Not yet open: the caller opens writer() or has it adopt a descriptor.
  WordFile(DictionaryForm form, std::string name,
           size_t buffer_size = TextWriter::kDefaultBufferSize);

  DictionaryForm form() const { return form_; }
  const std::string& name() const { return name_; }
  // For what is not a word: top comments, a run file's header, opening and
  // closing.
  TextWriter& writer() { return out_; }

  // Writes the `length` codes at `word` as one line in the file's form; a
  // failed write ends the run as write_failed says, naming the file.
  // REQUIRES: the writer is open.
  void write_word(const uint8_t* word, size_t length);

 private:
  DictionaryForm form_;
  std::string name_;
  TextWriter out_;
};

}  // namespace termsift

#endif  // TERMSIFT_CODING_WORD_FILE_H_
