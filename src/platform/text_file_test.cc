#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"

namespace termsift {
namespace {

using testing::dos_line_pieces;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every piece read_line returns until the end, as strings.
std::vector<std::string> read_pieces(const std::string& path, size_t max_len,
                                     size_t buffer_size) {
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
      {"ab\ncd", {"ab\n", "cd"}},            // last line without newline
      {"a\rb\r\r\n", {"ab\n"}},              // every CR is dropped
      {"ab\r\n\x1a" "cd\r\n", {"ab\n"}},     // Ctrl-Z ends the file
      {"ab\x1a" "cd", {"ab"}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"", {}},
      {a255 + "\r\n", {a255, "\n"}},         // 255 bytes fill a piece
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
  }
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

TEST(TextReaderTest, LongerPiecesForFilesOfLongWords) {
  TempDir dir;
  const std::string word(255, 'x');
  write_file(dir.file("f"), word + "\r\n" + "y\r\n");
  EXPECT_EQ(read_pieces(dir.file("f"), 256, 64),
            (std::vector<std::string>{word + "\n", "y\n"}));
}

TEST(TextReaderTest, ReadErrorIsToldApartFromTheEnd) {
  TempDir dir;
  TextReader reader;
  ASSERT_TRUE(reader.open(dir.path()));  // a directory opens, but cannot be read
  uint8_t line[256];
  EXPECT_EQ(reader.read_line(line), 0u);
  EXPECT_TRUE(reader.failed());

  EXPECT_FALSE(reader.open(dir.file("missing")));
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

TEST(TextWriterTest, ModesTruncateAppendAndCreateFresh) {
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

  // A planted link is replaced, never followed.
  const std::string victim = dir.file("victim");
  write_file(victim, "keep");
  const std::string run = dir.file("SF0000.TMP");
  ASSERT_EQ(::symlink(victim.c_str(), run.c_str()), 0);
  {
    TextWriter writer;
    ASSERT_TRUE(writer.open(run, TextWriter::Mode::kCreateFresh));
    writer.write("0\n", 2);
    ASSERT_TRUE(writer.close());
  }
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(read_file(run), "0\r\n");
  struct stat st;
  ASSERT_EQ(::lstat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
