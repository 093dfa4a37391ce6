#include "extensions/attr_converter.h"

#include <cctype>
#include <cstring>

#include "extensions/shared.h"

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

// A value without the double quotes around it (or an unclosed one before it).
void unquote(const char **value, int32_t *len) {
  if (*len > 0 && (*value)[0] == '"') {
    (*value)++;
    (*len)--;
    if (*len > 0 && (*value)[*len - 1] == '"')
      (*len)--;
  }
}

// A CSS length: digits with at most one decimal point, then a unit or "%";
// *pixels says whether it is a bare number or one in "px", which the width
// and height attributes read as they are.
bool is_css_length(const char *value, int32_t len, bool *pixels) {
  int32_t i = 0, digits = 0;
  bool point = false;
  for (; i < len; i++) {
    if (value[i] >= '0' && value[i] <= '9') {
      digits++;
    } else if (value[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0)
    return false;
  static const char *const units[] = {"",   "px", "%",  "em", "ex", "rem", "ch", "vw",
                                      "vh", "cm", "mm", "in", "pt", "pc"};
  for (const char *unit : units) {
    if (static_cast<size_t>(len - i) == std::strlen(unit) &&
        std::memcmp(value + i, unit, static_cast<size_t>(len - i)) == 0) {
      *pixels = unit[0] == '\0' || unit[0] == 'p' && unit[1] == 'x';
      return true;
    }
  }
  return false;
}

// Attributes are separated by one space from whatever the buffer holds.
void separate(cmark_strbuf *out) {
  if (out->size > 0)
    cmark_strbuf_putc(out, ' ');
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

// Whether the token text[start, end) is width= or height= with a length
// that goes into the style (not pixels); sets its value.
static bool dimension_for_style(const char *text, int32_t start, int32_t end,
                                const char **value, int32_t *value_len, bool safe) {
  int32_t key_len = end - start;
  const char *equals = static_cast<const char *>(std::memchr(text + start, '=', static_cast<size_t>(key_len)));
  if (!equals)
    return false;
  key_len = static_cast<int32_t>(equals - (text + start));
  if (!name_is(text + start, key_len, "width") && !name_is(text + start, key_len, "height"))
    return false;
  *value = equals + 1;
  *value_len = end - start - key_len - 1;
  unquote(value, value_len);
  bool pixels = false;
  return !safe && is_css_length(*value, *value_len, &pixels) && !pixels;
}

void attrs_to_html(cmark_strbuf *out, const char *text, int32_t len, const char *prefix,
                   bool safe, bool image) {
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

  pos = 0;
  while (next_attr_token(text, len, &pos, &start, &end)) {
    if (text[start] == '#' && end - start >= 2) {
      separate(out);
      cmark_strbuf_puts(out, "id=\"");
      html_escape(out, text + start + 1, end - start - 1);
      cmark_strbuf_putc(out, '"');
      break;
    }
  }

  // An image's width or height in a unit other than pixels goes into its
  // style, which HTML reads as CSS (the attributes read pixels only), first
  // in the style given with it; safe output, which has no style, keeps such
  // a length as the attribute, and drops a value that is no length.
  bool styled = false;
  pos = 0;
  while (next_attr_token(text, len, &pos, &start, &end)) {
    char first = text[start];
    if (first == '.' || first == '#' || (first == '-' && end - start == 1))
      continue;
    const void *equals = std::memchr(text + start, '=', static_cast<size_t>(end - start));
    int32_t key_end = equals ? static_cast<int32_t>(static_cast<const char *>(equals) - text) : end;
    int32_t key_len = key_end - start;
    if (!is_attribute_name(text + start, key_len) || (safe && is_unsafe_key(text + start, key_len)))
      continue;
    const char *value = nullptr;
    int32_t value_len = 0;
    bool style_key = image && !safe && name_is(text + start, key_len, "style");
    if (image && (style_key || dimension_for_style(text, start, end, &value, &value_len, safe))) {
      if (styled)
        continue;
      styled = true;
      separate(out);
      cmark_strbuf_puts(out, "style=\"");
      // Every dimension of the specification, then the style given.
      int32_t p = 0, s = 0, e = 0, given_start = -1, given_end = -1;
      bool any = false;
      while (next_attr_token(text, len, &p, &s, &e)) {
        if (dimension_for_style(text, s, e, &value, &value_len, safe)) {
          if (any)
            cmark_strbuf_putc(out, ';');
          cmark_strbuf_puts(out, (text[s] | 0x20) == 'w' ? "width" : "height");
          cmark_strbuf_putc(out, ':');
          html_escape(out, value, value_len);
          any = true;
        } else if (given_start < 0 && e - s > 6 && name_is(text + s, 5, "style") &&
                   text[s + 5] == '=') {
          given_start = s + 6;
          given_end = e;
        }
      }
      if (given_start >= 0) {
        if (any)
          cmark_strbuf_putc(out, ';');
        put_value(out, text + given_start, given_end - given_start);
      }
      cmark_strbuf_putc(out, '"');
      continue;
    }
    if (image && safe && equals != nullptr &&
        (name_is(text + start, key_len, "width") || name_is(text + start, key_len, "height"))) {
      value = static_cast<const char *>(equals) + 1;
      value_len = end - key_end - 1;
      unquote(&value, &value_len);
      bool pixels = false;
      if (!is_css_length(value, value_len, &pixels))
        continue;
    }
    separate(out);
    put_bytes(out, text + start, key_len);
    if (equals == nullptr)
      continue;
    cmark_strbuf_puts(out, "=\"");
    put_value(out, text + key_end + 1, end - key_end - 1);
    cmark_strbuf_putc(out, '"');
  }
}

