// The fixture of the end-to-end tests: a temporary working directory with a
// temp directory for run files, the program's fixed texts, and the plumbing
// the test files share, so that they hold cases.
#ifndef TERMSIFT_TESTS_E2E_FIXTURE_H_
#define TERMSIFT_TESTS_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"
#include "version_line.h"

namespace termsift::testing {

// The fixed texts as a UTF-8 console shows them; banner() and usage() are
// their Shift-JIS bytes, which every other locale gets.
inline const std::string kVersionUtf8 =
    std::string("termsift ") + kVersionNumber + "\n" + kVersionLineUtf8;
inline const std::string kBannerUtf8 = std::string(kVersionLineUtf8) + "\n";
inline constexpr std::string_view kUsageUtf8 =
    "    ［書式］  TERMSIFT [ｵﾌﾟｼｮﾝ] 入力ﾌｧｲﾙ名[+|-入力ﾌｧｲﾙ名…] 出力ﾌｧｲﾙ名\n"
    "\n"
    "[オプション一覧]\n"
    "\t/C  :  出力ファイルをＣＯＤフォーマットで出力する\n"
    "\t/NC :  出力ファイルを全角かなフォーマットで出力する\n"
    "\t/ND :  重複チェックを行わない\n"
    "\t/NK :  カナ→かな変換を行わない\n"
    "\t/NS :  ソートを行わない\n"
    "\t/NX :  クロス文字変換を行わない\n"
    "\t/TC :  先頭コメントを残す\n"
    "\t/U  :  出力ファイルをUTF-8の全角かなで出力する\n"
    "\t/E  :  出力ファイルをEUC-JPの全角かなで出力する\n"
    "\t/F  :  入力ファイルの形式を /F:形式 で指定する (形式 = sjis cod utf8 euc utf16\n"
    "\t        utf16le utf16be)。一つの入力だけなら 形式:[入力ﾌｧｲﾙ名] と書く\n";

// What --help shows after the usage text.
inline constexpr std::string_view kHelpTailUtf8 =
    "\t--help / --version :  この説明 / 版数を表示する\n"
    "\n"
    "詳しくはマニュアルページ termsift(1) を参照してください: man termsift\n";

inline const std::string& banner() {
  static const std::string text = sjis(kBannerUtf8);
  return text;
}

inline const std::string& usage() {
  static const std::string text = sjis(kUsageUtf8);
  return text;
}

// A run directory's name as masked_run_directories() shows it.
inline constexpr std::string_view kRunDirectory = "termsift-XXXXXX";

// `text` with the name of every run directory in it ("termsift-" and six
// letters and digits, made at random) as kRunDirectory, so that messages
// and progress that name run files compare as bytes.
std::string masked_run_directories(std::string text);

// Makes `directory` unwritable for this process, or writable again with
// `undo`; false when there is no way to. Under root, which permission bits
// do not stop, through the immutable flag.
bool make_unwritable(const std::string& directory, bool undo = false);

// The test process held to its first `count` allowed CPUs, a mask that the
// runs it starts inherit; as it was again once this goes.
class HeldCpus {
 public:
  explicit HeldCpus(int count);
  ~HeldCpus();
  HeldCpus(const HeldCpus&) = delete;
  HeldCpus& operator=(const HeldCpus&) = delete;

  bool held() const { return held_; }

