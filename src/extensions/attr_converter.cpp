#include "extensions/attr_converter.h"

#include <cctype>
#include <cstring>

#include "extensions/shared.h"
#include "extensions/user_content.h"

namespace {

void put_bytes(cmark_strbuf *out, const char *bytes, int32_t len) {
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(bytes), len);
}

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// [A-Za-z_:][-A-Za-z0-9_.:]*: nothing that could end the tag or the name.
bool is_attribute_name(const char *name, int32_t len) {
  if (len <= 0 || !is_name_start(name[0]))
    return false;
  for (int32_t i = 1; i < len; i++)
    if (!is_name_char(name[i]))
      return false;
  return true;
}

bool name_is(const char *name, int32_t len, const char *word) {
  if (static_cast<size_t>(len) != std::strlen(word))
    return false;
  for (int32_t i = 0; i < len; i++)
    if (std::tolower(static_cast<unsigned char>(name[i])) != word[i])
      return false;
  return true;
}

// Keys that run script, restyle the page or name an address for the browser
// to load or follow; safe output leaves them out in any letter case.
bool is_unsafe_key(const char *name, int32_t len) {
  static const char *const unsafe[] = {
      "style",    "srcdoc",  "formaction", "href",     "src",      "action", "xlink:href",
      "data",     "poster",  "background", "cite",     "srcset",   "ping",   "codebase",
      "longdesc", "usemap",  "manifest",   "icon",     "lowsrc",   "dynsrc", "archive",
      "classid",  "profile", "xmlns",      "xml:base"};
  if (len >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'o' &&
      std::tolower(static_cast<unsigned char>(name[1])) == 'n')
    return true;
  for (const char *word : unsafe)
    if (name_is(name, len, word))
      return true;
  return false;
}

// The value without its double quotes: a quoted stretch keeps its blanks,
// and a quote left open cannot reach the output.
void put_value(cmark_strbuf *out, const char *value, int32_t len) {
  int32_t run = 0;
  for (int32_t i = 0; i <= len; i++) {
    if (i < len && value[i] != '"')
      continue;
    html_escape(out, value + run, i - run);
    run = i + 1;
  }
}

// Attributes are separated by one space from whatever the buffer holds.
void separate(cmark_strbuf *out) {
  if (out->size > 0)
    cmark_strbuf_putc(out, ' ');
}

// The element's one id: the first "#name" token or id= key, prefixed in safe
// output; false when the group gives none.
bool put_id(cmark_strbuf *out, const char *text, int32_t len, bool safe) {
  int32_t pos = 0, start = 0, end = 0;
  while (next_attr_token(text, len, &pos, &start, &end)) {
    const void *equals = std::memchr(text + start, '=', static_cast<size_t>(end - start));
    int32_t key_len = equals ? static_cast<int32_t>(static_cast<const char *>(equals) - text) - start : 0;
    bool is_hash = text[start] == '#' && end - start >= 2;
    if (!is_hash && !(equals && name_is(text + start, key_len, "id")))
      continue;
    separate(out);
    cmark_strbuf_puts(out, "id=\"");
    if (safe)
      cmark_strbuf_puts(out, user_content_prefix);
    if (is_hash)
      html_escape(out, text + start + 1, end - start - 1);
    else
      put_value(out, text + start + key_len + 1, end - start - key_len - 1);
    cmark_strbuf_putc(out, '"');
    return true;
  }
  return false;
}

} // namespace

bool next_attr_token(const char *text, int32_t len, int32_t *pos, int32_t *start,
                     int32_t *end) {
  int32_t i = *pos;
  while (i < len && is_blank(text[i]))
    i++;
  if (i >= len)
    return false;
  *start = i;
  while (i < len && !is_blank(text[i])) {
    if (text[i] == '"') {
      i++;
      const void *quote = i < len ? std::memchr(text + i, '"', static_cast<size_t>(len - i)) : nullptr;
      i = quote ? static_cast<int32_t>(static_cast<const char *>(quote) - text) + 1 : len;
    } else {
      i++;
    }
  }
  *end = i;
  *pos = i;
  return true;
}

void attrs_to_html(cmark_strbuf *out, const char *text, int32_t len, const char *prefix,
                   bool safe) {
  int32_t pos = 0, start = 0, end = 0;

  int classes = 0;
  while (next_attr_token(text, len, &pos, &start, &end)) {
    int32_t size = end - start;
    bool is_class = text[start] == '.' && size >= 2;
    bool is_unnumbered = text[start] == '-' && size == 1;
    if (!is_class && !is_unnumbered)
      continue;
    if (classes == 0) {
      separate(out);
      cmark_strbuf_puts(out, "class=\"");
      cmark_strbuf_puts(out, prefix);
    } else {
      cmark_strbuf_putc(out, ' ');
    }
    if (is_class)
      html_escape(out, text + start + 1, size - 1);
    else
      cmark_strbuf_puts(out, "unnumbered");
    classes++;
  }
  if (classes > 0)
    cmark_strbuf_putc(out, '"');

  bool has_id = put_id(out, text, len, safe);

  pos = 0;
  while (next_attr_token(text, len, &pos, &start, &end)) {
    char first = text[start];
    if (first == '.' || first == '#' || (first == '-' && end - start == 1))
      continue;
    const void *equals = std::memchr(text + start, '=', static_cast<size_t>(end - start));
    int32_t key_end = equals ? static_cast<int32_t>(static_cast<const char *>(equals) - text) : end;
    int32_t key_len = key_end - start;
    if (!is_attribute_name(text + start, key_len) || (safe && is_unsafe_key(text + start, key_len)) ||
        (has_id && name_is(text + start, key_len, "id")))
      continue;
    separate(out);
    put_bytes(out, text + start, key_len);
    if (equals == nullptr)
      continue;
    cmark_strbuf_puts(out, "=\"");
    if (safe && name_is(text + start, key_len, "name"))
      cmark_strbuf_puts(out, user_content_prefix);
    put_value(out, text + key_end + 1, end - key_end - 1);
    cmark_strbuf_putc(out, '"');
  }
}

