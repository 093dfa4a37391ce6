// Text that may not be UTF-8, made UTF-8 one byte at a time: each byte that
// is not part of a well-formed UTF-8 sequence, and each NUL, stands for one
// U+FFFD, so that no valid byte is lost and no byte becomes markup.
#ifndef SCRIVLET_UTF8_H
#define SCRIVLET_UTF8_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// U+FFFD in UTF-8, three bytes.
inline constexpr char utf8_replacement[] = "\xEF\xBF\xBD";

// The length of the well-formed sequence at p (which has left > 0 bytes), or
// 0 when its first byte is invalid or NUL. Overlong forms, surrogates and
// code points above U+10FFFF are invalid.
inline size_t utf8_sequence_length(const unsigned char *p, size_t left) {
  unsigned char c = p[0];
  if (c < 0x80)
    return c != 0;
  auto follows = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2)
    return 0;
  if (c < 0xE0)
    return left >= 2 && follows(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return left >= 3 && p[1] >= low && p[1] <= high && follows(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && p[1] >= low && p[1] <= high && follows(p[2]) && follows(p[3]) ? 4 : 0;
  }
  return 0;
}

// The length of the longest prefix of bytes that is well-formed UTF-8
// without NUL. Plain ASCII is passed eight bytes at a time.
inline size_t utf8_valid_prefix(const char *bytes, size_t size) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes);
  const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  size_t i = 0;
  while (i < size) {
    for (uint64_t word; i + 8 <= size; i += 8) {
      std::memcpy(&word, p + i, 8);
      if ((word & highs) || ((word - ones) & ~word & highs))
        break;
    }
    if (i == size)
      break;
    size_t n = utf8_sequence_length(p + i, size - i);
    if (n == 0)
      break;
    i += n;
  }
  return i;
}

// Calls put(data, length) for the bytes in order, with U+FFFD in place of
// each invalid byte; valid stretches go out whole, never split.
template <typename Put> void put_utf8(const char *bytes, size_t size, Put put) {
  while (size > 0) {
    size_t valid = utf8_valid_prefix(bytes, size);
    if (valid > 0)
      put(bytes, valid);
    if (valid == size)
      return;
    put(utf8_replacement, 3);
    bytes += valid + 1;
    size -= valid + 1;
  }
}

#endif
