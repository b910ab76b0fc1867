// ctest labels for this file: posix
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::dos_line_pieces;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every piece read_line returns until the end, as strings.
std::vector<std::string> read_pieces(const std::string& path, size_t max_len, size_t buffer_size) {
  TextReader reader(buffer_size);
  EXPECT_TRUE(reader.open(path));
  std::vector<std::string> pieces;
  std::vector<uint8_t> line(max_len + 1);
  while (size_t n = reader.read_line(line.data(), max_len)) {
    EXPECT_EQ(line[n], 0);
    pieces.emplace_back(reinterpret_cast<const char*>(line.data()), n);
  }
  EXPECT_FALSE(reader.failed());
  return pieces;
}

TEST(TextReaderTest, ReadsAsADosTextStream) {
  struct Case {
    std::string bytes;
    std::vector<std::string> pieces;
  };
  const std::string a255(255, 'a');
  const std::vector<Case> cases = {
      {"ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"ab\ncd", {"ab\n", "cd"}},  // last line without newline
      {"a\rb\r\r\n", {"ab\n"}},    // every CR is dropped
      {"ab\r\n\x1a"
       "cd\r\n",
       {"ab\n"}},  // Ctrl-Z ends the file
      {"ab\x1a"
       "cd",
       {"ab"}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"", {}},
      {a255 + "\r\n", {a255, "\n"}},  // 255 bytes fill a piece
      {a255 + "b\r\n", {a255, "b\n"}},
      {std::string(254, 'a') + "\r\n", {std::string(254, 'a') + "\n"}},
      {std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("f"), c.bytes);
    // A tiny buffer makes lines cross buffer refills.
    for (size_t buffer : {size_t{1}, size_t{3}, TextReader::kDefaultBufferSize}) {
      EXPECT_EQ(read_pieces(dir.file("f"), 255, buffer), c.pieces)
          << ::testing::PrintToString(c.bytes) << " buffer " << buffer;
    }
    // Bytes in memory read as the same file would; the buffer grows to
    // hold them.
    TextReader from_bytes(1);
    from_bytes.open_bytes({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
    std::vector<std::string> pieces;
    uint8_t line[256];
    while (size_t n = from_bytes.read_line(line, sizeof line - 1))
      pieces.emplace_back(reinterpret_cast<char*>(line), n);
    EXPECT_FALSE(from_bytes.failed());
    EXPECT_EQ(pieces, c.pieces) << "from bytes: " << ::testing::PrintToString(c.bytes);
  }
}

// A Ctrl-Z ends a DOS text, and the reader tells what it left unread:
// whether anything but line ends follows it, and whether it stands at the
// start of a line, whichever buffer the bytes before it came in, and also
// when it lies in the part of a long line that is skipped. As an ordinary
// byte it is part of its line.
TEST(TextReaderTest, CtrlZEndsTheTextAndTellsWhatItLeft) {
  struct Case {
    std::string bytes;
    CtrlZ ctrl_z;
    std::vector<std::string> lines;           // read whole, cut to 3 bytes
    std::optional<TextReader::CtrlZEnd> end;  // after the end
  };
  using End = TextReader::CtrlZEnd;
  const std::vector<Case> cases = {
      {"ab\r\ncd\r\n", CtrlZ::kEndsText, {"ab\n", "cd\n"}, std::nullopt},
      {"ab\r\n\x1a"
       "cd",
       CtrlZ::kEndsText,
       {"ab\n"},
       End{true, true}},
      {"ab\x1a"
       "cd",
       CtrlZ::kEndsText,
       {"ab"},
       End{true, false}},
      {"ab\r\r\x1a"
       "cd",
       CtrlZ::kEndsText,
       {"ab"},
       End{true, false}},
      {"ab\n\r\r\x1a"
       "cd",
       CtrlZ::kEndsText,
       {"ab\n"},
       End{true, true}},
      {"\x1a"
       "cd",
       CtrlZ::kEndsText,
       {},
       End{true, true}},
      {"ab\n\x1a\r\n\n", CtrlZ::kEndsText, {"ab\n"}, End{false, true}},
      {"ab\n\x1a", CtrlZ::kEndsText, {"ab\n"}, End{false, true}},
      // In the skipped part of a long line.
      {"abcdef\x1a"
       "gh\n",
       CtrlZ::kEndsText,
       {"abc"},
       End{true, false}},
      {"ab\x1a"
       "cd\n",
       CtrlZ::kOrdinary,
       {"ab\x1a"},
       std::nullopt},
      {"a\x1a\n\x1a\n", CtrlZ::kOrdinary, {"a\x1a\n", "\x1a\n"}, std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("f"), c.bytes);
    for (size_t buffer : {size_t{1}, size_t{3}, TextReader::kDefaultBufferSize}) {
      const std::string context =
          ::testing::PrintToString(c.bytes) + " buffer " + std::to_string(buffer);
      TextReader reader(buffer);
      ASSERT_TRUE(reader.open(dir.file("f")));
      reader.set_ctrl_z(c.ctrl_z);
      std::vector<std::string> lines;
      uint8_t line[4];
      for (TextReader::WholeLine got; (got = reader.read_whole_line(line, 3)).size > 0;) {
        lines.emplace_back(reinterpret_cast<char*>(line), got.size);
      }
      EXPECT_EQ(lines, c.lines) << context;
      const std::optional<TextReader::CtrlZEnd> end = reader.ctrl_z_end();
      ASSERT_EQ(end.has_value(), c.end.has_value()) << context;
      if (end) {
        EXPECT_EQ(end->text_after, c.end->text_after) << context;
        EXPECT_EQ(end->begins_line, c.end->begins_line) << context;
      }
    }
  }
}

TEST(TextReaderTest, ToldWhetherItReadsARegularFile) {
  TempDir dir;
  write_file(dir.file("f"), "ab\r\n");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  TextReader reader;
  EXPECT_FALSE(reader.reads_regular_file());  // nothing open
  ASSERT_TRUE(reader.open(dir.file("f")));
  EXPECT_TRUE(reader.reads_regular_file());
  ASSERT_TRUE(reader.open("/dev/null"));
  EXPECT_FALSE(reader.reads_regular_file());
  // A FIFO opened without blocking: no writer is needed to tell its kind.
  const int fd = ::open(dir.file("fifo").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(reader.open(dir.file("fifo")));
  EXPECT_FALSE(reader.reads_regular_file());
  reader.close();
  ::close(fd);
  reader.open_bytes({});
  EXPECT_FALSE(reader.reads_regular_file());
}

TEST(TextReaderTest, AgreesWithAByteModelOnLargeMixedFiles) {
  TempDir dir;
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    // Mostly CR LF lines of every length around the piece limit, with a
    // few LF-only lines, stray CRs and now and then a Ctrl-Z.
    std::string bytes;
    while (bytes.size() < 20000) {
      const size_t len = rng() % 4 == 0 ? 250 + rng() % 10 : rng() % 30;
      bytes.append(len, static_cast<char>('a' + rng() % 3));
      const unsigned kind = rng() % 100;
      if (kind < 3) bytes += "\r";
      if (kind == 3 && round % 4 == 0) bytes += "\x1a";
      bytes += kind < 90 ? "\r\n" : "\n";
    }
    write_file(dir.file("f"), bytes);
    for (size_t buffer : {size_t{300}, size_t{4096}, TextReader::kDefaultBufferSize}) {
      for (size_t max_len : {size_t{255}, size_t{256}}) {
        EXPECT_EQ(read_pieces(dir.file("f"), max_len, buffer), dos_line_pieces(bytes, max_len))
            << "round " << round << " buffer " << buffer << " max " << max_len;
      }
    }
  }
}

// How a line that lies whole in the buffer is taken there.
enum class TakenWhere {
  kLineInPlace,  // line_in_place
  kPlainBytes,   // found in plain_bytes() and consume()d
};

// Every piece until the end, each line taken where it lies in the buffer
// when `where` gives it, else by read_line; `in_place` counts the former.
std::vector<std::string> read_pieces_in_place(const std::string& path, size_t max_len,
                                              size_t buffer_size, TakenWhere where,
                                              size_t& in_place) {
  TextReader reader(buffer_size);
  EXPECT_TRUE(reader.open(path));
  std::vector<std::string> pieces;
  std::vector<uint8_t> line(max_len + 1);
  for (;;) {
    std::span<const uint8_t> whole;
    if (where == TakenWhere::kLineInPlace && reader.line_in_place(max_len - 1, 16, whole)) {
      ++in_place;
      pieces.emplace_back(reinterpret_cast<const char*>(whole.data()), whole.size());
      pieces.back() += "\n";
      continue;
    }
    if (where == TakenWhere::kPlainBytes) {
      const std::span<const uint8_t> plain = reader.plain_bytes();
      const auto nl = std::find(plain.begin(), plain.end(), '\n');
      if (nl != plain.end()) {
        size_t content = static_cast<size_t>(nl - plain.begin());
        const size_t consumed = content + 1;
        if (content > 0 && nl[-1] == '\r') --content;
        if (content < max_len) {
          ++in_place;
          pieces.emplace_back(reinterpret_cast<const char*>(plain.data()), content);
          pieces.back() += "\n";
          reader.consume(consumed);
          continue;
        }
      }
    }
    const size_t n = reader.read_line(line.data(), max_len);
    if (n == 0) break;
    pieces.emplace_back(reinterpret_cast<const char*>(line.data()), n);
  }
  EXPECT_FALSE(reader.failed());
  return pieces;
}

TEST(TextReaderTest, LinesInPlaceAreTheLinesReadLineGives) {
  TempDir dir;
  std::mt19937 rng(9);
  for (int round = 0; round < 20; ++round) {
    // Lines of every length around the piece limit, LF or CR LF, a stray
    // CR now and then (the buffer that holds it is read by read_line), and
    // at the end a line without its line end.
    std::string bytes;
    while (bytes.size() < 20000) {
      const size_t len = rng() % 4 == 0 ? 250 + rng() % 10 : rng() % 30;
      bytes.append(len, static_cast<char>('a' + rng() % 3));
      const unsigned kind = rng() % 100;
      if (kind < 2 && round % 2 == 0) bytes += "\r";
      bytes += kind < 50 ? "\r\n" : "\n";
    }
    bytes += "end";
    write_file(dir.file("f"), bytes);
    for (const TakenWhere where : {TakenWhere::kLineInPlace, TakenWhere::kPlainBytes}) {
      for (size_t buffer : {size_t{300}, size_t{4096}}) {
        size_t in_place = 0;
        EXPECT_EQ(read_pieces_in_place(dir.file("f"), 256, buffer, where, in_place),
                  dos_line_pieces(bytes, 256))
            << "round " << round << " buffer " << buffer << " way " << static_cast<int>(where);
        // Without stray CRs every buffer is plain.
        if (round % 2 != 0) {
          EXPECT_GT(in_place, 0u) << "round " << round << " buffer " << buffer;
        }
      }
    }
  }
}

TEST(TextReaderTest, LongerPiecesForFilesOfLongWords) {
  TempDir dir;
  const std::string word(255, 'x');
  write_file(dir.file("f"), word + "\r\n" + "y\r\n");
  EXPECT_EQ(read_pieces(dir.file("f"), 256, 64), (std::vector<std::string>{word + "\n", "y\n"}));
}

TEST(TextReaderTest, ReadErrorIsToldApartFromTheEnd) {
  TempDir dir;
  TextReader reader;
  ASSERT_TRUE(reader.open(dir.path()));  // a directory opens, but cannot be read
  uint8_t line[256];
  EXPECT_EQ(reader.read_line(line, sizeof line - 1), 0u);
  EXPECT_TRUE(reader.failed());

  EXPECT_FALSE(reader.open(dir.file("missing")));
}

// A whole line as read_whole_line gives it: its stored bytes, and whether
// it was cut.
struct Line {
  std::string bytes;
  bool cut;
  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& line, std::ostream* os) {
  *os << ::testing::PrintToString(line.bytes) << (line.cut ? " cut" : "");
}

std::vector<Line> read_whole_lines(const std::string& path, size_t cap, size_t buffer_size) {
  TextReader reader(buffer_size);
  EXPECT_TRUE(reader.open(path));
  std::vector<Line> lines;
  std::vector<uint8_t> out(cap + 1);
  for (;;) {
    const TextReader::WholeLine line = reader.read_whole_line(out.data(), cap);
    if (line.size == 0) {
      EXPECT_FALSE(line.cut);
      break;
    }
    EXPECT_LE(line.size, cap);
    EXPECT_EQ(out[line.size], 0);
    lines.push_back({std::string(reinterpret_cast<const char*>(out.data()), line.size), line.cut});
  }
  EXPECT_FALSE(reader.failed());
  return lines;
}

// The whole lines of a DOS text stream, byte by byte: the reference model.
std::vector<Line> model_whole_lines(const std::string& bytes, size_t cap) {
  std::vector<Line> lines;
  std::string line;
  auto finish = [&] {
    if (line.empty()) return;
    lines.push_back({line.substr(0, cap), line.size() > cap});
    line.clear();
  };
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\x1a') break;
    line.push_back(c);
    if (c == '\n') finish();
  }
  finish();
  return lines;
}

TEST(TextReaderTest, WholeLinesOfAnyLengthAreOneLineEach) {
  struct Case {
    std::string bytes;
    std::vector<Line> lines;
  };
  const std::string a8(8, 'a');
  const std::vector<Case> cases = {
      {"ab\r\ncd", {{"ab\n", false}, {"cd", false}}},
      {"aaaaaaa\r\n", {{"aaaaaaa\n", false}}},         // 8 bytes with the '\n' fit
      {a8 + "\r\nb\n", {{a8, true}, {"b\n", false}}},  // the '\n' does not
      {a8, {{a8, false}}},                             // the file ends there
      {a8 + "\r\x1a"
            "b\n",
       {{a8, false}}},               // a Ctrl-Z ends it there
      {a8 + "\r\r", {{a8, false}}},  // only CRs follow
      {a8 + "tail\x1a"
            "b\n",
       {{a8, true}}},  // the rest is cut off by Ctrl-Z
      {std::string(10000, 'x') + "\r\n" + "y\r\n", {{std::string(8, 'x'), true}, {"y\n", false}}},
      {std::string(10000, 'x'), {{std::string(8, 'x'), true}}},  // no line end at all
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("f"), c.bytes);
    for (size_t buffer : {size_t{1}, size_t{5}, size_t{100}, TextReader::kDefaultBufferSize}) {
      EXPECT_EQ(read_whole_lines(dir.file("f"), 8, buffer), c.lines)
          << ::testing::PrintToString(c.bytes.substr(0, 40)) << " buffer " << buffer;
    }
  }
}

TEST(TextReaderTest, WholeLinesAgreeWithAByteModelOnLargeMixedFiles) {
  TempDir dir;
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    // Lines short and long around the cap and far beyond it, some without
    // CRs, stray CRs, now and then a Ctrl-Z.
    std::string bytes;
    while (bytes.size() < 60000) {
      const unsigned kind = rng() % 100;
      const size_t len = kind < 5    ? 5000 + rng() % 20000
                         : kind < 30 ? 250 + rng() % 10
                                     : rng() % 30;
      bytes.append(len, static_cast<char>('a' + rng() % 3));
      if (kind % 7 == 0) bytes += "\r";
      if (kind == 50 && round % 5 == 0) bytes += "\x1a";
      bytes += kind < 90 ? "\r\n" : "\n";
    }
    if (round % 2) bytes.append(3000, 'z');  // a last line without line end
    write_file(dir.file("f"), bytes);
    for (size_t buffer : {size_t{300}, size_t{4096}, TextReader::kDefaultBufferSize}) {
      for (size_t cap : {size_t{255}, size_t{256}, size_t{4096}}) {
        EXPECT_EQ(read_whole_lines(dir.file("f"), cap, buffer), model_whole_lines(bytes, cap))
            << "round " << round << " buffer " << buffer << " cap " << cap;
      }
    }
  }
}

