// The facts of a document as R values.
#include "bridge/facts_to_r.h"

#include <cstring>

namespace {

// Cuts a buffer of count strings laid end to end, each closed by a NUL, into a character vector.
// For "a", NUL, "bc", NUL and a count of 2, the first length is 1, so at moves by 2 and stands on
// "bc". With a count of 0 the buffer is not read and the vector is empty. The result comes back
// unprotected, so callers store it at once in a protected list.
SEXP split_strings(const cmark_strbuf &buffer, int count) {
  SEXP result = Rf_protect(Rf_allocVector(STRSXP, count));
  const char *at = reinterpret_cast<const char *>(buffer.ptr);
  for (int i = 0; i < count; i++) {
    size_t len = std::strlen(at);
    SET_STRING_ELT(result, i, Rf_mkCharLenCE(at, static_cast<int>(len), CE_UTF8));
    at += len + 1;
  }
  Rf_unprotect(1);
  return result;
}

// The slots start as NULL, which is what facts_to_r leaves for a part that was not found or not
// wanted. The list comes back unprotected.
SEXP named_list(const char *const *names, int n) {
  SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
  SEXP labels = Rf_protect(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; i++)
    SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, labels);
  Rf_unprotect(2);
  return list;
}

} // namespace

SEXP facts_to_r(document_facts *facts) {
  static const char *const names[] = {
      "title", "math", "nodes", "headings", "latex_commands", "latex_commands_complete", "images"};
  // Each value made below is hung from result before the next allocation, so it needs no
  // protection of its own.
  SEXP result = Rf_protect(named_list(names, 7));
  if (facts->title_found) {
    SEXP title = Rf_allocVector(STRSXP, 1);
    SET_VECTOR_ELT(result, 0, title);
    // Up to a NUL, which the engine's text never holds.
    SET_STRING_ELT(title, 0,
                   Rf_mkCharLenCE(reinterpret_cast<const char *>(facts->title.ptr),
                                  static_cast<int>(std::strlen(cmark_strbuf_cstr(&facts->title))),
                                  CE_UTF8));
  }
  SET_VECTOR_ELT(result, 1, Rf_ScalarLogical(facts->math));

  // A first pass counts the entries above zero to size nodes exactly. The second must apply the
  // same test to the same arrays, or at would run past the end or leave slots unfilled. Counts of
  // 3, 0 and 2 give types = 2.
  int types = 0;
  for (int kind = 0; kind < 2; kind++)
    for (int i = 0; i < FACT_TYPE_SLOTS; i++)
      types += facts->counts[kind][i] > 0;
  for (int i = 0; i < FACT_PSEUDO_TYPES; i++)
    types += facts->pseudo_counts[i] > 0;
  SEXP nodes = Rf_allocVector(INTSXP, types);
  SET_VECTOR_ELT(result, 2, nodes);
  SEXP node_names = Rf_allocVector(STRSXP, types);
  // Attached while still blank, so that nodes keeps node_names from the collector while Rf_mkChar
  // allocates below.
  Rf_setAttrib(nodes, R_NamesSymbol, node_names);
  int at = 0;
  for (int kind = 0; kind < 2; kind++)
    for (int i = 0; i < FACT_TYPE_SLOTS; i++)
      if (facts->counts[kind][i] > 0) {
        INTEGER(nodes)[at] = facts->counts[kind][i];
        // at moves on only after the count is stored, so a count and its name share an index.
        SET_STRING_ELT(node_names, at++, Rf_mkChar(facts->names[kind][i]));
      }
  for (int i = 0; i < FACT_PSEUDO_TYPES; i++)
    if (facts->pseudo_counts[i] > 0) {
      INTEGER(nodes)[at] = facts->pseudo_counts[i];
      SET_STRING_ELT(node_names, at++, Rf_mkChar(fact_pseudo_names[i]));
    }

  if (facts->want_headings) {
    static const char *const heading_names[] = {"level", "id", "text"};
    SEXP headings = named_list(heading_names, 3);
    SET_VECTOR_ELT(result, 3, headings);
    SEXP levels = Rf_allocVector(INTSXP, facts->heading_count);
    SET_VECTOR_ELT(headings, 0, levels);
    for (int i = 0; i < facts->heading_count; i++)
      INTEGER(levels)[i] = facts->heading_levels.ptr[i];
    // Cut with the same count as levels, so the three vectors have equal length.
    SET_VECTOR_ELT(headings, 1, split_strings(facts->heading_ids, facts->heading_count));
    SET_VECTOR_ELT(headings, 2, split_strings(facts->heading_texts, facts->heading_count));
  }

  SET_VECTOR_ELT(result, 4, split_strings(facts->commands, static_cast<int>(facts->command_count)));
  SET_VECTOR_ELT(result, 5, Rf_ScalarLogical(facts->commands_complete));
  if (facts->want_images) {
    static const char *const image_names[] = {"url", "href"};
    SEXP images = named_list(image_names, 2);
    SET_VECTOR_ELT(result, 6, images);
    SET_VECTOR_ELT(images, 0, split_strings(facts->image_urls, facts->image_count));
    SET_VECTOR_ELT(images, 1, split_strings(facts->image_hrefs, facts->image_count));
  }
  return result;
}
