#include "extensions/attributes.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "extensions/attr_converter.h"
#include "extensions/block_walk.h"
#include "extensions/rawblock.h"
#include "extensions/shared.h"

static std::string_view trimmed_info(cmark_node *node) {
  const cmark_chunk &info = node->as.code.info;
  if (info.data == nullptr || info.len <= 0)
    return {};
  std::string_view text(reinterpret_cast<const char *>(info.data), static_cast<size_t>(info.len));
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// A group that opens with "{=" names a raw output format and is left to the
// raw-block extension, whichever of the two is attached first.
static bool is_attribute_group(std::string_view text) {
  return text.size() >= 2 && text.front() == '{' && text.back() == '}' && text[1] != '=';
}

static bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The engine of a knitr chunk, as in {r}, {r label, echo=FALSE} or
// {python}: a bare word first, ended by a blank, a comma or the group's end.
// Empty when the group opens otherwise; the rest is knitr's, not the page's.
static std::string_view chunk_engine(std::string_view inner) {
  size_t start = 0;
  while (start < inner.size() && is_blank(inner[start]))
    start++;
  size_t end = start;
  while (end < inner.size() && is_word_byte(inner[end]))
    end++;
  if (end == start || (end < inner.size() && !is_blank(inner[end]) && inner[end] != ','))
    return {};
  return inner.substr(start, end - start);
}

size_t chunk_option_lines(cmark_node *code_block) {
  if (code_block->type != CMARK_NODE_CODE_BLOCK)
    return 0;
  std::string_view group = trimmed_info(code_block);
  if (!is_attribute_group(group) || chunk_engine(group.substr(1, group.size() - 2)).empty())
    return 0;
  const cmark_chunk &code = code_block->as.code.literal;
  std::string_view text(reinterpret_cast<const char *>(code.data),
                        code.data && code.len > 0 ? static_cast<size_t>(code.len) : 0);
  size_t end = 0;
  while (end < text.size()) {
    size_t at = end;
    while (at < text.size() && is_blank(text[at]))
      at++;
    if (text.compare(at, 2, "#|") != 0)
      break;
    size_t line_end = text.find('\n', at);
    end = line_end == std::string_view::npos ? text.size() : line_end + 1;
  }
  return end;
}

static cmark_syntax_extension *attributes_extension = nullptr;

void claim_code_block(cmark_node *node, bool raw_blocks) {
  if (node->type != CMARK_NODE_CODE_BLOCK)
    return;
  if (node->extension == nullptr && is_attribute_group(trimmed_info(node)))
    cmark_node_set_syntax_extension(node, attributes_extension);
  if (raw_blocks)
    claim_raw_block(node);
}

bool code_blocks_claimed_by_math(cmark_parser *parser) {
  bool after = false;
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next) {
    auto *extension = static_cast<cmark_syntax_extension *>(item->data);
    if (extension == attributes_extension) {
      after = true;
      continue;
    }
    if (!after)
      continue;
    if (std::strcmp(extension->name, "math") == 0)
      return true;
    if (extension->postprocess_func && std::strcmp(extension->name, "autolink") != 0)
      return false;
  }
  return false;
}

static cmark_node *postprocess(cmark_syntax_extension *, cmark_parser *parser, cmark_node *root) {
  if (code_blocks_claimed_by_math(parser))
    return root;
  bool raw_blocks = raw_blocks_made_by_attributes(parser);
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    claim_code_block(node, raw_blocks);
  return root;
}

// A knitr chunk's header may hold backticks ({r x, fig.cap = "The `f()`
// call"}), which no backtick fence's info string may: the engine reads the
// line as a paragraph, and prose and code would swap below it. Such a line,
// three or more backticks and a group that names an engine, opens the fenced
// block here; the engine then reads it as its own (the rest of the line is
// the info string, a line of as many backticks closes it).
static cmark_node *open_block(cmark_syntax_extension *, int indented, cmark_parser *parser,
                              cmark_node *parent, unsigned char *input, int len) {
  if (indented)
    return nullptr;
  int start = cmark_parser_get_first_nonspace(parser);
  if (start < 0 || start >= len || input[start] != '`')
    return nullptr;
  int ticks = start;
  while (ticks < len && input[ticks] == '`')
    ticks++;
  if (ticks - start < 3)
    return nullptr;
  std::string_view rest(reinterpret_cast<const char *>(input + ticks),
                        static_cast<size_t>(len - ticks));
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || is_blank(rest.back())))
    rest.remove_suffix(1);
  while (!rest.empty() && is_blank(rest.front()))
    rest.remove_prefix(1);
  if (!is_attribute_group(rest) || rest.find('`') == std::string_view::npos ||
      chunk_engine(rest.substr(1, rest.size() - 2)).empty())
    return nullptr;
  cmark_node *block = cmark_parser_add_child(parser, parent, CMARK_NODE_CODE_BLOCK, start + 1);
  if (!block)
    return nullptr;
  block->as.code.fenced = 1;
  block->as.code.fence_char = '`';
  block->as.code.fence_length = static_cast<uint8_t>(ticks - start > 255 ? 255 : ticks - start);
  block->as.code.fence_offset = static_cast<uint8_t>(start - cmark_parser_get_offset(parser));
  block->as.code.info = cmark_chunk_literal("");
  cmark_parser_advance_offset(parser, reinterpret_cast<const char *>(input),
                              ticks - cmark_parser_get_offset(parser), 0);
  return block;
}

