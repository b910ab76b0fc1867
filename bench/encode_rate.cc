// Lines per second of the Shift-JIS line encoder (to the line's NUL, with
// the line's size known, and reading ahead through the lines' bytes as they
// lie in a file, CR LF, as the sort path's reader calls it) and of the UTF-8
// one, each on its own form of the same word list, in memory: the encoders
// alone, without reading or sorting. A measurement for bench/, not a test.
//
//   g++ -std=c++20 -O2 -Isrc bench/encode_rate.cc build/gcc/libtermsift_core.a
//       -o build/encode_rate
//   build/encode_rate SJIS_FILE UTF8_FILE [CONV_MODE]
//
// Both files hold one word a line (LF or CR LF), the second the iconv
// conversion of the first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coding/encoders.h"
#include "coding/utf8_encoder.h"

namespace {

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

template <typename Encode>
double lines_per_second(size_t lines, Encode encode) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    long accepted = 0;
    for (size_t i = 0; i < lines; ++i) accepted += encode(i) >= 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double rate = static_cast<double>(lines) / took.count();
    if (rate > best) best = rate;
    if (round == 0) std::printf("  accepted %ld of %zu\n", accepted, lines);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: encode_rate SJIS_FILE UTF8_FILE [CONV_MODE]\n");
    return 2;
  }
  const int mode_index = argc > 3 ? std::atoi(argv[3]) : 0;
  if (mode_index < 0 || mode_index >= static_cast<int>(termsift::ConversionMode::kCount)) {
    std::fprintf(stderr, "CONV_MODE is 0..3\n");
    return 2;
  }
  const auto mode = termsift::ConversionMode::of_table_index(static_cast<size_t>(mode_index));
  std::vector<std::string> sjis = read_lines(argv[1]);
  const std::vector<std::string> utf8 = read_lines(argv[2]);
  // As the reader gives them: with the line end, NUL-terminated.
  for (std::string& line : sjis) line += '\n';
  uint8_t out[termsift::kMaxLinePiece + 1];
  if (sjis.size() != utf8.size()) {
    std::fprintf(stderr, "the files differ in their number of lines\n");
    return 2;
  }
  // Untimed: the figures only compare when both encoders give the same.
  size_t differ = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t other[termsift::kMaxLinePiece + 1];
    const int a = termsift::encode_fullwidth_line(
        out, reinterpret_cast<const uint8_t*>(sjis[i].c_str()), mode);
    uint8_t sized[termsift::kMaxLinePiece + 1];
    const int s = termsift::encode_fullwidth_sized(
        sized, reinterpret_cast<const uint8_t*>(sjis[i].c_str()), sjis[i].size(), mode);
    differ += s != a || (a > 0 && std::memcmp(out, sized, static_cast<size_t>(a)) != 0);
    const int b = termsift::encode_utf8_line(
        other, reinterpret_cast<const uint8_t*>(utf8[i].data()), utf8[i].size(), mode);
    differ += a != b || (a > 0 && std::memcmp(out, other, static_cast<size_t>(a)) != 0);
  }
  // The lines as a file holds them, with room after the last for a read
  // ahead; a line the encoder leaves is stepped over to its line end.
  std::string file;
  for (const std::string& line : sjis) file += line.substr(0, line.size() - 1) + "\r\n";
  file.append(termsift::kMaxLinePiece + 2, '\0');
  const auto* const bytes = reinterpret_cast<const uint8_t*>(file.data());
  const auto line_after = [&](size_t from) {
    const auto* nl =
        static_cast<const uint8_t*>(std::memchr(bytes + from, '\n', file.size() - from));
    return static_cast<size_t>(nl - bytes) + 1;
  };
  size_t at = 0;
  for (size_t i = 0; i < sjis.size(); ++i) {
    size_t line_size = 0;
    const int n =
        termsift::encode_fullwidth_ahead(out, bytes + at, termsift::kMaxLinePiece, mode, line_size);
    uint8_t whole[termsift::kMaxLinePiece + 1];
    const int a = termsift::encode_fullwidth_line(
        whole, reinterpret_cast<const uint8_t*>(sjis[i].c_str()), mode);
    differ += n >= 0 && (n != a || std::memcmp(out, whole, static_cast<size_t>(n)) != 0);
    at = n >= 0 ? at + line_size : line_after(at);
  }
  std::printf("lines whose code words differ (UTF-8, sized or read ahead): %zu\n", differ);
  std::printf("Shift-JIS, mode %d:\n", mode_index);
  const double sjis_rate = lines_per_second(sjis.size(), [&](size_t i) {
    return termsift::encode_fullwidth_line(out, reinterpret_cast<const uint8_t*>(sjis[i].c_str()),
                                           mode);
  });
  std::printf("  %.1f M lines/s\nShift-JIS, size known, mode %d:\n", sjis_rate / 1e6, mode_index);
  const double sized_rate = lines_per_second(sjis.size(), [&](size_t i) {
    return termsift::encode_fullwidth_sized(out, reinterpret_cast<const uint8_t*>(sjis[i].c_str()),
                                            sjis[i].size(), mode);
  });
  std::printf("  %.1f M lines/s\nShift-JIS, read ahead, mode %d (accepted: taken so):\n",
              sized_rate / 1e6, mode_index);
  const double ahead_rate = lines_per_second(sjis.size(), [&](size_t i) {
    if (i == 0) at = 0;
    size_t line_size = 0;
    const int n =
        termsift::encode_fullwidth_ahead(out, bytes + at, termsift::kMaxLinePiece, mode, line_size);
    at = n >= 0 ? at + line_size : line_after(at);
    return n;
  });
  std::printf("  %.1f M lines/s\nUTF-8, mode %d:\n", ahead_rate / 1e6, mode_index);
  const double utf8_rate = lines_per_second(utf8.size(), [&](size_t i) {
    return termsift::encode_utf8_line(out, reinterpret_cast<const uint8_t*>(utf8[i].data()),
                                      utf8[i].size(), mode);
  });
  std::printf("  %.1f M lines/s\nUTF-8 / Shift-JIS: %.2f\n", utf8_rate / 1e6,
              utf8_rate / sjis_rate);
  return 0;
}
