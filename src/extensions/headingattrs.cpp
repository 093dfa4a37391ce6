#include "extensions/headingattrs.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <cmark-gfm/map.h>
#include <cmark-gfm/utf8.h>
}

#include "extensions/attr_converter.h"
#include "extensions/block_walk.h"
#include "extensions/inline_spans.h"
#include "extensions/shared.h"
#include "extensions/user_content.h"

// Held in a claimed heading's user data; the texts are NUL-terminated and
// come, like the record, from the node's allocator.
struct heading_record {
  char *id;    // never empty
  char *attrs; // the group's tokens but the ids, for attrs_to_html; null without a group
  bool unnumbered;
};

// The ids given so far in one document, with the next suffix to try for
// each: an open-addressing table whose strings belong to the records.
struct id_entry {
  const char *id;
  size_t len;
  unsigned long next_suffix;
};

struct id_table {
  cmark_mem *mem;
  id_entry *entries;
  size_t capacity, count;
};

static bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

static size_t hash_bytes(const char *text, size_t len) {
  size_t hash = 5381;
  for (size_t i = 0; i < len; i++)
    hash = hash * 33 + static_cast<unsigned char>(text[i]);
  return hash;
}

static id_entry *find_slot(id_entry *entries, size_t capacity, const char *id, size_t len) {
  size_t i = hash_bytes(id, len) & (capacity - 1);
  while (entries[i].id != nullptr &&
         (entries[i].len != len || std::memcmp(entries[i].id, id, len) != 0))
    i = (i + 1) & (capacity - 1);
  return &entries[i];
}

static id_entry *lookup(id_table *table, const char *id, size_t len) {
  if (table->capacity == 0)
    return nullptr;
  id_entry *slot = find_slot(table->entries, table->capacity, id, len);
  return slot->id != nullptr ? slot : nullptr;
}

// Adds id unless it is there; false when memory runs out.
static bool remember(id_table *table, const char *id) {
  size_t len = std::strlen(id);
  if (2 * (table->count + 1) > table->capacity) {
    size_t capacity = table->capacity ? 2 * table->capacity : 64;
    auto *entries = static_cast<id_entry *>(table->mem->calloc(capacity, sizeof(id_entry)));
    if (entries == nullptr)
      return false;
    for (size_t i = 0; i < table->capacity; i++)
      if (table->entries[i].id != nullptr)
        *find_slot(entries, capacity, table->entries[i].id, table->entries[i].len) =
            table->entries[i];
    table->mem->free(table->entries);
    table->entries = entries;
    table->capacity = capacity;
  }
  id_entry *slot = find_slot(table->entries, table->capacity, id, len);
  if (slot->id == nullptr) {
    *slot = {id, len, 1};
    table->count++;
  }
  return true;
}

// The name of an id or class: a letter first, then letters, digits and
// "-_:."; bytes of other scripts count as letters.
static bool is_name(const unsigned char *text, size_t len) {
  if (len == 0 || !(is_alpha(text[0]) || text[0] >= 0x80))
    return false;
  for (size_t i = 1; i < len; i++) {
    unsigned char c = text[i];
    if (!(is_alpha(c) || is_digit(c) || c >= 0x80 || std::strchr("-_:.", c) != nullptr))
      return false;
  }
  return true;
}

// An id is a name that may also start with "_", as in {#__proto__}.
static bool is_id(const unsigned char *text, size_t len) {
  if (len == 0 || text[0] != '_')
    return is_name(text, len);
  for (size_t i = 1; i < len; i++) {
    unsigned char c = text[i];
    if (!(is_alpha(c) || is_digit(c) || c >= 0x80 || std::strchr("-_:.", c) != nullptr))
      return false;
  }
  return true;
}

// key=value, the value quoted (without its own quote inside) or bare; a bare
// value holds nothing that could end an HTML attribute.
static bool is_key_value(const unsigned char *text, size_t len) {
  size_t eq = 0;
  while (eq < len && text[eq] != '=')
    eq++;
  if (eq == 0 || eq == len || !(is_alpha(text[0]) || text[0] == '_'))
    return false;
  for (size_t i = 1; i < eq; i++)
    if (!(is_alpha(text[i]) || is_digit(text[i]) || std::strchr("-_:.", text[i]) != nullptr))
      return false;
  const unsigned char *value = text + eq + 1;
  size_t size = len - eq - 1;
  if (size >= 2 && (value[0] == '"' || value[0] == '\'') && value[size - 1] == value[0])
    return std::memchr(value + 1, value[0], size - 2) == nullptr;
  for (size_t i = 0; i < size; i++)
    if (std::strchr("\"'=<>`", value[i]) != nullptr)
      return false;
  return true;
}

