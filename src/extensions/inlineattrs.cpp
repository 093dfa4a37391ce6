#include "extensions/inlineattrs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "extensions/attr_converter.h"
#include "extensions/block_walk.h"
#include "extensions/brace_group.h"
#include "extensions/inline_spans.h"
#include "extensions/latex_image.h"
#include "extensions/rawblock.h"
#include "extensions/shared.h"

// Held in a claimed node's user data; the text is NUL-terminated and comes,
// like the record, from the node's allocator. An image's alt text is read
// from its description when it is written.
struct inline_attrs {
  char *attr_text;
};

// Whether the node after a link or image opens with a complete brace group,
// which ends at *close.
static bool brace_group_after(cmark_node *node, bufsize_t *close) {
  cmark_node *text = node->next;
  if (text == nullptr || text->type != CMARK_NODE_TEXT)
    return false;
  const cmark_chunk &literal = text->as.literal;
  if (literal.len < 2 || literal.data[0] != '{')
    return false;
  size_t end;
  if (!brace_group_end(
          {reinterpret_cast<const char *>(literal.data), static_cast<size_t>(literal.len)}, 0,
          false, &end))
    return false;
  *close = static_cast<bufsize_t>(end);
  return true;
}

// Whether a block's inline content may hold a link followed by a brace group.
// Its text comes from the block's source, where such a "{" stands as itself,
// escaped, or as an entity; a block without source text is walked anyway.
static bool may_hold_brace_group(cmark_node *block) {
  const cmark_strbuf &content = block->content;
  if (content.size <= 0)
    return true;
  size_t size = static_cast<size_t>(content.size);
  return std::memchr(content.ptr, '{', size) || std::memchr(content.ptr, '&', size);
}

// Whether the walk may pass over node's inline content.
static bool skip_inlines(cmark_node *node) {
  return is_block(node) && holds_inlines(node) && !may_hold_brace_group(node);
}

static bool is_candidate(cmark_node *node) {
  bufsize_t close;
  return (node->type == CMARK_NODE_LINK || node->type == CMARK_NODE_IMAGE ||
          node->type == CMARK_NODE_CODE) &&
         node->extension == nullptr && brace_group_after(node, &close);
}

// The format a code span's group {=name} makes it raw text of ("html",
// "latex"), as an empty view when the group is attributes.
static std::string_view raw_format(const cmark_chunk &literal, bufsize_t close) {
  std::string_view group(reinterpret_cast<const char *>(literal.data) + 1,
                         static_cast<size_t>(close - 1));
  while (!group.empty() && is_blank(group.front()))
    group.remove_prefix(1);
  while (!group.empty() && is_blank(group.back()))
    group.remove_suffix(1);
  if (group.size() < 2 || group[0] != '=')
    return std::string_view();
  for (char c : group.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '+'))
      return std::string_view();
  return group.substr(1);
}

static bool is_raw_latex(const inline_attrs *record) {
  if (record == nullptr || record->attr_text == nullptr)
    return false;
  std::string_view group(record->attr_text);
  while (!group.empty() && is_blank(group.front()))
    group.remove_prefix(1);
  while (!group.empty() && is_blank(group.back()))
    group.remove_suffix(1);
  return group == "=latex" || group == "=tex";
}

// Copies text[0, len), turning the curly double quotes that smart punctuation
// makes (U+201C, U+201D) back into straight ones.
static char *straightened_copy(cmark_mem *mem, const unsigned char *text, bufsize_t len) {
  char *copy = static_cast<char *>(mem->calloc(static_cast<size_t>(len) + 1, 1));
  if (copy == nullptr)
    return nullptr;
  bufsize_t from = 0, to = 0;
  while (from < len) {
    if (from + 2 < len && text[from] == 0xE2 && text[from + 1] == 0x80 &&
        (text[from + 2] == 0x9C || text[from + 2] == 0x9D)) {
      copy[to++] = '"';
      from += 3;
    } else {
      copy[to++] = static_cast<char>(text[from++]);
    }
  }
  copy[to] = '\0';
  return copy;
}

