// Names for the engine's footnote nodes, which it calls "<unknown>": "fn" for
// a footnote definition and "fnref" for a reference, as the XML renderer, the
// tree export and the fuzz target show them.
#ifndef SCRIVLET_FOOTNOTE_NAMES_H
#define SCRIVLET_FOOTNOTE_NAMES_H

#include "engine.h"

// "fn", "fnref", or null for any other node.
const char *footnote_type_string(cmark_node *node);

// The get_type_string hook of an extension that claims footnote nodes: their
// name, "<unknown>" for any other node.
const char *footnote_type_hook(cmark_syntax_extension *, cmark_node *node);

// The XML renderer writes a node's type string as its element name: every
// footnote node that no extension claimed is tied to one that names it, so
// the XML stays well-formed. Nothing else about the nodes changes.
void name_footnotes(cmark_node *root);

#endif
