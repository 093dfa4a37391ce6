// The "latexfootnotes" extension: in LaTeX output, each footnote's text is
// written as \footnote{...} where the note is first referred to, and every
// later reference as \footnotemark[n]. Its postprocess hook moves a
// definition's blocks under its first reference, so the routines attach it
// themselves for LaTeX with footnotes on and leave it out of the formats
// that write the engine's footnote section (see parse.h).
#ifndef SCRIVLET_LATEXFOOTNOTES_H
#define SCRIVLET_LATEXFOOTNOTES_H

#include "engine.h"

cmark_syntax_extension *create_latexfootnotes_extension();

// The block walk (block_walk.h's next_block) for a tree whose footnote text
// the hook has moved under references: a block's inline content is entered
// only where the hook has put blocks under a reference in it, which visits
// every block that visiting every node would, in the same order.
cmark_node *next_block_or_moved_text(cmark_node *node, cmark_node *root);

#endif
