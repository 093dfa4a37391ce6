#include "render/latex_layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extensions/block_walk.h"
#include "extensions/latex_image.h"
#include "extensions/shared.h"
#include "extensions/table_captions.h"

namespace {

void put_literal(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

bool has_extension_named(cmark_node *node, const char *name) {
  return node->extension != nullptr && node->extension->name != nullptr &&
         std::strcmp(node->extension->name, name) == 0;
}

bool is_math(cmark_node *node) { return has_extension_named(node, "math"); }

// Nodes whose literal slot holds their text.
bool holds_literal(cmark_node *node) {
  return node->type == CMARK_NODE_TEXT || node->type == CMARK_NODE_CODE || is_math(node);
}

size_t code_points(const cmark_chunk &text) {
  size_t count = 0;
  for (bufsize_t i = 0; i < text.len; i++)
    if ((text.data[i] & 0xC0) != 0x80)
      count++;
  return count;
}

// The characters a cell shows, as a measure of the width it wants.
size_t text_length(cmark_node *cell) {
  size_t length = 0;
  for (cmark_node *node = cell->first_child; node; node = next_node(node, cell))
    if (holds_literal(node) && node->as.literal.data)
      length += code_points(node->as.literal);
  return length;
}

bool is_table(cmark_node *node) {
  return has_extension_named(node, "table") && cmark_gfm_extensions_get_table_columns(node) > 0;
}

// A table directly in the document may run over pages; one in a list, a
// quote or a footnote's text is set as a box where it stands.
bool is_long_table(cmark_node *table) {
  return table->parent == nullptr || table->parent->type == CMARK_NODE_DOCUMENT;
}

// About as many characters of the body font as fit in a line of the
// article class; a table that wants more gets wrapping columns.
constexpr double line_characters = 72.0;

// Shares the line out: a column that wants less than an even share of what
// is left gets what it wants, the others divide the rest by their lengths.
void share_widths(const size_t *want, double *share, size_t n) {
  double left = 1.0;
  size_t open = n;
  bool *fixed = static_cast<bool *>(std::calloc(n, sizeof(bool)));
  if (fixed == nullptr) {
    for (size_t i = 0; i < n; i++)
      share[i] = 1.0 / static_cast<double>(n);
    return;
  }
  bool changed = true;
  while (changed && open > 0) {
    changed = false;
    double even = left / static_cast<double>(open);
    for (size_t i = 0; i < n; i++) {
      double natural = (static_cast<double>(want[i]) + 2.0) / line_characters;
      if (!fixed[i] && natural <= even) {
        fixed[i] = true;
        share[i] = natural;
        left -= natural;
        open--;
        changed = true;
      }
    }
  }
  double rest = 0;
  for (size_t i = 0; i < n; i++)
    if (!fixed[i])
      rest += static_cast<double>(want[i]);
  for (size_t i = 0; i < n; i++)
    if (!fixed[i])
      share[i] = rest > 0 ? left * static_cast<double>(want[i]) / rest : left / open;
  std::free(fixed);
}

void put_column_spec(cmark_renderer *renderer, cmark_node *table) {
  size_t n = cmark_gfm_extensions_get_table_columns(table);
  const uint8_t *align = cmark_gfm_extensions_get_table_alignments(table);
  size_t *want = static_cast<size_t *>(std::calloc(n, sizeof(size_t)));
  double *share = static_cast<double *>(std::calloc(n, sizeof(double)));
  size_t total = 0;
  if (want != nullptr && share != nullptr) {
    for (cmark_node *row = table->first_child; row; row = row->next) {
      size_t i = 0;
      for (cmark_node *cell = row->first_child; cell && i < n; cell = cell->next, i++) {
        size_t length = text_length(cell);
        if (length > want[i])
          want[i] = length;
      }
    }
    for (size_t i = 0; i < n; i++)
      total += want[i] + 3;
  }
  bool wrap = want != nullptr && share != nullptr && static_cast<double>(total) > line_characters;
  if (wrap)
    share_widths(want, share, n);
  put_literal(renderer, table, "@{}");
  // With no space outside the first and last columns, the columns and the
  // 2(n - 1) column gaps fill the line exactly.
  double gaps = 2.0 * static_cast<double>(n - 1) / static_cast<double>(n);
  for (size_t i = 0; i < n; i++) {
    char a = align ? static_cast<char>(align[i]) : 0;
    if (!wrap) {
      put_literal(renderer, table, a == 'c' ? "c" : a == 'r' ? "r" : "l");
      continue;
    }
    char column[160];
    std::snprintf(column, sizeof column,
                  ">{%s\\arraybackslash}p{\\dimexpr %.4f\\linewidth-%.4f\\tabcolsep\\relax}",
                  a == 'c'   ? "\\centering"
                  : a == 'r' ? "\\raggedleft"
                             : "\\raggedright",
                  share[i], gaps);
    put_literal(renderer, table, column);
  }
  put_literal(renderer, table, "@{}");
  std::free(want);
  std::free(share);
}

// A longtable's caption, from the caption node after the table, whose own
// hook then writes nothing.
void put_table_caption(cmark_renderer *renderer, cmark_node *table, int options) {
  cmark_node *caption = table_caption_of(table);
  if (!caption)
    return;
  put_literal(renderer, table, "\\caption{");
  put_latex_inlines(renderer, table, caption->first_child, options);
  put_literal(renderer, table, "}");
  if (const char *id = table_caption_id(caption)) {
    put_literal(renderer, table, "\\label{");
    put_literal(renderer, table, id);
    put_literal(renderer, table, "}");
  }
  put_literal(renderer, table, "\\tabularnewline");
  renderer->cr(renderer);
}

void table_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                  cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  bool long_table = is_long_table(node);
  if (entering) {
    renderer->cr(renderer);
    put_literal(renderer, node,
                long_table ? "\\begin{longtable}[]{" : "\\noindent\\begin{tabular}{");
    put_column_spec(renderer, node);
    put_literal(renderer, node, "}");
    renderer->cr(renderer);
    if (long_table)
      put_table_caption(renderer, node, options);
    put_literal(renderer, node, "\\toprule");
    renderer->cr(renderer);
  } else {
    put_literal(renderer, node, long_table ? "\\end{longtable}" : "\\end{tabular}");
    renderer->blankline(renderer);
  }
}

void row_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (entering)
    return;
  renderer->cr(renderer);
  if (cmark_gfm_extensions_get_table_row_is_header(node)) {
    put_literal(renderer, node, "\\midrule");
    renderer->cr(renderer);
    if (is_long_table(node->parent)) {
      // The header row comes again at the top of every page.
      put_literal(renderer, node, "\\endhead");
      renderer->cr(renderer);
    }
  }
  if (node->next == nullptr) {
    put_literal(renderer, node, "\\bottomrule");
    renderer->cr(renderer);
  }
}

