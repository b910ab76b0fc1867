/*
 * Checks merge_sources against an independent model and on two hand-built ties. The table test
 * draws random sorted sources, adding and subtracting, and merges them while a map counts the
 * lines to keep and to delete for each word. From those counts it derives the written words and
 * reject records that the duplicate and deletion settings call for, and compares them with what
 * the sink collected. The second test shows which line a record names when equal words meet.
 */
#include "merge/merge_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "memory_merge.h"

namespace termsift {
namespace {

using testing::MemorySink;
using testing::MemorySource;
using testing::WordRecord;

struct SourceSpec {
  std::vector<std::string> words;  // sorted
  InputRole role;
};

// Words have zero to two codes out of three, so at most 1 + 3 + 9 = 13 differ, and the up to 39
// words of a source repeat often, within it and across sources. Empty words and sources without
// words come up too.
std::vector<SourceSpec> random_sources(std::mt19937& rng, size_t count) {
  std::vector<SourceSpec> specs;
  for (size_t i = 0; i < count; ++i) {
    SourceSpec spec{{}, rng() % 3 == 0 ? InputRole::kSubtract : InputRole::kAdd};
    const size_t n = rng() % 40;
    for (size_t k = 0; k < n; ++k) {
      std::string w;
      // 0xFF may begin a word: exhaustion must not be mistaken for it.
      static const char codes[] = {'\x25', '\x36', '\xff'};
      for (size_t len = rng() % 3; len > 0; --len) w.push_back(codes[rng() % 3]);
      spec.words.push_back(w);
    }
    // std::string compares its chars as unsigned bytes, so 0xFF sorts last, as it does in the
    // merge, which relies on each source being in that order.
    std::sort(spec.words.begin(), spec.words.end());
    specs.push_back(spec);
  }
  return specs;
}

TEST(MergeCoreTest, AgreesWithAMapModelOverATableOfSettings) {
  struct Setting {
    size_t sources;
    bool no_dup_check;
    Deletions deletions;
  };
  // One source leaves the tournament tree without a match to play, 128 fill it evenly, and 7 and
  // 40 put leaves at different depths.
  const std::vector<Setting> settings = {
      {1, false, Deletions::kApply},   {2, false, Deletions::kApply}, {7, false, Deletions::kApply},
      {128, false, Deletions::kApply}, {7, true, Deletions::kApply},  {40, true, Deletions::kApply},
      {7, false, Deletions::kKeep},    {40, true, Deletions::kKeep},
  };
  // The fixed seed makes std::mt19937 yield the same sources on each run, so a failure can be
  // repeated.
  std::mt19937 rng(42);
  for (const Setting& setting : settings) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<SourceSpec> specs = random_sources(rng, setting.sources);
      std::vector<std::unique_ptr<MemorySource>> owned;
      std::vector<MergeSource*> sources;
      // word -> (lines to keep, lines to delete), and which sources delete it
      std::map<std::string, std::pair<int, int>> model;
      std::map<std::string, std::vector<std::string>> deleters;
      for (size_t i = 0; i < specs.size(); ++i) {
        const std::string name = "S" + std::to_string(i);
        owned.push_back(std::make_unique<MemorySource>(specs[i].words, specs[i].role, name));
        owned.back()->start();
        sources.push_back(owned.back().get());
        for (const std::string& w : specs[i].words) {
          auto& counts = model[w];
          const bool subtracted = specs[i].role == InputRole::kSubtract;
          (subtracted ? counts.second : counts.first)++;
          if (subtracted) deleters[w].push_back(name);
        }
      }
      MemorySink sink;
      merge_sources(sources, setting.no_dup_check ? Duplicates::kKeep : Duplicates::kCollapse,
                    setting.deletions, sink);

      std::vector<std::string> expected_written;
      std::vector<std::pair<std::string, RejectReason>> expected_records;
      for (const auto& [word, counts] : model) {
        const auto [keep, drop] = counts;
        if (setting.deletions == Deletions::kKeep) {
          // kKeep ignores the roles: a word with 2 lines to keep and 1 to delete is written 3
          // times, or once when collapsed.
          const int copies = setting.no_dup_check ? keep + drop : 1;
          expected_written.insert(expected_written.end(), copies, word);
        } else if (setting.no_dup_check) {
          // Uncollapsed, each line is a group of its own, so a deletion removes nothing: keep 2
          // and drop 1 give two written words and one kNotFound record.
          expected_written.insert(expected_written.end(), keep, word);
          for (int k = 0; k < drop; ++k)
            expected_records.push_back({word, RejectReason::kNotFound});
        } else if (drop > 0) {
          expected_records.push_back(
              {word, keep > 0 ? RejectReason::kDeleted : RejectReason::kNotFound});
        } else {
          expected_written.push_back(word);
        }
      }
      ASSERT_EQ(sink.written, expected_written) << "sources " << setting.sources;
      // Has to end the test on a mismatch, because the loop below indexes expected_records by
      // positions in sink.records.
      ASSERT_EQ(sink.records.size(), expected_records.size());
      for (size_t k = 0; k < sink.records.size(); ++k) {
        const WordRecord& r = sink.records[k];
        EXPECT_EQ(r.word, expected_records[k].first);
        EXPECT_EQ(r.reason, expected_records[k].second);
        // The record names one of the sources that delete the word.
        const auto& names = deleters[r.word];
        EXPECT_NE(std::find(names.begin(), names.end(), r.name), names.end()) << r.name;
      }
    }
  }
}

TEST(MergeCoreTest, ReinsertedSourceGoesInFrontOfEqualWords) {
  // Source 1 reaches "b" after source 0 already stands at "b": with /ND each
  // line is a group, and the record names the line that came first.
  MemorySource keep({"a", "b"}, InputRole::kAdd, "K");
  MemorySource drop({"b"}, InputRole::kSubtract, "D");
  keep.start();
  drop.start();
  // drop starts with stamp 0 and keep with 1, but advancing past "a" gives keep stamp -1, so its
  // "b" is taken before drop's.
  MergeSource* sources[] = {&drop, &keep};
  MemorySink sink;
  merge_sources(sources, Duplicates::kKeep, Deletions::kApply, sink);
  EXPECT_EQ(sink.written, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].name, "D");

  // Without /ND the group of "b" holds both lines; the record names the
  // subtracted one.
  MemorySource keep2({"a", "b"}, InputRole::kAdd, "K");
  MemorySource drop2({"b"}, InputRole::kSubtract, "D");
  keep2.start();
  drop2.start();
  MergeSource* sources2[] = {&keep2, &drop2};
  MemorySink sink2;
  merge_sources(sources2, Duplicates::kCollapse, Deletions::kApply, sink2);
  EXPECT_EQ(sink2.written, (std::vector<std::string>{"a"}));
  ASSERT_EQ(sink2.records.size(), 1u);
  EXPECT_EQ(sink2.records[0].reason, RejectReason::kDeleted);
  EXPECT_EQ(sink2.records[0].name, "D");
  EXPECT_EQ(sink2.records[0].line_no, 1);
}

}  // namespace
}  // namespace termsift
