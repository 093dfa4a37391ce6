#include "extensions/user_content.h"

#include <cstring>

#include "extensions/block_walk.h"
#include "extensions/shared.h"

void put_document_id(cmark_strbuf *html, const char *text, size_t len, bool safe) {
  if (safe)
    cmark_strbuf_puts(html, user_content_prefix);
  html_escape(html, text, len);
}

void prefix_fragment_links(cmark_node *root) {
  cmark_strbuf url;
  cmark_strbuf_init(cmark_node_mem(root), &url, 0);
  for (cmark_node *node = root; node; node = next_node(node, root)) {
    if (node->type != CMARK_NODE_LINK)
      continue;
    const cmark_chunk &old = node->as.link.url;
    if (old.len <= 0 || old.data[0] != '#')
      continue;
    cmark_strbuf_clear(&url);
    cmark_strbuf_putc(&url, '#');
    cmark_strbuf_puts(&url, user_content_prefix);
    cmark_strbuf_put(&url, old.data + 1, old.len - 1);
    cmark_node_set_url(node, cmark_strbuf_cstr(&url));
  }
  cmark_strbuf_free(&url);
}

namespace {

bool starts_with(const char *text, const char *word) {
  return std::strncmp(text, word, std::strlen(word)) == 0;
}

// Copies text from *from up to and including the end of word (which text
// holds at *from), then the prefix; moves *from past word.
void put_prefixed(cmark_strbuf *out, const char **from, const char *word) {
  size_t len = std::strlen(word);
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(*from),
                   static_cast<bufsize_t>(len));
  cmark_strbuf_puts(out, user_content_prefix);
  *from += len;
}

// Copies a quoted value from *from through its closing quote; the engine's
// values hold no quote of their own.
void put_through_quote(cmark_strbuf *out, const char **from) {
  const char *quote = std::strchr(*from, '"');
  const char *end = quote ? quote + 1 : *from + std::strlen(*from);
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(*from),
                   static_cast<bufsize_t>(end - *from));
  *from = end;
}

} // namespace

// In safe output every "<" begins markup (text and attribute values have it
// escaped, raw HTML is omitted), so the engine's footnote tags are found by
// their first bytes. Links of the document's own have their prefix already.
void prefix_footnote_ids(cmark_mem *mem, char **html) {
  static const char reference[] = "<sup class=\"footnote-ref\"><a href=\"#";
  static const char item[] = "<li id=\"";
  static const char link[] = "<a href=\"#";
  static const char backref[] = " class=\"footnote-backref\"";
  const char *text = *html;
  if (std::strstr(text, "footnote") == nullptr)
    return;
  cmark_strbuf out;
  cmark_strbuf_init(mem, &out, static_cast<bufsize_t>(std::strlen(text) + 64));
  const char *from = text;
  for (const char *tag = std::strchr(from, '<'); tag; tag = std::strchr(from, '<')) {
    cmark_strbuf_put(&out, reinterpret_cast<const unsigned char *>(from),
                     static_cast<bufsize_t>(tag - from));
    from = tag;
    if (starts_with(from, reference)) {
      put_prefixed(&out, &from, reference);
      put_through_quote(&out, &from);
      if (starts_with(from, " id=\""))
        put_prefixed(&out, &from, " id=\"");
    } else if (starts_with(from, item)) {
      put_prefixed(&out, &from, item);
    } else if (starts_with(from, link)) {
      const char *quote = std::strchr(from + sizeof link - 1, '"');
      if (quote != nullptr && starts_with(quote + 1, backref))
        put_prefixed(&out, &from, link);
    }
    if (from == tag) {
      cmark_strbuf_putc(&out, '<');
      from++;
    }
  }
  cmark_strbuf_puts(&out, from);
  mem->free(*html);
  *html = reinterpret_cast<char *>(cmark_strbuf_detach(&out));
}
