// The "math" extension: inline math between single dollars, display math
// between double dollars, and paragraphs made only of LaTeX environments.
#ifndef SCRIVLET_MATH_H
#define SCRIVLET_MATH_H

#include "engine.h"

cmark_syntax_extension *create_math_extension();

#endif
