// R_convert_attrs: attribute specifications to HTML attribute text, one by
// one, as html_attributes() asks.
#include <cstring>

#include "bridge/checks.h"
#include "bridge/protect.h"
#include "bridge/routines.h"
#include "engine/utf8.h"
#include "extensions/attr_converter.h"

namespace {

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

// Runs under run_protected: the one live buffer sits in owned->buffer, so an
// error from the translation or from making the R string frees it.
SEXP convert(SEXP specs, SEXP prefix_string, cmark_strbuf *buffer, engine_objects *owned) {
  bool native_utf8 = native_is_utf8();
  const char *prefix = utf8_bytes(STRING_ELT(prefix_string, 0), native_utf8);
  R_xlen_t n = Rf_xlength(specs);
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP spec = STRING_ELT(specs, i);
    if (spec == NA_STRING) {
      SET_STRING_ELT(result, i, NA_STRING);
      continue;
    }
    const void *vmax = vmaxget();
    const char *text = utf8_bytes(spec, native_utf8);
    cmark_strbuf_init(engine_allocator(), buffer, 0);
    owned->buffer = buffer;
    attrs_to_html(buffer, text, prefix);
    SET_STRING_ELT(result, i, Rf_mkCharCE(cmark_strbuf_cstr(buffer), CE_UTF8));
    cmark_strbuf_free(buffer);
    owned->buffer = nullptr;
    vmaxset(vmax);
  }
  Rf_unprotect(1);
  return result;
}

} // namespace

SEXP R_convert_attrs(SEXP specs, SEXP prefix) {
  check_strings(specs, "specs");
  check_single_string(prefix, "prefix");
  cmark_strbuf buffer;
  engine_objects owned;
  return run_protected(&owned, [&] { return convert(specs, prefix, &buffer, &owned); });
}
