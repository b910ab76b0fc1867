// Word lists in every form termsift reads, through the shipped binary: the
// first lines real lists begin with, UTF-8, EUC-JP and UTF-16 read as their
// Shift-JIS conversions are, the output in the form of the first input, the
// large EUC-JP lexicons people draw words from, the warning about a list
// that yields no word, the early failure of a misspelt input, and logs that
// decode strictly in their one encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dictionary_text.h"
#include "e2e_fixture.h"

namespace termsift::testing {
namespace {

std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string lf(const std::string& crlf_text) {
  std::string out;
  for (size_t i = 0; i < crlf_text.size(); ++i) {
    if (crlf_text[i] == '\r' && i + 1 < crlf_text.size() && crlf_text[i + 1] == '\n') continue;
    out += crlf_text[i];
  }
  return out;
}

// A list in one of the forms it may come in, made from its UTF-8 text with
// LF line ends; `encoding` is the iconv name of what an output in the
// form of such a first input is written in.
struct Form {
  const char* name;
  std::function<std::string(const std::string&)> encode;
  const char* encoding;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"UTF-8", [](const std::string& s) { return s; }, "UTF-8"},
      {"UTF-8, CR LF", [](const std::string& s) { return crlf(s); }, "UTF-8"},
      {"UTF-8 with its mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }, "UTF-8"},
      {"Shift-JIS", [](const std::string& s) { return dos_text(s); }, "CP932"},
      {"EUC-JP", [](const std::string& s) { return eucjp(s); }, "EUC-JP"},
      {"EUC-JP, CR LF", [](const std::string& s) { return eucjp(crlf(s)); }, "EUC-JP"},
      {"UTF-16LE, CR LF",
       [](const std::string& s) { return "\xFF\xFE" + convert(crlf(s), "UTF-8", "UTF-16LE"); },
       "UTF-8"},
      {"UTF-16BE",
       [](const std::string& s) { return "\xFE\xFF" + convert(s, "UTF-8", "UTF-16BE"); }, "UTF-8"},
      {"UTF-16LE without its mark",
       [](const std::string& s) { return convert(crlf(s), "UTF-8", "UTF-16LE"); }, "UTF-8"},
  };
  return all;
}

// Words after the first line: a comment, folding, ヴ, small and old kana, a
// kanji and a full-width Latin line that are no words.
const std::string kWords =
    "\\ "
    "果物と楽器\nりんご\nミカン\nぶどう\nヴァイオリン\nちゅーりっぷ\nゐど\nぁ\nバナナ\n林檎\nＡＢＣ"
    "\n";

class Forms : public EndToEnd {
 protected:
  struct Outcome {
    std::string output;
    std::string log;  // "" when no log was written
    std::string err;
  };
  // Runs in the C locale (the console's texts in Shift-JIS) on `content` as
  // in.txt, with `args` before the input and the output o.txt.
  Outcome run_on(const std::string& content, std::vector<std::string> args, int status = 0) {
    put("in.txt", content);
    erase("DEL_WORD.!!!");
    erase("o.txt");
    args.push_back("in.txt");
    args.push_back("o.txt");
    const RunResult r = run_bounded(args);
    EXPECT_EQ(r.status, status) << ::testing::PrintToString(args) << r.err;
    return {has("o.txt") ? get("o.txt") : "", has("DEL_WORD.!!!") ? log() : "", r.err};
  }
};

TEST_F(Forms, RealFirstLinesReadAsTheirShiftJisConversionInEveryMode) {
  const std::vector<std::string> first_lines = {"林檎", "abc", "", "   ", "\t", "ｱｲｳ", "１２３"};
  const std::vector<std::vector<std::string>> modes = {{}, {"/NK"}, {"/NX"}, {"/NS", "/NK", "/NX"}};
  for (const std::string& first : first_lines) {
    const std::string text = first + "\n" + kWords;
    for (std::vector<std::string> args : modes) {
      args.push_back("/NC");
      const std::string context =
          ::testing::PrintToString(first) + " " + ::testing::PrintToString(args);
      // The Shift-JIS list itself must read as kana words.
      const Outcome expected = run_on(dos_text(text), args);
      EXPECT_NE(expected.output.find(sjis("ぶどう\r\n")), std::string::npos) << context;
      EXPECT_NE(expected.log.find(sjis("林檎\r\n")), std::string::npos) << context;
      for (const Form& form : forms()) {
        // The mark decides before any line does.
        if (std::string(form.name) == "UTF-8 with its mark") continue;
        const Outcome got = run_on(form.encode(text), args);
        EXPECT_TRUE(same_bytes(got.output, expected.output)) << form.name << ", " << context;
        EXPECT_TRUE(same_bytes(got.log, expected.log)) << form.name << ", " << context;
        EXPECT_EQ(got.err, banner()) << form.name << ", " << context;
      }
    }
  }
}

// Without a form option the output, and with it the log, are in the
// encoding of the first input's form (UTF-8 for UTF-16), with LF line ends
// but for Shift-JIS; /E and /U ask for EUC-JP and UTF-8 whatever it is.
TEST_F(Forms, OutputAndLogTakeTheFirstInputsEncoding) {
  const std::string text = "abc\n" + kWords;
  const Outcome shift_jis = run_on(dos_text(text), {"/NC"});
  const auto in = [](const std::string& crlf_text, const char* encoding) {
    const std::string plain = lf(crlf_text);
    return std::string(encoding) == "CP932" ? crlf_text : convert(plain, "CP932", encoding);
  };
  for (const Form& form : forms()) {
    const Outcome got = run_on(form.encode(text), {});
    EXPECT_TRUE(same_bytes(got.output, in(shift_jis.output, form.encoding))) << form.name;
    EXPECT_TRUE(same_bytes(got.log, in(shift_jis.log, form.encoding))) << form.name;
    EXPECT_TRUE(converted(got.log, form.encoding, "UTF-8").has_value()) << form.name;
    for (const auto& [option, encoding] : {std::pair{"/E", "EUC-JP"}, std::pair{"/U", "UTF-8"}}) {
      const Outcome asked = run_on(form.encode(text), {option});
      EXPECT_TRUE(same_bytes(asked.output, in(shift_jis.output, encoding)))
          << form.name << " " << option;
      EXPECT_TRUE(same_bytes(asked.log, in(shift_jis.log, encoding))) << form.name << " " << option;
    }
  }
}

// Inputs of every form merged and subtracted in one run: the log holds each
// line in the log's one encoding, and decodes strictly in it.
TEST_F(Forms, MixedFormsLogInOneEncoding) {
  const std::string words = "\\ 見出し\nりんご\n林檎\nみかん\n";
  const std::string stop = "\\ 除く語\nみかん\nすいか\n";
  put("u.txt", words);
  put("e.txt", eucjp("ぶどう\n漢字\n"));
  put("s.txt", dos_text(stop));
  put("w.txt", "\xFF\xFE" + convert("ももｱ\r\n", "UTF-8", "UTF-16LE"));
  for (const auto& [option, encoding] :
       {std::pair{"/NC", "CP932"}, std::pair{"/U", "UTF-8"}, std::pair{"/E", "EUC-JP"}}) {
    for (const char* path : {"/NX", "/NS"}) {
      erase("DEL_WORD.!!!");
      const RunResult r = run_bounded({option, path, "u.txt+e.txt+w.txt-s.txt", "o.txt"});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::optional<std::string> text = converted(lf(log()), encoding, "UTF-8");
      ASSERT_TRUE(text.has_value()) << option << " " << path;
      for (const std::string& line :
           {record("u.txt", 1, kComment, "\\ 見出し\n"), record("u.txt", 3, kInvalid, "林檎\n"),
            record("e.txt", 2, kInvalid, "漢字\n"), record("w.txt", 1, kInvalid, "ももｱ\n"),
            record("s.txt", 1, kComment, "\\ 除く語\n")}) {
        EXPECT_NE(text->find(line), std::string::npos) << option << " " << path << ": " << line;
      }
    }
  }
}

// Lists that a look at their first lines alone took for another form: the
// form that reads the most of their start wins, and where it is a guess the
// user is told which form was taken and how to name another. The output is
// asked for in UTF-8 (/U) so that every case reads alike.
TEST_F(Forms, EachInputIsReadInTheFormThatReadsItBest) {
  std::string headings;
  for (int i = 0; i < 1200; ++i) headings += "見出語" + std::to_string(i % 10) + "\n";
  std::string licence;
  for (int i = 0; i < 200; ++i) licence += "Permission is granted to copy this list freely\n";
  std::string okurigana;
  for (int i = 0; i < 3000; ++i) okurigana += "あいs\n";
  std::string kana_words;
  for (const char* word : {"あい", "かき", "さくら"}) {
    for (int i = 0; i < 100; ++i) kana_words += std::string(word) + "\n";
  }
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string output;        // UTF-8
    std::string warnings_for;  // the form named in a guess warning, or ""
    bool no_word = false;
  };
  const Case cases[] = {
      {"EUC-JP with a Latin-1 line",
       eucjp("あい\n") + "caf\xE9\n" + eucjp("かき\nさくら\n"),
       {},
       "あい\nかき\nさくら\n",
       ""},
      {"EUC-JP with a character cut short",
       "\xa4\xa2\xa4\xa4\n\xa4\xab\xa4\n\xa4\xb5\xa4\xaf\xa4\xe9\n",
       {},
       "あい\nさくら\n",
       "euc"},
      {"EUC-JP ending in a lone lead byte",
       eucjp("あい\nかき\nさくら\n") + "\xA4",
       {},
       "あい\nかき\nさくら\n",
       ""},
      // The SKK lexicon's readings: its entries with an okurigana letter come
      // first, kana text though no words.
      {"EUC-JP readings with okurigana letters first",
       eucjp(okurigana + "かき\nさくら\n"),
       {},
       "かき\nさくら\n",
       "euc"},
      {"EUC-JP with one Shift-JIS line",
       eucjp("あい\nかき\n") + dos_text("すし\n") + eucjp("さくら\nもも\n"),
       {},
       "あい\nかき\nさくら\nもも\n",
       ""},
      {"Shift-JIS half-width katakana", sjis("ｱｲｳ\nｻｸﾗ\n"), {}, "", "sjis", true},
      {"Shift-JIS half-width katakana, CR LF", sjis("ｻｸﾗ\r\nｱｲｳ\r\n"), {}, "", "sjis", true},
      // Sorted with CR LF, as this program writes COD form, they are codes.
      {"COD katakana codes that are half-width katakana",
       sjis("ｱｲｳ\r\nｻｸﾗ\r\n"),
       {"/NK"},
       "カガキ\nサゲパ\n",
       "cod"},
      {"UTF-8 half-width katakana of ｦ..ｿ", "ｱｲｳ\nｻｽｾ\n", {}, "", "utf8", true},
      {"EUC-JP half-width katakana under /NK /NX",
       eucjp("ｱｲｳ\nｻｸﾗ\n"),
       {"/NK", "/NX"},
       "",
       "euc",
       true},
      {"Shift-JIS ASCII and kanji", dos_text("abc\n漢字\n"), {}, "", "sjis", true},
      {"Shift-JIS ASCII and kanji under /NK /NX",
       dos_text("abc\n漢字\n"),
       {"/NK", "/NX"},
       "",
       "sjis",
       true},
      {"Shift-JIS kanji headings above kana under /NK /NX",
       dos_text(headings + "あい\nカキ\n"),
       {"/NK", "/NX"},
       "あい\nカキ\n",
       "sjis"},
      {"UTF-8 after a licence of 9 KiB", licence + "あい\nかき\n", {}, "あい\nかき\n", ""},
      {"Shift-JIS whose first word line is well-formed UTF-8",
       "\xE3\x81\x82\xE3\x81\x84\r\n" + dos_text(kana_words),
       {},
       "あい\nかき\nさくら\n",
       ""},
      // ゑわ わん んわ: well-formed EUC-JP, one line of it kana.
      {"COD form whose bytes are EUC-JP",
       "\xA4\xA2\r\n\xA2\xA6\r\n\xA6\xA2\r\n",
       {},
       "えわ\nわん\nんわ\n",
       ""},
      // Told by its line end's NUL byte: no empty word of a NUL-cut line.
      {"UTF-16 of kanji alone without a mark",
       convert("林檎\n梨\n", "UTF-8", "UTF-16LE"),
       {},
       "",
       "",
       true},
      // A U+0000 makes its line invalid, as a NUL does in UTF-8.
      {"UTF-16 with a U+0000 in a line, without a mark",
       convert("あい\n", "UTF-8", "UTF-16LE") + std::string(2, '\0') +
           convert("林\n", "UTF-8", "UTF-16LE"),
       {},
       "あい\n",
       ""},
  };
  const std::string no_word =
      "語が一つも読めません。読めない形式のファイルかもしれません。 FILE = in.txt\n";
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/U");
    const Outcome got = run_on(c.input, args);
    EXPECT_EQ(got.output, c.output) << c.name;
    std::string err = banner();
    if (!c.warnings_for.empty()) err += guessed_form(c.warnings_for, "in.txt");
    if (c.no_word) err += sjis(no_word);
    EXPECT_EQ(got.err, err) << c.name;
    if (!got.log.empty()) {
      EXPECT_TRUE(converted(got.log, "UTF-8", "UTF-16").has_value()) << c.name;
    }
  }
}

