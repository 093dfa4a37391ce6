#include "extensions/attrs.h"

#include <cctype>
#include <cstring>

#include "bridge/protect.h"
#include "bridge/routines.h"
#include "bridge/utf8.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void put_bytes(cmark_strbuf *out, const char *bytes, int32_t len) {
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(bytes), len);
}

void put_escaped(cmark_strbuf *out, const char *bytes, int32_t len) {
  houdini_escape_html0(out, reinterpret_cast<const uint8_t *>(bytes), len, 0);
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
    put_escaped(out, value + run, i - run);
    run = i + 1;
  }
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
      put_escaped(out, text + start + 1, size - 1);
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
      put_escaped(out, text + start + 1, end - start - 1);
      cmark_strbuf_putc(out, '"');
      break;
    }
  }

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
    separate(out);
    put_bytes(out, text + start, key_len);
    if (equals == nullptr)
      continue;
    cmark_strbuf_puts(out, "=\"");
    put_value(out, text + key_end + 1, end - key_end - 1);
    cmark_strbuf_putc(out, '"');
  }
}

namespace {

struct convert_call {
  SEXP specs, prefix;
  cmark_strbuf buffer;
  engine_objects owned;
};

// The string's bytes with U+FFFD for each byte that is not UTF-8, in R_alloc
// memory when any is replaced.
const char *clean_utf8(const char *text) {
  size_t size = std::strlen(text);
  if (utf8_valid_prefix(text, size) == size)
    return text;
  char *clean = R_alloc(3 * size + 1, 1);
  char *end = clean;
  put_utf8(text, size, [&end](const char *piece, size_t length) {
    std::memcpy(end, piece, length);
    end += length;
  });
  *end = '\0';
  return clean;
}

// Whether R's native encoding is UTF-8. R's translation to UTF-8 writes each
// invalid byte of a native string as text such as "<e9>"; in a UTF-8 locale
// the bytes are taken as they are instead and cleaned like any other.
bool native_is_utf8() {
  SEXP probe = Rf_protect(Rf_mkCharCE("\xc3\xa9", CE_NATIVE));
  bool same = std::strcmp(Rf_translateCharUTF8(probe), "\xc3\xa9") == 0;
  Rf_unprotect(1);
  return same;
}

const char *utf8_bytes(SEXP string, bool native_utf8) {
  bool as_is = native_utf8 && Rf_getCharCE(string) == CE_NATIVE;
  return clean_utf8(as_is ? R_CHAR(string) : Rf_translateCharUTF8(string));
}

// Runs under run_protected: the one live buffer sits in owned.buffer, so an
// error from the translation or from making the R string frees it.
SEXP convert_body(void *data) {
  auto *call = static_cast<convert_call *>(data);
  bool native_utf8 = native_is_utf8();
  const char *prefix = utf8_bytes(STRING_ELT(call->prefix, 0), native_utf8);
  R_xlen_t n = Rf_xlength(call->specs);
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP spec = STRING_ELT(call->specs, i);
    if (spec == NA_STRING) {
      SET_STRING_ELT(result, i, NA_STRING);
      continue;
    }
    const void *vmax = vmaxget();
    const char *text = utf8_bytes(spec, native_utf8);
    cmark_strbuf_init(engine_allocator(), &call->buffer, 0);
    call->owned.buffer = &call->buffer;
    attrs_to_html(&call->buffer, text, static_cast<int32_t>(std::strlen(text)), prefix);
    SET_STRING_ELT(result, i, Rf_mkCharCE(cmark_strbuf_cstr(&call->buffer), CE_UTF8));
    cmark_strbuf_free(&call->buffer);
    call->owned.buffer = nullptr;
    vmaxset(vmax);
  }
  Rf_unprotect(1);
  return result;
}

} // namespace

SEXP R_convert_attrs(SEXP specs, SEXP prefix) {
  if (!Rf_isString(specs))
    Rf_error("Argument 'specs' must be a character vector.");
  if (!Rf_isString(prefix) || Rf_xlength(prefix) != 1)
    Rf_error("Argument 'prefix' must be a single string.");
  convert_call call;
  call.specs = specs;
  call.prefix = prefix;
  return run_protected(convert_body, &call, &call.owned);
}
