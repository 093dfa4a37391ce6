#include "extensions/inline_spans.h"

#include <cstring>

#include "extensions/block_walk.h"
#include "extensions/brace_group.h"
#include "extensions/scripts.h"

// The marks are inline HTML nodes of the extension, which table cells accept
// and the engine's text consolidation leaves alone; the user data tells them
// apart: a span_close record, or one of these two tags.
static const char open_tag = 0;  // the "[" of a span
static const char floor_tag = 0; // a "]" that closes nothing

// Whether the "{" hook left marks in the tree being parsed; a parse cut short
// leaves it set, which costs the next one a walk and nothing else.
static bool marks_left = false;

static cmark_syntax_extension *marks_extension = nullptr;

struct span_close {
  cmark_node *opener;
  char *brace_text; // "]{...}" as written, NUL-terminated
  bool is_span;     // false when the "[" is an image's "!["
  cmark_node *next; // the next closer on the resolving list
};

static void free_span_close(cmark_mem *mem, void *data) {
  auto *close = static_cast<span_close *>(data);
  if (close == nullptr)
    return;
  mem->free(close->brace_text);
  mem->free(close);
}

static bool is_mark(cmark_node *node) {
  return node->type == CMARK_NODE_HTML_INLINE && node->extension == marks_extension;
}

static bool is_floor_mark(cmark_node *node) {
  return is_mark(node) && node->user_data == &floor_tag;
}

static bool is_close_mark(cmark_node *node) {
  return is_mark(node) && node->user_data != &open_tag && node->user_data != &floor_tag;
}

// A bracket the engine read as such is a text node of its own, as wide as
// the bracket; an escaped one or an entity spans more columns.
static bool is_bracket(cmark_node *node, const char *bracket) {
  if (node->type != CMARK_NODE_TEXT)
    return false;
  bufsize_t len = static_cast<bufsize_t>(std::strlen(bracket));
  const cmark_chunk &literal = node->as.literal;
  return literal.len == len && std::memcmp(literal.data, bracket, static_cast<size_t>(len)) == 0 &&
         node->start_line == node->end_line && node->end_column - node->start_column == len - 1;
}

// The "[" or "![" that the "]" closer closed: brackets pair as on the
// engine's stack, a marked span is passed over at once and a "]" that closed
// nothing ends the search, so that no node is looked at twice.
static cmark_node *find_opener(cmark_node *closer) {
  long long depth = 1;
  for (cmark_node *node = closer->prev; node != nullptr; node = node->prev) {
    if (is_floor_mark(node))
      return nullptr;
    if (is_close_mark(node)) {
      node = static_cast<span_close *>(node->user_data)->opener;
      continue;
    }
    if (is_bracket(node, "]"))
      depth++;
    else if ((is_bracket(node, "[") || is_bracket(node, "![")) && --depth == 0)
      return node;
  }
  return nullptr;
}

// Whether every token is one of pandoc's attributes; [text]{other words}
// stays text.
static bool is_attribute_list(std::string_view group) {
  brace_token token;
  for (brace_tokens tokens(group); tokens.next(&token);)
    if (!is_pandoc_attribute(token))
      return false;
  return true;
}

static void make_text(cmark_node *node, const char *text) {
  cmark_node_set_type(node, CMARK_NODE_TEXT);
  cmark_node_set_syntax_extension(node, nullptr);
  cmark_node_set_literal(node, text);
  if (node->user_data == &open_tag || node->user_data == &floor_tag)
    cmark_node_set_user_data(node, nullptr);
}

static bool mark(cmark_syntax_extension *extension, cmark_node *node, const char *tag) {
  if (!cmark_node_set_type(node, CMARK_NODE_HTML_INLINE))
    return false;
  cmark_node_set_syntax_extension(node, extension);
  cmark_node_set_user_data(node, const_cast<char *>(tag));
  return true;
}

// Whether the brace group data[open, end] is better read as written than
// by the inline parser: emphasis would take its "_" or "*". One that holds an
// escape, an entity or a line break is left to the inline parser, which
// reads those as it always has.
static bool read_as_written(const unsigned char *data, bufsize_t open, bufsize_t end) {
  bool emphasis = false;
  for (bufsize_t i = open + 1; i < end; i++) {
    unsigned char c = data[i];
    if (c == '\\' || c == '&' || c == '\n' || c == '\r')
      return false;
    emphasis |= c == '_' || c == '*';
  }
  return emphasis;
}

