#include "extensions/attributes.h"

cmark_syntax_extension *create_attributes_extension() { return cmark_syntax_extension_new("attributes"); }
