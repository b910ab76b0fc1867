// UTF-8 dictionaries through the shipped binary: UTF-8 inputs read like
// their Shift-JIS conversions, the output and the reject log in the form of
// the first input or of /U, /NC and /C, inputs of different forms merged,
// the byte-order mark, and streams (FIFOs) read from their very start.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The two ways through the program.
enum class Path { kSort, kDirectMerge };

std::string path_name(Path path) { return path == Path::kSort ? "sort path" : "/NS"; }

class Utf8 : public EndToEnd {
 protected:
  // Runs in the C locale, so that the console shows the Shift-JIS texts,
  // and checks that nothing but the banner reached it.
  void run_ok(std::vector<std::string> args, Path path = Path::kSort) {
    if (path == Path::kDirectMerge) args.insert(args.begin(), "/NS");
    const RunResult r = run_bounded(args, c_locale());
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.err, banner()) << ::testing::PrintToString(args);
  }
  RunOptions c_locale() {
    RunOptions options;
    options.env = {{"TMP", dir_.file("tmp")}, {"LC_ALL", "C"}};
    return options;
  }
};

// ctest labels: portable
TEST_F(Utf8, UtfInputGivesUtfOutputAndLog) {
  // The byte-order mark, a comment, katakana folded, CR LF and LF, a
  // decomposed voiced mark, ゔぁ read as ヴァ, invalid lines: ASCII, a line
  // of 300 kana, a semi-voiced mark that composes with nothing, a Ctrl-Z,
  // which is a byte of its line in UTF-8 and ends nothing.
  const std::string long_line = repeated("あ", 300);
  put_inputs({
      {"in.txt", kBom + "\\ 辞書\nカキ\nあい\r\nか\xE3\x82\x99\nabc\nゔぁ\n" + long_line +
                     "\nぁ\xE3\x82\x9A\nさ\x1aし\nう\n"},
      {"del.txt", "かき\nぬ\n"},
  });
  run_ok({"in.txt-del.txt", "out.txt"});
  EXPECT_EQ(get("out.txt"), "あい\nう\nが\nば\n");
  // A long line is shown cut at a character: 254 kana of 3 bytes fit in
  // the 763 bytes kept.
  EXPECT_EQ(log(), record("in.txt", 1, kComment, "\\ 辞書\n") +
                       record("in.txt", 5, kInvalid, "abc\n") +
                       record("in.txt", 7, kInvalid, repeated("あ", 254) + "\n") +
                       record("in.txt", 8, kInvalid, "ぁ\xE3\x82\x9A\n") +
                       record("in.txt", 9, kInvalid, "さ\x1aし\n") +
                       record("????????.???", 0, kDeleted, "かき\n") +
                       record("????????.???", 0, kNotFound, "ぬ\n"));
  expect_inputs_unchanged("UTF-8 in");
}

