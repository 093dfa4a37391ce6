// Walks through a document's nodes in document order without recursion: every
// node, or, for postprocess hooks that look only at blocks, the blocks alone.
// Most of a tree's nodes are inline content, and every node visited costs a
// trip to memory, so the block walk does not enter it.
#ifndef SCRIVLET_BLOCK_WALK_H
#define SCRIVLET_BLOCK_WALK_H

#include "engine.h"

// Set on each node on the path from a block down to a footnote reference
// that the LaTeX footnotes hook has moved the footnote's text under (the
// block, the inline nodes around the reference, the reference itself); 0
// until the hook is made.
extern uint16_t moved_text_flag;

// Whether a block walk must visit every node to find the blocks that hang
// under inline nodes. It need not: the LaTeX footnotes hook, the one that
// moves blocks there, flags the way down to them, and holds_inlines says no
// for a flagged node, so every block walk goes down that way alone.
inline bool blocks_under_inlines(cmark_node *) { return false; }

inline bool is_block(cmark_node *node) {
  return (node->type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// Whether a block's children are inline content. Paragraphs and headings
// tell by their type, which spares a look at a child that is not visited.
// A node on the way down to moved footnote text holds blocks as well.
inline bool holds_inlines(cmark_node *block) {
  if (block->flags & moved_text_flag)
    return false;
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

// Blocks collected in document order by one step's walk for a later step;
// lost when memory ran out or the walk stopped early, and then the later
// step walks the blocks itself.
struct block_list {
  cmark_node **items = nullptr;
  size_t count = 0, room = 0;
  bool lost = false;
  void add(cmark_mem *mem, cmark_node *node) {
    if (lost)
      return;
    if (count == room) {
      size_t grown_room = room ? 2 * room : 64;
      auto *grown = static_cast<cmark_node **>(mem->realloc(items, grown_room * sizeof *items));
      if (!grown) {
        lost = true;
        return;
      }
      items = grown;
      room = grown_room;
    }
    items[count++] = node;
  }
};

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
