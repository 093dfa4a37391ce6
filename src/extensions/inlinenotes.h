// "inlinenotes": ^[note text] is a footnote written where it belongs. With
// CMARK_OPT_FOOTNOTES it becomes the engine's own footnote reference and
// definition, numbered with the [^label] notes, so every renderer and the
// tree export treat it as one of them.
#ifndef SCRIVLET_INLINENOTES_H
#define SCRIVLET_INLINENOTES_H

#include "engine.h"

cmark_syntax_extension *create_inlinenotes_extension();

// Reads an inline note at the inline parser's position, which holds a "^",
// when "inlinenotes" is attached to parser; returns the reference node, or
// nullptr when there is no note there. "superscript" calls it first, since it
// claims every "^" of its own.
cmark_node *match_inline_note(cmark_parser *parser, cmark_node *parent,
                              cmark_inline_parser *inline_parser);

// Drops what the scans of the last parse remembered; called when a parse
// begins, so that nothing a parse cut short by an abort left behind is read.
void forget_inline_note_scans();

#endif
