#include "render/latex_output.h"

#include <cstring>

#include "engine/utf8.h"
#include "render/latex_characters.h"

// The output function below does what gfm.13's does (render.c, S_out, with
// latex.c's outc), which finds the extension whose escapes apply on the node
// itself; older engines walk up the parents, and keep their own function.
#define OWN_LATEX_OUTPUT (CMARK_GFM_VERSION >= ((0 << 24) | (29 << 16) | (0 << 8) | 13))

#if OWN_LATEX_OUTPUT
namespace {

constexpr char begin_verbatim[] = "\\begin{Verbatim}";
constexpr char end_verbatim[] = "\\end{Verbatim}";
constexpr bufsize_t begin_length = sizeof begin_verbatim - 1;
constexpr bufsize_t end_length = sizeof end_verbatim - 1;

// From line on, the lines are inside a Verbatim block or not.
struct verbatim_change {
  bufsize_t line;
  bool inside;
};

// What the output function knows of the text written so far. A Verbatim
// block runs from the line after one that starts with begin_verbatim to a
// line that starts with end_verbatim, whose rest is outside again; whether a
// character is inside is known when it is written, since a character beyond
// ASCII cannot be part of either mark.
struct output_state {
  size_t reserve;       // what the renderer's buffer is grown to at the start
  bool map;             // a fragment: characters are mapped
  bool inside;          // whether the current line started inside a block
  bufsize_t line_start; // where the current line starts in the buffer
  bufsize_t written;    // the buffer's size when this file last wrote to it
  // Where the state changed, for a hook that truncates the buffer.
  verbatim_change *changes;
  size_t change_count, change_capacity;
  cmark_mem *mem;
};

output_state *active = nullptr;

bool is_digit(int32_t c) {
  // The engine asks cmark_isdigit((char)c), of the code point's low byte.
  return static_cast<unsigned char>(c) - '0' < 10u;
}

int32_t decode(const unsigned char *p, size_t len) {
  switch (len) {
  case 1: return p[0];
  case 2: return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  case 3: return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  default:
    return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

void note_change(output_state *s, bufsize_t line) {
  if (s->change_count == s->change_capacity) {
    size_t capacity = s->change_capacity ? 2 * s->change_capacity : 64;
    s->changes = static_cast<verbatim_change *>(
        s->mem->realloc(s->changes, capacity * sizeof(verbatim_change)));
    s->change_capacity = capacity;
  }
  s->changes[s->change_count++] = {line, s->inside};
}

// The line from s->line_start has ended with the line feed at feed.
void end_line(output_state *s, const cmark_strbuf *buf, bufsize_t feed) {
  const unsigned char *line = buf->ptr + s->line_start;
  bufsize_t len = feed - s->line_start;
  bool turns = s->inside
                   ? len >= end_length && std::memcmp(line, end_verbatim, end_length) == 0
                   : len >= begin_length && std::memcmp(line, begin_verbatim, begin_length) == 0;
  s->line_start = feed + 1;
  if (turns) {
    s->inside = !s->inside;
    note_change(s, s->line_start);
  }
}

// Whether a character written now, at the end of the buffer, is outside
// every Verbatim block.
bool outside_verbatim(const output_state *s, const cmark_strbuf *buf) {
  const unsigned char *line = buf->ptr + s->line_start;
  bufsize_t before = buf->size - s->line_start;
  if (s->inside)
    return before >= end_length && std::memcmp(line, end_verbatim, end_length) == 0;
  return before < begin_length || std::memcmp(line, begin_verbatim, begin_length) != 0;
}

void put_feed(output_state *s, cmark_strbuf *buf) {
  cmark_strbuf_putc(buf, '\n');
  if (s->map)
    end_line(s, buf, buf->size - 1);
}

// The well-formed character of len bytes at p, mapped where it is to be.
void put_character(output_state *s, cmark_strbuf *buf, const unsigned char *p, size_t len) {
  if (s->map && len >= 2) {
    char framed[32];
    const char *latex = mapped_latex(decode(p, len), framed);
    if (latex != nullptr && outside_verbatim(s, buf)) {
      cmark_strbuf_puts(buf, latex);
      return;
    }
  }
  cmark_strbuf_put(buf, p, static_cast<bufsize_t>(len));
}

// Bytes that reached the buffer without this file, or that go into it as
// they are: line feeds noted, well-formed characters mapped, other bytes
// kept.
void put_bytes(output_state *s, cmark_strbuf *buf, const unsigned char *p, size_t size) {
  if (!s->map) {
    cmark_strbuf_put(buf, p, static_cast<bufsize_t>(size));
    return;
  }
  const unsigned char *end = p + size;
  while (p < end) {
    const unsigned char *run = p;
    while (p < end && *p != '\n' && *p < 0x80)
      p++;
    if (p > run)
      cmark_strbuf_put(buf, run, static_cast<bufsize_t>(p - run));
    if (p == end)
      break;
    if (*p == '\n') {
      put_feed(s, buf);
      p++;
      continue;
    }
    size_t len = utf8_sequence_length(p, static_cast<size_t>(end - p));
    if (len == 0)
      len = 1;
    put_character(s, buf, p, len);
    p += len;
  }
}

// Brings the state up to the buffer that hooks may have written to or
// truncated (a table's caption is written and then taken back).
void catch_up(output_state *s, cmark_strbuf *buf) {
  if (buf->size == s->written)
    return;
  if (buf->size > s->written) {
    bufsize_t from = s->written, size = buf->size - from;
    auto *copy = static_cast<unsigned char *>(s->mem->calloc(static_cast<size_t>(size), 1));
    std::memcpy(copy, buf->ptr + from, static_cast<size_t>(size));
    cmark_strbuf_truncate(buf, from);
    put_bytes(s, buf, copy, static_cast<size_t>(size));
    s->mem->free(copy);
  } else {
    bufsize_t start = buf->size;
    while (start > 0 && buf->ptr[start - 1] != '\n')
      start--;
    s->line_start = start;
    while (s->change_count > 0 && s->changes[s->change_count - 1].line > start)
      s->change_count--;
    s->inside = s->change_count > 0 && s->changes[s->change_count - 1].inside;
  }
  s->written = buf->size;
}

void put_ascii(cmark_renderer *renderer, const char *text) {
  bufsize_t before = renderer->buffer->size;
  cmark_strbuf_puts(renderer->buffer, text);
  renderer->column += renderer->buffer->size - before;
}

// cmark_render_code_point for the character c of len bytes at p.
void put_code_point(output_state *s, cmark_renderer *renderer, int32_t c, const unsigned char *p,
                    size_t len) {
  if (c == '\n')
    put_feed(s, renderer->buffer);
  else
    put_character(s, renderer->buffer, p, len);
  renderer->column += 1;
}

// The engine's LaTeX escapes of a character outside literal text.
void put_escaped(output_state *s, cmark_renderer *renderer, cmark_escaping escape, int32_t c,
                 unsigned char nextc, const unsigned char *p, size_t len) {
  bool normal = escape == NORMAL;
  switch (c) {
  case '{':
  case '}':
  case '#':
  case '%':
  case '&':
    put_ascii(renderer, "\\");
    put_code_point(s, renderer, c, p, len);
    break;
  case '$':
  case '_':
    if (normal)
      put_ascii(renderer, "\\");
    put_code_point(s, renderer, c, p, len);
    break;
  case '-': put_ascii(renderer, nextc == '-' ? "-{}" : "-"); break;
  case '~':
    if (normal)
      put_ascii(renderer, "\\textasciitilde{}");
    else
      put_code_point(s, renderer, c, p, len);
    break;
  case '^': put_ascii(renderer, "\\^{}"); break;
  case '\\': put_ascii(renderer, escape == URL ? "/" : "\\textbackslash{}"); break;
  case '|': put_ascii(renderer, "\\textbar{}"); break;
  case '<': put_ascii(renderer, "\\textless{}"); break;
  case '>': put_ascii(renderer, "\\textgreater{}"); break;
  case '[':
  case ']':
    put_ascii(renderer, "{");
    put_code_point(s, renderer, c, p, len);
    put_ascii(renderer, "}");
    break;
  case '"': put_ascii(renderer, "\\textquotedbl{}"); break;
  case '\'': put_ascii(renderer, "\\textquotesingle{}"); break;
  case 160: put_ascii(renderer, "~"); break;
  case 8230: put_ascii(renderer, "\\ldots{}"); break;
  case 8216:
  case 8217:
  case 8220:
  case 8221:
  case 8212:
  case 8211:
    if (!normal) {
      put_code_point(s, renderer, c, p, len);
      break;
    }
    put_ascii(renderer, c == 8216   ? "`"
                        : c == 8217 ? "'"
                        : c == 8220 ? "``"
                        : c == 8221 ? "''"
                        : c == 8212 ? "---"
                                    : "--");
    break;
  default: put_code_point(s, renderer, c, p, len);
  }
}

void put_prefix(output_state *s, cmark_renderer *renderer) {
  put_bytes(s, renderer->buffer, renderer->prefix->ptr,
            static_cast<size_t>(renderer->prefix->size));
  renderer->column = renderer->prefix->size;
}

// The engine's loop over the characters of source, for text with an
// extension's escapes or with breakable spaces (the renderer has no width
// here, so no line is broken).
void put_each(output_state *s, cmark_renderer *renderer, cmark_node *node,
              cmark_syntax_extension *ext, const char *source, bufsize_t length, bool wrap,
              cmark_escaping escape) {
  const auto *text = reinterpret_cast<const unsigned char *>(source);
  for (bufsize_t i = 0; i < length;) {
    if (renderer->begin_line)
      put_prefix(s, renderer);
    auto len =
        static_cast<bufsize_t>(utf8_sequence_length(text + i, static_cast<size_t>(length - i)));
    if (len == 0)
      return; // as the engine does: the rest of the string is not written
    int32_t c = decode(text + i, static_cast<size_t>(len));
    if (ext && ext->commonmark_escape_func(ext, node, c))
      cmark_strbuf_putc(renderer->buffer, '\\');
    unsigned char nextc = text[i + len];
    if (c == ' ' && wrap) {
      if (!renderer->begin_line) {
        bufsize_t last_nonspace = renderer->buffer->size;
        cmark_strbuf_putc(renderer->buffer, ' ');
        renderer->column += 1;
        renderer->begin_line = false;
        renderer->begin_content = false;
        while (text[i + 1] == ' ')
          i++;
        if (!is_digit(text[i + 1]))
          renderer->last_breakable = last_nonspace;
      }
    } else if (escape == LITERAL) {
      if (c == '\n') {
        put_feed(s, renderer->buffer);
        renderer->column = 0;
        renderer->begin_line = true;
        renderer->begin_content = true;
        renderer->last_breakable = 0;
      } else {
        put_code_point(s, renderer, c, text + i, static_cast<size_t>(len));
        renderer->begin_line = false;
        renderer->begin_content = renderer->begin_content && is_digit(c);
      }
    } else {
      put_escaped(s, renderer, escape, c, nextc, text + i, static_cast<size_t>(len));
      renderer->begin_line = false;
      renderer->begin_content = renderer->begin_content && is_digit(c);
    }
    i += len;
  }
}

// The bytes that each escaping writes as they are, one column each: ASCII
// but the line feed and what put_escaped changes.
struct plain_bytes {
  bool literal[256], normal[256], other[256];
  plain_bytes() {
    for (int c = 0; c < 256; c++)
      literal[c] = normal[c] = other[c] = c > 0 && c < 0x80 && c != '\n';
    for (const char *p = "{}#%&-^\\|<>[]\"'"; *p; p++)
      normal[static_cast<unsigned char>(*p)] = other[static_cast<unsigned char>(*p)] = false;
    for (const char *p = "$_~"; *p; p++)
      normal[static_cast<unsigned char>(*p)] = false;
  }
};

// The same, for text without an extension's escapes and without breakable
// spaces: runs of plain bytes are copied whole.
void put_runs(output_state *s, cmark_renderer *renderer, const char *source, bufsize_t length,
              cmark_escaping escape) {
  static const plain_bytes tables;
  const bool *plain = escape == LITERAL  ? tables.literal
                      : escape == NORMAL ? tables.normal
                                         : tables.other;
  cmark_strbuf *buf = renderer->buffer;
  const auto *p = reinterpret_cast<const unsigned char *>(source);
  const unsigned char *end = p + length;
  while (p < end) {
    const unsigned char *run = p;
    while (p < end && plain[*p])
      p++;
    if (p > run) {
      if (renderer->begin_line)
        put_prefix(s, renderer);
      cmark_strbuf_put(buf, run, static_cast<bufsize_t>(p - run));
      renderer->column += static_cast<int>(p - run);
      if (renderer->begin_content) {
        const unsigned char *q = run;
        while (q < p && is_digit(*q))
          q++;
        renderer->begin_content = q == p;
      }
      renderer->begin_line = false;
      if (p == end)
        break;
    }
    if (renderer->begin_line)
      put_prefix(s, renderer);
    size_t len = utf8_sequence_length(p, static_cast<size_t>(end - p));
    if (len == 0)
      return; // as the engine does: the rest of the string is not written
    int32_t c = decode(p, len);
    if (escape == LITERAL && c == '\n') {
      put_feed(s, buf);
      renderer->column = 0;
      renderer->begin_line = true;
      renderer->begin_content = true;
      renderer->last_breakable = 0;
    } else {
      if (escape == LITERAL)
        put_code_point(s, renderer, c, p, len);
      else
        put_escaped(s, renderer, escape, c, p + len < end ? p[len] : 0, p, len);
      renderer->begin_line = false;
      renderer->begin_content = renderer->begin_content && is_digit(c);
    }
    p += len;
  }
}

// The renderer's out function while a tree is rendered here, for the
// length bytes at source.
void put_out(cmark_renderer *renderer, cmark_node *node, const char *source, bufsize_t length,
             bool wrap, cmark_escaping escape) {
  output_state *s = active;
  cmark_strbuf *buf = renderer->buffer;
  if (s->map)
    catch_up(s, buf);
  bufsize_t k = buf->size - 1;
  cmark_syntax_extension *ext = node->ancestor_extension;
  if (ext && !ext->commonmark_escape_func)
    ext = nullptr;
  wrap = wrap && !renderer->no_linebreaks;
  if (renderer->in_tight_list_item && renderer->need_cr > 1)
    renderer->need_cr = 1;
  while (renderer->need_cr) {
    if (k < 0 || buf->ptr[k] == '\n') {
      k -= 1;
    } else {
      put_feed(s, buf);
      if (renderer->need_cr > 1)
        put_bytes(s, buf, renderer->prefix->ptr, static_cast<size_t>(renderer->prefix->size));
    }
    renderer->column = 0;
    renderer->last_breakable = 0;
    renderer->begin_line = true;
    renderer->begin_content = true;
    renderer->need_cr -= 1;
  }
  if (ext || wrap)
    put_each(s, renderer, node, ext, source, length, wrap, escape);
  else
    put_runs(s, renderer, source, length, escape);
  s->written = buf->size;
}

void latex_out(cmark_renderer *renderer, cmark_node *node, const char *source, bool wrap,
               cmark_escaping escape) {
  put_out(renderer, node, source, static_cast<bufsize_t>(std::strlen(source)), wrap, escape);
}

// The hook of a text node, which writes what the engine's renderer does
// (its literal, escaped as normal text) without the NUL-terminated copy of
// the literal that the engine makes of every text node first.
void text_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                 cmark_event_type ev_type, int options) {
  if (ev_type != CMARK_EVENT_ENTER)
    return;
  // The escapes are those of the extension the text would have had.
  node->ancestor_extension = node->parent ? node->parent->ancestor_extension : nullptr;
  bool wrap = renderer->width > 0 && !(CMARK_OPT_NOBREAKS & options);
  if (renderer->out != latex_out || active == nullptr) {
    renderer->out(renderer, node, cmark_node_get_literal(node), wrap, NORMAL);
    return;
  }
  const cmark_chunk &literal = node->as.literal;
  const auto *data = reinterpret_cast<const char *>(literal.data);
  bufsize_t length = literal.len;
  // The copy would end at a NUL byte.
  if (const void *nul = length > 0 ? std::memchr(data, 0, static_cast<size_t>(length)) : nullptr)
    length = static_cast<bufsize_t>(static_cast<const char *>(nul) - data);
  put_out(renderer, node, length > 0 ? data : "", length, wrap, NORMAL);
}

// The document's hook, the first the renderer calls: from here on the
// renderer writes through latex_out.
void document_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *,
                     cmark_event_type ev_type, int) {
  if (ev_type != CMARK_EVENT_ENTER || active == nullptr)
    return;
  renderer->out = latex_out;
  if (active->reserve > 0)
    cmark_strbuf_grow(renderer->buffer, static_cast<bufsize_t>(active->reserve));
}

// Never registered: it only lends its hook to the document being rendered.
cmark_syntax_extension *document_extension() {
  static cmark_syntax_extension *made = [] {
    cmark_syntax_extension *ext = cmark_syntax_extension_new("latex output");
    cmark_syntax_extension_set_latex_render_func(ext, document_render);
    return ext;
  }();
  return made;
}

} // namespace