TEST_F(Utf8, OptionsAndTheFirstInputChooseTheForm) {
  put_inputs({
      {"u.txt", "か\nあ\nabc\n"},
      {"s.txt", dos_text("か\nあ\nabc\n")},
      // COD form: an invalid line (0x5B has no character), あ.
      {"c.txt", "\x5b\x31\r\n\x25\r\n"},
      {"d.txt", dos_text("か\n")},
  });
  struct Case {
    std::vector<std::string> options;
    std::string first;
    std::string output;
    std::string log;
  };
  const std::string utf8_invalid = record("INPUT", 3, kInvalid, "abc\n");
  const std::string sjis_invalid = record("INPUT", 3, kInvalid, "abc\r\n");
  const std::vector<Case> cases = {
      {{}, "u.txt", "あ\n", utf8_invalid + record("????????.???", 0, kDeleted, "か\n")},
      {{},
       "s.txt",
       dos_text("あ\n"),
       sjis_invalid + record("????????.???", 0, kDeleted, dos_text("か\n"))},
      {{"/U"}, "s.txt", "あ\n", utf8_invalid + record("????????.???", 0, kDeleted, "か\n")},
      {{"/NC"},
       "u.txt",
       dos_text("あ\n"),
       sjis_invalid + record("????????.???", 0, kDeleted, dos_text("か\n"))},
      {{"/C"},
       "u.txt",
       "\x25\r\n",
       sjis_invalid + record("????????.???", 0, kDeleted, dos_text("か\n"))},
      // The last of /C, /NC and /U counts.
      {{"/U", "/C"},
       "u.txt",
       "\x25\r\n",
       sjis_invalid + record("????????.???", 0, kDeleted, dos_text("か\n"))},
      {{"/C", "/U"}, "s.txt", "あ\n", utf8_invalid + record("????????.???", 0, kDeleted, "か\n")},
      // A COD line is shown converted, in the log's form.
      {{"/U"},
       "c.txt",
       "あ\n",
       record("c.txt", 1, kInvalid, "■う\n") + record("????????.???", 0, kNotFound, "か\n")},
      {{},
       "c.txt",
       "\x25\r\n",
       record("c.txt", 1, kInvalid, dos_text("■う\n")) +
           record("????????.???", 0, kNotFound, dos_text("か\n"))},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(c.first + "-d.txt");
    args.push_back("out.txt");
    const std::string context = ::testing::PrintToString(args);
    erase("DEL_WORD.!!!");
    run_ok(args);
    EXPECT_EQ(get("out.txt"), c.output) << context;
    std::string expected_log = c.log;
    for (size_t at; (at = expected_log.find("INPUT")) != std::string::npos;) {
      expected_log.replace(at, 5, c.first);
    }
    EXPECT_EQ(log(), expected_log) << context;
  }
  expect_inputs_unchanged("options");
}

class Utf8OnBothPaths : public Utf8, public ::testing::WithParamInterface<Path> {
 protected:
  // The deletion records as the path writes them: named by the merge on the
  // sort path, by the deleting line under /NS.
  std::string deletion(const std::string& name, long line, const char* reason,
                       const std::string& text) {
    return GetParam() == Path::kSort ? record("????????.???", 0, reason, text)
                                     : record(name, line, reason, text);
  }
};

// ctest labels: threaded portable
TEST_P(Utf8OnBothPaths, MixedFormsMergeWithDeletionsInTheOtherForm) {
  // Sorted inputs: the direct merge takes them as they stand.
  put_inputs({
      {"u.txt", "あ\nか\nさ\n"},
      {"s.txt", dos_text("い\nか\nす\n")},
      {"c.txt", "\x2c\x25\r\n"},  // COD form: いあ
      {"ud.txt", "す\nそ\n"},
      {"sd.txt", dos_text("あ\n")},
  });
  run_ok({"u.txt+s.txt+c.txt-sd.txt-ud.txt", "out.txt"}, GetParam());
  EXPECT_EQ(get("out.txt"), "い\nいあ\nか\nさ\n") << path_name(GetParam());
  EXPECT_EQ(log(), deletion("sd.txt", 1, kDeleted, "あ\n") +
                       deletion("ud.txt", 1, kDeleted, "す\n") +
                       deletion("ud.txt", 2, kNotFound, "そ\n"))
      << path_name(GetParam());

  run_ok({"s.txt+u.txt+c.txt-ud.txt-sd.txt", "out.txt"}, GetParam());
  EXPECT_EQ(get("out.txt"), dos_text("い\nいあ\nか\nさ\n")) << path_name(GetParam());
  EXPECT_EQ(log(), deletion("sd.txt", 1, kDeleted, dos_text("あ\n")) +
                       deletion("ud.txt", 1, kDeleted, dos_text("す\n")) +
                       deletion("ud.txt", 2, kNotFound, dos_text("そ\n")))
      << path_name(GetParam());
  expect_inputs_unchanged(path_name(GetParam()));
}

