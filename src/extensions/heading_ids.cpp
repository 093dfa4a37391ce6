/*
 * Turns a heading's inline content into an identifier in two stages. heading_text flattens the
 * node tree into one buffer, and pandoc_identifier then scans that buffer once, dropping, lowering
 * or joining what it finds. ASCII bytes are decided on the spot, while longer UTF-8 sequences are
 * decoded and go through the engine's tables, is_symbol and put_lower. Nothing here compares one
 * heading's id with another's, so equal texts give equal ids.
 */
#include "extensions/heading_ids.h"

#include <cstring>

extern "C" {
#include <cmark-gfm/utf8.h>
}

static bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Walks the tree in document order without recursion. A container such as emphasis or a link adds
// nothing itself but has its children visited.
void heading_text(cmark_node *heading, cmark_strbuf *out) {
  cmark_node *node = heading->first_child;
  while (node != nullptr) {
    bool enter = false;
    switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE: cmark_strbuf_put(out, node->as.literal.data, node->as.literal.len); break;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK: cmark_strbuf_putc(out, ' '); break;
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_FOOTNOTE_REFERENCE: break;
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
    // Climbs until a node has a next sibling; arriving back at the heading means the walk is done,
    // so siblings of the heading are never read.
    while (node != heading && node->next == nullptr)
      node = node->parent;
    node = node == heading ? nullptr : node->next;
  }
}

// Symbols and marks that pandoc's identifiers drop besides punctuation,
// which the engine's table tells.
static bool is_symbol(int32_t c) {
  // The exceptions in the first range keep the ordinal signs, the superscript digits, the micro
  // sign and the fractions, which count as letters or numbers.
  return (c >= 0xA0 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 &&
          c != 0xBA && (c < 0xBC || c > 0xBE)) ||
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
  // Equal sizes mean the first code point is the whole folding. "É" folds to the 2 bytes of "é"
  // and is replaced; "ß" folds to "ss", where the first code point takes 1 byte of 2, so the
  // original bytes go out.
  if (size > 0 && size == folded.size)
    cmark_strbuf_put(out, folded.ptr, folded.size);
  else
    cmark_strbuf_put(out, bytes, len);
  cmark_strbuf_free(&folded);
}

// Appends one byte; the heading's ids are written a byte at a time, and the
// engine's putc grows the buffer on every call.
static void put_byte(cmark_strbuf *out, unsigned char c) {
  // Room is needed for the byte and for the NUL after it.
  if (out->size + 1 >= out->asize)
    cmark_strbuf_grow(out, out->size + 1);
  out->ptr[out->size++] = c;
  out->ptr[out->size] = '\0';
}

char *pandoc_identifier(cmark_node *heading) {
  cmark_mem *mem = cmark_node_mem(heading);
  cmark_strbuf text, id;
  cmark_strbuf_init(mem, &text, 0);
  heading_text(heading, &text);
  // An ASCII byte gives at most one byte, and a dash needs a blank before it.
  cmark_strbuf_init(mem, &id, text.size + 8);
  // A blank only sets gap; the dash is written when a kept character follows, so blanks at the end
  // leave none and a dropped symbol between blanks adds no second one. "1. Hello, World 2" gives
  // "hello-world-2", and "A - b" gives "a---b" because the written dash is kept between two
  // joining ones.
  bool gap = false, letter_seen = false;
  bufsize_t i = 0;
  while (i < text.size) {
    unsigned char b = text.ptr[i];
    if (b < 0x80) {
      i++;
      if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
        gap = true;
        continue;
      }
      bool letter = is_alpha(b);
      if (!(letter || is_digit(b) || b == '_' || b == '-' || b == '.'))
        continue;
      if (!letter_seen && !letter)
        continue;
      letter_seen = true;
      if (gap && id.size > 0)
        put_byte(&id, '-');
      gap = false;
      put_byte(&id, (b >= 'A' && b <= 'Z') ? b + 32 : b);
      continue;
    }
    int32_t c;
    int size = cmark_utf8proc_iterate(text.ptr + i, text.size - i, &c);
    // Bytes that do not decode are skipped one at a time, so the scan picks up again at the next
    // valid sequence.
    if (size <= 0) {
      i++;
      continue;
    }
    const unsigned char *bytes = text.ptr + i;
    i += size;
    if (cmark_utf8proc_is_space(c)) {
      gap = true;
      continue;
    }
    if (cmark_utf8proc_is_punctuation(c) || is_symbol(c))
      continue;
    letter_seen = true;
    if (gap && id.size > 0)
      put_byte(&id, '-');
    gap = false;
    put_lower(&id, bytes, size, c);
  }
  cmark_strbuf_free(&text);
  // Reached by an empty heading and also by one such as "2024", whose digits all come before any
  // letter.
  if (id.size == 0)
    cmark_strbuf_puts(&id, "section");
  return reinterpret_cast<char *>(cmark_strbuf_detach(&id));
}
