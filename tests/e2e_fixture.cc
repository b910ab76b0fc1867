/*
 * Prepares the conditions a run of the binary sees and judges what the run leaves behind. Inputs
 * written through the fixture are also kept in memory, so a later check can compare the files on
 * disk with them. Random run directory names are masked to one fixed form, both in directory
 * listings and in progress text. The descriptor sweep combines these: it makes one bounded run per
 * limit, then checks inputs, messages, output, log and leftovers.
 */
#include "e2e_fixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "dictionary_text.h"

namespace termsift::testing {

void EndToEnd::put_inputs(const std::map<std::string, std::string>& inputs) {
  for (const auto& [name, bytes] : inputs) {
    put(name, bytes);
    inputs_[name] = bytes;
  }
}

void EndToEnd::expect_inputs_unchanged(const std::string& context) {
  for (const auto& [name, bytes] : inputs_) {
    // has() comes first, so a deleted input counts as changed without being read. A failed
    // expectation does not stop the loop, so each changed file is named.
    EXPECT_TRUE(has(name) && get(name) == bytes) << name << " changed, " << context;
  }
}

HeldCpus::HeldCpus(int count) {
  CPU_ZERO(&all_);
  if (::sched_getaffinity(0, sizeof all_, &all_) != 0) return;
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &all_)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  // With fewer than `count` CPUs allowed the mask is left alone and held_ stays false, so the
  // destructor restores only a mask that was really narrowed.
  held_ = taken == count && ::sched_setaffinity(0, sizeof some, &some) == 0;
}

HeldCpus::~HeldCpus() {
  if (held_) ::sched_setaffinity(0, sizeof all_, &all_);
}

int allowed_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return CPU_COUNT(&allowed);
}

std::string masked_run_directories(std::string text) {
  static constexpr std::string_view kPrefix = "termsift-";
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at + 1)) {
    const size_t letters = at + kPrefix.size();
    size_t end = letters;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    // Prefix and six letters are 15 characters, as long as kRunDirectory, so "termsift-a1B2c3/x"
    // becomes "termsift-XXXXXX/x" with nothing shifted; a seventh letter or digit leaves the name
    // as it is. The masked name still holds the prefix, which is why the search goes on from at +
    // 1.
    if (end - letters == 6) text.replace(at, kRunDirectory.size(), kRunDirectory);
  }
  return text;
}

bool make_unwritable(const std::string& directory, bool undo) {
  if (::geteuid() != 0) return ::chmod(directory.c_str(), undo ? 0700 : 0500) == 0;
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Starts from the flags just read, since setting them replaces the whole set and would
    // otherwise drop the directory's other attributes.
    flags = undo ? flags & ~FS_IMMUTABLE_FL : flags | FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

std::vector<std::string> EndToEnd::temp_files() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("tmp"))) {
    const std::string name = masked_run_directories(e.path().filename().string());
    if (name != kRunDirectory || !e.is_directory()) {
      names.push_back(name);
      continue;
    }
    names.push_back(name + "/");
    for (const auto& in : std::filesystem::directory_iterator(e.path())) {
      names.push_back(name + "/" + in.path().filename().string());
    }
  }
  // Sorted after masking, as directory iteration has no fixed order and the random letters must
  // not decide one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string EndToEnd::strace_refusal() {
  RunOptions probe = under_strace("none", "");
  probe.wrapper = {"strace", "-f", "-o", "/dev/null", "-e", "trace=none"};
  const RunResult traced = run({"--version"}, probe);
  return traced.status == 0 ? "" : "strace cannot trace the binary here: " + traced.err;
}

RunOptions EndToEnd::under_strace(const std::string& calls, const std::string& injection,
                                  const std::string& also_traced) {
  RunOptions options;
  options.env = {{"TMP", dir_.file("tmp")}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  const std::string traced = also_traced.empty() ? calls : calls + "," + also_traced;
  options.wrapper = {"strace", "-f", "-o", io_.file("trace"), "-e", "trace=" + traced};
  if (!injection.empty()) {
    // With calls "write", also_traced "close" and injection "error=EIO" the arguments are
    // trace=write,close and inject=write:error=EIO, so close is seen but not made to fail.
    options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + calls + ":" + injection});
  }
  return options;
}

std::vector<std::string> EndToEnd::unfinished_outputs() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

int EndToEnd::sweep_descriptor_limits(const std::vector<std::string>& args,
                                      const MergeResult& expected, long low, long high,
                                      const std::string& first_intermediate) {
  const std::string pass_header =
      dir_.file("tmp/") + std::string(kRunDirectory) + "/" + first_intermediate + "  \x1b[smerge";
  int through_intermediate = 0;
  // The extra step high + 1 is the run without a limit: low 10 and high 12 give limits 10, 11, 12
  // and then none.
  for (long limit = low; limit <= high + 1; ++limit) {
    const bool unlimited = limit > high;
    const std::string context = ::testing::PrintToString(args) +
                                (unlimited ? " no limit" : " limit " + std::to_string(limit));
    // A log left by the previous limit would otherwise be read as this run's.
    erase("DEL_WORD.!!!");
    RunOptions options;
    if (!unlimited) options.open_files_limit = limit;
    RunResult r = run_bounded(args, options);
    expect_inputs_unchanged(context);
    // Failure is tolerated strictly below high; at high itself and without a limit the run must
    // succeed.
    if (r.status != 0 && limit < high) {
      EXPECT_EQ(r.status, 1) << context;
      // The descriptors run out at the start (the output, the log, the temp
      // directory: too many open files) or at an input or a run file.
      EXPECT_TRUE(r.err.starts_with(banner() + sjis("\nファイルがオープンできません。 FILE = ")) ||
                  r.err.starts_with(banner() + sjis("\n開いているファイルが多すぎます。 FILE = ")))
          << context << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << context << ": " << r.err;
    EXPECT_EQ(r.err, banner()) << context;
    EXPECT_TRUE(has("o.txt")) << context;
    if (has("o.txt")) {
      EXPECT_TRUE(same_bytes(get("o.txt"), expected.output)) << context;
    }
    std::vector<std::string> deletions;
    std::multiset<std::string> others;
    for (const std::string& line : log_lines(has("DEL_WORD.!!!") ? log() : "")) {
      if (is_deletion_record(line)) {
        deletions.push_back(line);
      } else {
        others.insert(line);
      }
    }
    EXPECT_EQ(deletions, expected.deletions) << context;
    EXPECT_EQ(others, expected.others) << context;
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << context;
    const bool made_intermediate =
        masked_run_directories(r.out).find(pass_header) != std::string::npos;
    if (made_intermediate) ++through_intermediate;
    if (unlimited) {
      EXPECT_FALSE(made_intermediate) << "one pass suffices without a limit";
    }
  }
  return through_intermediate;
}

}  // namespace termsift::testing
