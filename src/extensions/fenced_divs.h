// Fenced divs, as pandoc reads them: a line of three or more colons with an
// attribute group or a single class word opens a div, a line of colons alone
// closes the innermost open one, and the blocks between are its children.
#ifndef SCRIVLET_FENCED_DIVS_H
#define SCRIVLET_FENCED_DIVS_H

#include "engine.h"

cmark_syntax_extension *create_fenced_divs_extension();

// The attribute text of a div as written after the opening fence ("{.note
// #n}" or "note"), NUL-terminated; nullptr for any other node.
const char *fenced_div_attributes(cmark_node *node);

// The LaTeX environment a div opens ("scrivletcallout" for callouts, the
// class of a theorem-like div), or nullptr for a plain group or another node.
const char *fenced_div_latex_environment(cmark_node *node);

#endif
