// Text nodes as the inline extensions rewrite them: their literal read and
// set, a node linked in after another, and a text node split at the pieces
// that become nodes of an extension (citations, cross-references).
#ifndef SCRIVLET_TEXT_NODES_H
#define SCRIVLET_TEXT_NODES_H

#include <cstddef>
#include <string_view>

#include "engine.h"

inline std::string_view literal_of(cmark_node *text) {
  return std::string_view(reinterpret_cast<const char *>(text->as.literal.data),
                          text->as.literal.data ? static_cast<size_t>(text->as.literal.len) : 0);
}

inline void set_literal(cmark_node *text, std::string_view value) {
  cmark_mem *mem = cmark_node_mem(text);
  char *copy = copy_text(mem, value.data(), value.size());
  if (!copy)
    return;
  cmark_node_set_literal(text, copy);
  mem->free(copy);
}

// A text node over len bytes of a block's own text at data, not copied (as
// the engine's text nodes are), starting on line at column; the caller sets
// where it ends.
inline cmark_node *block_text_node(cmark_mem *mem, const unsigned char *data, bufsize_t len,
                                   int line, int column) {
  cmark_node *text = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
  text->as.literal.data = const_cast<unsigned char *>(data);
  text->as.literal.len = len;
  text->as.literal.alloc = 0;
  text->start_line = text->end_line = line;
  text->start_column = column;
  return text;
}

// Links node in after prev among its siblings, without asking the container
// whether it takes the node's type (the engine's table cells take only the
// engine's own inline types).
inline void link_after(cmark_node *prev, cmark_node *node) {
  node->parent = prev->parent;
  node->prev = prev;
  node->next = prev->next;
  if (prev->next)
    prev->next->prev = node;
  else if (prev->parent)
    prev->parent->last_child = node;
  prev->next = node;
}

// Splits the text node text at the pieces that next(whole, at, &found) finds
// in a copy of its literal from byte at on (found.start and found.end: the bytes a piece replaces),
// first the one already in found: make(whole, found) gives each piece's node, the text between
// pieces becomes text nodes, and insert(prev, node) puts each after the one before, telling whether
// it took it (the node is freed when not). What follows the last piece made, and all of it when one
// could not be made or put, stays text; text keeps what comes before the first piece (and is freed
// when that is nothing). Returns the last node it leaves.
template <typename Found, typename Next, typename Make, typename Insert>
cmark_node *split_text_node(cmark_node *text, Found found, Next next, Make make, Insert insert) {
  cmark_mem *mem = cmark_node_mem(text);
  std::string_view own = literal_of(text);
  char *copy = copy_text(mem, own.data(), own.size());
  if (!copy)
    return text;
  std::string_view whole(copy, own.size());
  size_t first_start = found.start;
  cmark_node *last = text;
  size_t at = 0;
  auto put = [&](cmark_node *node) {
    if (!insert(last, node)) {
      cmark_node_free(node);
      return false;
    }
    last = node;
    return true;
  };
  auto new_text = [&](std::string_view value) {
    cmark_node *node = cmark_node_new_with_mem(CMARK_NODE_TEXT, mem);
    if (node) {
      set_literal(node, value);
      node->start_line = node->end_line = text->end_line;
    }
    return node;
  };
  do {
    if (found.start > at && last != text) {
      cmark_node *between = new_text(whole.substr(at, found.start - at));
      if (!between || !put(between))
        break;
    }
    cmark_node *piece = make(whole, found);
    if (!piece || !put(piece))
      break;
    at = found.end;
  } while (next(whole, at, &found));
  if (at < whole.size() && last != text)
    if (cmark_node *rest = new_text(whole.substr(at)))
      put(rest);
  if (last != text) {
    if (first_start == 0)
      cmark_node_free(text);
    else
      set_literal(text, whole.substr(0, first_start));
  }
  mem->free(copy);
  return last;
}

#endif
