#include "extensions/headingattrs.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" {
#include <cmark-gfm/map.h>
}

#include "extensions/attr_converter.h"
#include "extensions/block_walk.h"
#include "extensions/brace_group.h"
#include "extensions/heading_group.h"
#include "extensions/heading_latex.h"
#include "extensions/inline_spans.h"
#include "extensions/raw_tex.h"
#include "extensions/shared.h"
#include "extensions/table_captions.h"
#include "extensions/unique_ids.h"
#include "extensions/user_content.h"

static void free_record(cmark_mem *mem, void *data) {
  auto *record = static_cast<heading_record *>(data);
  if (record == nullptr)
    return;
  mem->free(record->id);
  mem->free(record->attrs);
  mem->free(record);
}

static void claim_heading(cmark_syntax_extension *extension, cmark_node *heading, id_table *table,
                          bool groups = true) {
  cmark_mem *mem = cmark_node_mem(heading);
  auto *record = static_cast<heading_record *>(mem->calloc(1, sizeof(heading_record)));
  if (record == nullptr)
    return;
  if (groups)
    take_heading_group(heading, record);
  if (record->id == nullptr)
    record->id = unique_id(table, pandoc_identifier(heading));
  if (record->id == nullptr || !remember_id(table, record->id)) {
    free_record(mem, record);
    return;
  }
  cmark_node_set_user_data(heading, record);
  cmark_node_set_user_data_free_func(heading, free_record);
  cmark_node_set_syntax_extension(heading, extension);
}

// A link to "#label" that no other extension renders and that no brace group
// follows (which belongs to inline attributes).
static bool is_heading_link(cmark_node *node) {
  if (node->type != CMARK_NODE_LINK || node->extension != nullptr ||
      !is_label_link(node->as.link.url))
    return false;
  cmark_node *next = node->next;
  return !(next && next->type == CMARK_NODE_TEXT && next->as.literal.len > 0 &&
           next->as.literal.data[0] == '{');
}

// Whether a block's inline content may hold a link to "#...": its source
// has a "[" and a "(" that such a destination may follow, or a "[" when the
// document defines a link reference to "#...".
static bool may_hold_heading_link(cmark_node *block, bool has_references) {
  const cmark_strbuf &content = block->content;
  if (content.size <= 0)
    return true;
  // A link to "#..." is written with brackets: the autolinks' destinations
  // start with a scheme or "www.".
  const unsigned char *text = content.ptr;
  size_t size = static_cast<size_t>(content.size);
  if (!std::memchr(text, '[', size))
    return false;
  if (has_references)
    return true;
  // An inline link's destination follows its "(", after blanks and a "<":
  // it starts "#", or "\#" or an entity, which may write one.
  for (const void *at = std::memchr(text, '(', size); at;) {
    size_t i = static_cast<size_t>(static_cast<const unsigned char *>(at) - text) + 1;
    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      i++;
    if (i < size && text[i] == '<')
      i++;
    if (i < size && (text[i] == '#' || text[i] == '\\' || text[i] == '&'))
      return true;
    at = i < size ? std::memchr(text + i, '(', size - i) : nullptr;
  }
  return false;
}

// Whether a link reference definition of the document points at "#...": a
// reference link elsewhere may then be a link to a heading whatever its
// block's source holds.
static bool defines_label_links(cmark_map *refmap) {
  if (refmap == nullptr)
    return false;
  for (cmark_map_entry *entry = refmap->refs; entry; entry = entry->next)
    if (is_label_link(reinterpret_cast<cmark_reference *>(entry)->url))
      return true;
  return false;
}

// Nodes collected in document order for a later hook's steps; nodes() is
// null when memory ran out.
struct node_list : block_list {
  cmark_node *const *nodes() const {
    static cmark_node *const none[1] = {nullptr};
    return lost ? nullptr : items ? items : none;
  }
};

