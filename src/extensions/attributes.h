// "attributes": fenced code blocks whose info string is a brace group, such
// as {.r #listing}, render in HTML with those attributes on the code element;
// a knitr chunk's group, such as {r label, echo=FALSE}, gives its language
// class alone.
#ifndef SCRIVLET_ATTRIBUTES_H
#define SCRIVLET_ATTRIBUTES_H

#include "engine.h"

cmark_syntax_extension *create_attributes_extension();

// The length of the "#|" option lines that open a knitr chunk's code
// ({r label} and the like), which are options and not code, so that no
// format shows them (the tree and the code listing keep the source); 0 for
// any other code block.
size_t chunk_option_lines(cmark_node *code_block);

#endif
