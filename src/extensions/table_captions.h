// "tablecaptions": pandoc's table captions, a paragraph that starts with
// "Table:" or ":" right before or after a pipe table. The caption becomes a
// node of its own right after its table, and the table writes it: HTML as
// <caption>, LaTeX (for a table directly in the document) as \caption.
#ifndef SCRIVLET_TABLE_CAPTIONS_H
#define SCRIVLET_TABLE_CAPTIONS_H

#include "engine.h"

cmark_syntax_extension *create_table_captions_extension();

// The caption node of a table, or nullptr; its children are the caption's
// inlines.
cmark_node *table_caption_of(cmark_node *table);

// The id of a caption's brace group ("{#tbl-x}" at its end), NUL-terminated,
// or nullptr.
const char *table_caption_id(cmark_node *caption);

#endif