TEST(TextReaderTest, ReadErrorIsToldApartFromTheEndOfWholeLines) {
  TempDir dir;
  TextReader reader;
  ASSERT_TRUE(reader.open(dir.path()));
  uint8_t line[9];
  const TextReader::WholeLine got = reader.read_whole_line(line, 8);
  EXPECT_EQ(got.size, 0u);
  EXPECT_TRUE(reader.failed());
  EXPECT_TRUE(reader.peek(10).empty());
}

// Peeked bytes are then read as lines: nothing is lost, also from a FIFO
// whose writer delivers the bytes in small pieces.
TEST(TextReaderTest, PeekedBytesAreStillRead) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "w" + std::to_string(i) + "\r\n";
  bytes +=
      "\r\n\x1a"
      "after";
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (size_t at = 0; at < bytes.size(); at += 7) {
      const size_t piece = std::min<size_t>(7, bytes.size() - at);
      if (fd < 0 || ::write(fd, bytes.data() + at, piece) != static_cast<ssize_t>(piece)) _exit(1);
    }
    _exit(0);
  }
  // The 64-byte buffer grows to hold what is peeked.
  TextReader reader(64);
  ASSERT_TRUE(reader.open(fifo));
  const std::span<const uint8_t> start = reader.peek(1000);
  ASSERT_EQ(start.size(), 1000u);
  EXPECT_EQ(std::string(start.begin(), start.end()), bytes.substr(0, 1000));
  const std::span<const uint8_t> again = reader.peek(10);
  EXPECT_EQ(std::string(again.begin(), again.end()), bytes.substr(0, 10));

  std::string read_back;
  uint8_t line[256];
  while (size_t n = reader.read_line(line, sizeof line - 1))
    read_back.append(reinterpret_cast<char*>(line), n);
  EXPECT_FALSE(reader.failed());
  std::string expected;
  for (const std::string& piece : dos_line_pieces(bytes, 255)) expected += piece;
  EXPECT_EQ(read_back, expected);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TextReaderTest, PeekPastTheEndGivesWhatThereIs) {
  TempDir dir;
  write_file(dir.file("f"), "ab\r\ncd");
  TextReader reader(4);
  ASSERT_TRUE(reader.open(dir.file("f")));
  uint8_t line[256];
  ASSERT_EQ(reader.read_line(line, sizeof line - 1), 3u);  // "ab\n"
  const std::span<const uint8_t> rest = reader.peek(100);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "cd");
  EXPECT_EQ(reader.read_line(line, sizeof line - 1), 2u);
  EXPECT_EQ(reader.read_line(line, sizeof line - 1), 0u);
  EXPECT_TRUE(reader.peek(1).empty());
  EXPECT_FALSE(reader.failed());
}

