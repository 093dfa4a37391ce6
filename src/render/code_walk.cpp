/*
 * Both walks advance the caller's iterator: next_code stops at a hit, so another call resumes
 * after it, while mark_code_lines runs to the end.
 */
#include "render/code_walk.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_code(cmark_node *node) {
  cmark_node_type type = cmark_node_get_type(node);
  return type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK;
}

} // namespace

cmark_node *next_code(cmark_iter *iter) {
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(iter);
    if (ev_type == CMARK_EVENT_ENTER && is_code(node))
      return node;
  }
  return nullptr;
}

void mark_code_lines(cmark_iter *iter, char *code_line, int line_count) {
  cmark_event_type ev_type;
  while ((ev_type = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node *node = cmark_iter_get_node(iter);
    if (ev_type != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
      continue;
    // Lines count from 1, so code_line needs line_count + 1 bytes; byte 0 and uncovered lines keep
    // their values.
    int first = std::max(cmark_node_get_start_line(node), 1);
    int last = std::min(cmark_node_get_end_line(node), line_count);
    if (first <= last)
      std::memset(code_line + first, 1, static_cast<size_t>(last - first) + 1);
  }
}