static void collect_alt_text(cmark_node *first, cmark_strbuf *out) {
  // Walks the subtrees without recursion, so deep nesting cannot exhaust the stack.
  if (first == nullptr)
    return;
  cmark_node *top = first->parent;
  cmark_node *node = first;
  while (node != nullptr) {
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
      cmark_strbuf_put(out, node->as.literal.data, node->as.literal.len);
      break;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK: cmark_strbuf_putc(out, ' '); break;
    default:
      if (node->first_child != nullptr) {
        node = node->first_child;
        continue;
      }
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == top)
        return;
    }
    if (node != nullptr)
      node = node->next;
  }
}

static char *alt_text_of(cmark_node *image) {
  cmark_mem *mem = cmark_node_mem(image);
  cmark_strbuf text;
  cmark_strbuf_init(mem, &text, 0);
  collect_alt_text(image->first_child, &text);
  char *copy = copy_text(mem, text.ptr, static_cast<size_t>(text.size));
  cmark_strbuf_free(&text);
  return copy;
}

static void free_inline_attrs(cmark_mem *mem, void *data) {
  auto *attrs = static_cast<inline_attrs *>(data);
  if (attrs == nullptr)
    return;
  mem->free(attrs->attr_text);
  mem->free(attrs);
}

static inline_attrs *make_record(cmark_node *node, const cmark_chunk &literal, bufsize_t close) {
  cmark_mem *mem = cmark_node_mem(node);
  auto *attrs = static_cast<inline_attrs *>(mem->calloc(1, sizeof(inline_attrs)));
  if (attrs == nullptr)
    return nullptr;
  attrs->attr_text = straightened_copy(mem, literal.data + 1, close - 1);
  if (attrs->attr_text == nullptr) {
    free_inline_attrs(mem, attrs);
    return nullptr;
  }
  return attrs;
}

// Drops the brace group (close + 1 bytes) from the front of the text node.
static void remove_brace_group(cmark_node *text, bufsize_t close) {
  const cmark_chunk &literal = text->as.literal;
  bufsize_t taken = close + 1;
  if (literal.len <= taken) {
    cmark_node_unlink(text);
    cmark_node_free(text);
    return;
  }
  cmark_strbuf rest;
  cmark_strbuf_init(cmark_node_mem(text), &rest, 0);
  cmark_strbuf_put(&rest, literal.data + taken, literal.len - taken);
  cmark_node_set_literal(text, cmark_strbuf_cstr(&rest));
  cmark_strbuf_free(&rest);
}

bool may_hold_inline_attrs(cmark_node *block) {
  return is_block(block) && holds_inlines(block) && may_hold_brace_group(block);
}

static cmark_syntax_extension *inlineattrs_extension = nullptr;

bool inline_attrs_listed_by_math(cmark_parser *parser) {
  bool after = false;
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next) {
    auto *extension = static_cast<cmark_syntax_extension *>(item->data);
    if (!after) {
      after = std::strcmp(extension->name, "math") == 0;
      continue;
    }
    if (extension == inlineattrs_extension)
      return true;
    if (std::strcmp(extension->name, "rawblock") == 0 && raw_blocks_made_by_attributes(parser))
      continue;
    if (extension->postprocess_func)
      return false;
  }
  return false;
}

