#include "extensions/latexfootnotes.h"

#include "extensions/block_walk.h"
#include "extensions/footnote_names.h"

#include <string_view>

uint16_t moved_text_flag = 0;

static void out_literal(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

// The engine moves every referenced definition to the top level, and such a
// definition holds node exactly when it is the top-level block being walked;
// that keeps the test constant-time for references deep in nested blocks.
// Any other ancestor is looked for among the parents.
static bool is_inside(cmark_node *node, cmark_node *ancestor, cmark_node *root, cmark_node *top) {
  if (ancestor->parent == root)
    return ancestor == top;
  for (cmark_node *p = node->parent; p; p = p->parent)
    if (p == ancestor)
      return true;
  return false;
}

// Whether the inline content of block may hold a footnote reference: the
// engine makes one from "[^", an inline note from "^[", and the inline
// content of a block that holds its source comes from that source (a
// block made by a hook has none, and is entered).
static bool may_hold_references(const cmark_node *block) {
  if (block->content.size <= 0)
    return true;
  std::string_view source(reinterpret_cast<const char *>(block->content.ptr),
                          static_cast<size_t>(block->content.size));
  for (size_t at = source.find('^'); at != std::string_view::npos; at = source.find('^', at + 1))
    if ((at > 0 && source[at - 1] == '[') || (at + 1 < source.size() && source[at + 1] == '['))
      return true;
  return false;
}

// The walk of the tree in document order that move_footnote_text takes:
// never into a reference, whose children are only the text moved under it,
// nor into inline content that holds none.
static cmark_node *next_outside_references(cmark_node *node, cmark_node *root) {
  if (node->first_child && node->type != CMARK_NODE_FOOTNOTE_REFERENCE &&
      (!is_block(node) || !holds_inlines(node) || may_hold_references(node)))
    return node->first_child;
  for (; node != root; node = node->parent)
    if (node->next)
      return node->next;
  return nullptr;
}

static cmark_node *move_footnote_text(cmark_syntax_extension *ext, cmark_parser *,
                                      cmark_node *root) {
  // The engine puts every referenced footnote definition last in the
  // document and drops the others; without one there is no reference either,
  // and no need to walk the tree.
  if (!root->last_child || root->last_child->type != CMARK_NODE_FOOTNOTE_DEFINITION)
    return root;
  cmark_node *top = nullptr; // the child of root that the walk is in
  for (cmark_node *node = root; node; node = next_outside_references(node, root)) {
    if (node->parent == root)
      top = node;
    if (node->type == CMARK_NODE_FOOTNOTE_DEFINITION) {
      cmark_node_set_syntax_extension(node, ext);
      continue;
    }
    // Claimed by an earlier run of this hook (the extension attached twice):
    // its moved text stays unwalked, as in the first run.
    if (node->type != CMARK_NODE_FOOTNOTE_REFERENCE || node->extension == ext)
      continue;
    cmark_node *def = node->parent_footnote_def;
    bool first = node->footnote.ref_ix <= 1;
    // A first reference inside its own footnote's text: moving the text under
    // it would make the tree a cycle, so the footnote stays as the engine has it.
    if (first && def && is_inside(node, def, root, top))
      continue;
    cmark_node_set_syntax_extension(node, ext);
    if (first && def && def->first_child) {
      move_children(def, node);
      // The way down from the block, for the block walks.
      for (cmark_node *p = node; p && !(p->flags & moved_text_flag); p = p->parent) {
        p->flags |= moved_text_flag;
        if (is_block(p))
          break;
      }
    }
  }
  return root;
}

cmark_node *next_block_or_moved_text(cmark_node *node, cmark_node *root) {
  bool enter = node->first_child &&
               (!is_block(node) || !holds_inlines(node) || (node->flags & moved_text_flag));
  return next_node(node, root, enter);
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (node->type != CMARK_NODE_FOOTNOTE_REFERENCE)
    return;
  if (node->footnote.ref_ix <= 1) {
    if (entering) {
      out_literal(renderer, node, in_heading(node) ? "\\protect\\footnote{" : "\\footnote{");
    } else {
      // Drop the blank line that the footnote's last paragraph asked for.
      renderer->need_cr = 0;
      out_literal(renderer, node, "}");
    }
  } else if (entering) {
    const char *number = cmark_node_get_literal(node);
    out_literal(renderer, node, "\\footnotemark[");
    out_literal(renderer, node, number ? number : "");
    out_literal(renderer, node, "]");
  }
}

cmark_syntax_extension *create_latexfootnotes_extension() {
#if CMARK_GFM_VERSION >= ((0 << 24) | (29 << 16) | (0 << 8) | 13)
  if (moved_text_flag == 0)
    cmark_register_node_flag(&moved_text_flag);
#else
  // Older engines use the three lowest bits and let no extension register one.
  moved_text_flag = 1 << 15;
#endif
  cmark_syntax_extension *ext = cmark_syntax_extension_new("latexfootnotes");
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_postprocess_func(ext, move_footnote_text);
  cmark_syntax_extension_set_get_type_string_func(ext, footnote_type_hook);
  return ext;
}
