// The fixture of the end-to-end tests: a temporary working directory with a
// temp directory for run files, and the program's fixed texts.
#ifndef TERMSIFT_TESTS_E2E_FIXTURE_H_
#define TERMSIFT_TESTS_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift::testing {

inline const std::string& banner() {
  static const std::string text =
      sjis("クロス用語辞書メンテナンスツール Ver.1.00\tby ＫＥＳＴＬ\n\n");
  return text;
}

inline const std::string& usage() {
  static const std::string text = sjis(
      "    ［書式］  TERMSIFT [ｵﾌﾟｼｮﾝ] 入力ﾌｧｲﾙ名[+|-入力ﾌｧｲﾙ名…] 出力ﾌｧｲﾙ名\n"
      "\n"
      "[オプション一覧]\n"
      "\t/C  :  出力ファイルをＣＯＤフォーマットで出力する\n"
      "\t/NC :  出力ファイルを全角かなフォーマットで出力する\n"
      "\t/ND :  重複チェックを行わない\n"
      "\t/NK :  カナ→かな変換を行わない\n"
      "\t/NS :  ソートを行わない\n"
      "\t/NX :  クロス文字変換を行わない\n"
      "\t/TC :  先頭コメントを残す\n");
  return text;
}

inline std::string cannot_open(const std::string& path) {
  return sjis("\nファイルがオープンできません。 FILE = ") + path + "\n";
}

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() { ::mkdir(dir_.file("tmp").c_str(), 0700); }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir_.path();
    if (options.env.empty()) options.env.push_back({"TMP", dir_.file("tmp")});
    return run_termsift(args, options);
  }
  void put(const std::string& name, const std::string& bytes) {
    write_file(dir_.file(name), bytes);
  }
  std::string get(const std::string& name) { return read_file(dir_.file(name)); }
  bool has(const std::string& name) { return file_exists(dir_.file(name)); }
  void erase(const std::string& name) { ::unlink(dir_.file(name).c_str()); }
  std::string log() { return get("DEL_WORD.!!!"); }

  TempDir dir_;
};

}  // namespace termsift::testing

#endif  // TERMSIFT_TESTS_E2E_FIXTURE_H_
