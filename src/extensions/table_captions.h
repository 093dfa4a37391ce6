// "tablecaptions": pandoc's table captions, a paragraph that starts with
// "Table:" or ":" right before or after a pipe table. The caption becomes a
// node of its own right after its table, and the table writes it: HTML as
// <caption>, LaTeX (for a table directly in the document) as \caption.
#ifndef SCRIVLET_TABLE_CAPTIONS_H
#define SCRIVLET_TABLE_CAPTIONS_H

#include "engine.h"

cmark_syntax_extension *create_table_captions_extension();

// Whether the hook of "headingattrs" is the last to run before this
// extension's (the extensions attached between them have none): its walk
// over the blocks then collects the tables (the blocks for which
// may_take_caption holds, in document order) and hands them to
// caption_tables when it is done, and this extension's hook walks nothing.
// The headings' walk claims headings and links only, which the captions do
// not read, and every caption is made after it, as it would be by this
// extension's own walk.
bool tables_captioned_by_headingattrs(cmark_parser *parser);

// Whether a block is a table (which may take a caption).
bool may_take_caption(cmark_node *block);

// Makes the captions of the tables given, in order, or, with tables null,
// of every table found by a walk over root's blocks; whether it tried to make
// one (a caption's paragraph leaves the tree).
bool caption_tables(cmark_node *root, cmark_node *const *tables, size_t count);

// The caption node of a table, or nullptr; its children are the caption's
// inlines.
cmark_node *table_caption_of(cmark_node *table);

// The id of a caption's brace group ("{#tbl-x}" at its end), NUL-terminated,
// or nullptr.
const char *table_caption_id(cmark_node *caption);

#endif
