#include "bridge/parse.h"

#include <cstring>

#include "bridge/protect.h"
#include "bridge/utf8.h"
#include "engine/attach.h"

bool names_extension(SEXP extensions, const char *name) {
  if (!Rf_isString(extensions))
    return false;
  for (R_xlen_t i = 0; i < Rf_xlength(extensions); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(extensions, i)), name) == 0)
      return true;
  return false;
}

SEXP accepted_frontmatter(const char *bytes, size_t size, bool wanted, frontmatter_block *block) {
  if (!wanted || !find_frontmatter(bytes, size, block))
    return Rf_protect(R_NilValue);
  // Whether the text is YAML, and what it says, is for R's yaml package to tell.
  SEXP text = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(text, 0,
                 Rf_mkCharLenCE(bytes + block->text_start,
                                static_cast<int>(block->text_end - block->text_start), CE_UTF8));
  SEXP lines = Rf_protect(Rf_allocVector(INTSXP, 2));
  INTEGER(lines)[0] = 1;
  INTEGER(lines)[1] = block->last_line;
  SEXP name = Rf_protect(Rf_mkString("scrivlet"));
  SEXP ns = Rf_protect(R_FindNamespace(name));
  SEXP call = Rf_protect(Rf_lang3(Rf_install("frontmatter_metadata"), text, lines));
  SEXP result = Rf_eval(call, ns);
  Rf_unprotect(5);
  return Rf_protect(result);
}

cmark_node *parse_document(SEXP text, SEXP extensions, int options, cmark_parser **parser,
                           const frontmatter_block *frontmatter, footnote_policy footnotes) {
  SEXP doc = STRING_ELT(text, 0);
  return parse_bytes(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)), extensions, options, parser,
                     frontmatter, footnotes);
}

cmark_node *parse_bytes(const char *bytes, size_t size, SEXP extensions, int options,
                        cmark_parser **parser, const frontmatter_block *frontmatter,
                        footnote_policy footnotes) {
  *parser = cmark_parser_new_with_mem(options, engine_allocator());
  R_xlen_t n = Rf_xlength(extensions);
  bool figures = false;
  for (R_xlen_t i = 0; i < n; i++) {
    const char *name = R_CHAR(STRING_ELT(extensions, i));
    if (footnotes != FOOTNOTES_AS_NAMED && std::strcmp(name, "latexfootnotes") == 0)
      continue;
    // Figures are read from the tree that the other extensions leave.
    if (std::strcmp(name, "figures") == 0) {
      figures = true;
      continue;
    }
    if (!attach_extension(*parser, name))
      Rf_error("Failed to load extension '%s'", name);
  }
  if (footnotes == FOOTNOTES_IN_TEXT)
    attach_extension(*parser, "latexfootnotes");
  if (figures)
    attach_extension(*parser, "figures");
  size_t start = skip_frontmatter(*parser, frontmatter);
  bytes += start;
  size -= start;
  // Fed in pieces of about 1 MB, cut after a line feed (so between
  // characters, as feed_utf8 needs), so that an interrupt is seen between them.
  constexpr size_t piece = size_t(1) << 20;
  while (size > piece) {
    const void *line_end = std::memchr(bytes + piece - 1, '\n', size - piece + 1);
    size_t n = line_end ? static_cast<size_t>(static_cast<const char *>(line_end) - bytes) + 1 : size;
    feed_utf8(*parser, bytes, n);
    bytes += n;
    size -= n;
    R_CheckUserInterrupt();
  }
  feed_utf8(*parser, bytes, size);
  return cmark_parser_finish(*parser);
}

void feed_utf8(cmark_parser *parser, const char *bytes, size_t size) {
  // The engine joins the pieces as if they came in one: it keeps a partial
  // line until its end arrives.
  put_utf8(bytes, size, [parser](const char *piece, size_t length) {
    cmark_parser_feed(parser, piece, length);
  });
}
