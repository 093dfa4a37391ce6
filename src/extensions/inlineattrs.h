// Placeholder until the extension is built.
#ifndef SCRIVLET_INLINEATTRS_H
#define SCRIVLET_INLINEATTRS_H

#include "extensions/engine.h"

cmark_syntax_extension *create_inlineattrs_extension();

#endif