std::string_view code_block_language(cmark_node *node) {
  if (node->type != CMARK_NODE_CODE_BLOCK)
    return {};
  std::string_view info = trimmed_info(node);
  if (!is_attribute_group(info)) {
    size_t end = 0;
    while (end < info.size() && !is_blank(info[end]) && info[end] != '{')
      end++;
    return info.substr(0, end);
  }
  std::string_view inner = info.substr(1, info.size() - 2);
  std::string_view engine = chunk_engine(inner);
  if (!engine.empty())
    return engine;
  // The first class of the group: ".r".
  for (size_t i = 0; i < inner.size(); i++) {
    if (inner[i] != '.' || (i > 0 && !is_blank(inner[i - 1])))
      continue;
    size_t end = i + 1;
    while (end < inner.size() &&
           (is_word_byte(inner[end]) || inner[end] == '+' || inner[end] == '-'))
      end++;
    return inner.substr(i + 1, end - i - 1);
  }
  return {};
}

static void escape_code_text(cmark_strbuf *html, cmark_node *, const unsigned char *text,
                             size_t len, void *) {
  houdini_escape_html0(html, text, static_cast<bufsize_t>(len), 0);
}

void put_code_block_html(cmark_strbuf *html, cmark_node *node, int options,
                         code_text_writer write_text, void *context) {
  std::string_view group = trimmed_info(node);
  cmark_strbuf attrs;
  cmark_strbuf_init(html->mem, &attrs, 0);
  if (is_attribute_group(group)) {
    std::string_view inner = group.substr(1, group.size() - 2);
    std::string_view engine = chunk_engine(inner);
    if (!engine.empty()) {
      // Word bytes only, so nothing to escape.
      cmark_strbuf_puts(&attrs, "class=\"language-");
      cmark_strbuf_put(&attrs, reinterpret_cast<const unsigned char *>(engine.data()),
                       static_cast<bufsize_t>(engine.size()));
      cmark_strbuf_putc(&attrs, '"');
    } else {
      attrs_to_html(&attrs, inner, "language-", safe_output(options));
    }
  } else if (node->as.code.info.len > 0) {
    // As the engine writes a plain fenced block: its first word, escaped.
    const cmark_chunk &info = node->as.code.info;
    bufsize_t first = 0;
    while (first < info.len && !cmark_isspace(info.data[first]))
      first++;
    cmark_strbuf_puts(&attrs, "class=\"language-");
    houdini_escape_html0(&attrs, info.data, first, 0);
    cmark_strbuf_putc(&attrs, '"');
  }

  html_render_cr(html);
  cmark_strbuf_puts(html, "<pre");
  html_render_sourcepos(node, html, options);
  cmark_strbuf_puts(html, "><code");
  if (attrs.size > 0) {
    cmark_strbuf_putc(html, ' ');
    cmark_strbuf_put(html, attrs.ptr, attrs.size);
  }
  cmark_strbuf_free(&attrs);
  cmark_strbuf_putc(html, '>');
  size_t options_end = chunk_option_lines(node);
  const cmark_chunk &code = node->as.code.literal;
  if (code.data != nullptr && code.len > 0)
    write_text(html, node, code.data + options_end, static_cast<size_t>(code.len) - options_end,
               context);
  cmark_strbuf_puts(html, "</code></pre>\n");
}

static void html_render(cmark_syntax_extension *extension, cmark_html_renderer *renderer,
                        cmark_node *node, cmark_event_type ev_type, int options) {
  (void)extension;
  if (ev_type == CMARK_EVENT_ENTER)
    put_code_block_html(renderer->html, node, options, escape_code_text, nullptr);
}

cmark_syntax_extension *create_attributes_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("attributes");
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_postprocess_func(extension, postprocess);
  cmark_syntax_extension_set_open_block_func(extension, open_block);
  attributes_extension = extension;
  return extension;
}