void claim_listed_inline_attrs(cmark_node *root, bool listed, cmark_node *const *blocks,
                               size_t count) {
  resolve_span_markers(root);
  // The candidates form a last-in, first-out list through their own user-data
  // slots, so collecting them allocates nothing; nodes nested in an image's
  // description come off the list before the image gives them up. Blocks
  // that hold no brace are passed over, unless blocks hang under inline
  // nodes, where a block's text no longer tells what lies below it.
  cmark_node *last = nullptr;
  auto collect = [&last](cmark_node *node) {
    if (is_candidate(node)) {
      cmark_node_set_user_data(node, last);
      last = node;
    }
  };
  if (listed) {
    for (size_t i = 0; i < count; i++)
      for (cmark_node *node = blocks[i]->first_child; node; node = next_node(node, blocks[i]))
        collect(node);
  } else {
    bool every_node = blocks_under_inlines(root);
    cmark_node *walk = root;
    while (walk) {
      if (!every_node && skip_inlines(walk)) {
        walk = next_block(walk, root, false);
        continue;
      }
      collect(walk);
      walk = next_block(walk, root, true);
    }
  }
  cmark_syntax_extension *extension = inlineattrs_extension;

  while (last != nullptr) {
    cmark_node *node = last;
    last = static_cast<cmark_node *>(cmark_node_get_user_data(node));
    cmark_node_set_user_data(node, nullptr);

    bufsize_t close;
    if (!brace_group_after(node, &close))
      continue;
    cmark_node *text = node->next;
    // `<b>`{=html} is raw HTML, written as the engine writes inline HTML
    // (left out in safe mode); `\LaTeX`{=latex} raw LaTeX; raw text of any
    // other format appears in none of these.
    std::string_view format =
        node->type == CMARK_NODE_CODE ? raw_format(text->as.literal, close) : std::string_view();
    if (format == "html") {
      node->type = CMARK_NODE_HTML_INLINE;
      remove_brace_group(text, close);
      continue;
    }
    if (!format.empty() && format != "latex" && format != "tex") {
      remove_brace_group(text, close);
      cmark_node_unlink(node);
      cmark_node_free(node);
      continue;
    }
    inline_attrs *attrs = make_record(node, text->as.literal, close);
    if (attrs == nullptr)
      continue;
    cmark_node_set_user_data(node, attrs);
    cmark_node_set_user_data_free_func(node, free_inline_attrs);
    cmark_node_set_syntax_extension(node, extension);
    remove_brace_group(text, close);
  }
}

static cmark_node *claim_inline_attrs(cmark_syntax_extension *, cmark_parser *parser,
                                      cmark_node *root) {
  if (!inline_attrs_listed_by_math(parser))
    claim_listed_inline_attrs(root, false, nullptr, 0);
  return root;
}

// The engine's own test for javascript:, vbscript:, file: and non-image
// data: URLs. _scan_at briefly writes a NUL after the chunk, so it gets a
// copy with room for one.
static bool is_dangerous_url(cmark_mem *mem, const cmark_chunk &url) {
  if (url.len <= 0)
    return false;
  cmark_strbuf copy;
  cmark_strbuf_init(mem, &copy, url.len + 1);
  cmark_strbuf_put(&copy, url.data, url.len);
  cmark_chunk chunk = {copy.ptr, copy.size, 0};
  bool dangerous = _scan_at(&_scan_dangerous_url, &chunk, 0) != 0;
  cmark_strbuf_free(&copy);
  return dangerous;
}

static void put_destination(cmark_strbuf *html, cmark_node *node, int options) {
  const cmark_chunk &url = node->as.link.url;
  if (!(options & CMARK_OPT_UNSAFE) && is_dangerous_url(html->mem, url))
    return;
  houdini_escape_href(html, url.data, url.len);
}

static void put_title(cmark_strbuf *html, cmark_node *node) {
  const cmark_chunk &title = node->as.link.title;
  if (title.len <= 0)
    return;
  cmark_strbuf_puts(html, " title=\"");
  houdini_escape_html0(html, title.data, title.len, 0);
  cmark_strbuf_putc(html, '"');
}

static void put_attributes(cmark_strbuf *html, const cmark_strbuf &attrs) {
  if (attrs.size <= 0)
    return;
  cmark_strbuf_putc(html, ' ');
  cmark_strbuf_put(html, attrs.ptr, attrs.size);
}

// A claimed image keeps its description in the tree, so that the formats
// that show it as text (man, plain text, CommonMark) find it. HTML and LaTeX
// write the image whole on entering; what the engine writes for the
// description after that is taken back on leaving.
static bufsize_t html_description_start = 0;

