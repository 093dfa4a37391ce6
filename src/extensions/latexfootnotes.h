#ifndef SCRIVLET_LATEXFOOTNOTES_H
#define SCRIVLET_LATEXFOOTNOTES_H

#include "extensions/engine.h"

cmark_syntax_extension *create_latexfootnotes_extension();

// An extension object with nothing but a type-string hook that names
// footnote definitions "fn" and references "fnref" (the engine has no names
// for them). It is never registered; tying a footnote node to it changes
// only the node's type string.
cmark_syntax_extension *create_footnote_names_extension();

#endif
