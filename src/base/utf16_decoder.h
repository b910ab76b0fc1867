// UTF-16 text turned into UTF-8 as it streams past, for dictionaries saved
// as UTF-16 with a byte-order mark: every later step then reads them as
// UTF-8.
#ifndef TERMSIFT_BASE_UTF16_DECODER_H_
#define TERMSIFT_BASE_UTF16_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace termsift {

// The order of the two bytes of a UTF-16 unit, as its byte-order mark tells.
enum class Utf16Order { kLittleEndian, kBigEndian };

// The UTF-16 byte-order marks.
inline constexpr uint8_t kUtf16LittleEndianMark[2] = {0xFF, 0xFE};
inline constexpr uint8_t kUtf16BigEndianMark[2] = {0xFE, 0xFF};

class Utf16Decoder {
 public:
  explicit Utf16Decoder(Utf16Order order) : order_(order) {}

  // The most bytes decode() writes for `size` bytes of input.
  static constexpr size_t max_output(size_t size) { return (size / 2 + 2) * 3; }

  // Decodes the `size` bytes at `in`, which go on from the bytes of the
  // calls before, into UTF-8 at `out` and returns how many bytes it wrote.
  // A unit cut by the end of `in` or a high surrogate at its end waits for
  // the next call. A surrogate without its partner is U+FFFD, which is
  // never part of a word.
  // REQUIRES: `out` holds max_output(size) bytes.
  size_t decode(const uint8_t* in, size_t size, uint8_t* out);

  // Ends the text: what still waits is U+FFFD. Returns the bytes written.
  // REQUIRES: `out` holds max_output(0) bytes.
  size_t finish(uint8_t* out);

 private:
  Utf16Order order_;
  int odd_byte_ = -1;            // the first byte of a unit cut short, or -1
  char16_t high_surrogate_ = 0;  // a high surrogate waiting for its partner
};

}  // namespace termsift

#endif  // TERMSIFT_BASE_UTF16_DECODER_H_
