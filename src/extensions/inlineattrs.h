// "inlineattrs": a brace group written right after a link or image, as in
// [text](url){.class #id key=value}, moves onto that link or image. A link
// with an empty destination renders as an HTML span.
#ifndef SCRIVLET_INLINEATTRS_H
#define SCRIVLET_INLINEATTRS_H

#include "engine.h"

cmark_syntax_extension *create_inlineattrs_extension();

// The brace group's text (without braces) that a claimed link or image
// carries, NUL-terminated; nullptr for any other node.
const char *inline_attributes_of(cmark_node *node);

#endif
