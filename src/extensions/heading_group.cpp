#include "extensions/heading_group.h"

#include <cstring>
#include <string_view>

#include "extensions/brace_group.h"
#include "extensions/shared.h"

// A value bare or quoted whole ("..." or '...', without its own quote
// inside); a bare value holds nothing that could end an HTML attribute.
static bool is_heading_value(std::string_view value) {
  char quote = value.empty() ? '\0' : value[0];
  if (value.size() >= 2 && (quote == '"' || quote == '\'') && value.back() == quote)
    return value.substr(1, value.size() - 2).find(quote) == std::string_view::npos;
  return value.find_first_of("\"'=<>`") == std::string_view::npos;
}

// One of pandoc's attributes: "-", "#name", ".name" or key=value, the key
// an attribute name that starts with a letter or "_".
static bool is_heading_attribute(const brace_token &token) {
  switch (token.kind) {
  case brace_kind::unnumbered:
    return true;
  case brace_kind::id:
  case brace_kind::class_name:
    return is_pandoc_name(token.name);
  case brace_kind::key_value:
    return is_html_attribute_name(token.name) && token.name[0] != ':' && is_heading_value(token.value);
  case brace_kind::key:
    return false;
  }
  return false;
}

// Reads the group's inner text into record; false, with nothing allocated,
// when a token is not one of pandoc's attributes.
static bool read_group(cmark_mem *mem, std::string_view group, heading_record *record) {
  brace_token token;
  brace_tokens check(group);
  while (check.next(&token))
    if (!is_heading_attribute(token))
      return false;
  if (check.unclosed())
    return false;

  std::string_view id;
  cmark_strbuf attrs;
  cmark_strbuf_init(mem, &attrs, 0);
  for (brace_tokens tokens(group); tokens.next(&token);) {
    if (token.kind == brace_kind::id) {
      // The last id wins, as in pandoc.
      id = token.name;
      continue;
    }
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

// Where the brace group at the end of text starts: the last "{" outside
// quotes, read from the end; len when the text does not end in a group. A
// group that read_group accepts pairs its quotes around values only, so
// reading from either end finds the same stretches.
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

bool take_heading_group(cmark_node *heading, heading_record *record) {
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
  std::string_view group(reinterpret_cast<const char *>(data) + start + 1, len - start - 2);
  if (!read_group(cmark_node_mem(heading), group, record))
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
