#include "extensions/math.h"

cmark_syntax_extension *create_math_extension() { return cmark_syntax_extension_new("math"); }
