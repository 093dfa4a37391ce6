// The parse driver that every parsing routine shares.
#ifndef SCRIVLET_PARSE_H
#define SCRIVLET_PARSE_H

#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "engine.h"
#include "extensions/frontmatter.h"

// How a parse treats "latexfootnotes": as the caller names it, attached (LaTeX
// output with footnotes on writes every note as \footnote) or left out (the
// formats that write the engine's footnote section).
enum footnote_policy { FOOTNOTES_AS_NAMED, FOOTNOTES_IN_TEXT, FOOTNOTES_IN_SECTION };

// Whether the character vector extensions holds name.
bool names_extension(SEXP extensions, const char *name);

// The front matter of a document, when wanted: if the bytes open with a
// block (find_frontmatter) within the bounds of check_frontmatter and the
// package's R function frontmatter_metadata() accepts its text as YAML
// metadata, fills *block and returns that function's list (text, lines,
// values), shared by the renders of the last texts read; else R_NilValue.
// A block past the bounds is not read, with a warning. R is asked before
// any engine object exists; call it under run_protected or before it. Leaves
// one protection, the result.
SEXP accepted_frontmatter(const char *bytes, size_t size, bool wanted, frontmatter_block *block);

// Registers the class of R objects that holds a block's YAML text.
void register_frontmatter_classes(DllInfo *dll);

// Creates a parser with options, attaches every named extension in order
// (with "latexfootnotes" as the policy says), parses the first element of
// text (through feed_utf8), leaving out the front matter block when one is
// given, and returns the document root. The parser is stored in *parser as
// soon as it exists, so that the caller owns it on every path (an unknown
// extension name raises "Failed to load extension '%s'" and leaves it there
// for run_protected to free). The text goes to the parser in pieces of about
// 1 MB, between which a pending interrupt is honoured: callers run under
// run_protected.
cmark_node *parse_document(SEXP text, SEXP extensions, int options, cmark_parser **parser,
                           const frontmatter_block *frontmatter = nullptr,
                           footnote_policy footnotes = FOOTNOTES_AS_NAMED);

// The same for size bytes of a document held outside R.
cmark_node *parse_bytes(const char *bytes, size_t size, SEXP extensions, int options,
                        cmark_parser **parser, const frontmatter_block *frontmatter = nullptr,
                        footnote_policy footnotes = FOOTNOTES_AS_NAMED);

// Feeds size bytes to parser with U+FFFD in place of each byte that is not
// UTF-8 and of each NUL (see utf8.h), so that the engine only ever reads
// UTF-8. A document fed in several calls must be split between characters.
void feed_utf8(cmark_parser *parser, const char *bytes, size_t size);

#endif