// The next token of group[0, len) from *pos: blanks separate tokens, and a
// quoted value keeps its blanks. False at the end or at an unclosed quote.
static bool next_token(const unsigned char *group, size_t len, size_t *pos, size_t *start,
                       size_t *end, bool *broken) {
  size_t i = *pos;
  while (i < len && is_blank(group[i]))
    i++;
  if (i == len)
    return false;
  *start = i;
  while (i < len && !is_blank(group[i])) {
    if (group[i] == '"' || group[i] == '\'') {
      const void *close = std::memchr(group + i + 1, group[i], len - i - 1);
      if (close == nullptr) {
        *broken = true;
        return false;
      }
      i = static_cast<size_t>(static_cast<const unsigned char *>(close) - group) + 1;
    } else {
      i++;
    }
  }
  *end = *pos = i;
  return true;
}

// Copies a token for attrs_to_html, which knows only double quotes: a
// single-quoted value is written in double quotes (without any double quote
// of its own, which the converter would drop anyway).
static void put_token(cmark_strbuf *out, const unsigned char *token, size_t size) {
  const void *equals = std::memchr(token, '=', size);
  size_t key = equals ? static_cast<size_t>(static_cast<const unsigned char *>(equals) - token) : size;
  if (key + 2 < size && token[key + 1] == '\'' && token[size - 1] == '\'') {
    cmark_strbuf_put(out, token, static_cast<bufsize_t>(key + 1));
    cmark_strbuf_putc(out, '"');
    for (size_t i = key + 2; i + 1 < size; i++)
      if (token[i] != '"')
        cmark_strbuf_putc(out, token[i]);
    cmark_strbuf_putc(out, '"');
    return;
  }
  cmark_strbuf_put(out, token, static_cast<bufsize_t>(size));
}

// Whether every token of the group's inner text is one of pandoc's attributes.
static bool is_group(const unsigned char *group, size_t len) {
  size_t pos = 0, start = 0, end = 0;
  bool broken = false;
  while (next_token(group, len, &pos, &start, &end, &broken)) {
    const unsigned char *token = group + start;
    size_t size = end - start;
    bool valid = (size == 1 && token[0] == '-') ||
                 (token[0] == '#' && is_id(token + 1, size - 1)) ||
                 (token[0] == '.' && is_name(token + 1, size - 1)) ||
                 is_key_value(token, size);
    if (!valid)
      return false;
  }
  return !broken;
}

// The value of an id= key (in any letter case, as HTML reads it) without its
// quotes: such a key gives the heading's id, as a "#" token does.
static bool id_key_value(const unsigned char *token, size_t size, size_t *from, size_t *len) {
  if (size < 3 || (token[0] | 0x20) != 'i' || (token[1] | 0x20) != 'd' || token[2] != '=')
    return false;
  *from = 3;
  *len = size - 3;
  if (*len >= 2 && (token[3] == '"' || token[3] == '\'')) {
    *from += 1;
    *len -= 2;
  }
  return true;
}

// Reads the group's inner text into record (id, attrs, unnumbered); false,
// with nothing allocated, when a token is not one of pandoc's attributes.
static bool read_group(cmark_mem *mem, const unsigned char *group, size_t len,
                       heading_record *record) {
  size_t pos = 0, start = 0, end = 0, id_start = 0, id_len = 0;
  bool broken = false;
  if (!is_group(group, len))
    return false;

  cmark_strbuf attrs;
  cmark_strbuf_init(mem, &attrs, 0);
  pos = 0;
  while (next_token(group, len, &pos, &start, &end, &broken)) {
    const unsigned char *token = group + start;
    size_t size = end - start;
    if (token[0] == '#') {
      // The last id wins, as in pandoc.
      id_start = start + 1;
      id_len = size - 1;
      continue;
    }
    size_t value_from = 0, value_len = 0;
    if (id_key_value(token, size, &value_from, &value_len)) {
      if (value_len > 0) {
        id_start = start + value_from;
        id_len = value_len;
      }
      continue;
    }
    if ((size == 1 && token[0] == '-') || (size == 11 && std::memcmp(token, ".unnumbered", 11) == 0))
      record->unnumbered = true;
    if (attrs.size > 0)
      cmark_strbuf_putc(&attrs, ' ');
    put_token(&attrs, token, size);
  }
  record->attrs = copy_text(mem, reinterpret_cast<const char *>(attrs.ptr), static_cast<size_t>(attrs.size));
  cmark_strbuf_free(&attrs);
  if (id_len > 0)
    record->id = copy_text(mem, reinterpret_cast<const char *>(group + id_start), id_len);
  return true;
}

