#include "extensions/table_captions.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "extensions/attr_converter.h"
#include "extensions/brace_group.h"
#include "extensions/block_walk.h"
#include "extensions/shared.h"
#include "extensions/text_nodes.h"

static cmark_node_type table_caption_type;
static cmark_syntax_extension *captioned_table = nullptr; // the engine's table, with a caption

// The engine does not export its table type; a table is the node that
// reports columns.
// A table is always the table extension's node: a block of no extension is
// none, and costs no call into the engine.
static bool is_table(cmark_node *node) {
  return node->extension != nullptr && cmark_gfm_extensions_get_table_columns(node) > 0;
}

struct caption_data {
  char *id;
};

cmark_node *table_caption_of(cmark_node *table) {
  cmark_node *next = table->next;
  return next && next->type == table_caption_type ? next : nullptr;
}

const char *table_caption_id(cmark_node *caption) {
  if (caption->type != table_caption_type || !caption->as.opaque)
    return nullptr;
  return static_cast<caption_data *>(caption->as.opaque)->id;
}

// The length of "Table:" or ":" (any letter case of "table") and the blanks
// after it, at the start of text; 0 when text does not start so.
static size_t caption_marker(std::string_view text) {
  size_t n = 0;
  if (text.size() >= 6 && (text[0] == 'T' || text[0] == 't') && text.substr(1, 4) == "able" &&
      text[5] == ':')
    n = 6;
  else if (!text.empty() && text[0] == ':')
    n = 1;
  else
    return 0;
  if (n >= text.size() || !is_blank(text[n]))
    return 0;
  while (n < text.size() && is_blank(text[n]))
    n++;
  return n;
}

// A text that starts with the marker and has more after it, in itself or in
// the inlines that follow it (": `code` text").
static bool is_caption_text(cmark_node *text) {
  return text && text->type == CMARK_NODE_TEXT && caption_marker(literal_of(text)) > 0 &&
         (literal_of(text).size() > caption_marker(literal_of(text)) || text->next);
}

static bool is_caption_paragraph(cmark_node *node) {
  return node && node->type == CMARK_NODE_PARAGRAPH && node->extension == nullptr &&
         is_caption_text(node->first_child);
}

// A brace group "{#id}" (with other attributes, which are dropped) that ends
// the caption's last text: its id, and the text without it.
static char *take_caption_id(cmark_node *caption) {
  cmark_node *last = caption->last_child;
  if (!last || last->type != CMARK_NODE_TEXT)
    return nullptr;
  std::string_view text = literal_of(last);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  size_t open = text.rfind('{');
  if (text.empty() || text.back() != '}' || open == std::string_view::npos)
    return nullptr;
  std::string_view group = text.substr(open + 1, text.size() - open - 2);
  if (group.find_first_of("{}") != std::string_view::npos)
    return nullptr;
  std::string_view id;
  brace_token token;
  for (brace_tokens tokens(group); tokens.next(&token);)
    if (token.kind == brace_kind::id && !token.name.empty())
      id = token.name;
  if (!is_latex_label(id))
    return nullptr;
  cmark_mem *mem = cmark_node_mem(caption);
  char *copy = copy_text(mem, id.data(), id.size());
  std::string_view rest = text.substr(0, open);
  while (!rest.empty() && is_blank(rest.back()))
    rest.remove_suffix(1);
  if (rest.empty()) {
    cmark_node_free(last);
  } else {
    set_literal(last, rest);
  }
  return copy;
}

// The paragraph becomes the caption node, right after its table: its
// marker goes, its inlines move over.
static void make_caption(cmark_syntax_extension *self, cmark_node *table, cmark_node *paragraph) {
  cmark_mem *mem = cmark_node_mem(paragraph);
  cmark_node *caption = cmark_node_new_with_mem_and_ext(table_caption_type, mem, self);
  if (!caption)
    return;
  auto *data = static_cast<caption_data *>(mem->calloc(1, sizeof(caption_data)));
  caption->as.opaque = data;
  cmark_node *first = paragraph->first_child;
  std::string_view text = literal_of(first);
  if (text.size() > caption_marker(text))
    set_literal(first, text.substr(caption_marker(text)));
  else
    cmark_node_free(first);
  while (cmark_node *child = paragraph->first_child)
    cmark_node_append_child(caption, child);
  // The inlines' texts refer into the paragraph's source, which goes with
  // them.
  caption->content = paragraph->content;
  cmark_strbuf_init(mem, &paragraph->content, 0);
  caption->start_line = paragraph->start_line;
  caption->start_column = paragraph->start_column;
  caption->end_line = paragraph->end_line;
  caption->end_column = paragraph->end_column;
  if (data)
    data->id = take_caption_id(caption);
  cmark_node_insert_after(table, caption);
  cmark_node_free(paragraph);
  table->extension = captioned_table;
}

