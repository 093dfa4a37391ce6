// R_prose_lines: which elements of a document's lines lie outside code blocks.
#include <algorithm>
#include <climits>
#include <cstring>

#include "bridge/checks.h"
#include "render/code_walk.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "bridge/routines.h"

namespace {

// Line breaks as the engine reads them: a line feed, a carriage return, or
// the pair of both. A carriage return that ends an element pairs with the
// line feed that joins it to the next element.
R_xlen_t line_breaks(const char *bytes, int length, bool joined_to_next) {
  R_xlen_t breaks = 0;
  for (int i = 0; i < length; i++) {
    if (bytes[i] == '\n')
      breaks++;
    else if (bytes[i] == '\r' && (i + 1 < length ? bytes[i + 1] != '\n' : !joined_to_next))
      breaks++;
  }
  return breaks;
}

// Whether no line from first to last (both included) is a code line (code
// blocks and front matter).
bool is_prose(const char *code_line, int first, int last) {
  for (int line = first; line <= last; line++)
    if (code_line[line])
      return false;
  return true;
}

// The indices of the prose elements of text, whose elements joined with line
// feeds are joined_length bytes long; under run_protected with owned.
SEXP prose_indices(SEXP text, R_xlen_t joined_length, engine_objects *owned) {
  R_xlen_t n = Rf_xlength(text);

  // An element holds one line more than it has line breaks; the elements are
  // joined with one line feed each.
  auto *start_line = reinterpret_cast<int *>(R_alloc(n, sizeof(int)));
  R_xlen_t line = 1;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP element = STRING_ELT(text, i);
    start_line[i] = static_cast<int>(line);
    line += line_breaks(R_CHAR(element), LENGTH(element), i + 1 < n) + 1;
  }
  int line_count = static_cast<int>(line - 1);

  char *joined = R_alloc(joined_length > 0 ? joined_length : 1, 1);
  char *end = joined;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP element = STRING_ELT(text, i);
    if (i > 0)
      *end++ = '\n';
    std::memcpy(end, R_CHAR(element), LENGTH(element));
    end += LENGTH(element);
  }
  // Front matter is metadata, not prose, whichever extensions a caller uses.
  frontmatter_block block;
  SEXP metadata = accepted_frontmatter(joined, static_cast<size_t>(joined_length), true, &block);
  bool has_frontmatter = metadata != R_NilValue;
  Rf_unprotect(1);
  owned->root =
      parse_bytes(joined, static_cast<size_t>(joined_length), R_NilValue, CMARK_OPT_SOURCEPOS,
                  &owned->parser, has_frontmatter ? &block : nullptr);

  char *code_line = R_alloc(static_cast<size_t>(line_count) + 1, 1);
  std::memset(code_line, 0, static_cast<size_t>(line_count) + 1);
  if (has_frontmatter)
    for (int line = block.first_line; line <= std::min(block.last_line, line_count); line++)
      code_line[line] = 1;
  owned->iter = cmark_iter_new(owned->root);
  mark_code_lines(owned->iter, code_line, line_count);
  release_parse(owned);

  auto last_line = [&](R_xlen_t i) { return i + 1 < n ? start_line[i + 1] - 1 : line_count; };
  R_xlen_t count = 0;
  for (R_xlen_t i = 0; i < n; i++)
    if (is_prose(code_line, start_line[i], last_line(i)))
      count++;
  SEXP result = Rf_protect(Rf_allocVector(INTSXP, count));
  int *index = INTEGER(result);
  for (R_xlen_t i = 0; i < n; i++)
    if (is_prose(code_line, start_line[i], last_line(i)))
      *index++ = static_cast<int>(i + 1);
  Rf_unprotect(1);
  return result;
}

} // namespace

SEXP R_prose_lines(SEXP text) {
  check_text(text, true);
  if (Rf_xlength(text) == 0)
    return Rf_allocVector(INTSXP, 0);
  // The joined document is held to the size of one R string; that also keeps
  // every line number, at most one more than the joined length, an int.
  R_xlen_t n = Rf_xlength(text);
  R_xlen_t joined_length = n - 1;
  for (R_xlen_t i = 0; i < n; i++) {
    joined_length += LENGTH(STRING_ELT(text, i));
    if (joined_length >= INT_MAX)
      Rf_error("Argument 'text' is too long: its elements joined must be shorter than %d bytes.",
               INT_MAX);
  }
  engine_objects owned;
  return run_protected(&owned, [&] { return prose_indices(text, joined_length, &owned); });
}