void cell_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                 cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  bool header = node->parent && cmark_gfm_extensions_get_table_row_is_header(node->parent);
  if (entering) {
    if (header)
      put_literal(renderer, node, "\\textbf{");
    return;
  }
  if (header)
    put_literal(renderer, node, "}");
  put_literal(renderer, node, node->next ? " & " : " \\\\");
}

void open_task_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                      cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    put_literal(renderer, node, "\\item[$\\square$] ");
  else
    renderer->cr(renderer);
}

void done_task_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                      cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER)
    put_literal(renderer, node, "\\item[$\\boxtimes$] ");
  else
    renderer->cr(renderer);
}

// Short spans cannot run far past the margin, and keep the engine's form.
constexpr bufsize_t breakable_code_length = 12;

void code_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                 cmark_event_type ev_type, int) {
  if (ev_type != CMARK_EVENT_ENTER)
    return;
  const cmark_chunk &code = node->as.literal;
  const char *text = code.data ? reinterpret_cast<const char *>(code.data) : "";
  size_t len = code.data && code.len > 0 ? static_cast<size_t>(code.len) : 0;
  if (code.len >= breakable_code_length) {
    put_breakable_code(renderer, node, text, len);
    return;
  }
  put_literal(renderer, node, "\\texttt{");
  renderer->out(renderer, node, text, false, NORMAL);
  put_literal(renderer, node, "}");
}

// The engine's image, when pdflatex cannot include it: its description,
// which the renderer writes between the two halves, and a note.
void image_note_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                       cmark_event_type ev_type, int) {
  if (ev_type == CMARK_EVENT_ENTER) {
    put_image_note_open(renderer, node);
    return;
  }
  const char *url = cmark_node_get_url(node);
  put_image_note_close(renderer, node, url ? url : "");
}

// Extensions of the package's that are never registered: they only lend
// their render hooks to the nodes they are tied to.
cmark_syntax_extension *hook_extension(const char *name, cmark_common_render_func render) {
  cmark_syntax_extension *made = cmark_syntax_extension_new(name);
  cmark_syntax_extension_set_latex_render_func(made, render);
  return made;
}

cmark_syntax_extension *table_extension() {
  static cmark_syntax_extension *made = hook_extension("latex table", table_render);
  return made;
}
cmark_syntax_extension *row_extension() {
  static cmark_syntax_extension *made = hook_extension("latex table row", row_render);
  return made;
}
cmark_syntax_extension *cell_extension() {
  static cmark_syntax_extension *made = hook_extension("latex table cell", cell_render);
  return made;
}
cmark_syntax_extension *open_task_extension() {
  static cmark_syntax_extension *made = hook_extension("latex open task", open_task_render);
  return made;
}
cmark_syntax_extension *done_task_extension() {
  static cmark_syntax_extension *made = hook_extension("latex done task", done_task_render);
  return made;
}
cmark_syntax_extension *code_extension() {
  static cmark_syntax_extension *made = hook_extension("latex code span", code_render);
  return made;
}
cmark_syntax_extension *image_note_extension() {
  static cmark_syntax_extension *made = hook_extension("latex image note", image_note_render);
  return made;
}

