// What the LaTeX and man renderers are given beyond the engine's own rules.
#ifndef SCRIVLET_RENDER_GUARD_H
#define SCRIVLET_RENDER_GUARD_H

#include "extensions/engine.h"

// Prepares a tree for cmark_render_latex. Code blocks that the engine's
// verbatim environment cannot hold literally (a line that would end it, or a
// place inside a footnote's argument) get a render hook that keeps every
// line as text. With safe set, link and image destinations other than
// relative paths, "#" targets and the http, https, ftp and mailto schemes
// become empty. Calls no R; an emptied destination is the tree's own
// allocation.
void prepare_latex_tree(cmark_node *root, bool safe);

// Prepares a tree for cmark_render_man: code blocks without a man hook of
// their own (raw blocks included) get one that writes the engine's form with
// each line escaped as a line of its own, so that a line starting with "."
// or "'" cannot become a request. Calls no R.
void prepare_man_tree(cmark_node *root);

#endif
