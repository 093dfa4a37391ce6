// Walks through a document's nodes in document order without recursion: every
// node, or, for postprocess hooks that look only at blocks, the blocks alone.
// Most of a tree's nodes are inline content, and every node visited costs a
// trip to memory, so the block walk does not enter it.
#ifndef SCRIVLET_BLOCK_WALK_H
#define SCRIVLET_BLOCK_WALK_H

#include "engine.h"

// Whether blocks may hang under inline nodes: the LaTeX footnotes hook moves
// footnote text under references, and it claims every footnote definition,
// all of which the engine puts last in the document.
inline bool blocks_under_inlines(cmark_node *root) {
  for (cmark_node *node = root->last_child; node && node->type == CMARK_NODE_FOOTNOTE_DEFINITION;
       node = node->prev)
    if (node->extension)
      return true;
  return false;
}

inline bool is_block(cmark_node *node) {
  return (node->type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// Whether a block's children are inline content. Paragraphs and headings
// tell by their type, which spares a look at a child that is not visited.
inline bool holds_inlines(cmark_node *block) {
  if (block->type == CMARK_NODE_PARAGRAPH || block->type == CMARK_NODE_HEADING)
    return true;
  return block->first_child && !is_block(block->first_child);
}

// The node after node in document order below root, or null; with enter
// false, node's own children are stepped over.
inline cmark_node *next_node(cmark_node *node, cmark_node *root, bool enter = true) {
  if (enter && node->first_child)
    return node->first_child;
  for (; node != root; node = node->parent)
    if (node->next)
      return node->next;
  return nullptr;
}

// The same for blocks: the children of a block are entered when they are
// blocks, or always when every_node is set.
inline cmark_node *next_block(cmark_node *node, cmark_node *root, bool every_node) {
  return next_node(node, root, node->first_child && (every_node || !holds_inlines(node)));
}

// Whether an inline node stands in a heading's text (a moving argument in
// LaTeX, where some commands must be protected).
inline bool in_heading(cmark_node *node) {
  for (cmark_node *p = node->parent; p; p = p->parent) {
    if (p->type == CMARK_NODE_HEADING)
      return true;
    if ((p->type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK)
      return false;
  }
  return false;
}

// Relinks every child of from under to, unchanged and in order. The engine's
// insertion functions check each child's type against its new parent, and
// refuse blocks under an inline node, which the callers need.
inline void move_children(cmark_node *from, cmark_node *to) {
  to->first_child = from->first_child;
  to->last_child = from->last_child;
  for (cmark_node *child = to->first_child; child; child = child->next)
    child->parent = to;
  from->first_child = nullptr;
  from->last_child = nullptr;
}

#endif