static cmark_node *postprocess(cmark_syntax_extension *extension, cmark_parser *parser,
                               cmark_node *root) {
  id_table table = {cmark_node_mem(root), nullptr, 0, 0};
  bool every_node = blocks_under_inlines(root);
  bool links = !(parser->options & OPT_HTML_ONLY);
  bool has_references = links && defines_label_links(parser->refmap);
  // The tables for the captions' hook and the blocks for raw TeX's, when
  // they run right after this one.
  bool captions = tables_captioned_by_headingattrs(parser);
  bool commands = raw_tex_made_by_headingattrs(parser);
  cmark_mem *mem = cmark_node_mem(root);
  node_list tables, blocks;
  // One walk over the blocks, which enters the inline content that may hold
  // a link to a heading (unless the tree is rendered to HTML alone). A
  // heading is claimed before its content is entered (its brace group is
  // taken first, as a link's next sibling may be), and its id depends on the
  // headings before it alone.
  cmark_node *node = root;
  while (node) {
    if (node->type == CMARK_NODE_HEADING && node->extension == nullptr)
      claim_heading(extension, node, &table);
    if (captions && node->extension != nullptr && is_block(node) && may_take_caption(node))
      tables.add(mem, node);
    if (commands && is_block(node) && may_hold_commands(node))
      blocks.add(mem, node);
    if (is_block(node) && holds_inlines(node) && !every_node &&
        (!links || !may_hold_heading_link(node, has_references))) {
      node = next_block(node, root, false);
      continue;
    }
    if (links && is_heading_link(node))
      cmark_node_set_syntax_extension(node, extension);
    node = next_block(node, root, true);
  }
  free_id_table(&table);
  // Without its list (memory ran out, or a caption took a paragraph) a step
  // walks the blocks itself.
  bool made_caption = captions && caption_tables(root, tables.nodes(), tables.count);
  if (commands)
    claim_raw_tex(root, made_caption ? nullptr : blocks.nodes(), blocks.count);
  mem->free(tables.items);
  mem->free(blocks.items);
  return root;
}

// A claimed link as the engine writes it; its destination starts with "#",
// so no scheme can make it dangerous.
static void html_link(cmark_strbuf *html, cmark_node *node, bool entering) {
  if (!entering) {
    cmark_strbuf_puts(html, "</a>");
    return;
  }
  cmark_strbuf_puts(html, "<a href=\"");
  houdini_escape_href(html, node->as.link.url.data, node->as.link.url.len);
  cmark_strbuf_putc(html, '"');
  if (node->as.link.title.len > 0) {
    cmark_strbuf_puts(html, " title=\"");
    houdini_escape_html0(html, node->as.link.title.data, node->as.link.title.len, 0);
    cmark_strbuf_putc(html, '"');
  }
  cmark_strbuf_putc(html, '>');
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  cmark_strbuf *html = renderer->html;
  if (node->type == CMARK_NODE_LINK) {
    html_link(html, node, entering);
    return;
  }
  char tag[] = "<h0";
  tag[2] = static_cast<char>('0' + node->as.heading.level);
  auto *record = static_cast<heading_record *>(node->user_data);
  if (!entering) {
    if (options & OPT_HEADING_ANCHORS) {
      cmark_strbuf_puts(html, " <a class=\"anchor\" href=\"#");
      if (safe_output(options))
        cmark_strbuf_puts(html, user_content_prefix);
      houdini_escape_href(html, reinterpret_cast<const uint8_t *>(record->id),
                          static_cast<bufsize_t>(std::strlen(record->id)));
      cmark_strbuf_puts(html, "\" aria-label=\"Link to this section\">&#167;</a>");
    }
    cmark_strbuf_puts(html, "</");
    cmark_strbuf_puts(html, tag + 1);
    cmark_strbuf_puts(html, ">\n");
    return;
  }
  html_render_cr(html);
  cmark_strbuf_puts(html, tag);
  html_render_sourcepos(node, html, options);
  cmark_strbuf_puts(html, " id=\"");
  put_document_id(html, record->id, std::strlen(record->id), safe_output(options));
  cmark_strbuf_putc(html, '"');
  if (record->attrs != nullptr) {
    cmark_strbuf attrs;
    cmark_strbuf_init(html->mem, &attrs, 0);
    attrs_to_html(&attrs, record->attrs, "", safe_output(options));
    if (attrs.size > 0) {
      cmark_strbuf_putc(html, ' ');
      cmark_strbuf_put(html, attrs.ptr, attrs.size);
    }
    cmark_strbuf_free(&attrs);
  }
  cmark_strbuf_putc(html, '>');
}