// A form named on the command line, for every input (/F:form) or for one
// (form:[name]), is the form the input is read in, whatever detection
// would make of it, and no guess is warned of.
TEST_F(Forms, ANamedFormOverridesDetection) {
  put("hw.txt", sjis("ｱｲｳ\r\nｻｸﾗ\r\n"));
  put("cut.euc", "\xa4\xa2\xa4\xa4\n\xa4\xab\xa4\n\xa4\xb5\xa4\xaf\xa4\xe9\n");
  put("bare.u16", convert("あい", "UTF-8", "UTF-16LE"));
  put("a.euc", eucjp("もも\n"));
  put("b.euc", eucjp("なし\n"));
  put("euc:x.txt", dos_text("すし\n"));
  const std::string no_word =
      "語が一つも読めません。読めない形式のファイルかもしれません。 FILE = ";
  struct Case {
    std::vector<std::string> args;  // before the output o.txt
    std::string output;             // UTF-8
    std::string warnings;           // after the banner
  };
  const Case cases[] = {
      // Half-width katakana are COD codes: the user says they are.
      {{"cod:[hw.txt]"}, "かがき\nさげぱ\n", ""},
      {{"/F:cod", "hw.txt"}, "かがき\nさげぱ\n", ""},
      // Read as detection reads it, but not a guess when named.
      {{"euc:[cut.euc]"}, "あい\nさくら\n", ""},
      {{"sjis:[cut.euc]"}, "", sjis(no_word) + "cut.euc\n"},
      // A name for one input wins over /F for all.
      {{"/F:sjis", "euc:[cut.euc]+hw.txt"}, "あい\nさくら\n", sjis(no_word) + "hw.txt\n"},
      // UTF-16 without a mark or a line end, which detection cannot tell.
      {{"utf16le:[bare.u16]"}, "あい\n", ""},
      {{"/F:utf16", "bare.u16"}, "あい\n", ""},
      // A pattern's files all take its form.
      {{"euc:[*.euc]"}, "あい\nさくら\nなし\nもも\n", ""},
      // Without brackets the whole name is a file's.
      {{"euc:x.txt"}, "すし\n", ""},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/NX", "/NS"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), {"/U", path});
      args.push_back("o.txt");
      erase("o.txt");
      const RunResult r = run_bounded(args);
      EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
      EXPECT_EQ(get("o.txt"), c.output) << ::testing::PrintToString(args);
      EXPECT_EQ(r.err, banner() + c.warnings) << ::testing::PrintToString(args);
    }
  }
  // A name of no form is a wrong command line; before brackets, a wrong
  // input list.
  const RunResult usage_run = run_bounded({"/F:latin1", "hw.txt", "o.txt"});
  EXPECT_EQ(usage_run.status, 2);
  EXPECT_EQ(usage_run.err, banner() + usage());
  const RunResult syntax_run = run_bounded({"latin1:[hw.txt]", "o.txt"});
  EXPECT_EQ(syntax_run.err, banner() + sjis("\nファイル名指定に誤りがあります。\n") +
                                "latin1:[hw.txt]\n       ^\n");
}

