// "rawtex": TeX commands in prose, as pandoc's raw_tex reads them. A
// backslash, a command name and its brace and bracket arguments
// (\index{term}, \newpage, \cite[p. 3]{key}) pass into LaTeX unchanged and
// are left out of HTML, man pages and plain text.
#ifndef SCRIVLET_RAW_TEX_H
#define SCRIVLET_RAW_TEX_H

#include "engine.h"

cmark_syntax_extension *create_raw_tex_extension();

// The TeX of a raw command node, NUL-terminated; nullptr for another node.
const char *raw_tex_text(cmark_node *node);

#endif
