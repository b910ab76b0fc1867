// ctest labels for this file: threaded
#include "merge/threaded_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory_merge.h"

namespace termsift {
namespace {

const std::string kRunName = "????????.???";

using testing::MemorySink;
using testing::MemorySource;
using testing::SinkError;
using testing::WordRecord;

struct RunSpec {
  std::vector<std::string> words;  // sorted
  InputRole role;
};

// Runs of words over few codes, so that equal words meet across runs; many
// of them long, so that handing them over crosses chunk ends.
std::vector<RunSpec> random_runs(std::mt19937& rng, size_t count, size_t max_words) {
  std::vector<RunSpec> runs;
  for (size_t i = 0; i < count; ++i) {
    RunSpec run{{}, rng() % 4 == 0 ? InputRole::kSubtract : InputRole::kAdd};
    for (size_t n = rng() % (max_words + 1); n > 0; --n) {
      std::string w;
      static const char codes[] = {'\x25', '\x36', '\xff'};
      const size_t length = rng() % 8 == 0 ? 200 + rng() % 56 : rng() % 4;
      for (size_t k = 0; k < length; ++k) w.push_back(codes[rng() % (length > 4 ? 1 : 3)]);
      run.words.push_back(w);
    }
    std::sort(run.words.begin(), run.words.end());
    runs.push_back(std::move(run));
  }
  return runs;
}

MergeSources make_runs(const std::vector<RunSpec>& specs, size_t fail_source, size_t fail_at) {
  MergeSources sources;
  for (size_t i = 0; i < specs.size(); ++i) {
    sources.push_back(std::make_unique<MemorySource>(specs[i].words, specs[i].role, kRunName,
                                                     MemorySource::Lines::kNone,
                                                     i == fail_source ? fail_at : SIZE_MAX));
  }
  return sources;
}

struct Outcome {
  std::vector<std::string> written;
  std::vector<WordRecord> records;
  size_t calls = 0;
  int64_t dropped = 0;
  bool failed = false;       // a source failed to read
  bool sink_failed = false;  // the sink failed to write
};

// Where a merge fails: a source at one of its words, the sink at one of its
// writes, or both.
struct Failures {
  size_t source = SIZE_MAX;
  size_t source_word = SIZE_MAX;
  size_t sink_write = SIZE_MAX;
};

Outcome merge(const std::vector<RunSpec>& specs, Duplicates duplicates, Deletions deletions,
              size_t threads, Failures failures = {}) {
  const MergeSources sources = make_runs(specs, failures.source, failures.source_word);
  MemorySink sink(failures.sink_write);
  Outcome outcome;
  try {
    outcome.dropped = start_and_merge_on_threads(sources, duplicates, deletions, sink, threads);
  } catch (const std::runtime_error&) {
    outcome.failed = true;
  } catch (const SinkError&) {
    outcome.sink_failed = true;
  }
  outcome.written = std::move(sink.written);
  outcome.records = std::move(sink.records);
  outcome.calls = sink.calls;
  return outcome;
}

TEST(ThreadedMergeTest, TellsTheSinkWhatOneThreadTellsIt) {
  struct Setting {
    size_t runs;
    size_t max_words;
    Duplicates duplicates;
    Deletions deletions;
  };
  const std::vector<Setting> settings = {
      {2, 3000, Duplicates::kCollapse, Deletions::kApply},
      {7, 400, Duplicates::kCollapse, Deletions::kApply},
      {7, 400, Duplicates::kKeep, Deletions::kApply},
      {40, 60, Duplicates::kCollapse, Deletions::kKeep},
      {128, 30, Duplicates::kKeep, Deletions::kKeep},
      {128, 30, Duplicates::kCollapse, Deletions::kApply},
  };
  std::mt19937 rng(7);
  for (const Setting& setting : settings) {
    const std::vector<RunSpec> specs = random_runs(rng, setting.runs, setting.max_words);
    const Outcome one = merge(specs, setting.duplicates, setting.deletions, 1);
    ASSERT_FALSE(one.failed);
    for (size_t threads : {2, 3, 4, 9}) {
      const Outcome many = merge(specs, setting.duplicates, setting.deletions, threads);
      EXPECT_FALSE(many.failed);
      EXPECT_EQ(many.written, one.written) << setting.runs << " runs on " << threads;
      EXPECT_EQ(many.records, one.records) << setting.runs << " runs on " << threads;
    }
  }
}

TEST(ThreadedMergeTest, EqualWordsOfLanesAndDirectRunsFormOneGroup) {
  // Every run adds the same few words, so that each group gathers words of
  // the lanes and of the runs the calling thread merges itself. One word is
  // subtracted by a run of a lane, one by a run merged directly, and each
  // end subtracts a word that nothing adds.
  const size_t run_count = 40;
  const std::vector<std::string> words = {"\x25", "\x25\x36", "\x36", "\x36\x36", "\xff"};
  for (size_t threads : {2, 3, 4, 8}) {
    const size_t direct = directly_merged_runs(threads, run_count);
    std::vector<RunSpec> specs(run_count, {words, InputRole::kAdd});
    specs[0] = {{"\x25\x25"}, InputRole::kSubtract};
    specs[1] = {{words[0]}, InputRole::kSubtract};
    specs[run_count - 1] = {{words[1], "\xff\xff"}, InputRole::kSubtract};
    for (Duplicates duplicates : {Duplicates::kCollapse, Duplicates::kKeep}) {
      const Outcome one = merge(specs, duplicates, Deletions::kApply, 1);
      ASSERT_FALSE(one.failed);
      const Outcome many = merge(specs, duplicates, Deletions::kApply, threads);
      const std::string what =
          std::to_string(threads) + " threads, " + std::to_string(direct) + " runs merged directly";
      EXPECT_FALSE(many.failed) << what;
      EXPECT_EQ(many.written, one.written) << what;
      EXPECT_EQ(many.records, one.records) << what;
      EXPECT_EQ(many.dropped, one.dropped) << what;
    }
  }
}

TEST(ThreadedMergeTest, AFailureStopsTheMergeWhereOneThreadStops) {
  std::mt19937 rng(11);
  std::vector<RunSpec> specs = random_runs(rng, 9, 2000);
  // One short run to subtract: most words reach the sink.
  for (RunSpec& run : specs) run.role = InputRole::kAdd;
  specs[8].role = InputRole::kSubtract;
  specs[8].words.resize(std::min<size_t>(specs[8].words.size(), 3));
  // A source fails at its word `word`, or on reaching its end when it has
  // fewer.
  const auto at_word = [&](size_t source, size_t word) {
    return std::min(word, specs[source].words.size());
  };
  struct Case {
    Duplicates duplicates;
    Failures failures;
  };
  std::vector<Case> cases;
  // Source 8 is among the runs that the calling thread merges itself on
  // two and three threads, the others are in lanes.
  ASSERT_GE(directly_merged_runs(2, specs.size()), 1U);
  ASSERT_GE(directly_merged_runs(3, specs.size()), 1U);
  ASSERT_LT(directly_merged_runs(3, specs.size()), 5U);
  for (size_t source : {0, 4, 8}) {
    // Failing at the first word fails in start(), before any thread runs.
    for (size_t word : {0, 1, 700}) {
      cases.push_back({Duplicates::kCollapse, {source, at_word(source, word), SIZE_MAX}});
    }
  }
  // The sink fails before, or after, a source does; under /ND far enough
  // in for the calls to have crossed several chunks.
  for (size_t write : {0, 1, 40}) {
    cases.push_back({Duplicates::kCollapse, {SIZE_MAX, SIZE_MAX, write}});
    cases.push_back({Duplicates::kCollapse, {4, at_word(4, 500), write}});
  }
  for (size_t write : {40, 5000}) {
    cases.push_back({Duplicates::kKeep, {SIZE_MAX, SIZE_MAX, write}});
    cases.push_back({Duplicates::kKeep, {4, at_word(4, 500), write}});
  }
  for (const Case& c : cases) {
    const Failures& failures = c.failures;
    const std::string what = "source " + std::to_string(failures.source) + " at word " +
                             std::to_string(failures.source_word) + ", sink at write " +
                             std::to_string(failures.sink_write);
    const Outcome one = merge(specs, c.duplicates, Deletions::kApply, 1, failures);
    ASSERT_TRUE(one.failed || one.sink_failed) << what;
    ASSERT_LE(one.written.size(), failures.sink_write) << what;
    for (size_t threads : {2, 3, 4, 8}) {
      const Outcome many = merge(specs, c.duplicates, Deletions::kApply, threads, failures);
      EXPECT_EQ(many.failed, one.failed) << what << " on " << threads;
      EXPECT_EQ(many.sink_failed, one.sink_failed) << what << " on " << threads;
      EXPECT_EQ(many.written, one.written) << what << " on " << threads;
      EXPECT_EQ(many.records, one.records) << what << " on " << threads;
      EXPECT_EQ(many.calls, one.calls) << what << " on " << threads;
    }
  }
}

}  // namespace
}  // namespace termsift