cmark_node *group_as_text(cmark_parser *parser, cmark_inline_parser *inline_parser, bufsize_t end) {
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t open = cmark_inline_parser_get_offset(inline_parser);
  if (end <= open || end >= chunk->len || !read_as_written(chunk->data, open, end))
    return nullptr;
  int column = cmark_inline_parser_get_column(inline_parser);
  cmark_inline_parser_set_offset(inline_parser, end + 1);
  cmark_node *text = cmark_node_new_with_mem(CMARK_NODE_TEXT, parser->mem);
  text->as.literal.data = chunk->data + open;
  text->as.literal.len = end + 1 - open;
  text->as.literal.alloc = 0;
  text->start_line = text->end_line = cmark_inline_parser_get_line(inline_parser);
  text->start_column = column;
  text->end_column = column + (end - open);
  return text;
}

// The tokens a link's or an image's group may hold to be read as written:
// ids, classes, "-" and keys that make HTML attributes.
static bool is_link_attribute_list(std::string_view group) {
  brace_token token;
  for (brace_tokens tokens(group); tokens.next(&token);) {
    bool named = token.kind == brace_kind::id || token.kind == brace_kind::class_name;
    if ((named && token.name.empty()) ||
        ((token.kind == brace_kind::key_value || token.kind == brace_kind::key) &&
         !is_html_attribute_name(token.name)))
      return false;
  }
  return true;
}

cmark_node *brace_run_as_text(cmark_parser *parser, cmark_node *parent,
                              cmark_inline_parser *inline_parser) {
  if (parent->type == CMARK_NODE_HEADING)
    return nullptr;
  cmark_node *last = parent->last_child;
  if (last != nullptr &&
      (last->type == CMARK_NODE_LINK || last->type == CMARK_NODE_IMAGE || is_bracket(last, "]")))
    return nullptr;
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t pos = cmark_inline_parser_get_offset(inline_parser);
  bufsize_t end = pos + 1;
  while (end < chunk->len && chunk->data[end] == '{')
    end++;
  if (end - pos < 2)
    return nullptr;
  return fold_text_run(parser, parent, inline_parser, end);
}

[[gnu::noinline]] static cmark_node *match_brace(cmark_syntax_extension *extension,
                                                 cmark_parser *parser, cmark_node *parent,
                                                 cmark_inline_parser *inline_parser) {
  cmark_node *closer = parent->last_child;
  if (closer != nullptr && (closer->type == CMARK_NODE_LINK || closer->type == CMARK_NODE_IMAGE)) {
    // The group of a link or an image, which the postprocess hook claims.
    cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
    bufsize_t open = cmark_inline_parser_get_offset(inline_parser);
    std::string_view text(reinterpret_cast<const char *>(chunk->data),
                          static_cast<size_t>(chunk->len));
    size_t group_end;
    if (!brace_group_end(text, static_cast<size_t>(open), true, &group_end) ||
        !is_link_attribute_list(text.substr(open + 1, group_end - open - 1)))
      return nullptr;
    return group_as_text(parser, inline_parser, static_cast<bufsize_t>(group_end));
  }
  if (closer == nullptr || !is_bracket(closer, "]"))
    return brace_run_as_text(parser, parent, inline_parser);
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  bufsize_t open = cmark_inline_parser_get_offset(inline_parser);
  // Another "{" ends the search, so that scans from different braces do not
  // cover the same text.
  std::string_view text(reinterpret_cast<const char *>(chunk->data),
                        static_cast<size_t>(chunk->len));
  size_t group_end;
  if (!brace_group_end(text, static_cast<size_t>(open), true, &group_end) ||
      !is_attribute_list(text.substr(open + 1, group_end - open - 1)))
    return nullptr;
  auto end = static_cast<bufsize_t>(group_end);

  cmark_node *opener = find_opener(closer);
  if (opener == nullptr) {
    if (mark(extension, closer, &floor_tag))
      marks_left = true;
    return nullptr;
  }
  bool is_span = is_bracket(opener, "[");
  // Both lie under parent, which takes either mark or neither.
  if (!mark(extension, closer, nullptr))
    return nullptr;
  if (!mark(extension, opener, &open_tag)) {
    make_text(closer, "]");
    return nullptr;
  }
  cmark_mem *mem = parser->mem;
  auto *record = static_cast<span_close *>(mem->calloc(1, sizeof(span_close)));
  bufsize_t brace_len = end - open + 2;
  record->brace_text = static_cast<char *>(mem->calloc(static_cast<size_t>(brace_len) + 1, 1));
  record->brace_text[0] = ']';
  std::memcpy(record->brace_text + 1, chunk->data + open, static_cast<size_t>(brace_len - 1));
  record->opener = opener;
  record->is_span = is_span;
  cmark_node_set_user_data(closer, record);
  cmark_node_set_user_data_free_func(closer, free_span_close);
  closer->end_column += end - open + 1;
  marks_left = true;
  cmark_inline_parser_set_offset(inline_parser, end + 1);
  // The engine appends what the hook returns, without unlinking it first.
  cmark_node_unlink(closer);
  return closer;
}

