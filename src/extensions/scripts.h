// The "superscript" (^x^) and "subscript" (~x~, and ~~x~~ strikethrough)
// extensions, built on the engine's inline delimiter machinery.
#ifndef SCRIVLET_SCRIPTS_H
#define SCRIVLET_SCRIPTS_H

#include "engine.h"

cmark_syntax_extension *create_superscript_extension();
cmark_syntax_extension *create_subscript_extension();

// The bytes from the inline parser's offset to end, which a hook takes as
// text, and the text after them up to the next byte that the engine may
// treat as special, as the engine's own text run would take it; joined to
// the folded text of carets, tildes or such runs right before it, so that no
// node is made and consolidated per run. Null when end is not after the
// offset.
cmark_node *fold_text_run(cmark_parser *parser, cmark_node *parent,
                          cmark_inline_parser *inline_parser, bufsize_t end);

#endif
