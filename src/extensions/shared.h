// Small helpers that several extensions share. The HTML ones write what the
// engine's own html.c writes with cmark_html_render_cr and
// cmark_html_render_sourcepos, which its installed headers do not declare.
#ifndef SCRIVLET_SHARED_H
#define SCRIVLET_SHARED_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine.h"

// A space or a tab, the blanks of the extensions' syntax.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line feed unless the output is empty or already ends in one: a block
// starts on a line of its own.
inline void html_render_cr(cmark_strbuf *html) {
  if (html->size > 0 && html->ptr[html->size - 1] != '\n')
    cmark_strbuf_putc(html, '\n');
}

// The data-sourcepos attribute, with its leading space, when the option asks for it.
inline void html_render_sourcepos(cmark_node *node, cmark_strbuf *html, int options) {
  if (!(options & CMARK_OPT_SOURCEPOS))
    return;
  char sourcepos[96];
  std::snprintf(sourcepos, sizeof sourcepos, " data-sourcepos=\"%d:%d-%d:%d\"",
                cmark_node_get_start_line(node), cmark_node_get_start_column(node),
                cmark_node_get_end_line(node), cmark_node_get_end_column(node));
  cmark_strbuf_puts(html, sourcepos);
}

// Text content with "<", ">" and "&" escaped and every other byte as it is
// (quotes too: not for attribute values).
inline void html_escape_text(cmark_strbuf *html, const unsigned char *data, size_t len) {
  size_t run = 0;
  for (size_t i = 0; i < len; i++) {
    const char *entity = data[i] == '<'   ? "&lt;"
                         : data[i] == '>' ? "&gt;"
                         : data[i] == '&' ? "&amp;"
                                          : nullptr;
    if (!entity)
      continue;
    cmark_strbuf_put(html, data + run, static_cast<bufsize_t>(i - run));
    cmark_strbuf_puts(html, entity);
    run = i + 1;
  }
  cmark_strbuf_put(html, data + run, static_cast<bufsize_t>(len - run));
}

// Text with the engine's full HTML escape ("&", "<", ">", '"'), fit for
// attribute values.
inline void html_escape(cmark_strbuf *html, const char *text, size_t len) {
  houdini_escape_html0(html, reinterpret_cast<const uint8_t *>(text), static_cast<bufsize_t>(len),
                       0);
}

// Letters, digits and "-_:." only: an id that a LaTeX label can hold, which
// cannot leave its braces.
inline bool is_latex_label(std::string_view id) {
  if (id.empty())
    return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == ':' || c == '.'))
      return false;
  return true;
}

// The LaTeX of the inlines from first on, rendered again by the engine's
// writer and written as it is for node: a caption that a figure or a table
// writes elsewhere than where its inlines stand. The nodes keep the hooks the
// LaTeX preparation gave them.
inline void put_latex_inlines(cmark_renderer *renderer, cmark_node *node, cmark_node *first,
                              int options) {
  cmark_mem *mem = cmark_node_mem(node);
  for (cmark_node *child = first; child; child = child->next) {
    char *part = cmark_render_latex_with_mem(child, options, 0, mem);
    if (!part)
      continue;
    size_t len = std::strlen(part);
    while (len > 0 && part[len - 1] == '\n')
      part[--len] = '\0';
    renderer->out(renderer, node, part, false, LITERAL);
    mem->free(part);
  }
}

#endif
