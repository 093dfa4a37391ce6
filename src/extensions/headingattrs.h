// "headingattrs": a brace group at the end of a heading, as in
// "# Title {#id .class}", "{-}" or "{.unnumbered}", gives the heading its id,
// classes and attributes and is not shown. Every other heading gets an id
// made from its text by pandoc's rule, unique in the document; in LaTeX each
// heading carries \label{id}, an unnumbered one is starred, and links to
// "#id" become \hyperref[id]{...}.
#ifndef SCRIVLET_HEADINGATTRS_H
#define SCRIVLET_HEADINGATTRS_H

#include "engine.h"

cmark_syntax_extension *create_headingattrs_extension();

// Gives every heading that the extension has not claimed (because it is not
// attached) an id by the same rule, unique among the document's ids, and the
// extension's HTML hook; brace groups stay text. Calls no R.
void give_heading_ids(cmark_node *root);

// The id of a heading that carries one, else null.
const char *heading_id(cmark_node *heading);

// Appends the heading's text as its id is made from (text, code and math as
// written, breaks as blanks, raw HTML and footnote references left out).
void heading_text(cmark_node *heading, cmark_strbuf *out);

// The render option bit that has the HTML hook write a link to the heading
// after its text, for pages that show an anchor on hover.
constexpr int OPT_HEADING_ANCHORS = 0x20;

#endif
