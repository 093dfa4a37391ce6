// "citations": pandoc's citations. "[see @a, p. 33; -@b]" in brackets and
// "@a" (or "@a [p. 33]") in running text become a citation node with one
// item node per key, which holds the key, the text before it (the prefix),
// the text after it (the locator) and whether the author is left out ("-@b").
// A key is a letter, digit or "_" followed by those and internal
// punctuation (":.#$%&-+?<>~/" between them), or anything but "}" in
// "@{...}"; an escaped "\@" and an "@" after a letter or digit (an address)
// start none, and a key with a cross-reference prefix ("fig-", "sec-", ...)
// is left to the cross-references.
//
// A citation writes its source as it was until the bibliography has been
// read (resolve_citation_item); the reference list is a block node of its
// own (put_reference_list).
#ifndef SCRIVLET_CITATIONS_H
#define SCRIVLET_CITATIONS_H

#include <cstddef>

#include "engine.h"

cmark_syntax_extension *create_citations_extension();

// A copy of a citation with its items, unresolved, or with as_text (for a
// link's or an image's text, which holds no citation) the text it stands
// for; null when node is no citation or memory runs out.
cmark_node *copy_citation(cmark_node *node, bool as_text);

// The citation item after prev below root in document order, or the first
// when prev is null; null when there is none.
cmark_node *next_citation_item(cmark_node *root, cmark_node *prev);

// The parts of a citation item; false for any other node. prefix and
// locator are empty when the item has none.
bool citation_item_parts(cmark_node *node, const char **key, const char **prefix,
                         const char **locator, bool *suppress_author);

// Gives an item what the bibliography tells of its key: the authors' names
// for the text ("Smith and Jones") and its label (the year, "2020a", or in
// the numeric style the number); found false writes "key?". The citation
// that holds the item is written in that style from then on.
void resolve_citation_item(cmark_node *item, bool found, const char *names, const char *label,
                           bool numeric);

// Every citation item below root, in document order, in an array of
// count nodes allocated through the tree's allocator (the caller frees it
// through the same), or null when there is none.
cmark_node **citation_items(cmark_node *root, size_t *count);

// Turns every citation back into the text it stood for, joined with the
// run of text nodes it stands in, and no other: a document that names no
// bibliography gives the tree it gives without the extension. items are the
// tree's citation items, as citation_items() gives them; the array is
// overwritten.
void citations_as_text(cmark_node *root, cmark_node **items, size_t count);

// A reference list for count entries, put in the div "{#refs}" when the
// document has one, else at its end; the entries are then set one by one.
// Null when memory runs out or no citation exists to take the extension from.
cmark_node *put_reference_list(cmark_node *root, size_t count);

// Entry i of a list: its key (the id "ref-key"), its text (italic between
// two bytes 0x01) and its label ("[1]" in the numeric style, else empty).
void set_reference_entry(cmark_node *list, size_t i, const char *key, const char *text,
                         const char *label);

#endif
