#include "extensions/rawblock.h"

cmark_syntax_extension *create_rawblock_extension() { return cmark_syntax_extension_new("rawblock"); }