// A NUL ends a Shift-JIS or COD-form line, as in a DOS text; in EUC-JP and
// UTF-16 it is one more byte of its line, which makes the line no word,
// and the line's record shows it whole, the NUL as '?'.
TEST_F(Forms, ANulIsAByteOfAnEucJpOrUtf16Line) {
  const std::string nul(1, '\0');
  const std::string text = "あい\n" + nul + "かき\nさくら" + nul + "abc\nもも\n";
  const std::string records =
      record("in.txt", 2, kInvalid, "?かき\n") + record("in.txt", 3, kInvalid, "さくら?abc\n");
  struct Case {
    const char* name;
    std::string input;
    const char* encoding;  // of the output and the log
  };
  const Case cases[] = {
      {"EUC-JP", eucjp(text), "EUC-JP"},
      {"EUC-JP, CR LF", eucjp(crlf(text)), "EUC-JP"},
      {"UTF-16LE", "\xFF\xFE" + convert(text, "UTF-8", "UTF-16LE"), "UTF-8"},
      {"UTF-16BE, CR LF", "\xFE\xFF" + convert(crlf(text), "UTF-8", "UTF-16BE"), "UTF-8"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/NX", "/NS"}) {
      const Outcome got = run_on(c.input, {path});
      EXPECT_EQ(converted(got.output, c.encoding, "UTF-8"), "あい\nもも\n") << c.name << path;
      EXPECT_EQ(converted(got.log, c.encoding, "UTF-8"), records) << c.name << path;
      EXPECT_EQ(got.err, banner()) << c.name << path;
    }
  }
  // Shift-JIS keeps the start of the line before its NUL.
  const Outcome got = run_on(dos_text("あい\n") + sjis("さくら") + nul + "abc\r\n", {});
  EXPECT_EQ(got.output, dos_text("あい\nさくら\n"));
  EXPECT_EQ(got.log, "");
}

