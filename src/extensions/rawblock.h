// Placeholder until the extension is built.
#ifndef SCRIVLET_RAWBLOCK_H
#define SCRIVLET_RAWBLOCK_H

#include "extensions/engine.h"

cmark_syntax_extension *create_rawblock_extension();

#endif
