// The grammar of brace groups, `{#id .class key=value -}`, written once for
// every construct that carries one: code blocks, links, images, spans and
// headings, and whatever else takes a group after them. Pure C++ on byte
// ranges; no engine or R types.
//
// The text between the braces is a list of tokens separated by blanks
// (spaces and tabs). Within a token a double quote opens a quoted stretch
// wherever it stands, and a single quote opens one where a value begins
// (right after the token's first "="), so that an apostrophe in a bare word
// stays a letter; a stretch runs to the next quote of its kind and keeps
// blanks and braces. A stretch left open runs to the end of the text. There
// are no backslash escapes.
//
// Each token is one of
//   #name        an id         (name: the bytes after "#", maybe empty)
//   .name        a class       (name: the bytes after ".", maybe empty)
//   -            the class "unnumbered"
//   key=value    a key-value pair (key: before the first "="; value: after it,
//                quotes and all, as written)
//   key          a bare key
// Constructs read groups in one of two ways. Leniently (the converter, code
// blocks, links, images): every token that makes a valid HTML attribute is
// kept and the others are dropped. Strictly (spans, headings): the group
// counts only when every token is_pandoc_attribute, else it stays text.
// brace_group_end finds a group that follows a link or a bracket,
// ending_brace_group the one that ends a heading; both end a group at the
// first "}" outside quoted stretches, so they read the same tokens as
// brace_tokens does.
#ifndef SCRIVLET_BRACE_GROUP_H
#define SCRIVLET_BRACE_GROUP_H

#include <cstddef>
#include <string_view>

enum class brace_kind { id, class_name, unnumbered, key_value, key };

struct brace_token {
  brace_kind kind;
  std::string_view text;  // the whole token as written
  std::string_view name;  // id and class: after the sigil; key_value and key: the key
  std::string_view value; // key_value only: after the "=", as written
};

// Reads the tokens of a group's inner text one by one, front to back.
class brace_tokens {
public:
  explicit brace_tokens(std::string_view inner) : text_(inner) {}
  // The next token; false when only blanks remain.
  bool next(brace_token *token);

private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The end of the group that opens with the "{" at text[open]: the first "}"
// outside quoted stretches, at *close. With nested_open_ends, another "{"
// outside quotes ends the search with no group, so that scans started from
// different braces never cover the same bytes. False when no "}" closes it
// or a quoted stretch is left open.
bool brace_group_end(std::string_view text, size_t open, bool nested_open_ends, size_t *close);

// Where the group that ends text (its last byte a "}") opens, at *open:
// the group closed by that "}" and opened by the last "{" before it outside
// quoted stretches, as brace_group_end reads it. False when text ends in no
// group.
bool ending_brace_group(std::string_view text, size_t *open);

// Calls put(piece) for the pieces of a value without its quote marks: the
// bytes inside and between quoted stretches, in order.
template <class Put> void for_value_pieces(std::string_view value, Put put);

// One of pandoc's attributes, for the constructs that take a group only
// when every token is one (spans and headings): "-"; "#name" or ".name"
// with a pandoc name; key=value with a key that starts with an ASCII letter
// and is an HTML attribute name, and a value quoted whole (without its own
// quote inside) or bare without a double quote.
bool is_pandoc_attribute(const brace_token &token);

// pandoc's identifier, the names of ids and classes in strict groups: a
// letter (or any byte of a non-ASCII character) first, then letters, digits,
// such bytes and "-_:.".
bool is_pandoc_name(std::string_view name);

// An HTML attribute name that cannot end its tag: [A-Za-z_:][-A-Za-z0-9_.:]*.
bool is_html_attribute_name(std::string_view name);

namespace brace_detail {
// The closing quote of the quoted stretch that opens at text[open], or
// npos when the stretch is left open.
size_t closing_quote(std::string_view text, size_t open);
} // namespace brace_detail

template <class Put> void for_value_pieces(std::string_view value, Put put) {
  size_t run = 0, i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c != '"' && !(c == '\'' && i == 0)) {
      i++;
      continue;
    }
    if (i > run)
      put(value.substr(run, i - run));
    size_t close = brace_detail::closing_quote(value, i);
    size_t inner_end = close == std::string_view::npos ? value.size() : close;
    if (inner_end > i + 1)
      put(value.substr(i + 1, inner_end - i - 1));
    run = i = close == std::string_view::npos ? value.size() : close + 1;
  }
  if (run < value.size())
    put(value.substr(run));
}

#endif