// Every log but that of a Shift-JIS-only run decodes strictly in its
// encoding: a byte of no character of its line's encoding is '?', code
// page 932's extensions go into an EUC-JP log as '?', and the JIS X 0212
// characters of an EUC-JP line are shown in a UTF-8 or EUC-JP log.
TEST_F(Forms, LogsDecodeStrictlyInTheirEncoding) {
  struct Case {
    const char* name;
    std::string input;
    const char* option;
    const char* encoding;  // of the log
    std::string records;   // UTF-8, as the log decodes
  };
  const Case cases[] = {
      {"UTF-8 with a Latin-1 byte", "あい\ncaf\xE9\nかき\n", "/U", "UTF-8",
       record("in.txt", 2, kInvalid, "caf?\n")},
      {"EUC-JP with a stray byte", eucjp("あい\n") + "\xA4\n" + eucjp("かき\n"), "/E", "EUC-JP",
       record("in.txt", 2, kInvalid, "?\n")},
      {"Shift-JIS extensions into EUC-JP", dos_text("①髙\nあい\n"), "/E", "EUC-JP",
       record("in.txt", 1, kInvalid, "??\n")},
      {"JIS X 0212 into UTF-8", eucjp("あい\n") + "\x8F\xEC\xBF\n" + eucjp("かき\n"), "/U", "UTF-8",
       record("in.txt", 2, kInvalid, "鷗\n")},
      {"JIS X 0212 into EUC-JP", "あい\n鷗\nかき\n", "/E", "EUC-JP",
       record("in.txt", 2, kInvalid, "鷗\n")},
  };
  for (const Case& c : cases) {
    const Outcome got = run_on(c.input, {c.option});
    EXPECT_EQ(converted(got.log, c.encoding, "UTF-8"), c.records) << c.name;
  }
  // A Shift-JIS line in a Shift-JIS log stays as it was read.
  const Outcome sjis_only = run_on(dos_text("あい\n") + "\x82\r\n", {});
  EXPECT_EQ(sjis_only.log, record("in.txt", 2, kInvalid, "\x82\r\n"));
}

