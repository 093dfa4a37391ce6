// "inlineattrs": a brace group written right after a link or image, as in
// [text](url){.class #id key=value}, moves onto that link or image. A link
// with an empty destination renders as an HTML span.
#ifndef SCRIVLET_INLINEATTRS_H
#define SCRIVLET_INLINEATTRS_H

#include "engine.h"

cmark_syntax_extension *create_inlineattrs_extension();

// The brace group's text (without braces) that a claimed link or image
// carries, NUL-terminated; nullptr for any other node.
const char *inline_attributes_of(cmark_node *node);

// Whether the extension's hook runs right after math's (with at most the raw
// blocks' between, when the attributes' step makes them): math's walk then
// lists the blocks for which may_hold_inline_attrs holds and, once done,
// hands them to claim_listed_inline_attrs, and the hook does nothing.
bool inline_attrs_listed_by_math(cmark_parser *parser);

// Whether a block's inline content may hold a node that a brace group
// follows: it holds inlines and its source has a "{" or an entity.
bool may_hold_inline_attrs(cmark_node *block);

// The hook's work: spans resolved, then each link, image or code span that
// a brace group follows claimed, in the inline content of the count blocks
// of blocks (in document order) when listed, else of every block.
void claim_listed_inline_attrs(cmark_node *root, bool listed, cmark_node *const *blocks,
                               size_t count);

#endif
