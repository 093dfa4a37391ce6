// Safe HTML writes every id and name that a document gives with the prefix
// "user-content-", as GitHub does, so that none of them can stand for one of
// the page's own objects ({#location}, {name=getElementById}, a page's own
// "TOC"); links to "#x" in the same document are written "#user-content-x",
// so that they still reach what they named.
#ifndef SCRIVLET_USER_CONTENT_H
#define SCRIVLET_USER_CONTENT_H

#include <cstddef>

#include "engine.h"

constexpr char user_content_prefix[] = "user-content-";

// An id or name value as an attribute value: the prefix when safe is set,
// then text[0, len) escaped. Writes no quotes.
void put_document_id(cmark_strbuf *html, const char *text, size_t len, bool safe);

// Gives every link under root whose destination starts with "#" the prefix
// after that "#". For the HTML of safe output only: the tree is not fit for
// another format afterwards.
void prefix_fragment_links(cmark_node *root);

// The engine writes footnotes itself, with ids "fn-…" and "fnref-…" (or
// "fn1", "fnref1") and links to them: *html, a NUL-terminated string from
// mem, is replaced by a copy in which those ids and links carry the prefix.
// Left as it is when it holds no footnote.
void prefix_footnote_ids(cmark_mem *mem, char **html);

#endif
