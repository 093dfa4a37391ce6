#include "bridge/parse.h"

#include <cstdio>
#include <cstring>

#include "bridge/protect.h"
#include "engine/utf8.h"
#include "engine/attach.h"

bool names_extension(SEXP extensions, const char *name) {
  if (!Rf_isString(extensions))
    return false;
  for (R_xlen_t i = 0; i < Rf_xlength(extensions); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(extensions, i)), name) == 0)
      return true;
  return false;
}

namespace {

// The last blocks that R read, by their text: a page, a linter or an app
// renders the same front matter again and again, and R's YAML reader takes
// several times what the engine takes for a short document. Slot 2 i holds
// a text's CHARSXP (R keeps one per distinct string, so a pointer compares
// texts), slot 2 i + 1 what frontmatter_metadata() made of it.
constexpr R_xlen_t CACHED_TEXTS = 16;
SEXP read_texts = nullptr;
R_xlen_t next_slot = 0;

SEXP cached_metadata(SEXP text, bool *found) {
  *found = false;
  if (read_texts == nullptr)
    return R_NilValue;
  for (R_xlen_t i = 0; i < CACHED_TEXTS; i++)
    if (VECTOR_ELT(read_texts, 2 * i) == text) {
      *found = true;
      return VECTOR_ELT(read_texts, 2 * i + 1);
    }
  return R_NilValue;
}

void cache_metadata(SEXP text, SEXP metadata) {
  if (read_texts == nullptr) {
    read_texts = Rf_allocVector(VECSXP, 2 * CACHED_TEXTS);
    R_PreserveObject(read_texts);
  }
  // Every render that meets the text shares the list.
  MARK_NOT_MUTABLE(metadata);
  R_xlen_t slot = next_slot;
  for (R_xlen_t i = 0; i < CACHED_TEXTS; i++)
    if (VECTOR_ELT(read_texts, 2 * i) == text)
      slot = i;
  if (slot == next_slot)
    next_slot = (next_slot + 1) % CACHED_TEXTS;
  SET_VECTOR_ELT(read_texts, 2 * slot, text);
  SET_VECTOR_ELT(read_texts, 2 * slot + 1, metadata);
}

bool same_lines(SEXP metadata, const frontmatter_block *block) {
  SEXP lines = VECTOR_ELT(metadata, 1);
  return INTEGER(lines)[0] == block->first_line && INTEGER(lines)[1] == block->last_line;
}

void warn_unread(frontmatter_check check, const frontmatter_block *block) {
  char why[128];
  switch (check) {
  case FRONTMATTER_TOO_LONG:
    std::snprintf(why, sizeof why, "is longer than %d bytes",
                  static_cast<int>(FRONTMATTER_MAX_BYTES));
    break;
  case FRONTMATTER_TOO_DEEP:
    std::snprintf(why, sizeof why, "nests YAML collections more than %d deep",
                  FRONTMATTER_MAX_DEPTH);
    break;
  default:
    std::snprintf(why, sizeof why,
                  "holds more than %d YAML values (an alias counts as the values it repeats)",
                  static_cast<int>(FRONTMATTER_MAX_VALUES));
  }
  Rf_warningcall(R_NilValue,
                 "The front matter (lines %d to %d) is not taken as metadata: it %s. "
                 "The block is read as Markdown.",
                 block->first_line, block->last_line, why);
}

} // namespace

SEXP accepted_frontmatter(const char *bytes, size_t size, bool wanted, frontmatter_block *block) {
  if (!wanted || !find_frontmatter(bytes, size, block))
    return Rf_protect(R_NilValue);
  const char *yaml = bytes + block->text_start;
  size_t yaml_size = block->text_end - block->text_start;
  if (yaml_size > FRONTMATTER_MAX_BYTES) {
    warn_unread(FRONTMATTER_TOO_LONG, block);
    return Rf_protect(R_NilValue);
  }
  SEXP text = Rf_protect(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(text, 0, Rf_mkCharLenCE(yaml, static_cast<int>(yaml_size), CE_UTF8));
  bool found;
  SEXP cached = cached_metadata(STRING_ELT(text, 0), &found);
  if (found && (cached == R_NilValue || same_lines(cached, block))) {
    Rf_unprotect(1);
    return Rf_protect(cached);
  }
  // The bounds are checked before R's reader sees the text; whether the
  // text is YAML, and what it says, is for R's yaml package to tell.
  frontmatter_check check = check_frontmatter(yaml, yaml_size);
  if (check != FRONTMATTER_READABLE) {
    Rf_unprotect(1);
    warn_unread(check, block);
    return Rf_protect(R_NilValue);
  }
  SEXP lines = Rf_protect(Rf_allocVector(INTSXP, 2));
  INTEGER(lines)[0] = block->first_line;
  INTEGER(lines)[1] = block->last_line;
  SEXP name = Rf_protect(Rf_mkString("scrivlet"));
  SEXP ns = Rf_protect(R_FindNamespace(name));
  SEXP call = Rf_protect(Rf_lang3(Rf_install("frontmatter_metadata"), text, lines));
  SEXP result = Rf_protect(Rf_eval(call, ns));
  cache_metadata(STRING_ELT(text, 0), result);
  Rf_unprotect(6);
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
  bool figures = false, crossrefs = false;
  // A chunk header that holds a backtick interrupts a paragraph only if no
  // other extension's block start (the table's, which keeps every line after
  // a paragraph) is tried before it.
  for (R_xlen_t i = 0; i < n; i++)
    if (std::strcmp(R_CHAR(STRING_ELT(extensions, i)), "attributes") == 0)
      attach_extension(*parser, "attributes");
  for (R_xlen_t i = 0; i < n; i++) {
    const char *name = R_CHAR(STRING_ELT(extensions, i));
    if (std::strcmp(name, "attributes") == 0)
      continue;
    if (footnotes != FOOTNOTES_AS_NAMED && std::strcmp(name, "latexfootnotes") == 0)
      continue;
    // Figures are read from the tree that the other extensions leave.
    if (std::strcmp(name, "figures") == 0) {
      figures = true;
      continue;
    }
    // Cross-references number the figures and captions the others made.
    if (std::strcmp(name, "crossrefs") == 0) {
      crossrefs = true;
      continue;
    }
    if (!attach_extension(*parser, name))
      Rf_error("Failed to load extension '%s'", name);
  }
  if (footnotes == FOOTNOTES_IN_TEXT)
    attach_extension(*parser, "latexfootnotes");
  if (figures)
    attach_extension(*parser, "figures");
  if (crossrefs)
    attach_extension(*parser, "crossrefs");
  size_t start = skip_frontmatter(*parser, frontmatter);
  bytes += start;
  size -= start;
  // Fed in pieces of about 1 MB, cut after a line feed (so between
  // characters, as feed_utf8 needs), so that an interrupt is seen between them.
  constexpr size_t piece = size_t(1) << 20;
  while (size > piece) {
    const void *line_end = std::memchr(bytes + piece - 1, '\n', size - piece + 1);
    size_t n =
        line_end ? static_cast<size_t>(static_cast<const char *>(line_end) - bytes) + 1 : size;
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
