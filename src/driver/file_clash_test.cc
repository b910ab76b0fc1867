/*
 * Runs refuse_file_clashes on a table of command lines in a real temp directory and compares whole
 * refusal texts, which pins both the message and the path it names.
 */
#include "driver/file_clash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "ui/fatal_error.h"

namespace termsift {
namespace {

using testing::TempDir;
using testing::write_file;

// The file a refusal names, or "" when the command line may go ahead.
std::string refused(const MergeJob& job, const std::string& log) {
  try {
    refuse_file_clashes(job, log);
  } catch (const FatalError& e) {
    return e.text();
  }
  return "";
}

TEST(FileClashTest, OwnFilesMayNotReplaceInputsOrEachOther) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  std::filesystem::create_directory(d + "tmp");
  write_file(d + "in.txt", "a");
  write_file(d + "SF0001.TMP", "a");  // a run file's name outside the temp dir
  MergeJob job;
  job.temp_dir = d + "tmp/";
  const std::string log = d + "DEL_WORD.!!!";
  const auto message = [](const std::string& file) {
    return format_message(Message::kOutputIsInput, file);
  };
  const auto work_file = [](const std::string& file) {
    return format_message(Message::kOutputIsWorkFile, file);
  };
  struct Case {
    std::vector<std::string> inputs;
    std::string out;
    std::string refused;
  };
  // out.txt, SF0000.TMP and the log are never created, so their cases rest on path text, not on
  // file identity. "tmp/../out.txt" begins with the temp directory but resolves outside it, and so
  // passes.
  const std::vector<Case> cases = {
      {{d + "in.txt"}, d + "out.txt", ""},
      {{d + "SF0001.TMP"}, d + "tmp/../out.txt", ""},
      {{d + "in.txt"}, d + "tmp/../in.txt", message(d + "tmp/../in.txt")},
      {{d + "in.txt"}, d + "tmp/SF0000.TMP", work_file(d + "tmp/SF0000.TMP")},
      {{d + "in.txt"}, d + "./DEL_WORD.!!!", work_file(d + "./DEL_WORD.!!!")},
  };
  for (const Case& c : cases) {
    // The job is shared by the cases, so the inputs of the one before must go.
    job.inputs.clear();
    for (const std::string& path : c.inputs) job.inputs.push_back({path});
    job.out_path = c.out;
    // The expected text holds the path as the case spells it, not its resolved form.
    EXPECT_EQ(refused(job, log), c.refused) << c.out;
  }
}

}  // namespace
}  // namespace termsift
