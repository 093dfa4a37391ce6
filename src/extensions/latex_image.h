// What the LaTeX hooks of images share: which pictures pdflatex can include,
// and the description written in place of one it cannot.
#ifndef SCRIVLET_LATEX_IMAGE_H
#define SCRIVLET_LATEX_IMAGE_H

#include "engine.h"

// Whether pdflatex can include the image at url: a local file (no scheme
// of two or more letters, not "//host") whose name ends in a picture type
// that pdflatex reads, or has no type at all. An empty url counts as
// includable, so that the engine's form stays.
bool latex_can_include(const char *url);

// The description of an image that is not included: the opening goes
// before the description, the closing after it, with a note that names the
// file or address.
void put_image_note_open(cmark_renderer *renderer, cmark_node *node);
void put_image_note_close(cmark_renderer *renderer, cmark_node *node, const char *url);

// Typewriter text with break points after punctuation and in long runs,
// for code spans and addresses that would otherwise run past the margin.
void put_breakable_code(cmark_renderer *renderer, cmark_node *node, const char *text, size_t len);

#endif
