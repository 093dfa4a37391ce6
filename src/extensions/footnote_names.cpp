#include "extensions/footnote_names.h"

const char *footnote_type_string(cmark_node *node) {
  if (node->type == CMARK_NODE_FOOTNOTE_DEFINITION)
    return "fn";
  if (node->type == CMARK_NODE_FOOTNOTE_REFERENCE)
    return "fnref";
  return nullptr;
}

const char *footnote_type_hook(cmark_syntax_extension *, cmark_node *node) {
  const char *name = footnote_type_string(node);
  return name ? name : "<unknown>";
}

// An extension object with nothing but the type-string hook; it is never
// registered, and tying a footnote node to it changes only the node's name.
static cmark_syntax_extension *create_footnote_names_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("footnote names");
  cmark_syntax_extension_set_get_type_string_func(ext, footnote_type_hook);
  return ext;
}

void name_footnotes(cmark_node *root) {
  static cmark_syntax_extension *footnote_names = create_footnote_names_extension();
  cmark_iter *iter = cmark_iter_new(root);
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(iter);
    if (ev_type == CMARK_EVENT_ENTER && !node->extension && footnote_type_string(node))
      cmark_node_set_syntax_extension(node, footnote_names);
  }
  cmark_iter_free(iter);
}
