/*
 * Splits a trailing brace group off a heading into an id, an attribute text and a numbering flag.
 * take_heading_group locates the group in the last text node and has read_group parse it; the node
 * is shortened or removed only once that succeeds. The group is a view into the node's own
 * literal, so it must be read, and its texts copied into record, before the node changes.
 */
#include "extensions/heading_group.h"

#include <string_view>

#include "extensions/brace_group.h"
#include "extensions/shared.h"

// Reads the group's inner text into record; false, with nothing allocated,
// when a token is not one of pandoc's attributes.
static bool read_group(cmark_mem *mem, std::string_view group, heading_record *record) {
  // The first pass only checks, so a bad token late in the group returns before record is written
  // or the buffer exists.
  brace_token token;
  for (brace_tokens check(group); check.next(&token);)
    if (!is_pandoc_attribute(token))
      return false;

  std::string_view id;
  cmark_strbuf attrs;
  cmark_strbuf_init(mem, &attrs, 0);
  for (brace_tokens tokens(group); tokens.next(&token);) {
    if (token.kind == brace_kind::id) {
      // The last id wins, as in pandoc; an id= key (in any letter case, as
      // HTML reads it) gives the id too.
      id = token.name;
      continue;
    }
    if (token.kind == brace_kind::key_value && token.name.size() == 2 &&
        (token.name[0] | 0x20) == 'i' && (token.name[1] | 0x20) == 'd') {
      std::string_view value = token.value;
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // An empty value leaves an id from an earlier token in force.
      if (!value.empty())
        id = value;
      continue;
    }
    // There is no continue here: the token sets the flag and still joins attrs below.
    if (token.kind == brace_kind::unnumbered ||
        (token.kind == brace_kind::class_name && token.name == "unnumbered"))
      record->unnumbered = true;
    if (attrs.size > 0)
      cmark_strbuf_putc(&attrs, ' ');
    cmark_strbuf_put(&attrs, reinterpret_cast<const unsigned char *>(token.text.data()),
                     static_cast<bufsize_t>(token.text.size()));
  }
  record->attrs = copy_text(mem, attrs.ptr, static_cast<size_t>(attrs.size));
  cmark_strbuf_free(&attrs);
  if (!id.empty())
    record->id = copy_text(mem, id.data(), id.size());
  return true;
}

bool take_heading_group(cmark_node *heading, heading_record *record) {
  cmark_node *text = heading->last_child;
  if (text == nullptr || text->type != CMARK_NODE_TEXT)
    return false;
  const unsigned char *data = text->as.literal.data;
  size_t len = static_cast<size_t>(text->as.literal.len);
  while (len > 0 && is_blank(data[len - 1]))
    len--;
  std::string_view whole(reinterpret_cast<const char *>(data), len);
  size_t start;
  if (!ending_brace_group(whole, &start))
    return false;
  // The 2 stands for both braces: in "Title {#a}" len is 10 and start 6, so the group is the 2
  // bytes at 7, "#a".
  std::string_view group = whole.substr(start + 1, len - start - 2);
  if (!read_group(cmark_node_mem(heading), group, record))
    return false;
  while (start > 0 && is_blank(data[start - 1]))
    start--;
  if (start == 0) {
    cmark_node_unlink(text);
    cmark_node_free(text);
    return true;
  }
  // The setter takes a NUL-terminated string, so the shortened text needs a buffer of its own.
  cmark_strbuf rest;
  cmark_strbuf_init(cmark_node_mem(text), &rest, 0);
  cmark_strbuf_put(&rest, data, static_cast<bufsize_t>(start));
  cmark_node_set_literal(text, cmark_strbuf_cstr(&rest));
  cmark_strbuf_free(&rest);
  return true;
}
