#include "render/facts.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/allocator.h"
#include "extensions/block_walk.h"
#include "extensions/fenced_divs.h"
#include "extensions/figures.h"
#include "extensions/raw_tex.h"
#include "extensions/headingattrs.h"
#include "render/highlight.h"

namespace {

// More distinct names than any real document holds; past it the list is
// marked incomplete rather than grown without bound.
constexpr size_t COMMAND_LIMIT = 4096;

enum { TASK_ITEM, RAW_LATEX, RAW_HTML, FIGURE, TABSET, CODE_LANGUAGE };

const char *core_type_name(cmark_node_type type) {
  switch (type) {
  case CMARK_NODE_DOCUMENT: return "document";
  case CMARK_NODE_BLOCK_QUOTE: return "block_quote";
  case CMARK_NODE_LIST: return "list";
  case CMARK_NODE_ITEM: return "item";
  case CMARK_NODE_CODE_BLOCK: return "code_block";
  case CMARK_NODE_HTML_BLOCK: return "html_block";
  case CMARK_NODE_CUSTOM_BLOCK: return "custom_block";
  case CMARK_NODE_PARAGRAPH: return "paragraph";
  case CMARK_NODE_HEADING: return "heading";
  case CMARK_NODE_THEMATIC_BREAK: return "thematic_break";
  case CMARK_NODE_FOOTNOTE_DEFINITION: return "footnote_definition";
  case CMARK_NODE_TEXT: return "text";
  case CMARK_NODE_SOFTBREAK: return "softbreak";
  case CMARK_NODE_LINEBREAK: return "linebreak";
  case CMARK_NODE_CODE: return "code";
  case CMARK_NODE_HTML_INLINE: return "html_inline";
  case CMARK_NODE_CUSTOM_INLINE: return "custom_inline";
  case CMARK_NODE_EMPH: return "emph";
  case CMARK_NODE_STRONG: return "strong";
  case CMARK_NODE_LINK: return "link";
  case CMARK_NODE_IMAGE: return "image";
  case CMARK_NODE_FOOTNOTE_REFERENCE: return "footnote_reference";
  default: return nullptr;
  }
}

bool has_extension(cmark_node *node, const char *name) {
  return node->extension != nullptr && std::strcmp(node->extension->name, name) == 0;
}

bool starts(const unsigned char *data, size_t len, size_t at, const char *word) {
  size_t n = std::strlen(word);
  return at + n <= len && std::memcmp(data + at, word, n) == 0;
}

// Whether text, following the literals before it, holds a pair of the
// delimiters that MathJax typesets by default: an opener, here or before,
// then its closer (for "$$", at least one byte after the opener). One pass
// over the bytes; the openers seen are kept in facts->math_opened.
bool note_math_delimiters(document_facts *facts, const cmark_chunk &text) {
  if (text.data == nullptr || text.len < 2)
    return false;
  const unsigned char *data = text.data;
  size_t len = static_cast<size_t>(text.len);
  size_t from[4] = {0, 0, 0, 0}; // where a closer may start in this text
  for (size_t i = 0; i + 1 < len; i++) {
    unsigned char c = data[i];
    if (c != '\\' && c != '$')
      continue;
    unsigned char d = data[i + 1];
    int open = -1, close = -1;
    size_t width = 2;
    if (c == '$') {
      if (d != '$')
        continue;
      if (facts->math_opened[2] && i >= from[2])
        return true;
      open = 2;
      width = 3;
    } else if (d == '(') {
      open = 0;
    } else if (d == '[') {
      open = 1;
    } else if (d == ')') {
      close = 0;
    } else if (d == ']') {
      close = 1;
    } else if (starts(data, len, i + 1, "begin{")) {
      open = 3;
      width = 7;
    } else if (starts(data, len, i + 1, "end{")) {
      close = 3;
    } else {
      i++; // an escaped byte, such as the second backslash of "\\\\"
      continue;
    }
    if (close >= 0 && facts->math_opened[close] && i >= from[close])
      return true;
    if (open >= 0 && !facts->math_opened[open]) {
      facts->math_opened[open] = true;
      from[open] = i + width;
    }
    i++;
  }
  return false;
}

size_t hash_bytes(const unsigned char *text, size_t len) {
  size_t hash = 5381;
  for (size_t i = 0; i < len; i++)
    hash = hash * 33 + text[i];
  return hash;
}

unsigned *find_slot(unsigned *slots, size_t capacity, const cmark_strbuf &names,
                    const unsigned char *name, size_t len) {
  size_t i = hash_bytes(name, len) & (capacity - 1);
  while (slots[i] != 0) {
    const char *known = reinterpret_cast<const char *>(names.ptr) + slots[i] - 1;
    if (std::strlen(known) == len && std::memcmp(known, name, len) == 0)
      break;
    i = (i + 1) & (capacity - 1);
  }
  return &slots[i];
}

void remember_command(document_facts *facts, const unsigned char *name, size_t len) {
  if (!facts->commands_complete)
    return;
  if (2 * (facts->command_count + 1) > facts->command_capacity) {
    if (facts->command_count >= COMMAND_LIMIT) {
      facts->commands_complete = false;
      return;
    }
    size_t capacity = facts->command_capacity ? 2 * facts->command_capacity : 64;
    cmark_mem *mem = facts->commands.mem;
    auto *slots = static_cast<unsigned *>(mem->calloc(capacity, sizeof(unsigned)));
    for (size_t i = 0; i < facts->command_capacity; i++) {
      unsigned at = facts->command_slots[i];
      if (at == 0)
        continue;
      const auto *known = facts->commands.ptr + at - 1;
      *find_slot(slots, capacity, facts->commands, known,
                 std::strlen(reinterpret_cast<const char *>(known))) = at;
    }
    mem->free(facts->command_slots);
    facts->command_slots = slots;
    facts->command_capacity = capacity;
  }
  unsigned *slot =
      find_slot(facts->command_slots, facts->command_capacity, facts->commands, name, len);
  if (*slot != 0)
    return;
  *slot = static_cast<unsigned>(facts->commands.size) + 1;
  cmark_strbuf_put(&facts->commands, name, static_cast<bufsize_t>(len));
  cmark_strbuf_putc(&facts->commands, '\0');
  facts->command_count++;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The control words of LaTeX source, and "begin{name}" for each environment.
void scan_commands(document_facts *facts, const cmark_chunk &text) {
  const unsigned char *data = text.data;
  size_t len = data && text.len > 0 ? static_cast<size_t>(text.len) : 0;
  for (size_t i = 0; i < len; i++) {
    if (data[i] != '\\')
      continue;
    size_t start = i + 1, end = start;
    while (end < len && is_letter(data[end]))
      end++;
    if (end == start) {
      i = start; // a control symbol such as "\\" or "\{"
      continue;
    }
    if (end - start == 5 && std::memcmp(data + start, "begin", 5) == 0 && end < len &&
        data[end] == '{') {
      size_t close = end + 1;
      while (close < len && close - end <= 64 && (is_letter(data[close]) || data[close] == '*'))
        close++;
      if (close < len && data[close] == '}' && close > end + 1) {
        remember_command(facts, data + start, close + 1 - start);
        i = close;
        continue;
      }
    }
    remember_command(facts, data + start, end - start);
    i = end - 1;
  }
}

// "{=latex}" or "{=tex}" (blanks around it allowed), "{=html}", or neither.
int raw_format(cmark_node *node) {
  const cmark_chunk &info = node->as.code.info;
  size_t start = 0, end = info.data && info.len > 0 ? static_cast<size_t>(info.len) : 0;
  while (start < end && (info.data[start] == ' ' || info.data[start] == '\t'))
    start++;
  while (end > start && (info.data[end - 1] == ' ' || info.data[end - 1] == '\t'))
    end--;
  auto is = [&](const char *word) {
    size_t n = std::strlen(word);
    return end - start == n && std::memcmp(info.data + start, word, n) == 0;
  };
  if (is("{=latex}") || is("{=tex}"))
    return RAW_LATEX;
  if (is("{=html}"))
    return RAW_HTML;
  return -1;
}

// Inline kinds that no page decision needs; they are not counted, so that
// paragraphs without any other kind need not be entered.
bool is_plain_inline(cmark_node_type type) {
  return type == CMARK_NODE_TEXT || type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK ||
         type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG || type == CMARK_NODE_CODE;
}

// The bytes at which a paragraph's inline content may hold what the facts
// still lack: every inline kind of the engine and the extensions starts at
// one of "[" (links, images, notes, spans), "$" and "\\" (math, delimiters),
// "<" (raw HTML, autolinks), "~" and "^" (scripts, struck text, inline
// notes), ":", "@" and "www." (extended autolinks), "&" (entities, which can
// spell delimiters). Kinds that are told once they occur drop out.
void refresh_marks(document_facts *facts) {
  bool link = facts->seen_link, need_math = !facts->math;
  bool *marks = facts->marks;
  std::memset(marks, 0, sizeof facts->marks);
  marks['$'] = marks['\\'] = need_math || facts->want_commands;
  marks['&'] = need_math;
  marks['<'] = need_math || !link;
  marks[':'] = marks['@'] = marks['w'] = marks['W'] = !link;
  marks['['] = !link || !facts->seen_image || facts->want_images || !facts->seen_note;
  marks['^'] = !facts->seen_note;
  marks['~'] = !facts->seen_strike;
}

// Whether a paragraph is to be entered: its source holds a byte of the
// marks ("w" only as "www."). An empty source (which the engine does not
// leave) is entered.
bool may_hold_more(const document_facts *facts, cmark_node *paragraph) {
  const cmark_strbuf &content = paragraph->content;
  if (content.ptr == nullptr || content.size <= 0)
    return true;
  const unsigned char *data = content.ptr;
  size_t len = static_cast<size_t>(content.size);
  for (size_t i = 0; i < len; i++) {
    if (!facts->marks[data[i]])
      continue;
    if ((data[i] | 0x20) != 'w')
      return true;
    if (i + 3 < len && (data[i + 1] | 0x20) == 'w' && (data[i + 2] | 0x20) == 'w' &&
        data[i + 3] == '.')
      return true;
  }
  return false;
}

void count_type(document_facts *facts, cmark_node *node) {
  if (is_plain_inline(static_cast<cmark_node_type>(node->type)))
    return;
  int kind = (node->type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK ? 0 : 1;
  int number = node->type & ~CMARK_NODE_TYPE_MASK;
  if (number <= 0 || number >= FACT_TYPE_SLOTS)
    return;
  if (facts->names[kind][number] == nullptr) {
    const char *name = core_type_name(static_cast<cmark_node_type>(node->type));
    facts->names[kind][number] = name ? name : cmark_node_get_type_string(node);
    name = facts->names[kind][number];
    facts->seen_link |= std::strcmp(name, "link") == 0;
    facts->seen_image |= std::strcmp(name, "image") == 0;
    facts->seen_note |= std::strcmp(name, "footnote_reference") == 0;
    facts->seen_strike |= std::strcmp(name, "strikethrough") == 0;
    refresh_marks(facts);
  }
  facts->counts[kind][number]++;
}

void note_heading(document_facts *facts, cmark_node *node, cmark_node *root) {
  if (!facts->title_found) {
    heading_text(node, &facts->title);
    facts->title_found = true;
  }
  if (node->parent != root || !facts->want_headings)
    return;
  facts->heading_count++;
  cmark_strbuf_putc(&facts->heading_levels, node->as.heading.level);
  const char *id = heading_id(node);
  if (id != nullptr)
    cmark_strbuf_puts(&facts->heading_ids, id);
  cmark_strbuf_putc(&facts->heading_ids, '\0');
  bufsize_t before = facts->heading_texts.size;
  heading_text(node, &facts->heading_texts);
  // A NUL in the text would end it early when it is read back.
  for (bufsize_t i = before; i < facts->heading_texts.size; i++)
    if (facts->heading_texts.ptr[i] == '\0')
      facts->heading_texts.ptr[i] = ' ';
  cmark_strbuf_putc(&facts->heading_texts, '\0');
}

} // namespace

void init_facts(document_facts *facts, bool want_images, bool want_headings, bool want_commands) {
  std::memset(facts, 0, sizeof *facts);
  cmark_mem *mem = engine_allocator();
  cmark_strbuf *buffers[] = {&facts->title,         &facts->heading_levels, &facts->heading_ids,
                             &facts->heading_texts, &facts->commands,       &facts->image_urls,
                             &facts->image_hrefs};
  for (cmark_strbuf *buffer : buffers)
    cmark_strbuf_init(mem, buffer, 0);
  facts->commands_complete = true;
  facts->want_images = want_images;
  facts->want_commands = want_commands;
  facts->want_headings = want_headings;
  refresh_marks(facts);
}

void free_facts(document_facts *facts) {
  cmark_strbuf *buffers[] = {&facts->title,         &facts->heading_levels, &facts->heading_ids,
                             &facts->heading_texts, &facts->commands,       &facts->image_urls,
                             &facts->image_hrefs};
  for (cmark_strbuf *buffer : buffers)
    cmark_strbuf_free(buffer);
  if (facts->command_slots)
    facts->commands.mem->free(facts->command_slots);
  facts->command_slots = nullptr;
  facts->command_capacity = 0;
}

void collect_facts(cmark_node *root, document_facts *facts) {
  bool enter = true;
  for (cmark_node *node = root; node; node = next_node(node, root, enter)) {
    enter = true;
    count_type(facts, node);
    switch (node->type) {
    case CMARK_NODE_PARAGRAPH:
      if (is_figure(node))
        facts->pseudo_counts[FIGURE]++;
      enter = may_hold_more(facts, node);
      break;
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
      if (!facts->math && note_math_delimiters(facts, node->as.literal)) {
        facts->math = true;
        refresh_marks(facts);
      }
      break;
    case CMARK_NODE_HEADING:
      note_heading(facts, node, root);
      if (heading_has_class(node, "tabset"))
        facts->pseudo_counts[TABSET]++;
      break;
    case CMARK_NODE_ITEM:
      if (has_extension(node, "tasklist"))
        facts->pseudo_counts[TASK_ITEM]++;
      break;
    case CMARK_NODE_CODE_BLOCK:
      // The blocks that the LaTeX guard would write, as the highlighter may.
      if ((node->extension == nullptr || node->extension->latex_render_func == nullptr) &&
          highlighted_language(node) != LANG_NONE)
        facts->pseudo_counts[CODE_LANGUAGE]++;
      if (has_extension(node, "rawblock")) {
        int format = raw_format(node);
        if (format == RAW_LATEX) {
          facts->pseudo_counts[RAW_LATEX]++;
          scan_commands(facts, node->as.code.literal);
          if (!facts->math && note_math_delimiters(facts, node->as.code.literal))
            facts->math = true;
        } else if (format == RAW_HTML) {
          facts->pseudo_counts[RAW_HTML]++;
          if (!facts->math && note_math_delimiters(facts, node->as.code.literal))
            facts->math = true;
        }
      }
      break;
    case CMARK_NODE_IMAGE:
      if (facts->want_images) {
        const cmark_chunk &url = node->as.link.url;
        facts->image_count++;
        if (url.len > 0) {
          cmark_strbuf_put(&facts->image_urls, url.data, url.len);
          houdini_escape_href(&facts->image_hrefs, url.data, url.len);
        }
        cmark_strbuf_putc(&facts->image_urls, '\0');
        cmark_strbuf_putc(&facts->image_hrefs, '\0');
      }
      break;
    default:
      if (const char *env = fenced_div_latex_environment(node)) {
        // "div{name}": an environment that the preamble defines, which no
        // control word of the text can spell.
        if (facts->want_commands) {
          char word[64];
          int len = std::snprintf(word, sizeof word, "div{%s}", env);
          remember_command(facts, reinterpret_cast<const unsigned char *>(word),
                           static_cast<size_t>(len));
        }
      } else if (const char *tex = raw_tex_text(node)) {
        // Its commands, as those of raw LaTeX, and "raw{name}" for the one
        // it starts with, which the preamble provides when nothing defines it.
        if (facts->want_commands) {
          cmark_chunk chunk = {reinterpret_cast<unsigned char *>(const_cast<char *>(tex)),
                               static_cast<bufsize_t>(std::strlen(tex)), 0};
          scan_commands(facts, chunk);
          size_t name = 1;
          while (tex[name] != '\0' && ((tex[name] | 0x20) >= 'a' && (tex[name] | 0x20) <= 'z'))
            name++;
          char word[80];
          if (name > 1 && name - 1 < sizeof word - 6) {
            int len =
                std::snprintf(word, sizeof word, "raw{%.*s}", static_cast<int>(name - 1), tex + 1);
            remember_command(facts, reinterpret_cast<const unsigned char *>(word),
                             static_cast<size_t>(len));
          }
        }
      } else if (has_extension(node, "math")) {
        if (!facts->math) {
          facts->math = true;
          refresh_marks(facts);
        }
        scan_commands(facts, node->as.literal);
      }
    }
  }
}
