// Benchmark corpus generator.
//
//   make_compounds READINGS COUNT SEED OUTPUT [REPEAT_PERCENT]
//
// Reads READINGS (one word a line, CR LF or LF line ends, any byte encoding)
// and writes COUNT lines to OUTPUT, each the concatenation of two words drawn
// independently and uniformly from the list, ending in CR LF. Every draw is
// independent, so the lines come in random order with duplicates where the
// draws repeat. Pairs of readings seldom repeat, so the duplicate rate of
// real lexicons, about a quarter of the lines, needs REPEAT_PERCENT: each
// line is then, with that chance, a copy of an earlier line drawn
// uniformly. The generator (splitmix64, with a multiply-shift reduction to
// the list size) is fixed here rather than taken from <random>, whose
// distributions differ between standard libraries: the same READINGS, COUNT
// and SEED give the same bytes on every machine.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "split_mix64.h"

namespace {

[[noreturn]] void die(const char* what, const char* path) {
  std::fprintf(stderr, "make_compounds: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(1);
}

bool parse_u64(const char* s, uint64_t& out) {
  if (*s == '\0') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || *end != '\0' || s[0] == '-') return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 0;
  uint64_t seed = 0;
  uint64_t repeat_percent = 0;
  if ((argc != 5 && argc != 6) || !parse_u64(argv[2], count) || !parse_u64(argv[3], seed) ||
      (argc == 6 && (!parse_u64(argv[5], repeat_percent) || repeat_percent > 100))) {
    std::fprintf(stderr, "usage: make_compounds READINGS COUNT SEED OUTPUT [REPEAT_PERCENT]\n");
    return 2;
  }

  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) die("cannot open", argv[1]);
  std::string text;
  {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
    if (std::ferror(in)) die("cannot read", argv[1]);
    std::fclose(in);
  }

  std::vector<std::string_view> words;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t stop = end;
    if (stop > pos && text[stop - 1] == '\r') --stop;
    if (stop > pos) words.emplace_back(text.data() + pos, stop - pos);
    pos = end + 1;
  }
  if (words.empty() || words.size() >= (uint64_t{1} << 32)) {
    std::fprintf(stderr, "make_compounds: %s: %zu words, cannot draw\n", argv[1], words.size());
    return 1;
  }
  const auto n = static_cast<uint32_t>(words.size());

  std::FILE* out = std::fopen(argv[4], "wb");
  if (!out) die("cannot create", argv[4]);
  std::string buf;
  buf.reserve((1 << 20) + 512);
  SplitMix64 rng{seed};
  // The pairs drawn so far, only when lines may repeat them; without
  // REPEAT_PERCENT the draws are those of the plain corpus.
  std::vector<std::pair<uint32_t, uint32_t>> drawn;
  if (argc == 6) drawn.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    std::pair<uint32_t, uint32_t> pair;
    if (argc == 6 && !drawn.empty() && rng.below(100) < repeat_percent) {
      pair = drawn[rng.below(static_cast<uint32_t>(drawn.size()))];
    } else {
      pair = {rng.below(n), rng.below(n)};
    }
    if (argc == 6) drawn.push_back(pair);
    buf.append(words[pair.first]);
    buf.append(words[pair.second]);
    buf.append("\r\n", 2);
    if (buf.size() >= (1 << 20)) {
      if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) die("cannot write", argv[4]);
      buf.clear();
    }
  }
  if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size() || std::fclose(out) != 0)
    die("cannot write", argv[4]);
  return 0;
}
