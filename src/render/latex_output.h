// The LaTeX render of a tree: the engine's renderer walks the tree and calls
// the hooks, and every write goes through one output function of the
// package's that copies runs of plain bytes at once and, for a fragment,
// writes the characters of latex_characters.h as their LaTeX as it goes, so
// that no pass over the output follows.
#ifndef SCRIVLET_LATEX_OUTPUT_H
#define SCRIVLET_LATEX_OUTPUT_H

#include "engine.h"

// The text cmark_render_latex(root, options, width) gives, from the tree's
// allocator, with the characters mapped as map_latex_characters does when
// map_characters is set; the text's buffer starts with room for about
// document_size bytes of Markdown (0: none). Calls no R.
char *render_latex(cmark_node *root, int options, int width, bool map_characters,
                   size_t document_size);

// The hook for the text nodes of a tree that render_latex is to render,
// which writes each literal as the engine's renderer does, without copying
// it first; null where the engine's renderer writes on its own.
cmark_syntax_extension *latex_text_extension();

#endif