TEST(TextWriterTest, WritesNewlinesAsCrLf) {
  TempDir dir;
  TextWriter writer(4);  // smaller than a line: writes go through in pieces
  ASSERT_TRUE(writer.open(dir.file("f"), TextWriter::Mode::kTruncate));
  writer.write("ab\ncd\n\n", 7);
  const uint8_t word[] = {0x25, 0x2c};
  writer.write_line(word, 2);
  writer.write_line(word, 0);
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(read_file(dir.file("f")), "ab\r\ncd\r\n\r\n\x25\x2c\r\n\r\n");
}

TEST(TextWriterTest, ModesTruncateAndAppend) {
  TempDir dir;
  const std::string path = dir.file("f");
  write_file(path, "old\r\n");
  {
    TextWriter writer;
    ASSERT_TRUE(writer.open(path, TextWriter::Mode::kAppend));
    writer.write("new\n", 4);
    ASSERT_TRUE(writer.close());
  }
  EXPECT_EQ(read_file(path), "old\r\nnew\r\n");
  {
    TextWriter writer;
    ASSERT_TRUE(writer.open(path, TextWriter::Mode::kTruncate));
    writer.write("x\n", 2);
  }  // the destructor flushes
  EXPECT_EQ(read_file(path), "x\r\n");
}

