// The "rawblock" extension: fenced code blocks whose info string is {=html},
// {=latex} or {=tex} (or {=name} of any other format) carry text for one
// output format, written there as it is and left out of every other.
#ifndef SCRIVLET_RAWBLOCK_H
#define SCRIVLET_RAWBLOCK_H

#include "engine.h"

cmark_syntax_extension *create_rawblock_extension();

// Whether "attributes", attached before this extension, makes the raw blocks
// in its walk over the blocks, calling claim_raw_block on each block in
// document order after its own step; this extension's hook then walks
// nothing. Both steps read and claim code blocks alone, which the hooks that
// run between them (the engine's, math's) leave as they are.
bool raw_blocks_made_by_attributes(cmark_parser *parser);

// The hook's step for one block: a code block marked {=format} becomes raw.
void claim_raw_block(cmark_node *node);

#endif