// The engine offers every hook each character that starts an inline; this
// one turns the others away before any work of its own.
cmark_node *match_span_attributes(cmark_syntax_extension *extension, cmark_parser *parser,
                                  cmark_node *parent, unsigned char character,
                                  cmark_inline_parser *inline_parser) {
  if (character != '{')
    return nullptr;
  return match_brace(extension, parser, parent, inline_parser);
}

static void drop_record(cmark_node *closer) {
  free_span_close(cmark_node_mem(closer), closer->user_data);
  cmark_node_set_user_data(closer, nullptr);
  cmark_node_set_user_data_free_func(closer, nullptr);
}

// The nodes between the marks go into a link with an empty destination,
// and the closer becomes the brace group's text right after it.
static void make_span(cmark_node *closer) {
  auto *record = static_cast<span_close *>(closer->user_data);
  cmark_node *opener = record->opener;
  cmark_node *link = cmark_node_new_with_mem(CMARK_NODE_LINK, cmark_node_mem(closer));
  cmark_node_insert_before(opener, link);
  while (opener->next != closer) {
    cmark_node *child = opener->next;
    cmark_node_append_child(link, child);
  }
  link->start_line = opener->start_line;
  link->start_column = opener->start_column;
  link->end_line = closer->end_line;
  link->end_column = closer->end_column;
  cmark_node_unlink(opener);
  cmark_node_free(opener);
  make_text(closer, record->brace_text + 1);
  drop_record(closer);
}

static void unmark(cmark_node *closer) {
  auto *record = static_cast<span_close *>(closer->user_data);
  make_text(record->opener, record->is_span ? "[" : "![");
  make_text(closer, record->brace_text);
  drop_record(closer);
}

void resolve_span_markers(cmark_node *root) {
  if (!marks_left)
    return;
  marks_left = false;
  // The closers are listed first, and changed afterwards, so that the walk
  // never meets a tree it is changing. They are taken in document order:
  // an inner span, whose closer comes first, then moves as one node into the
  // span around it.
  cmark_node *closers = nullptr, *last = nullptr;
  bool changed = false;
  for (cmark_node *node = root; node != nullptr; node = next_block(node, root, true)) {
    if (is_floor_mark(node)) {
      make_text(node, "]");
      changed = true;
    } else if (is_close_mark(node)) {
      if (last == nullptr)
        closers = node;
      else
        static_cast<span_close *>(last->user_data)->next = node;
      last = node;
    }
  }
  while (closers != nullptr) {
    cmark_node *closer = closers;
    auto *record = static_cast<span_close *>(closer->user_data);
    closers = record->next;
    // Emphasis that the engine paired across a mark leaves the two ends
    // under different parents: then the brackets are text.
    if (record->is_span && record->opener->parent == closer->parent)
      make_span(closer);
    else
      unmark(closer);
    changed = true;
  }
  if (changed)
    cmark_consolidate_text_nodes(root);
}

void register_span_marks(cmark_syntax_extension *extension) { marks_extension = extension; }
