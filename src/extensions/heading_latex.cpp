/*
 * Writes headings and links to labels as LaTeX, through a renderer that calls in once on entering
 * a node and once on leaving it. The opening command goes out first, the children render in
 * between, and the closing brace and label follow. Text is sent unescaped, so ids and link targets
 * are held to one set of bytes, shared by is_label and is_label_link.
 */
#include "extensions/heading_latex.h"

#include <cstring>

#include "extensions/heading_group.h"

static bool is_label_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::strchr("-_:.", c) != nullptr;
}

// A label that LaTeX takes as it is: the bytes that ids are made of.
static bool is_label(const char *text) {
  if (text == nullptr || *text == '\0')
    return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (!is_label_byte(*p))
      return false;
  return true;
}

// "#a-b" passes; "#" alone is too short, and "#a%20b" fails on the percent sign.
bool is_label_link(const cmark_chunk &url) {
  if (url.len < 2 || url.data[0] != '#')
    return false;
  for (bufsize_t i = 1; i < url.len; i++)
    if (!is_label_byte(url.data[i]))
      return false;
  return true;
}

static void put_latex(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

void heading_latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                          cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (node->type == CMARK_NODE_LINK) {
    if (entering) {
      put_latex(renderer, node, "\\hyperref[");
      // The + 1 drops the "#" untested, so a link must have passed is_label_link before it is
      // rendered here.
      put_latex(renderer, node, cmark_node_get_url(node) + 1);
      put_latex(renderer, node, "]{");
    } else {
      put_latex(renderer, node, "}");
    }
    return;
  }
  auto *record = static_cast<heading_record *>(node->user_data);
  static const char *const commands[] = {"\\section", "\\subsection", "\\subsubsection",
                                         "\\paragraph", "\\subparagraph"};
  int level = node->as.heading.level;
  if (entering) {
    if (level >= 1 && level <= 5) {
      put_latex(renderer, node, commands[level - 1]);
      if (record->unnumbered)
        put_latex(renderer, node, "*");
    }
    // Written at every level, since leaving always writes the closing brace: level 6 gives a bare
    // "{Title}", level 2 unnumbered "\subsection*{Title}".
    put_latex(renderer, node, "{");
    return;
  }
  put_latex(renderer, node, "}");
  if (is_label(record->id)) {
    put_latex(renderer, node, "\\label{");
    put_latex(renderer, node, record->id);
    put_latex(renderer, node, "}");
  }
  renderer->blankline(renderer);
}
