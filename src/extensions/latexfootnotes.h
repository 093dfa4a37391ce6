#ifndef SCRIVLET_LATEXFOOTNOTES_H
#define SCRIVLET_LATEXFOOTNOTES_H

#include "extensions/engine.h"

cmark_syntax_extension *create_latexfootnotes_extension();

// "fn" for a footnote definition, "fnref" for a footnote reference, null for
// any other node: the engine has no names for them.
const char *footnote_type_string(cmark_node *node);

// The XML renderer writes a node's type string as its element name: every
// footnote node that no extension claimed is tied to one that names it, so
// the XML stays well-formed. Nothing else about the nodes changes.
void name_footnotes(cmark_node *root);

#endif