// The HTML hook alone, for headings given ids without the extension's syntax.
static cmark_syntax_extension *heading_id_extension() {
  static cmark_syntax_extension *extension = [] {
    cmark_syntax_extension *made = cmark_syntax_extension_new("heading ids");
    cmark_syntax_extension_set_html_render_func(made, html_render);
    return made;
  }();
  return extension;
}

static bool has_record(cmark_node *node) {
  return node->type == CMARK_NODE_HEADING && node->extension != nullptr &&
         node->user_data != nullptr &&
         (std::strcmp(node->extension->name, "headingattrs") == 0 ||
          node->extension == heading_id_extension());
}

void give_heading_ids(cmark_node *root) {
  id_table table = {cmark_node_mem(root), nullptr, 0, 0};
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    if (node->type == CMARK_NODE_HEADING && node->extension == nullptr)
      claim_heading(heading_id_extension(), node, &table, false);
  free_id_table(&table);
}

const char *heading_id(cmark_node *heading) {
  return has_record(heading) ? static_cast<heading_record *>(heading->user_data)->id : nullptr;
}

bool heading_has_class(cmark_node *heading, const char *name) {
  if (!has_record(heading))
    return false;
  const char *attrs = static_cast<heading_record *>(heading->user_data)->attrs;
  if (attrs == nullptr)
    return false;
  brace_token token;
  for (brace_tokens tokens(attrs); tokens.next(&token);)
    if (token.kind == brace_kind::class_name && token.name == name)
      return true;
  return false;
}

bool heading_unnumbered(cmark_node *heading) {
  return has_record(heading) && static_cast<heading_record *>(heading->user_data)->unnumbered;
}

// The "{" hook: a group that ends the heading is taken as written, so that
// emphasis cannot take the underscores of {#__proto__}.
[[gnu::noinline]] static cmark_node *match_brace(cmark_parser *parser, cmark_node *parent,
                                                 cmark_inline_parser *inline_parser) {
  if (parent->type != CMARK_NODE_HEADING)
    return brace_run_as_text(parser, parent, inline_parser);
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  size_t open = static_cast<size_t>(cmark_inline_parser_get_offset(inline_parser));
  size_t len = static_cast<size_t>(chunk->len);
  while (len > open && is_blank(chunk->data[len - 1]))
    len--;
  std::string_view whole(reinterpret_cast<const char *>(chunk->data), len);
  size_t start;
  if (!ending_brace_group(whole, &start) || start != open)
    return nullptr;
  brace_token token;
  for (brace_tokens tokens(whole.substr(open + 1, len - open - 2)); tokens.next(&token);)
    if (!is_pandoc_attribute(token))
      return nullptr;
  return group_as_text(parser, inline_parser, static_cast<bufsize_t>(len - 1));
}

// The engine offers every hook each character that starts an inline; this
// one turns the others away before any work of its own.
static cmark_node *match(cmark_syntax_extension *, cmark_parser *parser, cmark_node *parent,
                         unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '{')
    return nullptr;
  return match_brace(parser, parent, inline_parser);
}

cmark_syntax_extension *create_headingattrs_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("headingattrs");
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_latex_render_func(extension, heading_latex_render);
  cmark_syntax_extension_set_postprocess_func(extension, postprocess);
  cmark_syntax_extension_set_match_inline_func(extension, match);
  cmark_syntax_extension_set_special_inline_chars(
      extension, cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                    reinterpret_cast<void *>(static_cast<uintptr_t>('{'))));
  return extension;
}
