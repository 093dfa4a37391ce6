#include "extensions/fenced_divs.h"

#include <cstring>
#include <string_view>

#include "extensions/attr_converter.h"
#include "extensions/brace_group.h"
#include "extensions/shared.h"

static cmark_node_type fenced_div_type;

// What a div keeps of its opening line: the attribute text as written, the
// same text escaped for the XML renderer's attribute, and whether its closing
// fence has been read (the node stays open for that line and closes on the
// next, as the engine closes blocks that a line no longer continues).
struct div_data {
  char *attrs;
  char *xml_attr;
  bool closed;
};

static div_data *data_of(cmark_node *node) {
  return node && node->type == fenced_div_type ? static_cast<div_data *>(node->as.opaque) : nullptr;
}

const char *fenced_div_attributes(cmark_node *node) {
  div_data *data = data_of(node);
  return data ? (data->attrs ? data->attrs : "") : nullptr;
}

// The length of a run of three or more colons at text[0, len), after up to
// three spaces (*indent); 0 when there is none.
static size_t colon_fence(const unsigned char *text, size_t len, size_t *indent) {
  size_t i = 0;
  while (i < len && i < 3 && text[i] == ' ')
    i++;
  *indent = i;
  size_t start = i;
  while (i < len && text[i] == ':')
    i++;
  return i - start >= 3 ? i - start : 0;
}