// Where the brace group at the end of text starts: the last "{" outside
// quotes, read from the end; len when the text does not end in a group.
static size_t group_start(const unsigned char *text, size_t len) {
  if (len == 0 || text[len - 1] != '}')
    return len;
  unsigned char quote = 0;
  for (size_t i = len - 1; i-- > 0;) {
    unsigned char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '}') {
      return len;
    } else if (c == '{') {
      return i;
    }
  }
  return len;
}

// Whether the "{" at text[open] opens a group that ends at text[len - 1]:
// the scan stops at the first "}" or "{" outside quotes, so that the scans
// from the braces of one heading do not cover the same text.
static bool closes_at_end(const unsigned char *text, size_t len, size_t open) {
  for (size_t i = open + 1; i < len; i++) {
    unsigned char c = text[i];
    if (c == '}')
      return i == len - 1;
    if (c == '{')
      return false;
    if (c == '"' || c == '\'') {
      const void *close = std::memchr(text + i + 1, c, len - i - 1);
      if (close == nullptr)
        return false;
      i = static_cast<size_t>(static_cast<const unsigned char *>(close) - text);
    }
  }
  return false;
}

// The "{" hook: a group that ends the heading is taken as written, so that
// emphasis cannot take the underscores of {#__proto__}.
static cmark_node *match(cmark_syntax_extension *, cmark_parser *parser, cmark_node *parent,
                         unsigned char character, cmark_inline_parser *inline_parser) {
  if (character != '{' || parent->type != CMARK_NODE_HEADING)
    return nullptr;
  cmark_chunk *chunk = cmark_inline_parser_get_chunk(inline_parser);
  size_t open = static_cast<size_t>(cmark_inline_parser_get_offset(inline_parser));
  size_t len = static_cast<size_t>(chunk->len);
  while (len > open && is_blank(chunk->data[len - 1]))
    len--;
  if (!closes_at_end(chunk->data, len, open) || group_start(chunk->data, len) != open ||
      !is_group(chunk->data + open + 1, len - open - 2))
    return nullptr;
  return group_as_text(parser, inline_parser, static_cast<bufsize_t>(len - 1));
}

// Takes the brace group off the end of the heading's last text node and
// reads it; false when there is none.
static bool take_group(cmark_node *heading, heading_record *record) {
  cmark_node *text = heading->last_child;
  if (text == nullptr || text->type != CMARK_NODE_TEXT)
    return false;
  const unsigned char *data = text->as.literal.data;
  size_t len = static_cast<size_t>(text->as.literal.len);
  while (len > 0 && is_blank(data[len - 1]))
    len--;
  size_t start = group_start(data, len);
  if (start == len)
    return false;
  if (!read_group(cmark_node_mem(heading), data + start + 1, len - start - 2, record))
    return false;
  while (start > 0 && is_blank(data[start - 1]))
    start--;
  if (start == 0) {
    cmark_node_unlink(text);
    cmark_node_free(text);
    return true;
  }
  cmark_strbuf rest;
  cmark_strbuf_init(cmark_node_mem(text), &rest, 0);
  cmark_strbuf_put(&rest, data, static_cast<bufsize_t>(start));
  cmark_node_set_literal(text, cmark_strbuf_cstr(&rest));
  cmark_strbuf_free(&rest);
  return true;
}

// The heading's text as pandoc reads it for an id: text, code and math as
// written, breaks as blanks; raw HTML and footnote references left out.
static void collect_text(cmark_node *heading, cmark_strbuf *out) {
  cmark_node *node = heading->first_child;
  while (node != nullptr) {
    bool enter = false;
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
      cmark_strbuf_put(out, node->as.literal.data, node->as.literal.len);
      break;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      cmark_strbuf_putc(out, ' ');
      break;
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
      break;
    default:
      if (node->extension != nullptr && std::strcmp(node->extension->name, "math") == 0 &&
          node->first_child == nullptr)
        cmark_strbuf_put(out, node->as.literal.data, node->as.literal.len);
      else
        enter = node->first_child != nullptr;
    }
    if (enter) {
      node = node->first_child;
      continue;
    }
    while (node != heading && node->next == nullptr)
      node = node->parent;
    node = node == heading ? nullptr : node->next;
  }
}