cmark_syntax_extension *latex_text_extension() {
  static cmark_syntax_extension *made = [] {
    cmark_syntax_extension *ext = cmark_syntax_extension_new("latex text");
    cmark_syntax_extension_set_latex_render_func(ext, text_render);
    return ext;
  }();
  return made;
}
#else
cmark_syntax_extension *latex_text_extension() { return nullptr; }
#endif

char *render_latex(cmark_node *root, int options, int width, bool map_characters,
                   size_t document_size) {
  cmark_mem *mem = cmark_node_mem(root);
#if OWN_LATEX_OUTPUT
  // A width breaks lines by columns that the engine counts in bytes of what
  // it wrote before any mapping: then the engine writes, and the mapping
  // follows.
  if (width == 0 && root->extension == nullptr) {
    output_state state = {};
    // The text is about as long as the document, and a quarter more for
    // its commands: one block, which the renderer need not move as it grows.
    constexpr size_t reserve_max = size_t(256) << 20;
    size_t size = document_size;
    state.reserve = size == 0 ? 0 : size < reserve_max ? size + size / 4 + 256 : reserve_max;
    state.map = map_characters;
    state.mem = mem;
    output_state *outer = active;
    active = &state;
    root->extension = document_extension();
    char *text = cmark_render_latex(root, options, width);
    root->extension = nullptr;
    active = outer;
    mem->free(state.changes);
    return text;
  }
#endif
  char *text = cmark_render_latex(root, options, width);
  return map_characters ? map_latex_characters(text, mem) : text;
}
