/*
 * Lets a fenced code block whose info string is "{=name}" pass its content into output of the
 * named format. After parsing, such blocks are claimed: they stay code blocks but point to this
 * extension, so the engine calls the render hooks here for them. The format is not stored; each
 * hook reads it again from the fence info, which must therefore stay unchanged until rendering is
 * done. A name that neither hook handles is still claimed, and its block writes nothing.
 */
#include "extensions/rawblock.h"

#include <cstring>
#include <string_view>

#include "extensions/block_walk.h"
#include "extensions/latex_env.h"
#include "extensions/shared.h"

enum raw_format { RAW_NONE = 0, RAW_HTML = 1, RAW_LATEX = 2, RAW_OTHER = 3 };

// The format named by an info string of the form "{=name}", blanks around it
// allowed; blanks inside the braces belong to the name.
static int raw_block_format(const char *info, size_t len) {
  if (!info || len == 0)
    return RAW_NONE;
  std::string_view text(info, len);
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return RAW_NONE;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.size() < 3 || text[0] != '{' || text[1] != '=' || text.back() != '}')
    return RAW_NONE;
  // "{=tex}" has 6 characters, so the 3 from index 2 give "tex". "{=}" gives an empty name and "{=
  // html}" gives " html"; both end as RAW_OTHER.
  std::string_view name = text.substr(2, text.size() - 3);
  if (name == "html")
    return RAW_HTML;
  if (name == "latex" || name == "tex")
    return RAW_LATEX;
  return RAW_OTHER;
}

static int block_format(cmark_node *node) {
  const char *info = cmark_node_get_fence_info(node);
  return info ? raw_block_format(info, std::strlen(info)) : RAW_NONE;
}

static cmark_syntax_extension *rawblock_extension = nullptr;

// Code blocks with any other info string keep the engine's own rendering. The extension must have
// been created first, since the pointer set here comes from create_rawblock_extension.
void claim_raw_block(cmark_node *node) {
  if (node->type == CMARK_NODE_CODE_BLOCK && block_format(node) != RAW_NONE)
    cmark_node_set_syntax_extension(node, rawblock_extension);
}

// The order of attachment decides: true only when "attributes" stands before this extension in the
// parser's list, false when it comes later or this extension is not attached.
bool raw_blocks_made_by_attributes(cmark_parser *parser) {
  bool attributes = false;
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next) {
    if (item->data == rawblock_extension)
      return attributes;
    attributes = attributes || std::strcmp(static_cast<cmark_syntax_extension *>(item->data)->name,
                                           "attributes") == 0;
  }
  return false;
}

static cmark_node *postprocess(cmark_syntax_extension *, cmark_parser *parser, cmark_node *root) {
  if (raw_blocks_made_by_attributes(parser))
    return root;
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    claim_raw_block(node);
  return root;
}

// Written straight into the output buffer, so the tag filter never sees it;
// safe output leaves raw HTML out, as the engine does its own.
static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering)
    return;
  cmark_strbuf *html = renderer->html;
  const cmark_chunk &literal = node->as.code.literal;
  switch (block_format(node)) {
  case RAW_HTML:
    if (safe_output(options))
      break;
    html_render_cr(html);
    cmark_strbuf_put(html, literal.data, literal.len);
    break;
  case RAW_LATEX: {
    if (!literal.data || literal.len <= 0)
      return;
    cmark_mem *mem = cmark_node_mem(node);
    // The literal is a pointer with a length, so the check gets a terminated copy.
    char *text = copy_text(mem, literal.data, static_cast<size_t>(literal.len));
    if (!text)
      return;
    int accepted = is_latex_env(text);
    mem->free(text);
    if (!accepted)
      return;
    html_render_cr(html);
    // Escaped, so "a < b" arrives as text; this case therefore does not ask safe_output.
    cmark_strbuf_puts(html, "<p>\n");
    html_escape_text(html, literal.data, static_cast<size_t>(literal.len));
    cmark_strbuf_puts(html, "</p>\n");
    break;
  }
  default: break;
  }
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (!entering || block_format(node) != RAW_LATEX)
    return;
  const cmark_chunk &literal = node->as.code.literal;
  size_t len = literal.data && literal.len > 0 ? static_cast<size_t>(literal.len) : 0;
  // Trailing line ends are cut because blankline sets the distance to the next block: "x\n\n" is
  // written as "x".
  while (len && (literal.data[len - 1] == '\n' || literal.data[len - 1] == '\r'))
    len--;
  cmark_mem *mem = cmark_node_mem(node);
  char *text = copy_text(mem, literal.data, len);
  if (!text)
    return;
  renderer->out(renderer, node, text, false, LITERAL);
  renderer->blankline(renderer);
  mem->free(text);
}

cmark_syntax_extension *create_rawblock_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("rawblock");
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  rawblock_extension = ext;
  return ext;
}
