// "inlineattrs": a brace group written right after a link or image, as in
// [text](url){.class #id key=value}, moves onto that link or image. A link
// with an empty destination renders as an HTML span.
#ifndef SCRIVLET_INLINEATTRS_H
#define SCRIVLET_INLINEATTRS_H

#include "engine.h"

cmark_syntax_extension *create_inlineattrs_extension();

#endif
