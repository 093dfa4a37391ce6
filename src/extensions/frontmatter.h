// "frontmatter": a YAML block at the very start of a document, between a
// "---" line and a "---" or "..." line, is metadata and not content. The
// engine would read its opening line as a thematic break before any
// extension's block hook is asked, so the block is found in the bytes, the
// engine is fed what follows it, and the block becomes a node of its own.
#ifndef SCRIVLET_FRONTMATTER_H
#define SCRIVLET_FRONTMATTER_H

#include <cstddef>

#include "engine.h"

struct frontmatter_block {
  size_t text_start, text_end; // the YAML text, without the line break before the closing fence
  size_t end;                  // the block's bytes, the closing fence's line break included
  int last_line;               // the closing fence's line
  int last_column;             // the closing fence line's length in bytes
};

// Whether bytes open with a block: a "---" line (blanks may follow; a UTF-8
// byte order mark may precede it) whose next line is not blank, then lines up
// to a "---" or "..." line, the closing fence at most on line 10,000. Fills
// *block when they do.
bool find_frontmatter(const char *bytes, size_t size, frontmatter_block *block);

// Where the parser is to be fed from: the offset of the first byte after
// the block, with the parser's line count set so that what follows is
// numbered as lines of the whole document; 0 when block is null.
size_t skip_frontmatter(cmark_parser *parser, const frontmatter_block *block);

// Puts a "frontmatter" node, whose literal is the block's YAML text, first
// under the document root. Does nothing when the extension is not registered.
void insert_frontmatter_node(cmark_node *root, const char *bytes, const frontmatter_block &block);

// The YAML text of a "frontmatter" node, NUL-terminated; null for any other node.
const char *frontmatter_text(cmark_node *node);

cmark_syntax_extension *create_frontmatter_extension();

#endif