// The engine's table goes on with any line up to a blank one, so a caption
// that stands right below the rows (": caption", which pandoc reads there)
// is the table's last row: one whose first cell starts with the marker and
// whose other cells are empty. That row becomes a paragraph after the table,
// as if a blank line stood before it; null when there is no such row.
static cmark_node *caption_row_paragraph(cmark_node *table) {
  cmark_node *row = table->last_child;
  if (!row || row == table->first_child || !row->first_child)
    return nullptr;
  cmark_node *cell = row->first_child;
  for (cmark_node *other = cell->next; other; other = other->next)
    if (other->first_child)
      return nullptr;
  if (!is_caption_text(cell->first_child))
    return nullptr;
  cmark_mem *mem = cmark_node_mem(table);
  cmark_node *paragraph = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, mem);
  if (!paragraph || !cmark_node_insert_after(table, paragraph)) {
    if (paragraph)
      cmark_node_free(paragraph);
    return nullptr;
  }
  while (cmark_node *child = cell->first_child)
    cmark_node_append_child(paragraph, child);
  // The inlines' texts refer into the cell's source, which goes with them.
  paragraph->content = cell->content;
  cmark_strbuf_init(mem, &cell->content, 0);
  paragraph->start_line = paragraph->end_line = row->start_line;
  paragraph->start_column = row->start_column;
  paragraph->end_column = row->end_column;
  cmark_node_free(row);
  return paragraph;
}

static void html_table_render(cmark_syntax_extension *, cmark_html_renderer *, cmark_node *,
                              cmark_event_type, int);

// The engine's table extension, once, as the extension of captioned tables:
// the same hooks, but for HTML, which adds the caption.
static void make_captioned_table_extension() {
  if (captioned_table)
    return;
  cmark_syntax_extension *table = cmark_find_syntax_extension("table");
  if (!table)
    return;
  captioned_table = static_cast<cmark_syntax_extension *>(std::malloc(sizeof *captioned_table));
  if (!captioned_table)
    return;
  *captioned_table = *table;
  captioned_table->html_render_func = html_table_render;
}

static cmark_syntax_extension *table_captions_extension = nullptr;

// The hook's step for one block; whether it tried to make a caption.
static bool caption_table(cmark_node *node) {
  if (!is_table(node) || node->extension == captioned_table)
    return false;
  cmark_syntax_extension *self = table_captions_extension;
  // pandoc's order: a caption after the table first, then one before.
  if (cmark_node *below = caption_row_paragraph(node))
    make_caption(self, node, below);
  else if (is_caption_paragraph(node->next))
    make_caption(self, node, node->next);
  else if (is_caption_paragraph(node->prev))
    make_caption(self, node, node->prev);
  else
    return false;
  return true;
}

bool tables_captioned_by_headingattrs(cmark_parser *parser) {
  cmark_syntax_extension *before = nullptr;
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next) {
    if (item->data == table_captions_extension)
      return before && std::strcmp(before->name, "headingattrs") == 0;
    auto *extension = static_cast<cmark_syntax_extension *>(item->data);
    if (extension->postprocess_func)
      before = extension;
  }
  return false;
}

bool may_take_caption(cmark_node *block) { return is_table(block); }

bool caption_tables(cmark_node *root, cmark_node *const *tables, size_t count) {
  make_captioned_table_extension();
  if (!captioned_table)
    return false;
  bool made = false;
  if (!tables) {
    bool every_node = blocks_under_inlines(root);
    for (cmark_node *node = root; node; node = next_block(node, root, every_node))
      made = caption_table(node) || made;
    return made;
  }
  for (size_t i = 0; i < count; i++)
    made = caption_table(tables[i]) || made;
  return made;
}

static cmark_node *postprocess(cmark_syntax_extension *, cmark_parser *parser, cmark_node *root) {
  if (!tables_captioned_by_headingattrs(parser))
    caption_tables(root, nullptr, 0);
  return root;
}