// Words of a lexicon file: the `field`th of the fields split at
// `separator`, leaving out ';' comments and fields with ASCII in them (the
// SKK entries that end in the letter of their inflection), the first
// `count` of those that convert to Shift-JIS; empty when the file is not
// there.
std::vector<std::string> lexicon_words(const std::string& path, char separator, size_t field,
                                       size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> words;
  std::string line;
  while (words.size() < count && std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    size_t from = 0;
    for (size_t k = 0; k < field && from != std::string::npos; ++k) {
      from = line.find(separator, from);
      if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos) continue;
    const std::string word = line.substr(from, line.find(separator, from) - from);
    const bool ascii = std::any_of(word.begin(), word.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!word.empty() && !ascii && converted(word, "EUC-JP", "CP932")) words.push_back(word);
  }
  return words;
}

TEST_F(Forms, EucJpLexiconsReadAsTheirConversions) {
  struct Lexicon {
    const char* package;
    const char* path;
    char separator;
    size_t field;
  };
  const Lexicon lexicons[] = {
      {"skkdic", "/usr/share/skk/SKK-JISYO.L", ' ', 0},
      {"mecab-ipadic", "/usr/share/mecab/dic/ipadic/Noun.csv", ',', 11},
  };
  int read = 0;
  for (const Lexicon& lexicon : lexicons) {
    const std::vector<std::string> words =
        lexicon_words(lexicon.path, lexicon.separator, lexicon.field, 20000);
    if (words.empty()) {
      std::cout << "skipped " << lexicon.path << ": install the Debian package " << lexicon.package
                << " to read it\n";
      continue;
    }
    ++read;
    std::string euc;
    for (const std::string& w : words) euc += w + "\n";
    const std::string utf8 = convert(euc, "EUC-JP", "UTF-8");
    const Outcome shift_jis = run_on(crlf(convert(euc, "EUC-JP", "CP932")), {"/NC"});
    EXPECT_GT(shift_jis.output.size(), words.size()) << lexicon.path;
    // In every mode, and in the form of the first input.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/NC"}, {"/NC", "/NK", "/NX"}}) {
      const Outcome expected = run_on(crlf(convert(euc, "EUC-JP", "CP932")), args);
      for (const std::string& content : {euc, "\xFF\xFE" + convert(crlf(utf8), "UTF-8", "UTF-16LE"),
                                         "\xFE\xFF" + convert(utf8, "UTF-8", "UTF-16BE")}) {
        const Outcome got = run_on(content, args);
        EXPECT_TRUE(same_bytes(got.output, expected.output)) << lexicon.path;
        EXPECT_TRUE(same_bytes(got.log, expected.log)) << lexicon.path;
      }
    }
    const Outcome as_euc = run_on(euc, {});
    EXPECT_TRUE(same_bytes(as_euc.output, convert(lf(shift_jis.output), "CP932", "EUC-JP")));
    EXPECT_TRUE(converted(as_euc.log, "EUC-JP", "UTF-8").has_value()) << lexicon.path;
  }
  if (read == 0) GTEST_SKIP() << "neither lexicon is installed (scripts/install-deps.sh)";
}

