#include "extensions/frontmatter.h"

#include <cstring>

#include "extensions/shared.h"

static cmark_node_type frontmatter_type;

// Real front matter runs to some dozens of lines. The YAML reader's time
// grows with the square of the number of keys (10,000 take a second), so a
// longer block is read as Markdown, and the search for the closing fence
// never runs through a whole large document.
constexpr int MAX_LINES = 10000;

// The end of the line that starts at from (before its line break) and the
// start of the next line, as the engine reads breaks: "\n", "\r\n" or "\r".
static size_t line_end(const char *bytes, size_t size, size_t from, size_t *next) {
  size_t end = from;
  while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
    end++;
  *next = end;
  if (end < size)
    *next += (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') ? 2 : 1;
  return end;
}

// Whether bytes[from, end) is three of c followed by blanks only.
static bool is_fence(const char *bytes, size_t from, size_t end, char c) {
  if (end - from < 3 || bytes[from] != c || bytes[from + 1] != c || bytes[from + 2] != c)
    return false;
  for (size_t i = from + 3; i < end; i++)
    if (!is_blank(bytes[i]))
      return false;
  return true;
}

static bool is_blank_line(const char *bytes, size_t from, size_t end) {
  for (size_t i = from; i < end; i++)
    if (!is_blank(bytes[i]))
      return false;
  return true;
}

bool find_frontmatter(const char *bytes, size_t size, frontmatter_block *block) {
  size_t start = 0;
  if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
    start = 3;
  size_t next;
  size_t end = line_end(bytes, size, start, &next);
  if (!is_fence(bytes, start, end, '-') || next == end)
    return false;
  size_t text_start = next;
  int line = 1;
  for (size_t from = next; from < size; from = next) {
    end = line_end(bytes, size, from, &next);
    if (++line > MAX_LINES)
      return false;
    if (line == 2 && is_blank_line(bytes, from, end))
      return false;
    if (is_fence(bytes, from, end, '-') || is_fence(bytes, from, end, '.')) {
      size_t text_end = from;
      if (text_end > text_start && bytes[text_end - 1] == '\n')
        text_end--;
      if (text_end > text_start && bytes[text_end - 1] == '\r')
        text_end--;
      *block = {text_start, text_end, next, line, static_cast<int>(end - from)};
      return true;
    }
    if (next == end)
      break;
  }
  return false;
}

size_t skip_frontmatter(cmark_parser *parser, const frontmatter_block *block) {
  if (block == nullptr)
    return 0;
  // The engine counts a line as it starts it; source positions of what
  // follows then name the lines of the whole document.
  parser->line_number = block->last_line;
  return block->end;
}

void insert_frontmatter_node(cmark_node *root, const char *bytes, const frontmatter_block &block) {
  cmark_syntax_extension *extension = cmark_find_syntax_extension("frontmatter");
  if (extension == nullptr)
    return;
  cmark_mem *mem = cmark_node_mem(root);
  cmark_node *node = cmark_node_new_with_mem_and_ext(frontmatter_type, mem, extension);
  size_t len = block.text_end - block.text_start;
  node->as.literal.data = reinterpret_cast<unsigned char *>(copy_text(mem, bytes + block.text_start, len));
  node->as.literal.len = static_cast<bufsize_t>(len);
  node->as.literal.alloc = static_cast<bufsize_t>(len + 1);
  node->start_line = 1;
  node->start_column = 1;
  node->end_line = block.last_line;
  node->end_column = block.last_column;
  // The engine's insertion functions check what a document may hold, which
  // asks the extension; the node is linked directly instead.
  node->parent = root;
  node->next = root->first_child;
  if (root->first_child)
    root->first_child->prev = node;
  else
    root->last_child = node;
  root->first_child = node;
}

const char *frontmatter_text(cmark_node *node) {
  if (node->type != frontmatter_type || node->as.literal.data == nullptr)
    return nullptr;
  return reinterpret_cast<const char *>(node->as.literal.data);
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return node->type == frontmatter_type ? "frontmatter" : "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *, cmark_node_type) { return 0; }

// Metadata is no part of any output.
static void html_render(cmark_syntax_extension *, cmark_html_renderer *, cmark_node *,
                        cmark_event_type, int) {}

static void render_nothing(cmark_syntax_extension *, cmark_renderer *, cmark_node *,
                           cmark_event_type, int) {}

static void free_literal(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (node->type == frontmatter_type) {
    mem->free(node->as.literal.data);
    node->as.literal.data = nullptr;
  }
}

cmark_syntax_extension *create_frontmatter_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("frontmatter");
  cmark_syntax_extension_set_get_type_string_func(extension, get_type_string);
  cmark_syntax_extension_set_can_contain_func(extension, can_contain);
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_latex_render_func(extension, render_nothing);
  cmark_syntax_extension_set_man_render_func(extension, render_nothing);
  cmark_syntax_extension_set_commonmark_render_func(extension, render_nothing);
  cmark_syntax_extension_set_plaintext_render_func(extension, render_nothing);
  cmark_syntax_extension_set_opaque_free_func(extension, free_literal);
  frontmatter_type = cmark_syntax_extension_add_node(0);
  return extension;
}
