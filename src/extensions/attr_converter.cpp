#include "extensions/attr_converter.h"

#include <cctype>
#include <cstring>

#include "extensions/brace_group.h"
#include "extensions/shared.h"
#include "extensions/user_content.h"

namespace {

void put_bytes(cmark_strbuf *out, std::string_view bytes) {
  cmark_strbuf_put(out, reinterpret_cast<const unsigned char *>(bytes.data()),
                   static_cast<bufsize_t>(bytes.size()));
}

bool name_is(std::string_view name, const char *word) {
  if (name.size() != std::strlen(word))
    return false;
  for (size_t i = 0; i < name.size(); i++)
    if (std::tolower(static_cast<unsigned char>(name[i])) != word[i])
      return false;
  return true;
}

// Keys that run script, restyle the page or name an address for the browser
// to load or follow; safe output leaves them out in any letter case.
bool is_unsafe_key(std::string_view name) {
  static const char *const unsafe[] = {
      "style",    "srcdoc",  "formaction", "href",    "src",    "action", "xlink:href",
      "data",     "poster",  "background", "cite",    "srcset", "ping",   "codebase",
      "longdesc", "usemap",  "manifest",   "icon",    "lowsrc", "dynsrc", "archive",
      "classid",  "profile", "xmlns",      "xml:base"};
  if (name.size() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'o' &&
      std::tolower(static_cast<unsigned char>(name[1])) == 'n')
    return true;
  for (const char *word : unsafe)
    if (name_is(name, word))
      return true;
  return false;
}

// The value without its quote marks, escaped: a quoted stretch keeps its
// blanks, and a quote left open cannot reach the output.
void put_value(cmark_strbuf *out, std::string_view value) {
  for_value_pieces(value,
                   [out](std::string_view piece) { html_escape(out, piece.data(), piece.size()); });
}

// Attributes are separated by one space from whatever the buffer holds.
void separate(cmark_strbuf *out) {
  if (out->size > 0)
    cmark_strbuf_putc(out, ' ');
}

// A value without the quote marks that enclose it.
std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A CSS length: digits with at most one decimal point, then a unit or "%";
// *pixels says whether it is a bare number or one in "px", which the width
// and height attributes read as they are.
bool is_css_length(std::string_view value, bool *pixels) {
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < value.size(); i++) {
    if (value[i] >= '0' && value[i] <= '9')
      digits++;
    else if (value[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0)
    return false;
  static const char *const units[] = {"",   "px", "%",  "em", "ex", "rem", "ch",
                                      "vw", "vh", "cm", "mm", "in", "pt",  "pc"};
  std::string_view unit = value.substr(i);
  for (const char *known : units) {
    if (unit == known) {
      *pixels = unit.empty() || unit == "px";
      return true;
    }
  }
  return false;
}

bool is_dimension(const brace_token &token) {
  return token.kind == brace_kind::key_value &&
         (name_is(token.name, "width") || name_is(token.name, "height"));
}

// Whether the token is width= or height= with a length that goes into the
// style (not pixels).
bool dimension_for_style(const brace_token &token, bool safe) {
  bool pixels = false;
  return !safe && is_dimension(token) && is_css_length(unquoted(token.value), &pixels) && !pixels;
}

// An image's style: every dimension that goes into it, then the style
// given with it.
void put_image_style(cmark_strbuf *out, std::string_view group) {
  separate(out);
  cmark_strbuf_puts(out, "style=\"");
  bool any = false;
  brace_token token;
  std::string_view given;
  bool has_given = false;
  for (brace_tokens tokens(group); tokens.next(&token);) {
    if (dimension_for_style(token, false)) {
      if (any)
        cmark_strbuf_putc(out, ';');
      cmark_strbuf_puts(out, (token.name[0] | 0x20) == 'w' ? "width" : "height");
      cmark_strbuf_putc(out, ':');
      std::string_view value = unquoted(token.value);
      html_escape(out, value.data(), value.size());
      any = true;
    } else if (!has_given && token.kind == brace_kind::key_value && name_is(token.name, "style")) {
      given = token.value;
      has_given = true;
    }
  }
  if (has_given) {
    if (any)
      cmark_strbuf_putc(out, ';');
    put_value(out, given);
  }
  cmark_strbuf_putc(out, '"');
}

// The element's one id: the last "#name" token or id= key (in any letter
// case, which HTML reads as the same attribute), as in pandoc, prefixed in
// safe output; false when the group gives none.
bool put_id(cmark_strbuf *out, std::string_view group, bool safe) {
  brace_token token, last{};
  bool found = false;
  for (brace_tokens tokens(group); tokens.next(&token);) {
    if ((token.kind == brace_kind::id && !token.name.empty()) ||
        (token.kind == brace_kind::key_value && name_is(token.name, "id"))) {
      last = token;
      found = true;
    }
  }
  if (!found)
    return false;
  separate(out);
  cmark_strbuf_puts(out, "id=\"");
  if (safe)
    cmark_strbuf_puts(out, user_content_prefix);
  if (last.kind == brace_kind::id)
    html_escape(out, last.name.data(), last.name.size());
  else
    put_value(out, last.value);
  cmark_strbuf_putc(out, '"');
  return true;
}

} // namespace

void attrs_to_html(cmark_strbuf *out, std::string_view group, const char *prefix, bool safe,
                   bool image) {
  brace_token token;

  int classes = 0;
  for (brace_tokens tokens(group); tokens.next(&token);) {
    bool is_class = token.kind == brace_kind::class_name && !token.name.empty();
    if (!is_class && token.kind != brace_kind::unnumbered)
      continue;
    if (classes == 0) {
      separate(out);
      cmark_strbuf_puts(out, "class=\"");
      cmark_strbuf_puts(out, prefix);
    } else {
      cmark_strbuf_putc(out, ' ');
    }
    if (is_class)
      html_escape(out, token.name.data(), token.name.size());
    else
      cmark_strbuf_puts(out, "unnumbered");
    classes++;
  }
  if (classes > 0)
    cmark_strbuf_putc(out, '"');

  bool has_id = put_id(out, group, safe);
  bool styled = false;

  for (brace_tokens tokens(group); tokens.next(&token);) {
    if (token.kind != brace_kind::key_value && token.kind != brace_kind::key)
      continue;
    std::string_view key = token.name;
    if (!is_html_attribute_name(key) || (safe && is_unsafe_key(key)) ||
        (has_id && name_is(key, "id")) || (image && name_is(key, "alt")))
      continue;
    // An image's width or height in a unit other than pixels goes into its
    // style, which HTML reads as CSS (the attributes read pixels only), first
    // in the style given with it; safe output, which has no style, keeps such
    // a length as the attribute, and drops a value that is no length.
    if (image && ((!safe && token.kind == brace_kind::key_value && name_is(key, "style")) ||
                  dimension_for_style(token, safe))) {
      if (!styled)
        put_image_style(out, group);
      styled = true;
      continue;
    }
    bool pixels = false;
    if (image && safe && is_dimension(token) && !is_css_length(unquoted(token.value), &pixels))
      continue;
    separate(out);
    put_bytes(out, key);
    if (token.kind == brace_kind::key)
      continue;
    cmark_strbuf_puts(out, "=\"");
    if (safe && name_is(key, "name"))
      cmark_strbuf_puts(out, user_content_prefix);
    put_value(out, token.value);
    cmark_strbuf_putc(out, '"');
  }
}

bool put_alt_value(cmark_strbuf *out, std::string_view group) {
  brace_token token;
  for (brace_tokens tokens(group); tokens.next(&token);)
    if (token.kind == brace_kind::key_value && name_is(token.name, "alt")) {
      put_value(out, token.value);
      return true;
    }
  return false;
}