TEST(TextWriterTest, LfLineEndsAndAnAdoptedDescriptor) {
  TempDir dir;
  const std::string path = dir.file("f");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  TextWriter writer(5, LineEnd::kLf);  // small: the slow paths are taken too
  writer.adopt(fd);
  ASSERT_TRUE(writer.is_open());
  writer.write("ab\ncd\n", 6);
  const uint8_t word[] = {'x', 'y', 'z'};
  writer.write_line(word, 3);
  writer.write_line(word, 1);
  uint8_t* space = writer.line_space(2);
  ASSERT_NE(space, nullptr);
  space[0] = 'q';
  writer.end_line(space + 1);
  writer.write_line(word, 2);
  EXPECT_TRUE(writer.close());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with the writer
  EXPECT_EQ(read_file(path), "ab\ncd\nxyz\nx\nq\nxy\n");
}

// release() leaves the descriptor open with every buffered byte written,
// for a caller that finishes the file itself; after a failed write it gives
// -1 and closes the descriptor, so that the failure cannot be missed.
TEST(TextWriterTest, ReleaseHandsBackTheFlushedDescriptorUnlessAWriteFailed) {
  TempDir dir;
  for (const std::string& path : {dir.file("f"), std::string("/dev/full")}) {
    const bool fails = path == "/dev/full";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    TextWriter writer;
    writer.adopt(fd);
    writer.write("ab\n", 3);  // still in the buffer
    const int released = writer.release();
    EXPECT_FALSE(writer.is_open());
    if (fails) {
      EXPECT_EQ(released, -1);
      EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    } else {
      ASSERT_EQ(released, fd);
      EXPECT_NE(::fcntl(fd, F_GETFD), -1);
      EXPECT_EQ(read_file(path), "ab\r\n");
      ::close(fd);
    }
  }
  TextWriter never_opened;
  EXPECT_EQ(never_opened.release(), -1);
}

