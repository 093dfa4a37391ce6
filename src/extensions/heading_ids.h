// pandoc's identifiers for headings: the id a heading gets from its text.
#ifndef SCRIVLET_HEADING_IDS_H
#define SCRIVLET_HEADING_IDS_H

#include "engine.h"

// Appends the heading's text as its id is made from (text, code and math as
// written, breaks as blanks, raw HTML and footnote references left out).
void heading_text(cmark_node *heading, cmark_strbuf *out);

// The heading's identifier by pandoc's rule, from the node's allocator
// (null when memory runs out): lower case; only letters, digits, "_", "-"
// and "." kept; each run of blanks between words one "-"; everything before
// the first letter dropped; "section" when nothing is left.
char *pandoc_identifier(cmark_node *heading);

#endif
