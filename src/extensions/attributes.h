// Placeholder until the extension is built.
#ifndef SCRIVLET_ATTRIBUTES_H
#define SCRIVLET_ATTRIBUTES_H

#include "extensions/engine.h"

cmark_syntax_extension *create_attributes_extension();

#endif