 private:
  cpu_set_t all_;
  bool held_ = false;
};

// The number of CPUs the test process may run on; 0 when it cannot tell.
int allowed_cpu_count();

// The warning that the form `form` an input `path` was read in is a guess.
inline std::string guessed_form(const std::string& form, const std::string& path) {
  return sjis("形式を推定して ") + form +
         sjis(
             " として読みました。違う形式なら /F:形式 か 形式:[ファイル名] で指定してください。 "
             "FILE = ") +
         path + "\n";
}

inline std::string cannot_open(const std::string& path) {
  return sjis("\nファイルがオープンできません。 FILE = ") + path + "\n";
}

// What a merge must leave, however many passes it takes: the output, the
// records of deleted and not-found words in word order, and the other
// records (comment and invalid lines), each once, in any order.
struct MergeResult {
  std::string output;
  std::vector<std::string> deletions;
  std::multiset<std::string> others;
};

// Runs of the binary in a working directory of their own, with TMP at its
// "tmp" unless a test sets the environment itself.
class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() { ::mkdir(dir_.file("tmp").c_str(), 0700); }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    return run_termsift(args, in_dir(std::move(options)));
  }
  // Starts a run and returns at once; finish() waits for it.
  pid_t spawn(const std::vector<std::string>& args, RunOptions options = {}) {
    return spawn_termsift(args, in_dir(std::move(options)), io_.file("stdout"), io_.file("stderr"));
  }
  RunResult finish(pid_t pid) {
    return finish_termsift(pid, io_.file("stdout"), io_.file("stderr"));
  }
  // One of several runs at once: its standard output and error go to files
  // of its own, "<name>.out" and "<name>.err" in io_ (the latter may be a
  // FIFO the test reads).
  pid_t spawn_named(const std::string& name, const std::vector<std::string>& args,
                    RunOptions options = {}) {
    return spawn_termsift(args, in_dir(std::move(options)), io_.file(name + ".out"),
                          io_.file(name + ".err"));
  }
  RunResult finish_named(const std::string& name, pid_t pid) {
    return finish_termsift(pid, io_.file(name + ".out"), io_.file(name + ".err"));
  }
  // A run that is killed and failed when it does not end within a time: for
  // runs that could otherwise go on for ever.
  RunResult run_bounded(const std::vector<std::string>& args, RunOptions options = {}) {
    return finish(spawn(args, std::move(options)));
  }

  void put(const std::string& name, const std::string& bytes) {
    write_file(dir_.file(name), bytes);
  }
  std::string get(const std::string& name) { return read_file(dir_.file(name)); }
  bool has(const std::string& name) { return file_exists(dir_.file(name)); }
  void erase(const std::string& name) { ::unlink(dir_.file(name).c_str()); }
  std::string log() { return get("DEL_WORD.!!!"); }
  void make_fifo(const std::string& name) {
    ASSERT_EQ(::mkfifo(dir_.file(name).c_str(), 0600), 0) << name;
  }
  // The hidden files in the working directory, where an unfinished output
  // would be: a run must not leave one beside its output.
  std::vector<std::string> unfinished_outputs();

  // Why strace cannot trace the binary here (its error), or "" when it can:
  // a test that needs it skips with that.
  std::string strace_refusal();
  // Options for a run under strace, tracing `calls` and `also_traced` into
  // io_'s "trace", with `injection` for `calls` (an -e inject= argument's
  // value after the calls, such as "error=EIO:when=2"); the leak check of
  // a sanitized build, which cannot run under a tracer, is off.
  RunOptions under_strace(const std::string& calls, const std::string& injection,
                          const std::string& also_traced = "");
  std::string trace() { return read_file(io_.file("trace")); }

  // Writes input files that expect_inputs_unchanged() then checks.
  void put_inputs(const std::map<std::string, std::string>& inputs);
  void expect_inputs_unchanged(const std::string& context);
  // The names in the temp directory, in byte order, run directories masked
  // and followed by the names in them: "termsift-XXXXXX/",
  // "termsift-XXXXXX/SF0000.TMP", ...
  std::vector<std::string> temp_files();

  // Runs `args` with each descriptor limit from `low` to `high`, and once
  // without a limit. Below `high` a run may end with the cannot-open or the
  // too-many-open-files message instead; every other run must give exactly `expected`, with
  // nothing but the banner on standard error and no temporary file left.
  // The inputs are never changed. Returns how many successful runs made a
  // pass into `first_intermediate` (a name under the working directory);
  // the run without a limit must not. `first_intermediate` is named in the
  // run directory.
  int sweep_descriptor_limits(const std::vector<std::string>& args, const MergeResult& expected,
                              long low, long high, const std::string& first_intermediate);

  TempDir dir_;
  TempDir io_;  // standard output and error of spawned runs
  std::map<std::string, std::string> inputs_;

 private:
  RunOptions in_dir(RunOptions options) const {
    if (options.cwd.empty()) options.cwd = dir_.path();
    if (options.env.empty()) options.env.push_back({"TMP", dir_.file("tmp")});
    return options;
  }
};

}  // namespace termsift::testing

#endif  // TERMSIFT_TESTS_E2E_FIXTURE_H_
