/*
 * Marks a paragraph that holds one described image as a figure by tying it to this extension; the
 * node's type stays paragraph. The claim is made in the postprocess hook, or by the
 * cross-references hook when that one is attached next, and the render hooks then write the
 * wrapper. Each render hook runs on entering and on leaving the paragraph, while the engine
 * renders the image in between. Everything hangs on one static pointer, so the extension has to be
 * created before a paragraph can be claimed or recognised.
 */
#include "extensions/figures.h"

#include <cstring>
#include <string_view>

#include "extensions/brace_group.h"
#include "extensions/block_walk.h"
#include "extensions/inlineattrs.h"
#include "extensions/latexfootnotes.h"
#include "extensions/shared.h"

// The address of this object is the mark of a figure. It is null until create_figures_extension
// runs.
static cmark_syntax_extension *figures_extension = nullptr;

// Without the null test, a plain paragraph would match while figures_extension is still null.
bool is_figure(cmark_node *node) {
  return node->type == CMARK_NODE_PARAGRAPH && node->extension != nullptr &&
         node->extension == figures_extension;
}

// Holds only for a paragraph that passed makes_figure, where the first child is also the last.
static cmark_node *figure_image(cmark_node *figure) { return figure->first_child; }

// A paragraph of one image whose description is not empty. Its brace group,
// if any, is the image's by now: the extension is attached after
// "inlineattrs", whose claims run first.
static bool makes_figure(cmark_node *paragraph) {
  cmark_node *image = paragraph->first_child;
  // First and last child being the same node means there is exactly one. "![cap](a.png) text"
  // fails here, and "![](a.png)" fails below because its image has no children.
  return image && image == paragraph->last_child && image->type == CMARK_NODE_IMAGE &&
         image->first_child != nullptr;
}

bool will_be_figure_image(cmark_parser *parser, cmark_node *image) {
  cmark_node *paragraph = image->parent;
  if (!figures_extension || !paragraph || paragraph->type != CMARK_NODE_PARAGRAPH ||
      paragraph->extension != nullptr || !makes_figure(paragraph))
    return false;
  // figures_extension is shared by all parsers, so its being set does not show that this parser
  // has the extension attached.
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next)
    if (item->data == figures_extension)
      return true;
  return false;
}

// A paragraph tied to any extension is left alone, so a second call on the same node changes
// nothing.
void claim_figure(cmark_node *node) {
  if (node->type == CMARK_NODE_PARAGRAPH && node->extension == nullptr && makes_figure(node))
    cmark_node_set_syntax_extension(node, figures_extension);
}

bool figures_made_by_crossrefs(cmark_parser *parser) {
  for (cmark_llist *item = cmark_parser_get_syntax_extensions(parser); item; item = item->next)
    if (item->data == figures_extension)
      return item->next &&
             std::strcmp(static_cast<cmark_syntax_extension *>(item->next->data)->name,
                         "crossrefs") == 0;
  return false;
}

static cmark_node *postprocess(cmark_syntax_extension *, cmark_parser *parser, cmark_node *root) {
  if (figures_made_by_crossrefs(parser))
    return root;
  // Asked once, before the loop: claiming a node sets its extension and moves nothing, so the
  // choice of walk holds to the end.
  bool moved_text = blocks_under_inlines(root);
  for (cmark_node *node = root; node;
       node = moved_text ? next_block_or_moved_text(node, root) : next_block(node, root, false))
    claim_figure(node);
  return root;
}

static const char *get_type_string(cmark_syntax_extension *, cmark_node *node) {
  return is_figure(node) ? "figure" : "<unknown>";
}

std::string_view figure_id(cmark_node *figure) {
  const char *attrs = inline_attributes_of(figure_image(figure));
  if (!attrs)
    return {};
  std::string_view id;
  brace_token token;
  for (brace_tokens tokens(attrs); tokens.next(&token);)
    if (token.kind == brace_kind::id && !token.name.empty())
      id = token.name;
  return id;
}

// The caption is the image's description, rendered again with its markup:
// the image itself writes only its text, as the alt attribute.
static void put_html_caption(cmark_strbuf *html, cmark_node *image, int options) {
  cmark_mem *mem = html->mem;
  for (cmark_node *child = image->first_child; child; child = child->next) {
    // Each child is rendered as a root of its own into a new string, which has to go back to the
    // allocator that made it.
    char *part = cmark_render_html_with_mem(child, options, nullptr, mem);
    if (!part)
      continue;
    cmark_strbuf_puts(html, part);
    mem->free(part);
  }
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  cmark_strbuf *html = renderer->html;
  if (entering) {
    html_render_cr(html);
    cmark_strbuf_puts(html, "<figure");
    html_render_sourcepos(node, html, options);
    cmark_strbuf_puts(html, ">\n");
    return;
  }
  // Written on leaving, so the caption follows the image that the engine has just rendered.
  cmark_strbuf_puts(html, "\n<figcaption>");
  put_html_caption(html, figure_image(node), options);
  cmark_strbuf_puts(html, "</figcaption>\n</figure>\n");
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (entering) {
    renderer->cr(renderer);
    // LITERAL keeps the backslash and braces from being escaped as text.
    renderer->out(renderer, node, "\\begin{figure}[H]", false, LITERAL);
    renderer->cr(renderer);
    renderer->out(renderer, node, "\\centering", false, LITERAL);
    renderer->cr(renderer);
    return;
  }
  renderer->cr(renderer);
  renderer->out(renderer, node, "\\caption{", false, LITERAL);
  put_latex_inlines(renderer, node, figure_image(node)->first_child, options);
  renderer->out(renderer, node, "}", false, LITERAL);
  cmark_mem *mem = cmark_node_mem(node);
  std::string_view id = figure_id(node);
  // The label comes after \caption, since LaTeX's \label takes the number that \caption has just
  // set. An id that is_latex_label turns down leaves the figure without a label.
  if (is_latex_label(id)) {
    // The id is a view with a length, while out takes a NUL-terminated string, hence the copy.
    char *label = copy_text(mem, id.data(), id.size());
    if (label) {
      renderer->out(renderer, node, "\\label{", false, LITERAL);
      renderer->out(renderer, node, label, false, LITERAL);
      renderer->out(renderer, node, "}", false, LITERAL);
      mem->free(label);
    }
  }
  renderer->cr(renderer);
  renderer->out(renderer, node, "\\end{figure}", false, LITERAL);
  renderer->blankline(renderer);
}

// The other formats write the paragraph as the engine does.
static void commonmark_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *,
                              cmark_event_type, int) {
  // Runs on both events. Repeated requests do not add up, as the renderer keeps at most one blank
  // line pending.
  renderer->blankline(renderer);
}

static void man_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER) {
    renderer->cr(renderer);
    renderer->out(renderer, node, ".PP", false, LITERAL);
    renderer->cr(renderer);
  } else {
    renderer->cr(renderer);
  }
}

cmark_syntax_extension *create_figures_extension() {
  cmark_syntax_extension *ext = cmark_syntax_extension_new("figures");
  cmark_syntax_extension_set_get_type_string_func(ext, get_type_string);
  cmark_syntax_extension_set_html_render_func(ext, html_render);
  cmark_syntax_extension_set_latex_render_func(ext, latex_render);
  cmark_syntax_extension_set_commonmark_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_plaintext_render_func(ext, commonmark_render);
  cmark_syntax_extension_set_man_render_func(ext, man_render);
  cmark_syntax_extension_set_postprocess_func(ext, postprocess);
  figures_extension = ext;
  return ext;
}
