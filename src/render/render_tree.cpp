#include "render/render_tree.h"

#include "engine/codes.h"

#include "render/latex_output.h"
#include "render/output_mends.h"
#include "engine/allocator.h"
#include "render/render_guard.h"
#include "render/highlight.h"
#include "extensions/footnote_names.h"
#include "extensions/headingattrs.h"
#include "extensions/user_content.h"

char *render_tree(cmark_parser *parser, cmark_node *root, const tree_render &how,
                  document_facts *facts) {
  int options = how.options;
  if (facts != nullptr) {
    // A page has ids on its headings, with anchors to them.
    if (how.format == FORMAT_HTML) {
      if (how.heading_ids)
        give_heading_ids(root);
      options |= OPT_HEADING_ANCHORS;
    }
    // Before the LaTeX layout lends its own hooks to tables and other nodes,
    // which would hide their types.
    collect_facts(root, facts);
  }
  char *rendered = nullptr;
  switch (how.format) {
  case FORMAT_HTML: {
    if (how.safe)
      prefix_fragment_links(root);
    if (how.highlight)
      claim_highlighted_html_code(root, options);
    char *html = cmark_render_html(root, options, cmark_parser_get_syntax_extensions(parser));
    if (how.safe)
      prefix_footnote_ids(engine_allocator(), &html);
    return html;
  }
  case FORMAT_XML:
    name_footnotes(root);
    return mend_xml_characters(cmark_render_xml(root, options), engine_allocator());
  case FORMAT_MAN:
    prepare_man_tree(root);
    rendered = cmark_render_man(root, options, how.width);
    break;
  case FORMAT_COMMONMARK: rendered = cmark_render_commonmark(root, options, how.width); break;
  case FORMAT_TEXT: rendered = cmark_render_plaintext(root, options, how.width); break;
  case FORMAT_LATEX:
    prepare_latex_tree(root, how.safe, how.highlight);
    // A page declares the mappings in its preamble instead.
    rendered = render_latex(root, options, how.width, !how.page, how.document_size);
    break;
  default: return nullptr;
  }
  // These renderers write text through the engine's character encoder (HTML
  // and XML copy the document's bytes).
  return mend_lone_bytes(rendered, engine_allocator());
}
