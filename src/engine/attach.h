// Attaching extensions to a parser by name.
#ifndef SCRIVLET_ATTACH_H
#define SCRIVLET_ATTACH_H

#include "engine.h"

// Attaches the extension called name to parser, once: a name attached
// before changes nothing. "subscript" and "strikethrough" both attach the
// package's own "subscript" extension and set OPT_TILDE_SUBSCRIPT or
// OPT_TILDE_STRIKETHROUGH in the parser's option word. Returns 1 when the
// name was handled, 0 when no registered extension has that name (the parser
// is then unchanged).
int attach_extension(cmark_parser *parser, const char *name);

// Moves the attached extension called name to the front of the parser's
// inline hooks, which the engine tries in turn at every character that
// starts an inline. Only for an extension whose characters no other one
// takes, so that the first hook to take an inline stays the same.
void try_inline_first(cmark_parser *parser, const char *name);

#endif
