// "rawtex": TeX commands in prose, as pandoc's raw_tex reads them. A
// backslash, a command name and its brace and bracket arguments
// (\index{term}, \newpage, \cite[p. 3]{key}) pass into LaTeX unchanged and
// are left out of HTML, man pages and plain text.
#ifndef SCRIVLET_RAW_TEX_H
#define SCRIVLET_RAW_TEX_H

#include "engine.h"

cmark_syntax_extension *create_raw_tex_extension();

// Whether the hook of "headingattrs" is the last to run before this
// extension's, or the last before the table captions' that it makes (see
// tables_captioned_by_headingattrs): its walk then collects the blocks for
// which may_hold_commands holds, in document order, and hands them to
// claim_raw_tex once the headings and captions are made, and this
// extension's hook walks nothing. The headings' and captions' steps leave
// every block's source and inlines as this extension reads them, unless a
// caption is made (its paragraph leaves the tree): claim_raw_tex is then
// given no blocks, and walks the tree itself.
bool raw_tex_made_by_headingattrs(cmark_parser *parser);

// Whether a block may hold commands: it keeps its source, which holds a
// backslash.
bool may_hold_commands(cmark_node *block);

// The hook's steps for the blocks given, in order, or, with blocks null, for
// every block found by a walk over root's blocks.
void claim_raw_tex(cmark_node *root, cmark_node *const *blocks, size_t count);

// The TeX of a raw command node, NUL-terminated; nullptr for another node.
const char *raw_tex_text(cmark_node *node);

#endif
