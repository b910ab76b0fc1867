// The floors of the benchmark: the least work a program that copies lines or
// merges sorted files line by line must do, so that each termsift row can
// show how far above it it stands.
//
//   floors copy INPUT OUTPUT          every line found and copied, one by one
//   floors merge OUTPUT INPUT...      a single-threaded k-way heap merge of
//                                     sorted inputs, equal lines written once
//
// Lines compare as bytes (as `sort -m` under LC_ALL=C does); an input's last
// line needs its line end. Both read and write through 64 KiB buffers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kBuffer = 64 * 1024;

[[noreturn]] void die(const char* what, const char* path) {
  std::fprintf(stderr, "floors: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(1);
}

class LineReader {
 public:
  explicit LineReader(const char* path) : path_(path), file_(std::fopen(path, "rb")) {
    if (file_ == nullptr) die("cannot open", path);
  }
  ~LineReader() { std::fclose(file_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line with its line end, valid until the next call; false at
  // the end.
  bool next(std::string_view& line) {
    for (;;) {
      const char* start = buf_.data() + pos_;
      if (const void* nl = std::memchr(start, '\n', end_ - pos_)) {
        const size_t len = static_cast<const char*>(nl) - start + 1;
        line = {start, len};
        pos_ += len;
        return true;
      }
      if (!refill()) return false;
    }
  }

 private:
  bool refill() {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    if (got == 0 && std::ferror(file_)) die("cannot read", path_);
    end_ += got;
    return got > 0;
  }

  const char* path_;
  std::FILE* file_;
  std::string buf_ = std::string(kBuffer, '\0');
  size_t pos_ = 0;
  size_t end_ = 0;
};

class LineWriter {
 public:
  explicit LineWriter(const char* path) : path_(path), file_(std::fopen(path, "wb")) {
    if (file_ == nullptr) die("cannot create", path);
    buf_.reserve(kBuffer);
  }
  void write(std::string_view line) {
    if (buf_.size() + line.size() > kBuffer) flush();
    buf_.append(line);
  }
  void close() {
    flush();
    if (std::fclose(file_) != 0) die("cannot write", path_);
  }

 private:
  void flush() {
    if (std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) die("cannot write", path_);
    buf_.clear();
  }
  const char* path_;
  std::FILE* file_;
  std::string buf_;
};

int copy(const char* in_path, const char* out_path) {
  LineReader in(in_path);
  LineWriter out(out_path);
  std::string_view line;
  while (in.next(line)) out.write(line);
  out.close();
  return 0;
}

int merge(const char* out_path, int count, char** in_paths) {
  std::vector<std::unique_ptr<LineReader>> inputs;
  // Each input's current line, copied: its reader's buffer moves on refill.
  std::vector<std::string> current(count);
  std::vector<int> heap;
  for (int k = 0; k < count; ++k) {
    inputs.push_back(std::make_unique<LineReader>(in_paths[k]));
    std::string_view line;
    if (inputs[k]->next(line)) {
      current[k].assign(line);
      heap.push_back(k);
    }
  }
  // std::push_heap keeps the largest on top: order by "greater".
  const auto later = [&](int a, int b) { return current[a] > current[b]; };
  std::make_heap(heap.begin(), heap.end(), later);
  LineWriter out(out_path);
  std::string last;
  bool wrote = false;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const int k = heap.back();
    if (!wrote || current[k] != last) {
      out.write(current[k]);
      last = current[k];
      wrote = true;
    }
    std::string_view line;
    if (inputs[k]->next(line)) {
      current[k].assign(line);
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  out.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "merge") == 0) return merge(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr, "usage: floors copy INPUT OUTPUT | floors merge OUTPUT INPUT...\n");
  return 2;
}
