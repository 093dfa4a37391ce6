// How the LaTeX renderer lays out what the engine writes in a form that does
// not suit a document: tables in place with rules and wrapping columns, task
// items with their boxes, code spans that can break, images that pdflatex
// cannot include, and headings whose bookmark needs plain text.
#ifndef SCRIVLET_LATEX_LAYOUT_H
#define SCRIVLET_LATEX_LAYOUT_H

#include "engine.h"

// Gives node (and, for a table, its rows and cells) a LaTeX render hook of
// its own where the engine's form would not do; a heading whose text holds
// links, code, math or other commands gets its inline content wrapped so
// that the bookmark reads plain text. Nodes keep their types, and other
// formats are not affected. Calls no R.
void lay_out_latex_node(cmark_node *node);

#endif
