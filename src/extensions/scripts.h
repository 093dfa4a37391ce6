// Placeholder until the extension is built.
#ifndef SCRIVLET_SCRIPTS_H
#define SCRIVLET_SCRIPTS_H

#include "extensions/engine.h"

cmark_syntax_extension *create_superscript_extension();
cmark_syntax_extension *create_subscript_extension();

#endif