// Symbols and marks that pandoc's identifiers drop besides punctuation,
// which the engine's table tells.
static bool is_symbol(int32_t c) {
  return (c >= 0xA0 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 &&
          c != 0xB9 && c != 0xBA && (c < 0xBC || c > 0xBE)) ||
         c == 0xD7 || c == 0xF7 || (c >= 0x0300 && c <= 0x036F) || (c >= 0x2000 && c <= 0x206F) ||
         (c >= 0x20A0 && c <= 0x20FF) || (c >= 0x2190 && c <= 0x245F) ||
         (c >= 0x2500 && c <= 0x2775) || (c >= 0x2794 && c <= 0x2BFF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F000 && c <= 0x1FAFF) || c >= 0xE0000;
}

// Appends the lower-case form of one code point: the engine's case folding
// where it gives one code point, else the code point itself (so "ß" stays).
static void put_lower(cmark_strbuf *out, const unsigned char *bytes, bufsize_t len, int32_t c) {
  if (c < 0x80) {
    cmark_strbuf_putc(out, (c >= 'A' && c <= 'Z') ? c + 32 : c);
    return;
  }
  cmark_strbuf folded;
  cmark_strbuf_init(out->mem, &folded, 0);
  cmark_utf8proc_case_fold(&folded, bytes, len);
  int32_t first;
  int size = folded.size > 0 ? cmark_utf8proc_iterate(folded.ptr, folded.size, &first) : -1;
  if (size > 0 && size == folded.size)
    cmark_strbuf_put(out, folded.ptr, folded.size);
  else
    cmark_strbuf_put(out, bytes, len);
  cmark_strbuf_free(&folded);
}

// pandoc's identifier: lower case; only letters, digits, "_", "-" and "."
// kept; each run of blanks between words one "-"; everything before the
// first letter dropped; "section" when nothing is left.
static char *identifier_of(cmark_node *heading) {
  cmark_mem *mem = cmark_node_mem(heading);
  cmark_strbuf text, id;
  cmark_strbuf_init(mem, &text, 0);
  cmark_strbuf_init(mem, &id, 0);
  collect_text(heading, &text);
  bool gap = false, letter_seen = false;
  bufsize_t i = 0;
  while (i < text.size) {
    int32_t c;
    int size = cmark_utf8proc_iterate(text.ptr + i, text.size - i, &c);
    if (size <= 0) {
      i++;
      continue;
    }
    const unsigned char *bytes = text.ptr + i;
    i += size;
    if (c < 0x80 ? (c == ' ' || c == '\t' || c == '\n' || c == '\r') : cmark_utf8proc_is_space(c)) {
      gap = true;
      continue;
    }
    bool keep = c < 0x80 ? (is_alpha(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) ||
                            c == '_' || c == '-' || c == '.')
                         : !cmark_utf8proc_is_punctuation(c) && !is_symbol(c);
    if (!keep)
      continue;
    bool is_letter = c < 0x80 ? is_alpha(static_cast<unsigned char>(c)) : true;
    if (!letter_seen && !is_letter)
      continue;
    letter_seen = true;
    if (gap && id.size > 0)
      cmark_strbuf_putc(&id, '-');
    gap = false;
    put_lower(&id, bytes, size, c);
  }
  if (id.size == 0)
    cmark_strbuf_puts(&id, "section");
  char *copy = copy_text(mem, reinterpret_cast<const char *>(id.ptr), static_cast<size_t>(id.size));
  cmark_strbuf_free(&text);
  cmark_strbuf_free(&id);
  return copy;
}

// The id itself when no heading has it yet, else the first of id-1, id-2, …
// that is free; each id remembers where its search ended, so that many
// headings of one name cost no rescans.
static char *unique_id(id_table *table, char *id) {
  size_t len = std::strlen(id);
  id_entry *base = lookup(table, id, len);
  if (base == nullptr)
    return id;
  cmark_strbuf candidate;
  cmark_strbuf_init(table->mem, &candidate, 0);
  unsigned long suffix = base->next_suffix;
  char number[32];
  for (;; suffix++) {
    cmark_strbuf_clear(&candidate);
    cmark_strbuf_put(&candidate, reinterpret_cast<const unsigned char *>(id), static_cast<bufsize_t>(len));
    std::snprintf(number, sizeof number, "-%lu", suffix);
    cmark_strbuf_puts(&candidate, number);
    if (lookup(table, reinterpret_cast<const char *>(candidate.ptr), static_cast<size_t>(candidate.size)) == nullptr)
      break;
  }
  base->next_suffix = suffix + 1;
  char *unique = copy_text(table->mem, reinterpret_cast<const char *>(candidate.ptr),
                           static_cast<size_t>(candidate.size));
  cmark_strbuf_free(&candidate);
  if (unique == nullptr)
    return id;
  table->mem->free(id);
  return unique;
}