static void hide_html_description(cmark_html_renderer *renderer, cmark_node *node) {
  // In plain mode the engine writes only the description's text, and calls
  // no render hook below the image, so images in it cannot nest here.
  html_description_start = renderer->html->size;
  renderer->plain = node;
}

static void drop_html_description(cmark_html_renderer *renderer) {
  cmark_strbuf_truncate(renderer->html, html_description_start);
}

static void html_render(cmark_syntax_extension *extension, cmark_html_renderer *renderer,
                        cmark_node *node, cmark_event_type ev_type, int options) {
  (void)extension;
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  cmark_strbuf *html = renderer->html;
  bool is_link = node->type == CMARK_NODE_LINK;
  bool is_span = is_link && node->as.link.url.len <= 0;

  if (!entering) {
    if (is_link)
      cmark_strbuf_puts(html, is_span ? "</span>" : "</a>");
    else if (node->type == CMARK_NODE_IMAGE)
      drop_html_description(renderer);
    return;
  }

  auto *record = static_cast<inline_attrs *>(node->user_data);
  bool is_code = node->type == CMARK_NODE_CODE;
  if (is_code && is_raw_latex(record))
    return;
  cmark_strbuf attrs;
  cmark_strbuf_init(html->mem, &attrs, 0);
  if (record != nullptr && record->attr_text != nullptr)
    attrs_to_html(&attrs, record->attr_text, is_code ? "language-" : "", safe_output(options),
                  !is_link && !is_code);

  if (is_code) {
    cmark_strbuf_puts(html, "<code");
    put_attributes(html, attrs);
    cmark_strbuf_putc(html, '>');
    html_escape(html, reinterpret_cast<const char *>(node->as.literal.data), node->as.literal.len);
    cmark_strbuf_puts(html, "</code>");
  } else if (is_span) {
    cmark_strbuf_puts(html, "<span");
    put_attributes(html, attrs);
    cmark_strbuf_putc(html, '>');
  } else if (is_link) {
    cmark_strbuf_puts(html, "<a href=\"");
    put_destination(html, node, options);
    cmark_strbuf_putc(html, '"');
    put_title(html, node);
    put_attributes(html, attrs);
    cmark_strbuf_putc(html, '>');
  } else {
    cmark_strbuf_puts(html, "<img src=\"");
    put_destination(html, node, options);
    cmark_strbuf_puts(html, "\" alt=\"");
    // An "alt" attribute wins over the description, whose text is read now:
    // other extensions may have changed it since it was parsed (a caption's
    // label taken off, a text reference put in).
    if (record == nullptr || record->attr_text == nullptr ||
        !put_alt_value(html, record->attr_text)) {
      char *alt = alt_text_of(node);
      if (alt != nullptr) {
        html_escape(html, alt, std::strlen(alt));
        cmark_node_mem(node)->free(alt);
      }
    }
    cmark_strbuf_putc(html, '"');
    put_title(html, node);
    put_attributes(html, attrs);
    cmark_strbuf_puts(html, " />");
    hide_html_description(renderer, node);
  }
  cmark_strbuf_free(&attrs);
}

// The value of the first "width=" pair without its quotes, as the HTML
// attribute gets it, into number (NUL-terminated); false when there is none
// or it does not fit.
static bool find_width(const char *attr_text, char *number, size_t size) {
  brace_token token;
  for (brace_tokens tokens(attr_text); tokens.next(&token);) {
    if (token.kind != brace_kind::key_value || token.name != "width")
      continue;
    size_t len = 0;
    bool fits = true;
    for_value_pieces(token.value, [&](std::string_view piece) {
      if (!fits || piece.size() >= size - len) {
        fits = false;
        return;
      }
      std::memcpy(number + len, piece.data(), piece.size());
      len += piece.size();
    });
    number[len] = '\0';
    return fits;
  }
  return false;
}

