// The parse driver that every parsing routine shares.
#ifndef SCRIVLET_PARSE_H
#define SCRIVLET_PARSE_H

#include <Rinternals.h>

#include "extensions/engine.h"

// Raises "Argument 'text' must be string." unless text is a character
// vector, and an error of its own when it has no element to parse.
void check_text(SEXP text);

// Extension names come as a character vector or NULL.
void check_extensions(SEXP extensions);

// The option word of the parse family from four logical flags.
int parse_options(SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes);

// Whether the first element of a logical vector is TRUE.
bool flag_set(SEXP flag);

// Creates a parser with options (plus the engine's UTF-8 validation),
// attaches every named extension in order, parses the first element of text
// and returns the document root. The parser is stored in *parser as soon as
// it exists, so that the caller owns it on every path; on an unknown
// extension name the parser is freed, *parser is cleared and "Failed to load
// extension '%s'" is raised. The text goes to the parser in pieces of about
// 1 MB, between which a pending interrupt is honoured: callers run under
// run_protected.
cmark_node *parse_document(SEXP text, SEXP extensions, int options, cmark_parser **parser);

// The same for size bytes of a document held outside R.
cmark_node *parse_bytes(const char *bytes, size_t size, SEXP extensions, int options,
                        cmark_parser **parser);

#endif