static void html_table_render(cmark_syntax_extension *, cmark_html_renderer *renderer,
                              cmark_node *node, cmark_event_type ev_type, int options) {
  cmark_syntax_extension *table = cmark_find_syntax_extension("table");
  table->html_render_func(table, renderer, node, ev_type, options);
  cmark_node *caption = is_table(node) ? table_caption_of(node) : nullptr;
  if (ev_type != CMARK_EVENT_ENTER || !caption)
    return;
  cmark_strbuf *html = renderer->html;
  if (const char *id = table_caption_id(caption)) {
    // The table's own tag ends in ">": the id goes before it.
    cmark_strbuf_truncate(html, html->size - 1);
    std::string group = std::string("#") + id;
    cmark_strbuf attrs;
    cmark_strbuf_init(html->mem, &attrs, 0);
    attrs_to_html(&attrs, group, "", safe_output(options));
    if (attrs.size > 0) {
      cmark_strbuf_putc(html, ' ');
      cmark_strbuf_put(html, attrs.ptr, attrs.size);
    }
    cmark_strbuf_free(&attrs);
    cmark_strbuf_putc(html, '>');
  }
  cmark_strbuf_puts(html, "\n<caption>");
  for (cmark_node *child = caption->first_child; child; child = child->next) {
    char *part = cmark_render_html_with_mem(child, options, nullptr, html->mem);
    if (part) {
      cmark_strbuf_puts(html, part);
      html->mem->free(part);
    }
  }
  cmark_strbuf_puts(html, "</caption>");
}

// The table has written the caption already: what the caption's inlines
// write in place is taken back, the renderer's state with it.
static cmark_html_renderer saved_html;
static bufsize_t saved_html_size;

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *,
                        cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER) {
    saved_html = *renderer;
    saved_html_size = renderer->html->size;
  } else {
    *renderer = saved_html;
    cmark_strbuf_truncate(renderer->html, saved_html_size);
  }
}

static cmark_renderer saved_latex;
static bufsize_t saved_latex_size;

// A table directly in the document is a longtable, which writes its caption;
// elsewhere the caption stays a paragraph after the table.
static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool written_by_table = node->parent && node->parent->type == CMARK_NODE_DOCUMENT;
  if (!written_by_table) {
    renderer->cr(renderer);
    if (ev_type != CMARK_EVENT_ENTER)
      renderer->blankline(renderer);
    return;
  }
  if (ev_type == CMARK_EVENT_ENTER) {
    saved_latex = *renderer;
    saved_latex_size = renderer->buffer->size;
  } else {
    *renderer = saved_latex;
    cmark_strbuf_truncate(renderer->buffer, saved_latex_size);
  }
}

// CommonMark writes the caption back as pandoc reads it; man pages and
// plain text show it as a paragraph.
static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER) {
    renderer->blankline(renderer);
    renderer->out(renderer, node, "Table: ", false, LITERAL);
    return;
  }
  if (const char *id = table_caption_id(node)) {
    renderer->out(renderer, node, " {#", false, LITERAL);
    renderer->out(renderer, node, id, false, LITERAL);
    renderer->out(renderer, node, "}", false, LITERAL);
  }
  renderer->blankline(renderer);
}

static void text_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *,
                        cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    renderer->cr(renderer);
  else
    renderer->blankline(renderer);
}

static void man_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int) {
  renderer->cr(renderer);
  if (ev_type == CMARK_EVENT_ENTER) {
    renderer->out(renderer, node, ".PP", false, LITERAL);
    renderer->cr(renderer);
  }
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return node->type == table_caption_type ? "table_caption" : "<unknown>";
}

static int can_contain(cmark_syntax_extension *, cmark_node *node, cmark_node_type child) {
  return node->type == table_caption_type && CMARK_NODE_TYPE_INLINE_P(child);
}

static int contains_inlines(cmark_syntax_extension *, cmark_node *node) {
  return node->type == table_caption_type;
}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  if (node->type != table_caption_type || !node->as.opaque)
    return;
  auto *data = static_cast<caption_data *>(node->as.opaque);
  mem->free(data->id);
  mem->free(data);
  node->as.opaque = nullptr;
}

cmark_syntax_extension *create_table_captions_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("tablecaptions");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_can_contain_func(ext, can_contain);
  cmark_syntax_extension_set_contains_inlines_func(ext, contains_inlines);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, text_render);
  cmark_syntax_extension_set_man_render_func(ext, man_render);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  table_caption_type = cmark_syntax_extension_add_node(0);
  table_captions_extension = ext;
  return ext;
}
