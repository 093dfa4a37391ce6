#include "bridge/parse.h"

#include "bridge/attach.h"
#include "bridge/protect.h"

#include <cstring>

void check_text(SEXP text) {
  if (!Rf_isString(text))
    Rf_error("Argument 'text' must be string.");
  if (Rf_xlength(text) < 1)
    Rf_error("Argument 'text' must hold at least one string.");
}

void check_extensions(SEXP extensions) {
  if (extensions != R_NilValue && !Rf_isString(extensions))
    Rf_error("Argument 'extensions' must be a character vector or NULL.");
}

bool flag_set(SEXP flag) {
  return Rf_xlength(flag) > 0 && Rf_asLogical(flag) == TRUE;
}

int parse_options(SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes) {
  if (!Rf_isLogical(hardbreaks) || !Rf_isLogical(smart) || !Rf_isLogical(normalize) ||
      !Rf_isLogical(footnotes))
    Rf_error("Arguments 'hardbreaks', 'smart', 'normalize', 'footnotes' must be logical.");
  int options = CMARK_OPT_SOURCEPOS | CMARK_OPT_UNSAFE;
  if (flag_set(hardbreaks))
    options |= CMARK_OPT_HARDBREAKS;
  if (flag_set(smart))
    options |= CMARK_OPT_SMART;
  if (flag_set(normalize))
    options |= CMARK_OPT_NORMALIZE;
  if (flag_set(footnotes))
    options |= CMARK_OPT_FOOTNOTES;
  return options;
}

cmark_node *parse_document(SEXP text, SEXP extensions, int options, cmark_parser **parser) {
  SEXP doc = STRING_ELT(text, 0);
  return parse_bytes(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)), extensions, options, parser);
}

cmark_node *parse_bytes(const char *bytes, size_t size, SEXP extensions, int options,
                        cmark_parser **parser) {
  // Results are declared UTF-8, so the engine replaces byte sequences that
  // are not UTF-8 (text marked latin1 or bytes, or broken input) with U+FFFD
  // instead of copying them into HTML, XML and literals.
  *parser = cmark_parser_new_with_mem(options | CMARK_OPT_VALIDATE_UTF8, engine_allocator());
  R_xlen_t n = Rf_xlength(extensions);
  for (R_xlen_t i = 0; i < n; i++) {
    const char *name = R_CHAR(STRING_ELT(extensions, i));
    if (!attach_extension(*parser, name)) {
      cmark_parser_free(*parser);
      *parser = nullptr;
      Rf_error("Failed to load extension '%s'", name);
    }
  }
  // Fed in pieces of about 1 MB, cut after a line feed, so that an interrupt
  // is seen between them.
  constexpr size_t piece = size_t(1) << 20;
  while (size > piece) {
    const void *line_end = std::memchr(bytes + piece - 1, '\n', size - piece + 1);
    size_t n = line_end ? static_cast<size_t>(static_cast<const char *>(line_end) - bytes) + 1 : size;
    cmark_parser_feed(*parser, bytes, n);
    bytes += n;
    size -= n;
    R_CheckUserInterrupt();
  }
  cmark_parser_feed(*parser, bytes, size);
  return cmark_parser_finish(*parser);
}
