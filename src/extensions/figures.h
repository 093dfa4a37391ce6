// "figures": an image alone in its paragraph, with a description, is a
// figure whose caption is that description, as pandoc's implicit figures.
#ifndef SCRIVLET_FIGURES_H
#define SCRIVLET_FIGURES_H

#include <string_view>

#include "engine.h"

cmark_syntax_extension *create_figures_extension();

// Whether node is a paragraph that the extension made a figure.
bool is_figure(cmark_node *node);

// Whether image is the image of a paragraph that the extension, attached to
// parser, will make a figure: for the postprocess hooks that run before its.
bool will_be_figure_image(cmark_parser *parser, cmark_node *image);

// Whether the cross-references hook, attached right after this extension's
// (nothing runs between them), makes the figures in its first walk over the
// blocks, calling claim_figure on each block in document order before it
// looks at it; the figures hook then walks nothing. One walk fewer over a big
// tree's blocks, each of which is a trip to memory.
bool figures_made_by_crossrefs(cmark_parser *parser);

// The figures hook's step for one block: a paragraph that makes a figure
// becomes one.
void claim_figure(cmark_node *node);

// The id of a figure's image (the last "#id" of its brace group), or empty.
std::string_view figure_id(cmark_node *figure);

#endif
