// ctest labels for this file: threaded
#include "base/chunk_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace termsift {
namespace {

enum class Kind : uint8_t { kShort, kLong };
enum class Colour : uint8_t { kRed, kBlue };
// A padded run among other fields, and one with two runs and every width of
// integer.
using ShortRecord = ChunkRecord<Kind, PaddedBytes, Colour>;
using LongRecord = ChunkRecord<Kind, int64_t, Bytes, uint16_t, Bytes, int32_t>;

struct Written {
  Kind kind;
  std::string first;  // the PaddedBytes of a short record, the first Bytes of a long one
  std::string second;
  int64_t number;
  Colour colour;
};

std::vector<Written> random_records(size_t count) {
  std::mt19937 rng(5);
  const auto text = [&](size_t most) {
    std::string s(rng() % (most + 1), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  std::vector<Written> records;
  for (size_t k = 0; k < count; ++k) {
    if (rng() % 2 == 0) {
      records.push_back({Kind::kShort, text(40), "", 0, rng() % 2 ? Colour::kRed : Colour::kBlue});
    } else {
      records.push_back({Kind::kLong, text(300), text(20),
                         static_cast<int64_t>(uint64_t{rng()} << 31 | rng()), Colour::kRed});
    }
  }
  return records;
}

std::string string_of(Bytes run) {
  return std::string(reinterpret_cast<const char*>(run.data), run.size);
}

TEST(ChunkRecordsTest, RecordsComeBackAsWrittenAcrossChunksAndTheFailureAfterTheLast) {
  const std::vector<Written> records = random_records(5000);
  // Small chunks: records fill them unevenly, so many a record finds no
  // room and goes to the next; the padded copies of short runs reach into
  // the next record's place, and at a chunk's end into the slack.
  ChunkChannel channel(3, 512, kPaddedCopy);
  std::thread filler([&] {
    fill_channel(channel, [&](ChunkWriter& writer) {
      for (const Written& r : records) {
        // A source buffer that may be read kPaddedCopy bytes far.
        std::string source = r.first;
        source.resize(r.first.size() + kPaddedCopy, '\xEE');
        const auto* data = reinterpret_cast<const uint8_t*>(source.data());
        if (r.kind == Kind::kShort) {
          writer.write<ShortRecord>(r.kind, PaddedBytes{data, r.first.size()}, r.colour);
        } else {
          writer.write<LongRecord>(
              r.kind, r.number, Bytes{data, r.first.size()}, static_cast<uint16_t>(r.number),
              Bytes{reinterpret_cast<const uint8_t*>(r.second.data()), r.second.size()},
              static_cast<int32_t>(-r.number));
        }
      }
      throw std::runtime_error("stopped early");
    });
  });
  ChunkReader reader(channel);
  size_t read = 0;
  try {
    while (reader.next()) {
      ASSERT_LT(read, records.size());
      const Written& r = records[read++];
      ASSERT_EQ(reader.peek<Kind>(), r.kind) << "record " << read - 1;
      if (r.kind == Kind::kShort) {
        const auto [kind, run, colour] = reader.read<ShortRecord>();
        uint8_t copy[64 + kPaddedCopy];
        copy_padded(copy, run);
        EXPECT_EQ(string_of({copy, run.size}), r.first) << "record " << read - 1;
        EXPECT_EQ(colour, r.colour);
      } else {
        const auto [kind, number, first, low, second, negated] = reader.read<LongRecord>();
        EXPECT_EQ(number, r.number);
        EXPECT_EQ(string_of(first), r.first) << "record " << read - 1;
        EXPECT_EQ(low, static_cast<uint16_t>(r.number));
        EXPECT_EQ(string_of(second), r.second);
        EXPECT_EQ(negated, static_cast<int32_t>(-r.number));
      }
    }
    ADD_FAILURE() << "the failure of the filling side was not thrown";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "stopped early");
  }
  EXPECT_EQ(read, records.size());
  filler.join();
}

TEST(ChunkRecordsTest, AFillerWhoseReaderGivesUpEndsQuietly) {
  ChunkChannel channel(2, 64, 0);
  bool ended = false;
  std::thread filler([&] {
    fill_channel(channel, [&](ChunkWriter& writer) {
      for (int64_t k = 0;; ++k) writer.write<ChunkRecord<int64_t>>(k);
    });
    ended = true;
  });
  // One record shows the filler has run; the ring then fills up, and the
  // filler waits for room until the channel is cancelled.
  ChunkReader reader(channel);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(std::get<0>(reader.read<ChunkRecord<int64_t>>()), 0);
  channel.cancel();
  filler.join();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace termsift
