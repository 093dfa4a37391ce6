// "crossrefs": cross-references as R Markdown writes them. Figures, tables
// with captions, numbered headings and display math labelled "{#eq-x}" get
// numbers in document order, under their ids or bookdown's "(\#fig:x)" and
// "(\#tab:x)" at the start of a caption, as do the formulas that hold
// bookdown's "(\#eq:x)"; bookdown's "\@ref(label)" and
// Quarto's "@fig-x", "@tbl-x", "@sec-x", "@eq-x" (and "[-@fig-x]", the
// number alone) become reference nodes: a link in HTML, "\ref" in LaTeX
// (which numbers itself), the number in man pages and text, the source in
// CommonMark. A caption's number is a node of its own at the start of the
// caption, which HTML writes as "Figure 1: "; an equation's follows its math.
// A reference to no label writes "??". bookdown's text references, a
// paragraph "(ref:name) text", are put in place of each "(ref:name)".
#ifndef SCRIVLET_CROSSREFS_H
#define SCRIVLET_CROSSREFS_H

#include <cstddef>
#include <string_view>

#include "engine.h"

cmark_syntax_extension *create_crossrefs_extension();

// A label of another document of a book: its id, kind (0 figure, 1 table,
// 2 section, 3 equation), number and the file that holds it.
struct book_label {
  const char *label;
  size_t len;
  int kind;
  const char *number;
  const char *href;
};

// For the next parse only (which takes it, and leaves none): the document's
// chapter number in a book (0: none), which prefixes its figures', tables'
// and equations' numbers ("2.1") and numbers its first level-one heading;
// the other documents' labels, sorted by their bytes, which a reference to a
// label the document lacks finds (labels stay the caller's, alive through
// the render); and whether the parse keeps its own labels for kept_label().
void set_book_context(int chapter, const book_label *labels, size_t count, bool collect);

// The labels the last parse asked to keep them kept, sorted by id: the i-th
// label with its kind and number.
size_t kept_label_count();
const char *kept_label(size_t i, int *kind, const char **number);

// The label of a reference node that found nothing to refer to, else null.
const char *unresolved_reference_label(cmark_node *node);

// Whether the last parse with the extension made a reference to no label;
// when not, no node of its tree has an unresolved_reference_label.
bool unresolved_references_made();

// The label of the equation number node after display math (from
// "$$ ... $$ {#eq-x}"), else null.
const char *equation_label_after(cmark_node *math);

// The next bookdown equation label "(\#eq:x)" in a formula's text from at
// on: its bytes [*start, *end) and the label "eq:x"; false when there is none.
bool next_equation_label(std::string_view text, size_t at, size_t *start, size_t *end,
                         std::string_view *label);

// Whether the formula's text holds bookdown labels that have numbers: its
// text is then written without them (or with LaTeX's \label for them).
bool equation_labels_in_math(cmark_node *math);

#endif