// The mode of records after the log's commit: a planted link is replaced,
// never followed; a regular file is appended to in place with its
// permissions and hard links; a FIFO is written in place.
TEST(TextWriterTest, AppendNoFollowReplacesALinkAndWritesOtherFilesInPlace) {
  TempDir dir;
  const std::string log = dir.file("log");
  const std::string victim = dir.file("victim");
  const TextWriter::Mode mode = TextWriter::Mode::kAppendNoFollow;
  {
    ::unlink(log.c_str());
    write_file(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    {
      TextWriter writer;
      ASSERT_TRUE(writer.open(log, mode));
      writer.write("new\n", 4);
      ASSERT_TRUE(writer.close());
    }
    EXPECT_EQ(read_file(victim), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(log), "new\r\n");

    // A regular file with a second name and its own permissions.
    const std::string other_name = dir.file("hard");
    ::unlink(other_name.c_str());
    ASSERT_EQ(::link(log.c_str(), other_name.c_str()), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
    {
      TextWriter writer;
      ASSERT_TRUE(writer.open(log, mode));
      writer.write("2\n", 2);
      ASSERT_TRUE(writer.close());
    }
    EXPECT_EQ(read_file(other_name), "new\r\n2\r\n");
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_nlink, 2u);
  }

  // A FIFO stays a FIFO, and its reader gets the records.
  ::unlink(log.c_str());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int fd = ::open(log.c_str(), O_RDONLY);
    char buffer[64];
    ssize_t got = 0;
    std::string all;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
      all.append(buffer, static_cast<size_t>(got));
    _exit(all == "via fifo\r\n" ? 0 : 1);
  }
  {
    TextWriter writer;
    ASSERT_TRUE(writer.open(log, mode));
    writer.write("via fifo\n", 9);
    ASSERT_TRUE(writer.close());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(TextWriterTest, WriteFailureIsStickyAndReportedByClose) {
  TextWriter writer(16);
  ASSERT_TRUE(writer.open("/dev/full", TextWriter::Mode::kAppend));
  writer.write("a\n", 2);
  EXPECT_FALSE(writer.failed());  // still in the buffer
  const std::string line(40, 'x');
  writer.write(line);
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.close());

  // Caught at close when the buffer never filled.
  TextWriter small;
  ASSERT_TRUE(small.open("/dev/full", TextWriter::Mode::kAppend));
  small.write("a\n", 2);
  EXPECT_FALSE(small.close());
}

}  // namespace
}  // namespace termsift