static void put_latex(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

static void put_latex_url(cmark_renderer *renderer, cmark_node *node, const char *url) {
  renderer->out(renderer, node, url, false, URL);
}

// A width LaTeX can only read as a length: digits with at most one decimal
// point, then one of the units or "%". Returns the unit's offset, or 0.
static size_t width_unit(const char *value, size_t len) {
  static const char *const units[] = {"pt", "bp", "pc", "mm", "cm", "in", "em", "ex"};
  size_t i = 0, digits = 0, points = 0;
  for (; i < len; i++) {
    if (value[i] >= '0' && value[i] <= '9')
      digits++;
    else if (value[i] == '.' && points++ == 0)
      continue;
    else
      break;
  }
  if (digits == 0)
    return 0;
  if (len - i == 1 && value[i] == '%')
    return i;
  if (len - i == 2)
    for (const char *unit : units)
      if (std::memcmp(value + i, unit, 2) == 0)
        return i;
  return 0;
}

static void put_width_option(cmark_renderer *renderer, cmark_node *node, const char *attr_text) {
  // The checked value holds only digits, a point and a unit.
  char number[64];
  if (!find_width(attr_text, number, sizeof number))
    return;
  size_t unit = width_unit(number, std::strlen(number));
  if (unit == 0)
    return;
  put_latex(renderer, node, "[width=");
  if (number[unit] == '%') {
    number[unit] = '\0';
    char fraction[64];
    std::snprintf(fraction, sizeof fraction, "%g\\linewidth", std::atof(number) / 100);
    put_latex(renderer, node, fraction);
  } else {
    put_latex(renderer, node, number);
  }
  put_latex(renderer, node, "]");
}

static void discard_out(cmark_renderer *, cmark_node *, const char *, bool, cmark_escaping) {}
static void discard_break(cmark_renderer *) {}

// The LaTeX renderer has no plain mode: while an image's description is
// walked, the renderer's output functions write nothing. Images inside the
// description find them so and leave them alone.
static cmark_node *hiding_image = nullptr;
static void (*saved_out)(cmark_renderer *, cmark_node *, const char *, bool, cmark_escaping);
static void (*saved_cr)(cmark_renderer *);
static void (*saved_blankline)(cmark_renderer *);

static void hide_latex_description(cmark_renderer *renderer, cmark_node *node) {
  if (renderer->out == discard_out)
    return;
  hiding_image = node;
  saved_out = renderer->out;
  saved_cr = renderer->cr;
  saved_blankline = renderer->blankline;
  renderer->out = discard_out;
  renderer->cr = discard_break;
  renderer->blankline = discard_break;
}

static void show_latex_output(cmark_renderer *renderer, cmark_node *node) {
  if (hiding_image != node)
    return;
  hiding_image = nullptr;
  renderer->out = saved_out;
  renderer->cr = saved_cr;
  renderer->blankline = saved_blankline;
}

static void latex_render(cmark_syntax_extension *extension, cmark_renderer *renderer,
                         cmark_node *node, cmark_event_type ev_type, int options) {
  (void)extension;
  (void)options;
  bool entering = (ev_type == CMARK_EVENT_ENTER);

  if (node->type == CMARK_NODE_CODE) {
    // Code with attributes as the engine writes code; raw LaTeX as it is.
    if (!entering)
      return;
    const char *code =
        node->as.literal.data ? reinterpret_cast<const char *>(node->as.literal.data) : "";
    if (is_raw_latex(static_cast<inline_attrs *>(node->user_data))) {
      renderer->out(renderer, node, code, false, LITERAL);
      return;
    }
    put_latex(renderer, node, "\\texttt{");
    renderer->out(renderer, node, code, false, NORMAL);
    put_latex(renderer, node, "}");
    return;
  }

  if (node->type == CMARK_NODE_LINK) {
    if (!entering) {
      put_latex(renderer, node, "}");
      return;
    }
    const char *url = cmark_node_get_url(node);
    if (url == nullptr || url[0] == '\0') {
      put_latex(renderer, node, "{");
    } else if (url[0] == '#') {
      put_latex(renderer, node, "\\protect\\hyperlink{");
      put_latex_url(renderer, node, url + 1);
      put_latex(renderer, node, "}{");
    } else {
      put_latex(renderer, node, "\\href{");
      put_latex_url(renderer, node, url);
      put_latex(renderer, node, "}{");
    }
    return;
  }

  if (!entering) {
    show_latex_output(renderer, node);
    return;
  }
  auto *record = static_cast<inline_attrs *>(node->user_data);
  const char *url = cmark_node_get_url(node);
  if (!latex_can_include(url)) {
    put_image_note_open(renderer, node);
    if (char *alt = alt_text_of(node)) {
      renderer->out(renderer, node, alt, false, NORMAL);
      cmark_node_mem(node)->free(alt);
    }
    put_image_note_close(renderer, node, url);
    hide_latex_description(renderer, node);
    return;
  }
  put_latex(renderer, node, "\\protect\\includegraphics");
  if (record != nullptr && record->attr_text != nullptr)
    put_width_option(renderer, node, record->attr_text);
  put_latex(renderer, node, "{");
  put_latex_url(renderer, node, url != nullptr ? url : "");
  put_latex(renderer, node, "}");
  hide_latex_description(renderer, node);
}

// The engine's man forms, except that a span (a link with no destination)
// gets no " ()" after its text.
static void man_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  bool allow_wrap = renderer->width > 0 && !(options & CMARK_OPT_NOBREAKS);
  if (node->type == CMARK_NODE_CODE) {
    if (!entering || is_raw_latex(static_cast<inline_attrs *>(node->user_data)))
      return;
    renderer->out(renderer, node, "\\f[C]", false, LITERAL);
    renderer->out(renderer, node,
                  node->as.literal.data ? reinterpret_cast<const char *>(node->as.literal.data)
                                        : "",
                  allow_wrap, NORMAL);
    renderer->out(renderer, node, "\\f[]", false, LITERAL);
    return;
  }
  if (node->type == CMARK_NODE_IMAGE) {
    renderer->out(renderer, node, entering ? "[IMAGE: " : "]", false, LITERAL);
    return;
  }
  const char *url = cmark_node_get_url(node);
  if (entering || url == nullptr || url[0] == '\0')
    return;
  renderer->out(renderer, node, " (", false, LITERAL);
  renderer->out(renderer, node, url, allow_wrap, URL);
  renderer->out(renderer, node, ")", false, LITERAL);
}

