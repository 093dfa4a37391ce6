// "attributes": fenced code blocks whose info string is a brace group, such
// as {.r #listing}, render in HTML with those attributes on the code element;
// a knitr chunk's group, such as {r label, echo=FALSE}, gives its language
// class alone.
#ifndef SCRIVLET_ATTRIBUTES_H
#define SCRIVLET_ATTRIBUTES_H

#include <string_view>

#include "engine.h"

cmark_syntax_extension *create_attributes_extension();

// Whether math's hook claims the code blocks in its walk over the blocks, in
// document order: "math" is attached after this extension, and the hooks
// that run between them (the engine's autolinks' alone) leave code blocks as
// they are; this extension's hook then walks nothing. One walk fewer over a
// big tree's blocks, each of which is a trip to memory.
bool code_blocks_claimed_by_math(cmark_parser *parser);

// The hook's step for one block: a code block whose info string is a brace
// group is this extension's; with raw_blocks, the raw blocks' step follows
// (see raw_blocks_made_by_attributes).
void claim_code_block(cmark_node *node, bool raw_blocks);

// The length of the "#|" option lines that open a knitr chunk's code
// ({r label} and the like), which are options and not code, so that no
// format shows them (the tree and the code listing keep the source); 0 for
// any other code block.
size_t chunk_option_lines(cmark_node *code_block);

// The language a code block names: the chunk's engine ({r label}), the
// group's first class ({.cpp #id}) or the info string's first word (r);
// empty when it names none.
std::string_view code_block_language(cmark_node *node);

// Writes a code block as this extension writes it in HTML (as the engine
// writes it when the info string is no brace group), with its text, after
// the chunk's option lines, given to write_text.
typedef void (*code_text_writer)(cmark_strbuf *html, cmark_node *node, const unsigned char *text,
                                 size_t len, void *context);
void put_code_block_html(cmark_strbuf *html, cmark_node *node, int options,
                         code_text_writer write_text, void *context);

#endif
