// Placeholder until the extension is built.
#ifndef SCRIVLET_MATH_H
#define SCRIVLET_MATH_H

#include "extensions/engine.h"

cmark_syntax_extension *create_math_extension();

#endif
