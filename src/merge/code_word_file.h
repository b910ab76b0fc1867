// Reading the files the program writes itself: run files (a header line
// with the role of their input, then code words) and the intermediate files of the
// direct merge (code words only). A line is a word of up to 255 codes and
// its newline, so these are read with one byte more than an input line.
//
// Thread safety: a run merge on several threads reads each run on the thread of
// its lane; a source is used by that thread alone while the lane runs. A
// merge by key ranges reads a span of each run on the thread of each range,
// by position through the run's descriptor, which the run itself then leaves
// unread.
#ifndef TERMSIFT_MERGE_CODE_WORD_FILE_H_
#define TERMSIFT_MERGE_CODE_WORD_FILE_H_

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "merge/merge_core.h"
#include "platform/run_directory.h"
#include "platform/text_file.h"

namespace termsift {

class CodeWordFileSource final : public MergeSource {
 public:
  enum class Header { kRole, kNone };

  // Reads run file `number` of `directory`. `name` is what records of
  // deleted words show for this source. The file is read through `buffer`
  // when one is given, else through a buffer of its own.
  CodeWordFileSource(const RunDirectory& directory, int number, Header header, std::string name,
                     std::span<uint8_t> buffer = {});

  // Reads the bytes from `begin` (a line's start past the header) up to
  // `end` of the run that `run` has open, by position, as words of `role`
  // through `buffer`, under the name of `run`. A read error, or `stop` set,
  // throws RangeGivenUp (merge/key_ranges.h) rather than ending the program.
  // REQUIRES: `run` is open, outlives this source and is not read while it
  // reads.
  CodeWordFileSource(const CodeWordFileSource& run, uint64_t begin, uint64_t end, InputRole role,
                     std::span<uint8_t> buffer, const std::atomic<bool>& stop);

  bool open() override;
  void start() override;
  void advance() override;
  const std::string& name() const override { return name_; }
  const std::string& path() const { return path_; }
  // The run's reader, open once open() is true: spans of it are read by
  // position.
  const TextReader& reader() const { return reader_; }

 private:
  void check_read() const;

  const RunDirectory& directory_;
  int number_;
  std::string path_;  // as messages show it
  Header header_;
  std::string name_;
  TextReader reader_;
  // Set for a span of a run.
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace termsift

#endif  // TERMSIFT_MERGE_CODE_WORD_FILE_H_
