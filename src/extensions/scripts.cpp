#include "extensions/scripts.h"

cmark_syntax_extension *create_superscript_extension() { return cmark_syntax_extension_new("superscript"); }
cmark_syntax_extension *create_subscript_extension() { return cmark_syntax_extension_new("subscript"); }
