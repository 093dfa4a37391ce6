// The "math" extension: inline math between single dollars, display math
// between double dollars, and paragraphs made only of LaTeX environments.
#ifndef SCRIVLET_MATH_H
#define SCRIVLET_MATH_H

#include "extensions/engine.h"

cmark_syntax_extension *create_math_extension();

// Appends text to buf with "<", ">" and "&" escaped; every other byte is
// copied unchanged.
void escape_math_html(cmark_strbuf *buf, const char *text);

#endif
