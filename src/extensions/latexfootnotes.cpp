#include "extensions/latexfootnotes.h"

cmark_syntax_extension *create_latexfootnotes_extension() { return cmark_syntax_extension_new("latexfootnotes"); }
