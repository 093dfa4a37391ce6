// "headingattrs": a brace group at the end of a heading, as in
// "# Title {#id .class}", "{-}" or "{.unnumbered}", gives the heading its id,
// classes and attributes and is not shown. Every other heading gets an id
// made from its text by pandoc's rule, unique in the document; in LaTeX each
// heading carries \label{id}, an unnumbered one is starred, and links to
// "#id" become \hyperref[id]{...}. The jobs live in files of their own:
// heading_group (the brace group), heading_ids (pandoc's identifiers),
// unique_ids (uniqueness) and heading_latex (the LaTeX labels); this file
// claims the headings and links and writes their HTML. heading_text comes
// from heading_ids.h.
#ifndef SCRIVLET_HEADINGATTRS_H
#define SCRIVLET_HEADINGATTRS_H

#include "engine.h"
#include "extensions/heading_ids.h"

cmark_syntax_extension *create_headingattrs_extension();

// Gives every heading that the extension has not claimed (because it is not
// attached) an id by the same rule, unique among the document's ids, and the
// extension's HTML hook; brace groups stay text. Calls no R.
void give_heading_ids(cmark_node *root);

// The id of a heading that carries one, else null.
const char *heading_id(cmark_node *heading);

// Whether a heading's brace group gives it the class name (as ".name").
bool heading_has_class(cmark_node *heading, const char *name);

// Whether a claimed heading is marked unnumbered ("{-}", "{.unnumbered}").
bool heading_unnumbered(cmark_node *heading);

// The render option bit that has the HTML hook write a link to the heading
// after its text, for pages that show an anchor on hover.
constexpr int OPT_HEADING_ANCHORS = 0x20;

// The parse option bit of a tree that is rendered to HTML alone: the
// extension's HTML for a link to "#..." is the engine's own, so such links
// are not claimed, and the walk passes over the inline content.
constexpr int OPT_HTML_ONLY = 1 << 22;

#endif
