// The LaTeX side of "headingattrs": sectioning commands with \label{id},
// starred when unnumbered, and links to "#id" as \hyperref[id]{...}.
#ifndef SCRIVLET_HEADING_LATEX_H
#define SCRIVLET_HEADING_LATEX_H

#include "engine.h"

// The extension's LaTeX render hook, for its headings and its links.
void heading_latex_render(cmark_syntax_extension *extension, cmark_renderer *renderer,
                          cmark_node *node, cmark_event_type ev_type, int options);

// Whether a link's destination is "#" and a label: the links the hook writes
// as \hyperref.
bool is_label_link(const cmark_chunk &url);

#endif