TEST_F(Forms, AnInputWithLinesButNoWordIsNamedInAWarning) {
  const std::string no_word = dos_text("林檎\n\\ 漢字だけ\n梨\n");
  put("kanji.txt", no_word);
  put("words.txt", dos_text("りんご\n"));
  put("notes.txt", dos_text("\\ 注\n\n"));
  put("blank.txt", "  \r\n\t\r\n");
  const std::string warning =
      "語が一つも読めません。読めない形式のファイルかもしれません。 FILE = ";
  struct Case {
    std::vector<std::string> args;
    std::string expected_err;  // after the banner
  };
  // Kanji alone read as Shift-JIS, its form told with doubt: no line of it
  // is a word.
  const std::string kanji_warnings =
      guessed_form("sjis", "kanji.txt") + sjis(warning) + "kanji.txt\n";
  const Case cases[] = {
      {{"words.txt+kanji.txt", "o.txt"}, kanji_warnings},
      {{"/NS", "/NC", "kanji.txt+words.txt", "o.txt"}, kanji_warnings},
      {{"words.txt-kanji.txt", "o.txt"}, kanji_warnings},
      // Comments and blank lines alone are no sign of a wrong form.
      {{"words.txt+notes.txt+blank.txt", "o.txt"}, ""},
      {{"/NS", "words.txt+blank.txt+notes.txt", "o.txt"}, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = run_bounded(c.args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, banner() + c.expected_err) << ::testing::PrintToString(c.args);
    EXPECT_NE(get("o.txt").find(dos_text("りんご\n")), std::string::npos)
        << ::testing::PrintToString(c.args);
  }
  RunOptions utf8_console;
  utf8_console.env = {{"TMP", dir_.file("tmp")}, {"LC_ALL", "C.UTF-8"}};
  const RunResult r = run_bounded({"kanji.txt", "o.txt"}, utf8_console);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string(kBannerUtf8) +
                       "形式を推定して sjis として読みました。違う形式なら /F:形式 か "
                       "形式:[ファイル名] で指定してください。 FILE = kanji.txt\n" +
                       warning + "kanji.txt\n");
}