// ctest labels: threaded
TEST_P(Utf8OnBothPaths, TopCommentsAreCopiedAsReadWithTheOutputsLineEnd) {
  put_inputs({{"in.txt", kBom + "\\ 一\n\\ 二\r\nあ\nい\n"}});
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/TC"}, "\\ 一\n\\ 二\nあ\nい\n"},
      // Under /NC the comments stay UTF-8, as read, with CR LF.
      {{"/TC", "/NC"}, "\\ 一\r\n\\ 二\r\n" + dos_text("あ\nい\n")},
  };
  for (const auto& [options, expected] : cases) {
    std::vector<std::string> args = options;
    args.push_back("in.txt");
    args.push_back("out.txt");
    run_ok(args, GetParam());
    EXPECT_EQ(get("out.txt"), expected) << path_name(GetParam()) << " " << options.back();
  }
  EXPECT_FALSE(has("DEL_WORD.!!!"));
}

// ctest labels: threaded
TEST_P(Utf8OnBothPaths, BlankLinesAboveTheFirstWordDoNotMakeItCodForm) {
  // An empty line is an empty word, in every form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dos_text("\nあい\nかき\n"), dos_text("\nあい\nかき\n")},
      {"\r\n\nあい\n", "\n\nあい\n"},
  };
  for (const auto& [input, expected] : cases) {
    put("in.txt", input);
    run_ok({"/ND", "in.txt", "out.txt"}, GetParam());
    EXPECT_EQ(get("out.txt"), expected) << path_name(GetParam());
    EXPECT_FALSE(has("DEL_WORD.!!!"));
  }
}

// A child process that writes `bytes` into a new FIFO at `path` and ends
// when they are all written.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = open_fifo(path, O_WRONLY);
      size_t at = 0;
      while (fd >= 0 && at < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put <= 0) _exit(1);
        at += static_cast<size_t>(put);
      }
      _exit(fd >= 0 ? 0 : 1);
    }
  }
  ~FifoWriter() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // True when the writer could write every byte: the reader read the FIFO
  // to its end.
  bool wrote_all() {
    int status = 0;
    // A writer still blocked after the run was not read to the end.
    ::kill(pid_, SIGTERM);
    done_ = ::waitpid(pid_, &status, 0) == pid_;
    return done_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// ctest labels: threaded
TEST_P(Utf8OnBothPaths, FifoInputsLoseNothing) {
  // More comments than the first look at a stream takes, then many sorted
  // words, a few invalid: the FIFO gives what the same file gives.
  const std::string kana = "あいうえおかきくけこさしすせそたちつてとなにぬねの";
  std::string words = repeated("\\" + std::string(90, 'c') + "\n", 120);
  for (size_t i = 0; i < kana.size(); i += 3) {
    for (size_t j = 0; j < kana.size(); j += 3) {
      for (size_t k = 0; k < kana.size(); k += 3) {
        words += kana.substr(i, 3) + kana.substr(j, 3) + kana.substr(k, 3) + "\n";
      }
    }
    words += "x" + std::to_string(i) + "\n";
  }
  put_inputs({{"small.txt", dos_text("\\ 小\nあ\nん\n")}});
  const std::vector<std::string> specs = {"big.txt", "small.txt+big.txt", "big.txt-small.txt"};
  for (const std::string& spec : specs) {
    const std::string context = path_name(GetParam()) + " " + spec;
    put("big.txt", words);
    erase("DEL_WORD.!!!");
    run_ok({spec, "file.out"}, GetParam());
    const std::string file_log = log();
    erase("big.txt");
    erase("DEL_WORD.!!!");
    FifoWriter writer(dir_.file("big.txt"), words);
    run_ok({spec, "fifo.out"}, GetParam());
    EXPECT_TRUE(writer.wrote_all()) << context;
    EXPECT_TRUE(same_bytes(get("fifo.out"), get("file.out"))) << context;
    EXPECT_TRUE(same_bytes(log(), file_log)) << context;
    erase("big.txt");
  }
  // The first input read as a stream is UTF-8 and so is the output.
  EXPECT_EQ(get("fifo.out").substr(0, 10), "あああ\n") << "big.txt-small.txt";
}

INSTANTIATE_TEST_SUITE_P(Paths, Utf8OnBothPaths, ::testing::Values(Path::kSort, Path::kDirectMerge),
                         [](const ::testing::TestParamInfo<Path>& param_info) {
                           return param_info.param == Path::kSort ? std::string("Sort")
                                                                  : std::string("DirectMerge");
                         });

}  // namespace
}  // namespace termsift::testing
