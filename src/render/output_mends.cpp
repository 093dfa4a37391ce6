/*
 * Both mends hand rewrite a test and a replacement. It looks for the first match before allocating
 * anything, then copies the runs between matches into a new buffer with each match replaced.
 */
#include "render/output_mends.h"

#include <cstring>

#include "engine/utf8.h"

namespace {

// Rewrites text with replace(p, out), called at each byte p that wants(p);
// replace writes what stands for the bytes it returns the length of.
template <typename Wants, typename Replace>
char *rewrite(char *text, cmark_mem *mem, Wants wants, Replace replace) {
  const auto *start = reinterpret_cast<const unsigned char *>(text);
  size_t size = std::strlen(text);
  const unsigned char *end = start + size;
  const unsigned char *p = start;
  while (p < end && !wants(p, end))
    p++;
  if (p == end)
    return text;
  cmark_strbuf out;
  cmark_strbuf_init(mem, &out, static_cast<bufsize_t>(size + 16));
  const unsigned char *copied = start;
  while (p < end) {
    if (!wants(p, end)) {
      p++;
      continue;
    }
    cmark_strbuf_put(&out, copied, static_cast<bufsize_t>(p - copied));
    // The length returned must be at least 1, or the loop would never move on.
    p += replace(p, &out);
    copied = p;
  }
  cmark_strbuf_put(&out, copied, static_cast<bufsize_t>(end - copied));
  // Freed only now, since the runs copied above point into text.
  mem->free(text);
  return reinterpret_cast<char *>(cmark_strbuf_detach(&out));
}

// U+FFFE or U+FFFF in UTF-8.
bool is_noncharacter_at(const unsigned char *p, const unsigned char *end) {
  // The length test comes first, so that a 0xEF near the end does not lead to reads past it.
  return end - p >= 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
}

} // namespace

char *mend_lone_bytes(char *text, cmark_mem *mem) {
  if (std::strchr(text, '\xFE') == nullptr && std::strchr(text, '\xFF') == nullptr)
    return text;
  return rewrite(
      text, mem, [](const unsigned char *p, const unsigned char *) { return *p >= 0xFE; },
      [](const unsigned char *p, cmark_strbuf *out) {
        cmark_strbuf_puts(out, *p == 0xFE ? "\xEF\xBF\xBE" : "\xEF\xBF\xBF");
        return 1;
      });
}

char *mend_xml_characters(char *text, cmark_mem *mem) {
  return rewrite(
      text, mem,
      [](const unsigned char *p, const unsigned char *end) {
        return (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') ||
               (*p == 0xEF && is_noncharacter_at(p, end));
      },
      [](const unsigned char *p, cmark_strbuf *out) {
        cmark_strbuf_puts(out, utf8_replacement);
        // A control character is one byte, a noncharacter three: EF BF BE is skipped whole and
        // gives one U+FFFD, not three.
        return *p < 0x20 ? 1 : 3;
      });
}