static void free_record(cmark_mem *mem, void *data) {
  auto *record = static_cast<heading_record *>(data);
  if (record == nullptr)
    return;
  mem->free(record->id);
  mem->free(record->attrs);
  mem->free(record);
}

static void claim_heading(cmark_syntax_extension *extension, cmark_node *heading, id_table *table,
                          bool groups = true) {
  cmark_mem *mem = cmark_node_mem(heading);
  auto *record = static_cast<heading_record *>(mem->calloc(1, sizeof(heading_record)));
  if (record == nullptr)
    return;
  if (groups)
    take_group(heading, record);
  if (record->id == nullptr)
    record->id = unique_id(table, identifier_of(heading));
  if (record->id == nullptr || !remember(table, record->id)) {
    free_record(mem, record);
    return;
  }
  cmark_node_set_user_data(heading, record);
  cmark_node_set_user_data_free_func(heading, free_record);
  cmark_node_set_syntax_extension(heading, extension);
}

// A label that LaTeX takes as it is: the bytes that ids are made of.
static bool is_label(const char *text) {
  if (text == nullptr || *text == '\0')
    return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
    if (!(is_alpha(*p) || is_digit(*p) || *p >= 0x80 || std::strchr("-_:.", *p) != nullptr))
      return false;
  return true;
}

// A link to "#label" that no other extension renders and that no brace group
// follows (which belongs to inline attributes).
static bool is_heading_link(cmark_node *node) {
  if (node->type != CMARK_NODE_LINK || node->extension != nullptr)
    return false;
  const cmark_chunk &url = node->as.link.url;
  if (url.len < 2 || url.data[0] != '#')
    return false;
  for (bufsize_t i = 1; i < url.len; i++) {
    unsigned char c = url.data[i];
    if (!(is_alpha(c) || is_digit(c) || c >= 0x80 || std::strchr("-_:.", c) != nullptr))
      return false;
  }
  cmark_node *next = node->next;
  return !(next && next->type == CMARK_NODE_TEXT && next->as.literal.len > 0 &&
           next->as.literal.data[0] == '{');
}

// Whether a block's inline content may hold a link to "#...": its source
// text holds "#" or an entity, or the document defines link references.
static bool may_hold_heading_link(cmark_node *block, bool has_references) {
  const cmark_strbuf &content = block->content;
  if (has_references || content.size <= 0)
    return true;
  size_t size = static_cast<size_t>(content.size);
  return std::memchr(content.ptr, '#', size) || std::memchr(content.ptr, '&', size);
}

static cmark_node *postprocess(cmark_syntax_extension *extension, cmark_parser *parser,
                               cmark_node *root) {
  id_table table = {cmark_node_mem(root), nullptr, 0, 0};
  bool every_node = blocks_under_inlines(root);
  bool has_references = parser->refmap != nullptr && parser->refmap->refs != nullptr;
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    if (node->type == CMARK_NODE_HEADING && node->extension == nullptr)
      claim_heading(extension, node, &table);
  table.mem->free(table.entries);

  cmark_node *node = root;
  while (node) {
    if (is_block(node) && holds_inlines(node) && !every_node &&
        !may_hold_heading_link(node, has_references)) {
      node = next_block(node, root, false);
      continue;
    }
    if (is_heading_link(node))
      cmark_node_set_syntax_extension(node, extension);
    node = next_block(node, root, true);
  }
  return root;
}

// A claimed link as the engine writes it; its destination starts with "#",
// so no scheme can make it dangerous.
static void html_link(cmark_strbuf *html, cmark_node *node, bool entering) {
  if (!entering) {
    cmark_strbuf_puts(html, "</a>");
    return;
  }
  cmark_strbuf_puts(html, "<a href=\"");
  houdini_escape_href(html, node->as.link.url.data, node->as.link.url.len);
  cmark_strbuf_putc(html, '"');
  if (node->as.link.title.len > 0) {
    cmark_strbuf_puts(html, " title=\"");
    houdini_escape_html0(html, node->as.link.title.data, node->as.link.title.len, 0);
    cmark_strbuf_putc(html, '"');
  }
  cmark_strbuf_putc(html, '>');
}

