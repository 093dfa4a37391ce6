// What several extensions' HTML hooks write alike, as the engine's own html.c
// writes it: a line feed before a block and the source-position attribute.
#ifndef SCRIVLET_HTML_OUT_H
#define SCRIVLET_HTML_OUT_H

#include <cstdio>

#include "extensions/engine.h"

// A line feed unless the output is empty or already ends in one.
inline void html_cr(cmark_strbuf *html) {
  if (html->size > 0 && html->ptr[html->size - 1] != '\n')
    cmark_strbuf_putc(html, '\n');
}

// The data-sourcepos attribute, with its leading space, when the option asks for it.
inline void html_sourcepos(cmark_strbuf *html, cmark_node *node, int options) {
  if (!(options & CMARK_OPT_SOURCEPOS))
    return;
  char sourcepos[96];
  std::snprintf(sourcepos, sizeof sourcepos, " data-sourcepos=\"%d:%d-%d:%d\"",
                cmark_node_get_start_line(node), cmark_node_get_start_column(node),
                cmark_node_get_end_line(node), cmark_node_get_end_column(node));
  cmark_strbuf_puts(html, sourcepos);
}

#endif
