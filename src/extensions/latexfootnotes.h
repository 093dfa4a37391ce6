// Placeholder until the extension is built.
#ifndef SCRIVLET_LATEXFOOTNOTES_H
#define SCRIVLET_LATEXFOOTNOTES_H

#include "extensions/engine.h"

cmark_syntax_extension *create_latexfootnotes_extension();

#endif