const char *inline_attributes_of(cmark_node *node) {
  if ((node->type != CMARK_NODE_LINK && node->type != CMARK_NODE_IMAGE) || !node->extension ||
      std::strcmp(node->extension->name, "inlineattrs") != 0)
    return nullptr;
  auto *record = static_cast<inline_attrs *>(node->user_data);
  return record ? record->attr_text : nullptr;
}

// Claimed links and images keep their engine names.
static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  if (node->type == CMARK_NODE_LINK)
    return "link";
  if (node->type == CMARK_NODE_IMAGE)
    return "image";
  if (node->type == CMARK_NODE_CODE)
    return "code";
  return "<unknown>";
}

cmark_syntax_extension *create_inlineattrs_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("inlineattrs");
  inlineattrs_extension = extension;
  cmark_mem *mem = cmark_get_default_mem_allocator();
  register_span_marks(extension);
  cmark_syntax_extension_set_get_type_string_func(extension, get_type_string);
  cmark_syntax_extension_set_match_inline_func(extension, match_span_attributes);
  cmark_syntax_extension_set_special_inline_chars(
      extension,
      cmark_llist_append(mem, nullptr, reinterpret_cast<void *>(static_cast<uintptr_t>('{'))));
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_latex_render_func(extension, latex_render);
  cmark_syntax_extension_set_man_render_func(extension, man_render);
  cmark_syntax_extension_set_postprocess_func(extension, claim_inline_attrs);
  return extension;
}