static bool is_line_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static std::string_view trim(std::string_view text) {
  while (!text.empty() && is_line_space(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && is_line_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// A closing fence: colons and blanks only.
static bool is_closing_fence(const unsigned char *text, size_t len) {
  size_t indent;
  size_t colons = colon_fence(text, len, &indent);
  if (colons == 0)
    return false;
  return trim(std::string_view(reinterpret_cast<const char *>(text) + indent + colons,
                               len - indent - colons))
      .empty();
}

static bool is_word_byte(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.';
}

// The attributes of an opening fence: "{...}" or one word, optionally
// followed by more colons; empty when the line opens no div.
static std::string_view opening_attributes(const unsigned char *text, size_t len) {
  size_t indent;
  size_t colons = colon_fence(text, len, &indent);
  if (colons == 0)
    return {};
  std::string_view rest = trim(std::string_view(
      reinterpret_cast<const char *>(text) + indent + colons, len - indent - colons));
  while (!rest.empty() && rest.back() == ':')
    rest.remove_suffix(1);
  rest = trim(rest);
  if (rest.empty())
    return {};
  if (rest.front() == '{') {
    if (rest.back() != '}' || rest.size() < 2 || rest[1] == '=')
      return {};
    // One group only: no brace inside it.
    std::string_view inner = rest.substr(1, rest.size() - 2);
    if (inner.find_first_of("{}") != std::string_view::npos)
      return {};
    return rest;
  }
  for (char c : rest)
    if (!is_word_byte(static_cast<unsigned char>(c)))
      return {};
  return rest;
}

static char *xml_attribute(cmark_mem *mem, std::string_view attrs) {
  cmark_strbuf buffer;
  cmark_strbuf_init(mem, &buffer, 0);
  cmark_strbuf_puts(&buffer, " attributes=\"");
  html_escape(&buffer, attrs.data(), attrs.size());
  cmark_strbuf_putc(&buffer, '"');
  char *copy = copy_text(mem, buffer.ptr, static_cast<size_t>(buffer.size));
  cmark_strbuf_free(&buffer);
  return copy;
}

// Moves the parser to the end of the line, before its line break, so that
// the rest of the line reads as blank.
static void skip_line(cmark_parser *parser, unsigned char *input, int len) {
  while (len > 0 && (input[len - 1] == '\n' || input[len - 1] == '\r'))
    len--;
  int offset = cmark_parser_get_offset(parser);
  if (len > offset)
    cmark_parser_advance_offset(parser, reinterpret_cast<char *>(input), len - offset, 0);
}

// Every line is matched against every open div, so nesting is bounded: the
// lines of divs nested without end would cost time with the square of the
// document's length. Deeper fences are text.
constexpr int MAX_DIV_DEPTH = 100;

static int div_depth(cmark_node *node) {
  int depth = 0;
  for (; node; node = node->parent)
    if (node->type == fenced_div_type && ++depth >= MAX_DIV_DEPTH)
      break;
  return depth;
}

static cmark_node *open_block(cmark_syntax_extension *self, int indented, cmark_parser *parser,
                              cmark_node *parent, unsigned char *input, int len) {
  // A div does not interrupt a paragraph, as in pandoc.
  if (indented || parent->type == CMARK_NODE_PARAGRAPH || div_depth(parent) >= MAX_DIV_DEPTH)
    return nullptr;
  int offset = cmark_parser_get_first_nonspace(parser);
  if (offset < 0 || offset >= len)
    return nullptr;
  std::string_view attrs = opening_attributes(input + offset, static_cast<size_t>(len - offset));
  if (attrs.empty())
    return nullptr;

  cmark_mem *mem = parser->mem;
  auto *data = static_cast<div_data *>(mem->calloc(1, sizeof(div_data)));
  if (!data)
    return nullptr;
  data->attrs = copy_text(mem, attrs.data(), attrs.size());
  data->xml_attr = xml_attribute(mem, attrs);
  cmark_node *div =
      cmark_parser_add_child(parser, parent, fenced_div_type, cmark_parser_get_offset(parser) + 1);
  div->as.opaque = data;
  cmark_node_set_syntax_extension(div, self);
  skip_line(parser, input, len);
  return div;
}

// Whether a block below container, on the chain of open last children, takes
// the line as its own: an open div (the closing fence is the innermost's) or
// a fenced code block (a fence inside code is code).
static bool inner_block_takes_line(cmark_node *container) {
  for (cmark_node *node = container->last_child; node && (node->flags & CMARK_NODE__OPEN);
       node = node->last_child) {
    if (node->type == fenced_div_type && !data_of(node)->closed)
      return true;
    if (node->type == CMARK_NODE_CODE_BLOCK && node->as.code.fenced)
      return true;
  }
  return false;
}

static int match_block(cmark_syntax_extension *, cmark_parser *parser, unsigned char *input,
                       int len, cmark_node *container) {
  div_data *data = data_of(container);
  if (!data || data->closed)
    return 0;
  if (inner_block_takes_line(container))
    return 1;
  int offset = cmark_parser_get_offset(parser);
  if (offset < len && is_closing_fence(input + offset, static_cast<size_t>(len - offset))) {
    data->closed = true;
    skip_line(parser, input, len);
  }
  return 1;
}

static int can_contain(cmark_syntax_extension *, cmark_node *node, cmark_node_type child) {
  return node->type == fenced_div_type && CMARK_NODE_TYPE_BLOCK_P(child) &&
         child != CMARK_NODE_ITEM;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return node->type == fenced_div_type ? "fenced_div" : "<unknown>";
}

static const char *xml_attr(cmark_syntax_extension *, cmark_node *node) {
  div_data *data = data_of(node);
  return data ? data->xml_attr : nullptr;
}

// A value without the quote marks that enclose it whole.
static std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The value of key=value in an attribute group; empty when the key is
// absent.
static std::string_view attribute_value(std::string_view group, std::string_view key) {
  if (group.size() < 2 || group.front() != '{')
    return {};
  brace_token token;
  for (brace_tokens tokens(group.substr(1, group.size() - 2)); tokens.next(&token);)
    if (token.kind == brace_kind::key_value && token.name == key)
      return unquoted(token.value);
  return {};
}

// Whether the div has class name: the word of "::: name", or ".name" in
// its group.
static bool has_class(std::string_view attrs, std::string_view name) {
  if (attrs.size() < 2 || attrs.front() != '{')
    return attrs == name;
  brace_token token;
  for (brace_tokens tokens(attrs.substr(1, attrs.size() - 2)); tokens.next(&token);)
    if (token.kind == brace_kind::class_name && token.name == name)
      return true;
  return false;
}

struct known_div {
  const char *name;
  const char *title; // a callout's default title; nullptr for a theorem-like environment
};

// Callouts and the boxes of R books become a titled box; theorem-like
// classes become the environment of their name (amsthm's in a standalone
// document's preamble).
static const known_div known_divs[] = {
    {"callout-note", "Note"},
    {"callout-tip", "Tip"},
    {"callout-warning", "Warning"},
    {"callout-important", "Important"},
    {"callout-caution", "Caution"},
    {"rmdnote", "Note"},
    {"rmdtip", "Tip"},
    {"rmdwarning", "Warning"},
    {"rmdimportant", "Important"},
    {"rmdcaution", "Caution"},
    {"theorem", nullptr},
    {"lemma", nullptr},
    {"corollary", nullptr},
    {"proposition", nullptr},
    {"conjecture", nullptr},
    {"definition", nullptr},
    {"example", nullptr},
    {"exercise", nullptr},
    {"hypothesis", nullptr},
    {"remark", nullptr},
    {"solution", nullptr},
    {"proof", nullptr},
};

static const known_div *known_class(std::string_view attrs) {
  for (const known_div &div : known_divs)
    if (has_class(attrs, div.name))
      return &div;
  return nullptr;
}

static bool is_callout(const known_div *div) {
  return div && div->title && std::strncmp(div->name, "callout-", 8) == 0;
}

// The title a callout shows: its title attribute, or none when its first
// child is a heading (which then is the title), or the default of its kind.
static std::string_view callout_title(cmark_node *node, const known_div *div, bool *from_heading) {
  std::string_view attrs = fenced_div_attributes(node);
  std::string_view title = attribute_value(attrs, "title");
  *from_heading = false;
  if (!title.empty())
    return title;
  if (node->first_child && node->first_child->type == CMARK_NODE_HEADING) {
    *from_heading = true;
    return {};
  }
  return div->title;
}

const char *fenced_div_latex_environment(cmark_node *node) {
  const char *attrs = fenced_div_attributes(node);
  const known_div *div = attrs ? known_class(attrs) : nullptr;
  return div ? (div->title ? "scrivletcallout" : div->name) : nullptr;
}

// The kind of a callout box, which sets its colour: "note" of
// "callout-note" and of "rmdnote".
static const char *callout_kind(const known_div *div) {
  const char *name = div->name;
  return std::strncmp(name, "callout-", 8) == 0 ? name + 8 : name + 3;
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  cmark_strbuf *html = renderer->html;
  if (!entering) {
    html_render_cr(html);
    cmark_strbuf_puts(html, "</div>\n");
    return;
  }
  std::string_view attrs = fenced_div_attributes(node);
  html_render_cr(html);
  cmark_strbuf_puts(html, "<div");
  html_render_sourcepos(node, html, options);
  if (!attrs.empty() && attrs.front() == '{') {
    cmark_strbuf attributes;
    cmark_strbuf_init(html->mem, &attributes, 0);
    attrs_to_html(&attributes, attrs.substr(1, attrs.size() - 2), "", safe_output(options));
    if (attributes.size > 0) {
      cmark_strbuf_putc(html, ' ');
      cmark_strbuf_put(html, attributes.ptr, attributes.size);
    }
    cmark_strbuf_free(&attributes);
  } else {
    cmark_strbuf_puts(html, " class=\"");
    html_escape(html, attrs.data(), attrs.size());
    cmark_strbuf_putc(html, '"');
  }
  cmark_strbuf_puts(html, ">\n");
  const known_div *div = known_class(attrs);
  if (is_callout(div)) {
    bool from_heading;
    std::string_view title = callout_title(node, div, &from_heading);
    if (!from_heading) {
      cmark_strbuf_puts(html, "<p class=\"callout-title\">");
      html_escape(html, title.data(), title.size());
      cmark_strbuf_puts(html, "</p>\n");
    }
  }
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  std::string_view attrs = fenced_div_attributes(node);
  const known_div *div = known_class(attrs);
  renderer->cr(renderer);
  if (!div) {
    renderer->out(renderer, node, entering ? "\\begingroup" : "\\endgroup", false, LITERAL);
    renderer->cr(renderer);
    return;
  }
  const char *env = div->title ? "scrivletcallout" : div->name;
  if (!entering) {
    renderer->out(renderer, node, "\\end{", false, LITERAL);
    renderer->out(renderer, node, env, false, LITERAL);
    renderer->out(renderer, node, "}", false, LITERAL);
    renderer->blankline(renderer);
    return;
  }
  renderer->out(renderer, node, "\\begin{", false, LITERAL);
  renderer->out(renderer, node, env, false, LITERAL);
  renderer->out(renderer, node, "}", false, LITERAL);
  if (div->title) {
    renderer->out(renderer, node, "{", false, LITERAL);
    renderer->out(renderer, node, callout_kind(div), false, LITERAL);
    renderer->out(renderer, node, "}", false, LITERAL);
  }
  std::string_view title = attribute_value(attrs, "title");
  bool from_heading = false;
  if (div->title)
    title = callout_title(node, div, &from_heading);
  if (div->title || !title.empty()) {
    // The title goes through the renderer's escaping, a NUL-terminated copy.
    cmark_mem *mem = cmark_node_mem(node);
    char *text = copy_text(mem, title.data(), title.size());
    renderer->out(renderer, node, div->title ? "{" : "[", false, LITERAL);
    if (text)
      renderer->out(renderer, node, text, false, NORMAL);
    renderer->out(renderer, node, div->title ? "}" : "]", false, LITERAL);
    mem->free(text);
  }
  renderer->cr(renderer);
}

// CommonMark output writes the fences back, so that the div reads the same.
static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                              cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  renderer->blankline(renderer);
  renderer->out(renderer, node, ":::", false, LITERAL);
  if (entering) {
    renderer->out(renderer, node, " ", false, LITERAL);
    renderer->out(renderer, node, fenced_div_attributes(node), false, LITERAL);
  }
  renderer->blankline(renderer);
}

// Man pages and plain text show the div's blocks as they are.
static void plain_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *,
                         cmark_event_type, int) {
  renderer->cr(renderer);
}

static void opaque_free(cmark_syntax_extension *, cmark_mem *mem, cmark_node *node) {
  div_data *data = data_of(node);
  if (!data)
    return;
  mem->free(data->attrs);
  mem->free(data->xml_attr);
  mem->free(data);
  node->as.opaque = nullptr;
}

cmark_syntax_extension *create_fenced_divs_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("fenceddivs");
  cmark_syntax_extension_set_match_block_func(ext, match_block);
  cmark_syntax_extension_set_open_block_func(ext, open_block);
  cmark_syntax_extension_set_can_contain_func(ext, can_contain);
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_xml_attr_func(ext, xml_attr);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_man_render_func(ext, plain_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, plain_render);
  cmark_syntax_extension_set_opaque_free_func(ext, opaque_free);
  fenced_div_type = cmark_syntax_extension_add_node(0);
  return ext;
}
