// What the LaTeX and man renderers are given beyond the engine's own rules.
#ifndef SCRIVLET_RENDER_GUARD_H
#define SCRIVLET_RENDER_GUARD_H

#include "engine.h"

// Prepares a tree for cmark_render_latex. Code blocks without a LaTeX hook
// of their own are written in fvextra's Verbatim, closed around each line
// that would end it and kept as text inside a footnote's argument; tables,
// task items, code spans, images and headings get the layout of
// lay_out_latex_node. With safe set, link and image destinations other than
// relative paths, "#" targets and the http, https, ftp and mailto schemes
// become empty. With highlight set, code of a known language outside
// footnotes is written with its tokens as \HLkw{...} commands. Calls no R; an emptied destination
// is the tree's own allocation.
void prepare_latex_tree(cmark_node *root, bool safe, bool highlight = false);

// Prepares a tree for cmark_render_man: code blocks without a man hook of
// their own (raw blocks included) get one that writes the engine's form with
// each line escaped as a line of its own, so that a line starting with "."
// or "'" cannot become a request. Calls no R.
void prepare_man_tree(cmark_node *root);

#endif