// The table extension's data on its nodes (the alignments, a row's header
// mark) is freed with the tree through the hook of the node's extension:
// the hook extensions that take the nodes over pass it on.
void keep_table_data_free(cmark_syntax_extension *from) {
  cmark_syntax_extension *takers[] = {table_extension(), row_extension(), cell_extension()};
  for (cmark_syntax_extension *taker : takers)
    if (taker->opaque_free_func == nullptr)
      taker->opaque_free_func = from->opaque_free_func;
}

void claim_table(cmark_node *table) {
  keep_table_data_free(table->extension);
  table->extension = table_extension();
  for (cmark_node *row = table->first_child; row; row = row->next) {
    row->extension = row_extension();
    for (cmark_node *cell = row->first_child; cell; cell = cell->next)
      cell->extension = cell_extension();
  }
}

// Inline content that a PDF bookmark cannot hold as it is.
bool needs_plain_bookmark(cmark_node *heading) {
  for (cmark_node *node = heading->first_child; node; node = next_node(node, heading)) {
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      if (node->extension == nullptr)
        continue;
      return true;
    default: return true;
    }
  }
  return false;
}

void put_bookmark_text(cmark_strbuf *out, const cmark_chunk &text) {
  for (bufsize_t i = 0; i < text.len; i++) {
    unsigned char c = text.data[i];
    switch (c) {
    case '\\': cmark_strbuf_puts(out, "\\textbackslash{}"); break;
    case '^': cmark_strbuf_puts(out, "\\textasciicircum{}"); break;
    case '~': cmark_strbuf_puts(out, "\\textasciitilde{}"); break;
    case '{':
    case '}':
    case '#':
    case '$':
    case '%':
    case '&':
    case '_':
      cmark_strbuf_putc(out, '\\');
      cmark_strbuf_putc(out, c);
      break;
    case '\n':
    case '\r': cmark_strbuf_putc(out, ' '); break;
    default: cmark_strbuf_putc(out, c);
    }
  }
}

// The heading's text for the bookmark: literal text, code and math, without
// footnotes (whose text may hang under their references).
void collect_bookmark(cmark_node *heading, cmark_strbuf *out) {
  cmark_node *node = heading->first_child;
  while (node) {
    if (node->type == CMARK_NODE_FOOTNOTE_REFERENCE) {
      cmark_node *skip = node;
      node = nullptr;
      for (; skip != heading; skip = skip->parent)
        if (skip->next) {
          node = skip->next;
          break;
        }
      continue;
    }
    if (holds_literal(node) && node->as.literal.data)
      put_bookmark_text(out, node->as.literal);
    else if (node->type == CMARK_NODE_SOFTBREAK || node->type == CMARK_NODE_LINEBREAK)
      cmark_strbuf_putc(out, ' ');
    node = next_node(node, heading);
  }
}

// \texorpdfstring around the heading's content: LaTeX for the page, plain
// text for the bookmark, which would otherwise hold commands such as \url
// that break the next run.
void wrap_for_bookmark(cmark_node *heading) {
  cmark_mem *mem = cmark_node_mem(heading);
  cmark_node *wrapper = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_INLINE, mem);
  if (wrapper == nullptr)
    return;
  cmark_strbuf plain;
  cmark_strbuf_init(mem, &plain, 0);
  cmark_strbuf_puts(&plain, "}{");
  collect_bookmark(heading, &plain);
  cmark_strbuf_putc(&plain, '}');
  cmark_node_set_on_enter(wrapper, "\\texorpdfstring{");
  cmark_node_set_on_exit(wrapper, cmark_strbuf_cstr(&plain));
  cmark_strbuf_free(&plain);
  move_children(heading, wrapper);
  heading->first_child = wrapper;
  heading->last_child = wrapper;
  wrapper->parent = heading;
}

} // namespace

void lay_out_latex_node(cmark_node *node) {
  switch (node->type) {
  case CMARK_NODE_ITEM:
    if (has_extension_named(node, "tasklist"))
      node->extension = cmark_gfm_extensions_get_tasklist_item_checked(node)
                            ? done_task_extension()
                            : open_task_extension();
    break;
  case CMARK_NODE_CODE:
    if (node->extension == nullptr && !in_heading(node))
      node->extension = code_extension();
    break;
  case CMARK_NODE_IMAGE:
    if (node->extension == nullptr && !latex_can_include(cmark_node_get_url(node)))
      node->extension = image_note_extension();
    break;
  case CMARK_NODE_HEADING:
    if (node->first_child && needs_plain_bookmark(node))
      wrap_for_bookmark(node);
    break;
  default:
    if (is_table(node))
      claim_table(node);
  }
}