TEST_F(Forms, AMisspeltInputFailsBeforeAnythingIsRead) {
  put("big.txt", dos_text("りんご\nみかん\n"));
  put("fruit-list.txt", dos_text("ぶどう\n"));
  put("o.txt", "yesterday");
  struct Case {
    std::string spec;
    std::string expected_err;  // after the banner
  };
  const std::string hint = "名前に + か - を含むファイルは [fruit-list.txt] と書きます。\n";
  const Case cases[] = {
      {"big.txt+fruit-list.txt", cannot_open("fruit") + sjis(hint)},
      {"big.txt-fruit-list.txt", cannot_open("fruit") + sjis(hint)},
      {"big.txt+fruit+list.txt",
       cannot_open("fruit") + sjis(hint.substr(0, hint.find('[')) + "[fruit+list.txt]" +
                                   hint.substr(hint.find(']') + 1))},
      {"big.txt+missing.txt", cannot_open("missing.txt")},
  };
  put("fruit+list.txt", dos_text("ぶどう\n"));
  for (const Case& c : cases) {
    for (const char* path : {"/NX", "/NS"}) {
      const RunResult r = run_bounded({path, c.spec, "o.txt"});
      EXPECT_EQ(r.status, 1) << c.spec;
      EXPECT_EQ(r.err, banner() + c.expected_err) << c.spec;
      EXPECT_EQ(get("o.txt"), "yesterday") << c.spec;
      EXPECT_FALSE(has("DEL_WORD.!!!")) << c.spec;
      EXPECT_TRUE(temp_files().empty()) << c.spec;
      EXPECT_TRUE(unfinished_outputs().empty()) << c.spec;
    }
  }
  // Bracketed, the name is read.
  const RunResult r = run_bounded({"big.txt+[fruit-list.txt]", "o.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get("o.txt"), dos_text("ぶどう\nみかん\nりんご\n"));
}

}  // namespace
}  // namespace termsift::testing
