// R_code_tokens: the code spans and code blocks of a document, in order.
#include "bridge/checks.h"
#include "render/code_walk.h"
#include "bridge/parse.h"
#include "bridge/protect.h"
#include "bridge/routines.h"

namespace {

// The order here is that of the result's columns and the index into column_names and column_types,
// so the three must change together. COLUMN_COUNT stays last to give their length, 7.
enum column { TYPE, START_LINE, START_COL, END_LINE, END_COL, INFO, LITERAL, COLUMN_COUNT };

const char *const column_names[COLUMN_COUNT] = {"type",    "start_line", "start_col", "end_line",
                                                "end_col", "info",       "literal"};

const SEXPTYPE column_types[COLUMN_COUNT] = {STRSXP, INTSXP, INTSXP, INTSXP,
                                             INTSXP, STRSXP, STRSXP};

// A null pointer becomes NA, while an empty string stays an empty string.
SEXP document_string(const char *value) { return value ? Rf_mkCharCE(value, CE_UTF8) : NA_STRING; }

// The table of the document's code, under run_protected with owned.
SEXP code_columns(SEXP text, SEXP extensions, int options, engine_objects *owned) {
  SEXP doc = STRING_ELT(text, 0);
  frontmatter_block block;
  // Leaves one protection on each path, even when it returns R_NilValue; the unprotect at the end
  // counts it.
  SEXP metadata = accepted_frontmatter(R_CHAR(doc), static_cast<size_t>(LENGTH(doc)),
                                       names_extension(extensions, "frontmatter"), &block);
  // The block is passed on only when its metadata was accepted; otherwise the null pointer leaves
  // those lines to be parsed as Markdown.
  owned->root = parse_document(text, extensions, options, &owned->parser,
                               metadata == R_NilValue ? nullptr : &block);

  // Counted first, so that every column is allocated once at its length.
  R_xlen_t count = 0;
  owned->iter = cmark_iter_new(owned->root);
  while (next_code(owned->iter))
    count++;
  cmark_iter_free(owned->iter);
  // Cleared because the allocations below can raise an R error, and owned must not then lead to a
  // freed iterator.
  owned->iter = nullptr;

  SEXP columns[COLUMN_COUNT];
  for (int k = 0; k < COLUMN_COUNT; k++)
    columns[k] = Rf_protect(Rf_allocVector(column_types[k], count));

  owned->iter = cmark_iter_new(owned->root);
  cmark_node *node;
  for (R_xlen_t i = 0; i < count && (node = next_code(owned->iter)); i++) {
    bool block = cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK;
    SET_STRING_ELT(columns[TYPE], i, Rf_mkChar(block ? "code_block" : "code"));
    INTEGER(columns[START_LINE])[i] = cmark_node_get_start_line(node);
    INTEGER(columns[START_COL])[i] = cmark_node_get_start_column(node);
    INTEGER(columns[END_LINE])[i] = cmark_node_get_end_line(node);
    INTEGER(columns[END_COL])[i] = cmark_node_get_end_column(node);
    const char *info = block ? cmark_node_get_fence_info(node) : nullptr;
    // Inline code has no fence, so its info is NA, as is that of a block whose info is empty.
    SET_STRING_ELT(columns[INFO], i, info && *info ? Rf_mkCharCE(info, CE_UTF8) : NA_STRING);
    SET_STRING_ELT(columns[LITERAL], i, document_string(cmark_node_get_literal(node)));
  }
  // R holds its own copies of the strings by now, so the tree can go before the last allocations.
  release_parse(owned);

  SEXP result = Rf_protect(Rf_allocVector(VECSXP, COLUMN_COUNT));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, COLUMN_COUNT));
  for (int k = 0; k < COLUMN_COUNT; k++) {
    SET_VECTOR_ELT(result, k, columns[k]);
    SET_STRING_ELT(names, k, Rf_mkChar(column_names[k]));
  }
  Rf_setAttrib(result, R_NamesSymbol, names);
  // The columns, result, names and the metadata from accepted_frontmatter: 7 + 3 = 10.
  Rf_unprotect(COLUMN_COUNT + 3);
  return result;
}

} // namespace

SEXP R_code_tokens(SEXP text, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes,
                   SEXP extensions) {
  // The checks run before owned exists, so an error from one of them leaves no engine object
  // behind.
  check_text(text);
  int options = parse_options(hardbreaks, smart, normalize, footnotes);
  check_extensions(extensions);
  engine_objects owned;
  return run_protected(&owned, [&] { return code_columns(text, extensions, options, &owned); });
}
