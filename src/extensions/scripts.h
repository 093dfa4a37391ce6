// The "superscript" (^x^) and "subscript" (~x~, and ~~x~~ strikethrough)
// extensions, built on the engine's inline delimiter machinery.
#ifndef SCRIVLET_SCRIPTS_H
#define SCRIVLET_SCRIPTS_H

#include "engine.h"

cmark_syntax_extension *create_superscript_extension();
cmark_syntax_extension *create_subscript_extension();

#endif
