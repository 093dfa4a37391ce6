// The render of a parsed tree in one output format, with what the package
// gives the engine's renderers: heading ids and the facts for a page, the
// LaTeX guard and layout, the man guard, the footnotes' names in XML, and
// the mends of output_mends.h, and LaTeX written through latex_output.h.
#ifndef SCRIVLET_RENDER_TREE_H
#define SCRIVLET_RENDER_TREE_H

#include "render/facts.h"
#include "engine.h"

struct tree_render {
  int format;  // 1 HTML, 2 XML, 3 man, 4 CommonMark, 5 plain text, 6 LaTeX
  int options; // the engine's option word
  int width;
  bool safe;
  bool page;                // the body of a standalone page: LaTeX declares its mappings
  bool heading_ids;         // an HTML page's headings get ids (headingattrs gives its own)
  bool highlight;           // code of a known language in colour (HTML and LaTeX)
  size_t document_size = 0; // bytes of Markdown, which the LaTeX text reserves room for
};

// The text, from engine_allocator(), or nullptr for an unknown format.
// With facts (initialised by init_facts) the tree's facts are collected
// first, and an HTML page gets heading anchors. Calls no R.
char *render_tree(cmark_parser *parser, cmark_node *root, const tree_render &how,
                  document_facts *facts);

#endif
