#include "extensions/inlineattrs.h"

cmark_syntax_extension *create_inlineattrs_extension() { return cmark_syntax_extension_new("inlineattrs"); }
