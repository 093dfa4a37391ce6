/*
 * Finds where brace groups begin and end, splits their inner text into tokens, and checks tokens
 * and names against the strict rules. The brace searches and the tokenizer share one quote test,
 * opens_stretch, and both feed it the current token's first "=", so they agree on which bytes are
 * quoted. The searches yield offsets, brace_tokens reads the text between them, and
 * is_pandoc_attribute judges a token it produced. Tokens are views into the caller's bytes, which
 * must outlive them.
 */
#include "extensions/brace_group.h"

namespace {

constexpr size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_name_punctuation(unsigned char c) { return c == '-' || c == '_' || c == ':' || c == '.'; }

// Whether the byte at text[i] opens a quoted stretch, equals being the
// position of the token's first "=" outside quotes (npos before it).
bool opens_stretch(std::string_view text, size_t i, size_t equals) {
  // The npos test is needed because npos + 1 wraps to 0, which would let an apostrophe at index 0
  // open a stretch.
  return text[i] == '"' || (text[i] == '\'' && equals != npos && i == equals + 1);
}

// From text[i], inside a group: the first "{" or "}" outside quoted
// stretches, or npos when there is none or a stretch is left open. *equals
// carries the current token's first "=" from one call to the next.
size_t next_group_brace(std::string_view text, size_t i, size_t *equals) {
  while (i < text.size()) {
    char c = text[i];
    if (c == '{' || c == '}')
      return i;
    if (opens_stretch(text, i, *equals)) {
      size_t quote = brace_detail::closing_quote(text, i);
      if (quote == npos)
        return npos;
      i = quote + 1;
      continue;
    }
    // A blank ends the token, so the next one may have its own first "=". Quoted blanks never get
    // here, as the stretch was skipped whole.
    if (is_blank(c))
      *equals = npos;
    else if (c == '=' && *equals == npos)
      *equals = i;
    i++;
  }
  return npos;
}

// A value quoted whole, without its own quote inside, or bare without a
// double quote (which would open a stretch of its own).
bool is_pandoc_value(std::string_view value) {
  char quote = value.empty() ? '\0' : value[0];
  // The size test refuses a lone quote mark, which is its own first and last byte. An empty value
  // falls through to the last line and passes.
  if (quote == '"' || quote == '\'')
    return value.size() >= 2 && value.back() == quote &&
           value.substr(1, value.size() - 2).find(quote) == npos;
  return value.find('"') == npos;
}

} // namespace

size_t brace_detail::closing_quote(std::string_view text, size_t open) {
  return text.find(text[open], open + 1);
}

bool brace_tokens::next(brace_token *token) {
  size_t i = pos_, size = text_.size();
  while (i < size && is_blank(text_[i]))
    i++;
  if (i >= size) {
    pos_ = size;
    return false;
  }
  size_t start = i, equals = npos;
  while (i < size && !is_blank(text_[i])) {
    if (opens_stretch(text_, i, equals)) {
      size_t close = brace_detail::closing_quote(text_, i);
      i = close == npos ? size : close + 1;
      continue;
    }
    if (text_[i] == '=' && equals == npos)
      equals = i;
    i++;
  }
  pos_ = i;

  std::string_view text = text_.substr(start, i - start);
  token->text = text;
  token->value = {};
  // The sigil is tested before "=", so ".a=b" is a class named "a=b", not a pair.
  if (text[0] == '#' || text[0] == '.') {
    token->kind = text[0] == '#' ? brace_kind::id : brace_kind::class_name;
    token->name = text.substr(1);
  } else if (text == "-") {
    token->kind = brace_kind::unnumbered;
    token->name = {};
  } else if (equals != npos) {
    token->kind = brace_kind::key_value;
    // equals counts from the start of text_, not of the token. In `#a k="x y"` the second token
    // has start 3 and equals 4, giving the name "k" and the value `"x y"` with its quotes.
    token->name = text.substr(0, equals - start);
    token->value = text.substr(equals - start + 1);
  } else {
    token->kind = brace_kind::key;
    token->name = text;
  }
  return true;
}

bool brace_group_end(std::string_view text, size_t open, bool nested_open_ends, size_t *close) {
  size_t equals = npos;
  for (size_t i = open + 1;;) {
    size_t brace = next_group_brace(text, i, &equals);
    if (brace == npos || (text[brace] == '{' && nested_open_ends))
      return false;
    if (text[brace] == '}') {
      *close = brace;
      return true;
    }
    // A nested "{" is passed over, not counted: "{a {b} c}" closes at index 5. equals is kept,
    // since the token goes on.
    i = brace + 1;
  }
}

bool ending_brace_group(std::string_view text, size_t *open) {
  if (text.empty() || text.back() != '}')
    return false;
  size_t start = text.find('{');
  while (start != npos) {
    // Each candidate "{" starts a fresh token list. In "a {b} {c}" the group at 2 closes at 4,
    // before the last byte, so the search moves on to 6, whose "}" at 8 ends the text.
    size_t equals = npos;
    size_t brace = next_group_brace(text, start + 1, &equals);
    if (brace == npos)
      return false;
    if (text[brace] == '{') {
      start = brace;
    } else if (brace == text.size() - 1) {
      *open = start;
      return true;
    } else {
      start = text.find('{', brace + 1);
    }
  }
  return false;
}

bool is_pandoc_attribute(const brace_token &token) {
  switch (token.kind) {
  case brace_kind::unnumbered: return true;
  case brace_kind::id:
    // An id may also start with "_", as in {#__proto__}.
    if (!token.name.empty() && token.name[0] == '_') {
      // The rest after the underscores must be a name itself, so "_1" fails while "__" passes.
      size_t rest = token.name.find_first_not_of('_');
      return rest == std::string_view::npos || is_pandoc_name(token.name.substr(rest));
    }
    return is_pandoc_name(token.name);
  case brace_kind::class_name: return is_pandoc_name(token.name);
  case brace_kind::key_value:
    return is_html_attribute_name(token.name) &&
           is_ascii_letter(static_cast<unsigned char>(token.name[0])) &&
           is_pandoc_value(token.value);
  case brace_kind::key: return false;
  }
  return false;
}

bool is_pandoc_name(std::string_view name) {
  if (name.empty())
    return false;
  // Unsigned, so that bytes of non-ASCII characters compare as 0x80 and above, not as negative
  // values.
  auto first = static_cast<unsigned char>(name[0]);
  if (!is_ascii_letter(first) && first < 0x80)
    return false;
  for (size_t i = 1; i < name.size(); i++) {
    auto c = static_cast<unsigned char>(name[i]);
    if (!(is_ascii_letter(c) || is_digit(c) || c >= 0x80 || is_name_punctuation(c)))
      return false;
  }
  return true;
}

bool is_html_attribute_name(std::string_view name) {
  if (name.empty())
    return false;
  auto first = static_cast<unsigned char>(name[0]);
  if (!(is_ascii_letter(first) || first == '_' || first == ':'))
    return false;
  for (size_t i = 1; i < name.size(); i++) {
    auto c = static_cast<unsigned char>(name[i]);
    // Unlike is_pandoc_name, bytes from 0x80 up are refused here.
    if (!(is_ascii_letter(c) || is_digit(c) || is_name_punctuation(c)))
      return false;
  }
  return true;
}