static void html_render(cmark_syntax_extension *, cmark_html_renderer *renderer, cmark_node *node,
                        cmark_event_type ev_type, int options) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  cmark_strbuf *html = renderer->html;
  if (node->type == CMARK_NODE_LINK) {
    html_link(html, node, entering);
    return;
  }
  char tag[] = "<h0";
  tag[2] = static_cast<char>('0' + node->as.heading.level);
  auto *record = static_cast<heading_record *>(node->user_data);
  if (!entering) {
    if (options & OPT_HEADING_ANCHORS) {
      cmark_strbuf_puts(html, " <a class=\"anchor\" href=\"#");
      if (safe_output(options))
        cmark_strbuf_puts(html, user_content_prefix);
      houdini_escape_href(html, reinterpret_cast<const uint8_t *>(record->id),
                          static_cast<bufsize_t>(std::strlen(record->id)));
      cmark_strbuf_puts(html, "\" aria-label=\"Link to this section\">&#167;</a>");
    }
    cmark_strbuf_puts(html, "</");
    cmark_strbuf_puts(html, tag + 1);
    cmark_strbuf_puts(html, ">\n");
    return;
  }
  html_render_cr(html);
  cmark_strbuf_puts(html, tag);
  html_render_sourcepos(node, html, options);
  cmark_strbuf_puts(html, " id=\"");
  put_document_id(html, record->id, std::strlen(record->id), safe_output(options));
  cmark_strbuf_putc(html, '"');
  if (record->attrs != nullptr) {
    cmark_strbuf attrs;
    cmark_strbuf_init(html->mem, &attrs, 0);
    attrs_to_html(&attrs, record->attrs, static_cast<int32_t>(std::strlen(record->attrs)), "",
                  safe_output(options));
    if (attrs.size > 0) {
      cmark_strbuf_putc(html, ' ');
      cmark_strbuf_put(html, attrs.ptr, attrs.size);
    }
    cmark_strbuf_free(&attrs);
  }
  cmark_strbuf_putc(html, '>');
}

static void put_latex(cmark_renderer *renderer, cmark_node *node, const char *text) {
  renderer->out(renderer, node, text, false, LITERAL);
}

static void latex_render(cmark_syntax_extension *, cmark_renderer *renderer, cmark_node *node,
                         cmark_event_type ev_type, int) {
  bool entering = (ev_type == CMARK_EVENT_ENTER);
  if (node->type == CMARK_NODE_LINK) {
    if (entering) {
      put_latex(renderer, node, "\\hyperref[");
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

// The HTML hook alone, for headings given ids without the extension's syntax.
static cmark_syntax_extension *heading_id_extension() {
  static cmark_syntax_extension *extension = [] {
    cmark_syntax_extension *made = cmark_syntax_extension_new("heading ids");
    cmark_syntax_extension_set_html_render_func(made, html_render);
    return made;
  }();
  return extension;
}

static bool has_record(cmark_node *node) {
  return node->type == CMARK_NODE_HEADING && node->extension != nullptr &&
         node->user_data != nullptr &&
         (std::strcmp(node->extension->name, "headingattrs") == 0 ||
          node->extension == heading_id_extension());
}

void give_heading_ids(cmark_node *root) {
  id_table table = {cmark_node_mem(root), nullptr, 0, 0};
  bool every_node = blocks_under_inlines(root);
  for (cmark_node *node = root; node; node = next_block(node, root, every_node))
    if (node->type == CMARK_NODE_HEADING && node->extension == nullptr)
      claim_heading(heading_id_extension(), node, &table, false);
  table.mem->free(table.entries);
}

const char *heading_id(cmark_node *heading) {
  return has_record(heading) ? static_cast<heading_record *>(heading->user_data)->id : nullptr;
}

void heading_text(cmark_node *heading, cmark_strbuf *out) { collect_text(heading, out); }

cmark_syntax_extension *create_headingattrs_extension() {
  cmark_syntax_extension *extension = cmark_syntax_extension_new("headingattrs");
  cmark_syntax_extension_set_html_render_func(extension, html_render);
  cmark_syntax_extension_set_latex_render_func(extension, latex_render);
  cmark_syntax_extension_set_postprocess_func(extension, postprocess);
  cmark_syntax_extension_set_match_inline_func(extension, match);
  cmark_syntax_extension_set_special_inline_chars(
      extension, cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                    reinterpret_cast<void *>(static_cast<uintptr_t>('{'))));
  return extension;
}
