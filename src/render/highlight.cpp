/*
 * Cuts the text of a code block into classed tokens and writes it as HTML spans or LaTeX commands.
 * The tokens come from records that give_parser_tokens has tied to the node or, when there are
 * none, from tokenize_code, which picks one of three scanners by language. Either way they go
 * through write_token, which writes the plain gap before a token and then the token itself, so it
 * needs them in order. Records must be tied before the block is written. For HTML,
 * claim_highlighted_html_code must run before the tree is rendered, because it makes the engine's
 * renderer call back into these writers.
 */
#include "render/highlight.h"

#include <cstdint>
#include <cstring>

#include "extensions/attributes.h"
#include "extensions/block_walk.h"

namespace {

struct word_list {
  const char *const *words;
  size_t count;
};

// N is deduced from the array, so a word added to a list above needs no count changed elsewhere.
template <size_t N> constexpr word_list list_of(const char *const (&words)[N]) {
  return {words, N};
}

// As R's parser reads them: return() is a call, T and F are names.
const char *const r_keywords[] = {"if",  "else", "repeat", "while", "function",
                                  "for", "in",   "next",   "break"};
const char *const r_constants[] = {"TRUE",          "FALSE",      "NULL",        "NA",
                                   "Inf",           "NaN",        "NA_integer_", "NA_real_",
                                   "NA_character_", "NA_complex_"};
const char *const c_keywords[] = {
    "auto",     "break",    "case",     "catch",       "class",     "const",  "constexpr",
    "continue", "default",  "delete",   "do",          "else",      "enum",   "explicit",
    "extern",   "for",      "friend",   "goto",        "if",        "inline", "namespace",
    "new",      "noexcept", "operator", "private",     "protected", "public", "register",
    "return",   "sizeof",   "static",   "static_cast", "struct",    "switch", "template",
    "this",     "throw",    "try",      "typedef",     "typename",  "union",  "using",
    "virtual",  "volatile", "while",    "void",        "int",       "char",   "bool",
    "double",   "float",    "long",     "short",       "unsigned",  "signed", "size_t"};
const char *const c_constants[] = {"true", "false", "nullptr", "NULL"};
const char *const shell_keywords[] = {
    "if",   "then", "else", "elif",  "fi",       "for",    "while",  "until", "do",
    "done", "case", "esac", "in",    "function", "return", "export", "local", "echo",
    "cd",   "exit", "set",  "unset", "source",   "read",   "shift",  "test"};
// These must stay in lower case: in_list folds the text's bytes but not the list's, so an entry in
// capitals would not match even "SELECT".
const char *const sql_keywords[] = {
    "select", "from",    "where",  "and",     "or",      "not",     "insert",     "into",
    "values", "update",  "set",    "delete",  "create",  "table",   "drop",       "alter",
    "join",   "left",    "right",  "inner",   "outer",   "full",    "on",         "as",
    "group",  "by",      "order",  "having",  "limit",   "offset",  "distinct",   "union",
    "all",    "case",    "when",   "then",    "else",    "end",     "is",         "in",
    "like",   "between", "exists", "primary", "key",     "foreign", "references", "index",
    "view",   "with",    "asc",    "desc",    "integer", "int",     "text",       "varchar",
    "real",   "default"};
const char *const sql_constants[] = {"null", "true", "false"};
const char *const python_keywords[] = {
    "and",    "as",   "assert", "async",  "await",  "break",   "class",    "continue",
    "def",    "del",  "elif",   "else",   "except", "finally", "for",      "from",
    "global", "if",   "import", "in",     "is",     "lambda",  "nonlocal", "not",
    "or",     "pass", "raise",  "return", "try",    "while",   "with",     "yield"};
const char *const python_constants[] = {"True", "False", "None"};
const char *const json_constants[] = {"true", "false", "null"};
const char *const yaml_constants[] = {"true", "false", "null", "yes",   "no",
                                      "True", "False", "TRUE", "FALSE", "~"};

// How tokenize_general reads one language. A nullptr or an empty string switches the matching
// branch off, since is_one_of finds nothing in an empty set.
struct language_rules {
  word_list keywords;
  word_list constants;
  bool fold_case;           // SQL: keywords in any case
  const char *line_comment; // or nullptr
  bool block_comments;      // /* ... */
  const char *quotes;       // the bytes that open a string
  bool backslash_escapes;
  bool dotted_names;     // R: "." in names
  const char *operators; // the punctuation written as operators
};

constexpr word_list none = {nullptr, 0};

// Indexed by code_language, so the rows must keep the order of that enum. tokenize_code sends YAML
// and HTML to scanners of their own, which do not read this table; their rows keep the others at
// the right index.
const language_rules rules_for[] = {
    /* NONE */ {none, none, false, nullptr, false, "", false, false, ""},
    /* R */
    {list_of(r_keywords), list_of(r_constants), false, "#", false, "\"'", true, true,
     "+-*/^<>=!&|~?:$@"},
    /* C */
    {list_of(c_keywords), list_of(c_constants), false, "//", true, "\"'", true, false,
     "+-*/%<>=!&|^~?:"},
    /* SHELL */
    {list_of(shell_keywords), none, false, "#", false, "\"'", true, false, "|&<>=!"},
    /* YAML */
    {none, list_of(yaml_constants), false, "#", false, "\"'", true, false, ""},
    /* SQL */
    {list_of(sql_keywords), list_of(sql_constants), true, "--", true, "'\"", false, false,
     "+-*/%<>=!|"},
    /* PYTHON */
    {list_of(python_keywords), list_of(python_constants), false, "#", false, "\"'", true, false,
     "+-*/%<>=!&|^~@"},
    /* JSON */
    {none, list_of(json_constants), false, nullptr, false, "\"", true, false, ""},
    /* HTML */
    {none, none, false, nullptr, false, "", false, false, ""},
};

// Bytes from 0x80 up count as letters, so a UTF-8 name such as "é" (two bytes, C3 A9) stays in one
// piece without being decoded.
bool is_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_byte(unsigned char c) { return is_alpha(c) || is_digit(c); }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The length is compared first, because word is a slice of the text with no terminator; it also
// keeps candidate[j] within the candidate.
bool in_list(const word_list &list, const unsigned char *word, size_t len, bool fold_case) {
  for (size_t i = 0; i < list.count; i++) {
    const char *candidate = list.words[i];
    if (std::strlen(candidate) != len)
      continue;
    size_t j = 0;
    while (j < len && (fold_case ? lower(word[j]) == static_cast<unsigned char>(candidate[j])
                                 : word[j] == static_cast<unsigned char>(candidate[j])))
      j++;
    if (j == len)
      return true;
  }
  return false;
}

bool starts(const unsigned char *data, size_t len, size_t at, const char *text) {
  size_t n = std::strlen(text);
  // The length test comes before memcmp, so a marker that would run past the end of the text is no
  // match and nothing beyond len is read.
  return at + n <= len && std::memcmp(data + at, text, n) == 0;
}

// The end of a string opened by the quote at start.
size_t string_end(const unsigned char *data, size_t len, size_t start, bool escapes) {
  unsigned char quote = data[start];
  // Returns the offset after the closing quote, or len when the string is not closed; line feeds
  // do not stop it. With escapes, "a\"b" with its outer quotes is 6 bytes: the backslash at 2
  // carries the scan over the quote at 3, the one at 5 closes, and the result is 6. Without
  // escapes, SQL's 'it''s' comes out as two strings side by side.
  size_t i = start + 1;
  while (i < len && data[i] != quote) {
    if (escapes && data[i] == '\\' && i + 1 < len)
      i++;
    i++;
  }
  return i < len ? i + 1 : len;
}

// Needs i < len, as it reads data[i] at once. Letters are taken too, which covers suffixes and hex
// digits: "10L" is one number. A sign is taken after an e, so "1e-5" ends at 4, but not in hex,
// where e is a digit: "0xE+1" ends at 3, before the plus.
size_t number_end(const unsigned char *data, size_t len, size_t i) {
  bool hex = data[i] == '0' && i + 1 < len && (data[i + 1] == 'x' || data[i + 1] == 'X');
  if (hex)
    i += 2;
  while (i < len) {
    unsigned char c = data[i];
    if (!hex && (c == 'e' || c == 'E') && i + 1 < len && (data[i + 1] == '+' || data[i + 1] == '-'))
      i += 2;
    else if (is_name_byte(c) || c == '.')
      i++;
    else
      break;
  }
  return i;
}

// The result is the offset of the line feed itself, or len on a last line without one, so a token
// that ends here leaves the line feed to the caller.
size_t line_end(const unsigned char *data, size_t len, size_t i) {
  while (i < len && data[i] != '\n')
    i++;
  return i;
}

// R's raw strings, r"(...)" with dashes and any of ( [ { : the end, or 0
// when the bytes at i do not open one.
size_t r_raw_string_end(const unsigned char *data, size_t len, size_t i) {
  // Zero can mean "no raw string" because a real end lies beyond i. For r"--(a)--" there are 2
  // dashes and the closer is ")"; it stands at 6, two dashes follow, the quote is at 9, and the
  // result is 10.
  if (i + 2 >= len || (data[i] != 'r' && data[i] != 'R') ||
      (data[i + 1] != '"' && data[i + 1] != '\''))
    return 0;
  unsigned char quote = data[i + 1];
  size_t j = i + 2;
  size_t dashes = 0;
  while (j < len && data[j] == '-') {
    j++;
    dashes++;
  }
  if (j >= len)
    return 0;
  unsigned char close;
  switch (data[j]) {
  case '(': close = ')'; break;
  case '[': close = ']'; break;
  case '{': close = '}'; break;
  default: return 0;
  }
  for (j++; j < len; j++) {
    if (data[j] != close)
      continue;
    size_t k = j + 1;
    size_t n = 0;
    while (k < len && n < dashes && data[k] == '-') {
      k++;
      n++;
    }
    // A closing bracket with too few dashes or no matching quote after it belongs to the text, and
    // the search goes on from the byte after that bracket.
    if (n == dashes && k < len && data[k] == quote)
      return k + 1;
  }
  // An opened raw string that is never closed takes the rest of the text.
  return len;
}

bool is_one_of(const char *set, unsigned char c) {
  // strchr also finds the terminator, so without the first test a NUL byte in the text would
  // belong to every set.
  return c != '\0' && std::strchr(set, c) != nullptr;
}

void tokenize_html(const unsigned char *data, size_t len, token_sink sink, void *context) {
  size_t i = 0;
  while (i < len) {
    if (starts(data, len, i, "<!--")) {
      size_t end = i + 4;
      while (end < len && !starts(data, len, end, "-->"))
        end++;
      end = end < len ? end + 3 : len;
      sink(context, TOKEN_COMMENT, i, end);
      i = end;
      continue;
    }
    if (data[i] == '&') {
      size_t end = i + 1;
      // A character reference is "&", then 1 to 31 name bytes or "#", then ";". When that does not
      // fit, as in "a & b", the ampersand alone is passed as plain and the scan goes on right
      // behind it.
      while (end < len && end - i < 32 && (is_name_byte(data[end]) || data[end] == '#'))
        end++;
      if (end < len && data[end] == ';' && end > i + 1) {
        sink(context, TOKEN_CONSTANT, i, end + 1);
        i = end + 1;
        continue;
      }
      i++;
      continue;
    }
    // A "<" counts as a tag when a letter, "/", "!" or "?" follows directly, so the one in "a < b"
    // stays plain.
    if (data[i] != '<' || i + 1 >= len ||
        !(is_alpha(data[i + 1]) || data[i + 1] == '/' || data[i + 1] == '!' ||
          data[i + 1] == '?')) {
      i++;
      continue;
    }
    // A tag: its name, its attributes and their values, up to ">".
    size_t end = i + 1;
    if (data[end] == '/' || data[end] == '!' || data[end] == '?')
      end++;
    while (end < len && (is_name_byte(data[end]) || data[end] == '-' || data[end] == ':'))
      end++;
    sink(context, TOKEN_KEYWORD, i, end);
    i = end;
    // Stopping at "<" as well keeps a tag that lacks its ">" from taking in the next tag. Bytes
    // such as "=" and blanks get no token and are written as plain.
    while (i < len && data[i] != '>' && data[i] != '<') {
      if (data[i] == '"' || data[i] == '\'') {
        size_t stop = string_end(data, len, i, false);
        sink(context, TOKEN_STRING, i, stop);
        i = stop;
      } else if (is_alpha(data[i])) {
        size_t stop = i;
        while (stop < len && (is_name_byte(data[stop]) || data[stop] == '-' || data[stop] == ':'))
          stop++;
        sink(context, TOKEN_ATTRIBUTE, i, stop);
        i = stop;
      } else {
        i++;
      }
    }
    if (i < len && data[i] == '>') {
      size_t start = i > 0 && (data[i - 1] == '/' || data[i - 1] == '?') ? i - 1 : i;
      sink(context, TOKEN_KEYWORD, start, i + 1);
      i++;
    }
  }
}

// YAML: keys at the start of a line (after blanks and "- "), comments,
// quoted strings, numbers and constants as whole values.
void tokenize_yaml(const unsigned char *data, size_t len, token_sink sink, void *context) {
  size_t i = 0;
  while (i < len) {
    size_t end_of_line = line_end(data, len, i);
    size_t at = i;
    while (at < end_of_line && (data[at] == ' ' || data[at] == '\t'))
      at++;
    // Each dash of a nested list such as "- - a" is an operator of its own, and the key or value
    // is looked for after the last one.
    while (at + 1 < end_of_line && data[at] == '-' && (data[at + 1] == ' ')) {
      sink(context, TOKEN_OPERATOR, at, at + 1);
      at += 2;
      while (at < end_of_line && data[at] == ' ')
        at++;
    }
    // A key: bytes up to ": " or ":" at the line's end, outside quotes.
    if (at < end_of_line && data[at] != '#' && data[at] != '"' && data[at] != '\'') {
      size_t colon = at;
      while (colon < end_of_line && data[colon] != '#' &&
             !(data[colon] == ':' && (colon + 1 == end_of_line || data[colon + 1] == ' ')))
        colon++;
      if (colon < end_of_line && data[colon] == ':') {
        sink(context, TOKEN_ATTRIBUTE, at, colon);
        at = colon + 1;
      }
    }
    while (at < end_of_line && data[at] == ' ')
      at++;
    // The value.
    while (at < end_of_line) {
      unsigned char c = data[at];
      if (c == '#' && (at == 0 || is_space(data[at - 1]))) {
        sink(context, TOKEN_COMMENT, at, end_of_line);
        break;
      }
      if (c == '"' || c == '\'') {
        // The line's end is passed as the length, so an unclosed quote colours the rest of its
        // line and not the rest of the text. Backslashes escape in double quotes but not in single
        // ones, as in YAML itself.
        size_t stop = string_end(data, end_of_line, at, c == '"');
        sink(context, TOKEN_STRING, at, stop);
        at = stop;
        continue;
      }
      size_t stop = at;
      // The word runs to a blank that is followed by "#". For "yes # on" it stops at 3, "yes" is
      // written as a constant, and the step past the blank lands on the "#", which the next round
      // reads as a comment.
      while (stop < end_of_line &&
             !(data[stop] == ' ' && stop + 1 < end_of_line && data[stop + 1] == '#'))
        stop++;
      // Trailing blanks and the carriage return of a CRLF line are cut off, or "true" at such a
      // line's end would not match its entry.
      size_t word_end = stop;
      while (word_end > at && (data[word_end - 1] == ' ' || data[word_end - 1] == '\r'))
        word_end--;
      const unsigned char *word = data + at;
      size_t n = word_end - at;
      if (n > 0 && in_list(list_of(yaml_constants), word, n, false))
        sink(context, TOKEN_CONSTANT, at, word_end);
      else if (n > 0 && (is_digit(word[0]) ||
                         ((word[0] == '-' || word[0] == '.') && n > 1 && is_digit(word[1])))) {
        size_t k = word[0] == '-' ? 1 : 0;
        // The number has to fill the whole value: in "12 apples" number_end gives 2 of 9 bytes,
        // and "2024-01-02" stops at 4, so both stay plain.
        if (number_end(word, n, k) == n)
          sink(context, TOKEN_NUMBER, at, word_end);
      }
      at = stop;
      if (at < end_of_line)
        at++;
    }
    i = end_of_line < len ? end_of_line + 1 : len;
  }
}

// The order of the branches decides the result, as the first that fits takes the bytes. Comments
// come before operators, or "//" and "--" would be operators; strings come before variables, so a
// shell "$x" within quotes stays part of its string; numbers come before names, or ".5" in R would
// be read as a name.
void tokenize_general(code_language language, const unsigned char *data, size_t len,
                      token_sink sink, void *context) {
  const language_rules &rules = rules_for[language];
  bool line_start = true; // only blanks since the last line feed
  size_t i = 0;
  while (i < len) {
    unsigned char c = data[i];
    if (c == '\n') {
      line_start = true;
      i++;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
      continue;
    }
    // Kept before the flag is cleared for the rest of the line. Blanks have not cleared it, so an
    // indented "#include" still counts as standing at the line's start.
    bool at_line_start = line_start;
    line_start = false;
    // C's preprocessor lines.
    if (language == LANG_C && c == '#' && at_line_start) {
      size_t end = line_end(data, len, i);
      sink(context, TOKEN_PREPROCESSOR, i, end);
      i = end;
      continue;
    }
    // In shell a "#" within a word, as in "a#b", does not start a comment, hence the test of the
    // byte before it.
    if (rules.line_comment && starts(data, len, i, rules.line_comment) &&
        (language != LANG_SHELL || i == 0 || is_space(data[i - 1]))) {
      size_t end = line_end(data, len, i);
      sink(context, TOKEN_COMMENT, i, end);
      i = end;
      continue;
    }
    if (rules.block_comments && starts(data, len, i, "/*")) {
      size_t end = i + 2;
      while (end < len && !starts(data, len, end, "*/"))
        end++;
      end = end < len ? end + 2 : len;
      sink(context, TOKEN_COMMENT, i, end);
      i = end;
      continue;
    }
    // This must precede the branch for plain quotes, which would read the three opening quotes as
    // an empty string and the start of another.
    if (language == LANG_PYTHON &&
        (starts(data, len, i, "\"\"\"") || starts(data, len, i, "'''"))) {
      const char *close = c == '"' ? "\"\"\"" : "'''";
      size_t end = i + 3;
      while (end < len && !starts(data, len, end, close))
        end += data[end] == '\\' && end + 1 < len ? 2 : 1;
      end = end < len ? end + 3 : len;
      sink(context, TOKEN_STRING, i, end);
      i = end;
      continue;
    }
    if (is_one_of(rules.quotes, c)) {
      size_t end = string_end(data, len, i, rules.backslash_escapes);
      // JSON: a string before ":" is a key.
      token_class cls = TOKEN_STRING;
      if (language == LANG_JSON) {
        size_t k = end;
        while (k < len && is_space(data[k]))
          k++;
        if (k < len && data[k] == ':')
          cls = TOKEN_ATTRIBUTE;
      }
      sink(context, cls, i, end);
      i = end;
      continue;
    }
    if (language == LANG_SHELL && c == '$' && i + 1 < len) {
      size_t end = i + 1;
      if (data[end] == '{') {
        // An unclosed "${" ends before the line feed, so it cannot colour the lines below it.
        while (end < len && data[end] != '}' && data[end] != '\n')
          end++;
        if (end < len && data[end] == '}')
          end++;
      } else if (is_name_byte(data[end])) {
        while (end < len && is_name_byte(data[end]))
          end++;
      } else if (is_one_of("@*#?$!0123456789", data[end])) {
        end++;
      }
      // A "$" with nothing usable after it makes no token here and falls through to the branches
      // below.
      if (end > i + 1) {
        sink(context, TOKEN_VARIABLE, i, end);
        i = end;
        continue;
      }
    }
    // In JSON the minus belongs to the number; the call below then starts one byte later, so that
    // number_end sees the digits first. In the other languages a minus is not taken in here.
    if (is_digit(c) ||
        (c == '.' && i + 1 < len && is_digit(data[i + 1]) &&
         (i == 0 || !is_name_byte(data[i - 1]))) ||
        (language == LANG_JSON && c == '-' && i + 1 < len && is_digit(data[i + 1]))) {
      size_t end = number_end(data, len, c == '-' ? i + 1 : i);
      sink(context, TOKEN_NUMBER, i, end);
      i = end;
      continue;
    }
    if (is_alpha(c) || (rules.dotted_names && c == '.')) {
      if (language == LANG_R) {
        // Tried before the name is read, because otherwise the r would be a name and the string
        // would end at the first quote inside its brackets.
        size_t raw = r_raw_string_end(data, len, i);
        if (raw) {
          sink(context, TOKEN_STRING, i, raw);
          i = raw;
          continue;
        }
      }
      size_t end = i;
      // In shell a dash continues a word, so "read-only" is looked up whole and does not match the
      // keyword "read".
      while (end < len && (is_name_byte(data[end]) || (rules.dotted_names && data[end] == '.') ||
                           (language == LANG_SHELL && data[end] == '-')))
        end++;
      token_class cls = TOKEN_PLAIN;
      // Keywords are tested before functions, so "if(" is a keyword while "mean(" is a function.
      // The parenthesis must follow directly: the name in "f (x)" stays plain. SQL names are not
      // marked as functions at all.
      if (in_list(rules.keywords, data + i, end - i, rules.fold_case))
        cls = TOKEN_KEYWORD;
      else if (in_list(rules.constants, data + i, end - i, rules.fold_case))
        cls = TOKEN_CONSTANT;
      else if (end < len && data[end] == '(' && language != LANG_SQL)
        cls = TOKEN_FUNCTION;
      if (cls != TOKEN_PLAIN)
        sink(context, cls, i, end);
      i = end;
      continue;
    }
    // A name in backticks is passed whole as plain, so words inside it are not taken for keywords.
    if (language == LANG_R && c == '`') {
      i = string_end(data, len, i, false);
      continue;
    }
    if (language == LANG_R && c == '%') {
      size_t end = i + 1;
      while (end < len && data[end] != '%' && data[end] != '\n')
        end++;
      // An operator like %in% must close on its own line; "%%" is one of two bytes. A lone "%" is
      // not among R's operators, so it ends up plain.
      if (end < len && data[end] == '%') {
        sink(context, TOKEN_OPERATOR, i, end + 1);
        i = end + 1;
        continue;
      }
    }
    if (is_one_of(rules.operators, c)) {
      size_t end = i + 1;
      // At most three operator bytes make one token: "<<-" is one, while "====" gives one of three
      // and one of one.
      while (end < len && is_one_of(rules.operators, data[end]) && data[end] != '%' && end - i < 3)
        end++;
      sink(context, TOKEN_OPERATOR, i, end);
      i = end;
      continue;
    }
    // A byte of no token, and the rest of a name in an unknown script.
    i++;
    while (i < len && data[i] >= 0x80)
      i++;
  }
}

// Writes the plain bytes between tokens and each token, through two
// writers of a format.
struct writer {
  cmark_strbuf *out;
  const unsigned char *data;
  size_t done; // bytes before it are written
  void (*plain)(cmark_strbuf *out, const unsigned char *from, size_t len);
  void (*token)(cmark_strbuf *out, token_class cls, const unsigned char *from, size_t len);
};

// For "x <- 1" in R the tokens are 2 to 4 and 5 to 6: the first call writes "x " plain and then
// the arrow, the second writes the blank between them and then the number. What follows the last
// token is left to put_highlighted.
void write_token(void *context, token_class cls, size_t start, size_t end) {
  writer *w = static_cast<writer *>(context);
  if (start > w->done)
    w->plain(w->out, w->data + w->done, start - w->done);
  if (end > start)
    w->token(w->out, cls, w->data + start, end - start);
  w->done = end;
}

void html_plain(cmark_strbuf *out, const unsigned char *from, size_t len) {
  houdini_escape_html0(out, from, static_cast<bufsize_t>(len), 0);
}

void html_token(cmark_strbuf *out, token_class cls, const unsigned char *from, size_t len) {
  cmark_strbuf_puts(out, "<span class=\"");
  cmark_strbuf_puts(out, token_class_name(cls));
  cmark_strbuf_puts(out, "\">");
  houdini_escape_html0(out, from, static_cast<bufsize_t>(len), 0);
  cmark_strbuf_puts(out, "</span>");
}

// With commandchars=\\\{\} these three bytes are live inside Verbatim, so each becomes a command.
// The empty braces end the command's name: a backslash followed by n becomes \HLbs{}n, where
// \HLbsn would be a different command.
void latex_plain(cmark_strbuf *out, const unsigned char *from, size_t len) {
  for (size_t i = 0; i < len; i++) {
    switch (from[i]) {
    case '\\': cmark_strbuf_puts(out, "\\HLbs{}"); break;
    case '{': cmark_strbuf_puts(out, "\\HLob{}"); break;
    case '}': cmark_strbuf_puts(out, "\\HLcb{}"); break;
    default: cmark_strbuf_putc(out, from[i]);
    }
  }
}

void latex_token(cmark_strbuf *out, token_class cls, const unsigned char *from, size_t len) {
  size_t i = 0;
  while (i < len) {
    size_t end = i;
    while (end < len && from[end] != '\n' && from[end] != '\r')
      end++;
    // An empty line within a token gets no empty command; its line end is copied by the loop
    // below.
    if (end > i) {
      cmark_strbuf_puts(out, "\\HL");
      cmark_strbuf_puts(out, token_class_name(cls));
      cmark_strbuf_putc(out, '{');
      latex_plain(out, from + i, end - i);
      cmark_strbuf_putc(out, '}');
    }
    while (end < len && (from[end] == '\n' || from[end] == '\r'))
      cmark_strbuf_putc(out, from[end++]);
    i = end;
  }
}

// Tokens of a code block that R's parser found, as bytes of its shown text,
// in order and apart; tied to the node as its user data, in one block.
struct code_token {
  size_t start, end;
  token_class cls;
};

struct parser_tokens {
  size_t count;
  code_token *tokens; // the rest of the block
};

void free_parser_tokens(cmark_mem *mem, void *tokens) { mem->free(tokens); }

const parser_tokens *parser_tokens_of(cmark_node *node) {
  // The address of the free function serves as the mark that the user data is ours. Data set by
  // other code carries another function, or none, and must not be cast.
  if (node == nullptr || node->user_data_free_func != free_parser_tokens)
    return nullptr;
  return static_cast<const parser_tokens *>(node->user_data);
}

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// A reader of a text that counts lines and columns as R's parser does: a
// line feed starts a line at column 0, any other byte but a UTF-8
// continuation byte moves one column on, and a tab then on to the next
// multiple of 8. A character's column is the count after its first byte.
struct column_reader {
  // The place is kept from call to call and moves forward, so looking up a block's tokens in order
  // takes one pass over the text. A position behind the reader comes back as len.
  const unsigned char *data;
  size_t len;
  size_t at = 0; // the next byte to read
  long line = 1, column = 0;

  // Reads up to the first byte of the character at line, column and past
  // it; its offset, or len when the text holds no character there before
  // the reader's place.
  size_t seek(long to_line, long to_column) {
    while (at < len && line <= to_line) {
      unsigned char c = data[at];
      if (c == '\n') {
        if (line == to_line)
          return len;
        line++;
        column = 0;
        at++;
        continue;
      }
      long next = is_continuation(c) ? column : column + 1;
      // In a line "\tx" the tab moves the column from 0 to 1 and on to 8, and x is at 9. A search
      // for column 3 therefore overshoots and gives len, as no character has that column.
      if (c == '\t')
        next = (next + 7) & ~7L;
      if (line == to_line && next > to_column)
        return len;
      column = next;
      // The reader is left after the character's first byte. A continuation byte shares its
      // character's column, so without the last test a search for the same column again would land
      // inside the character.
      if (line == to_line && next == to_column && !is_continuation(c))
        return at++;
      at++;
    }
    return len;
  }

  // Reads the rest of the character just read.
  size_t character_end() {
    while (at < len && is_continuation(data[at]))
      at++;
    return at;
  }
};

void put_highlighted(cmark_strbuf *out, code_language language, const unsigned char *data,
                     size_t len, cmark_node *node, const writer &how) {
  writer w = how;
  w.out = out;
  w.data = data;
  w.done = 0;
  // Tied tokens replace the tokenizer even when their count is 0; the text is then all plain. The
  // language has no effect on this path.
  if (const parser_tokens *given = parser_tokens_of(node)) {
    for (size_t i = 0; i < given->count; i++) {
      const code_token &token = given->tokens[i];
      // Tokens that overlap the last one or run past len are skipped, so a shorter text than the
      // one they were made for is not read beyond its end.
      if (token.start >= w.done && token.end <= len)
        write_token(&w, token.cls, token.start, token.end);
    }
  } else {
    tokenize_code(language, data, len, write_token, &w);
  }
  if (len > w.done)
    w.plain(out, data + w.done, len - w.done);
}

} // namespace

const char *token_class_name(token_class cls) {
  static const char *const names[TOKEN_CLASSES] = {"",   "kw", "st", "co", "dv", "fu",
                                                   "op", "cn", "at", "pp", "va"};
  return cls > TOKEN_PLAIN && cls < TOKEN_CLASSES ? names[cls] : "";
}

code_language language_named(std::string_view name) {
  static const struct {
    const char *name;
    code_language language;
  } names[] = {
      {"r", LANG_R},         {"rscript", LANG_R},
      {"splus", LANG_R},     {"c", LANG_C},
      {"cpp", LANG_C},       {"c++", LANG_C},
      {"cc", LANG_C},        {"cxx", LANG_C},
      {"h", LANG_C},         {"hpp", LANG_C},
      {"rcpp", LANG_C},      {"stan", LANG_C},
      {"bash", LANG_SHELL},  {"sh", LANG_SHELL},
      {"shell", LANG_SHELL}, {"zsh", LANG_SHELL},
      {"yaml", LANG_YAML},   {"yml", LANG_YAML},
      {"sql", LANG_SQL},     {"python", LANG_PYTHON},
      {"py", LANG_PYTHON},   {"python3", LANG_PYTHON},
      {"json", LANG_JSON},   {"html", LANG_HTML},
      {"xml", LANG_HTML},    {"svg", LANG_HTML},
  };
  // folded holds 16 bytes and one spare, so the limit protects the loop below. The names in the
  // table are shorter than that and must stay in lower case to match the folded key.
  if (name.empty() || name.size() > 16)
    return LANG_NONE;
  char folded[17];
  for (size_t i = 0; i < name.size(); i++)
    folded[i] = static_cast<char>(lower(static_cast<unsigned char>(name[i])));
  std::string_view key(folded, name.size());
  for (const auto &entry : names)
    if (key == entry.name)
      return entry.language;
  return LANG_NONE;
}

void tokenize_code(code_language language, const unsigned char *data, size_t len, token_sink sink,
                   void *context) {
  // The range test keeps rules_for from being read out of bounds, so LANG_HTML has to remain the
  // last language of the enum, or this test must change with it.
  if (data == nullptr || len == 0 || language <= LANG_NONE || language > LANG_HTML)
    return;
  if (language == LANG_HTML)
    tokenize_html(data, len, sink, context);
  else if (language == LANG_YAML)
    tokenize_yaml(data, len, sink, context);
  else
    tokenize_general(language, data, len, sink, context);
}

void put_highlighted_html(cmark_strbuf *html, code_language language, const unsigned char *data,
                          size_t len, cmark_node *node) {
  writer how = {nullptr, nullptr, 0, html_plain, html_token};
  put_highlighted(html, language, data, len, node, how);
}

void put_highlighted_latex(cmark_strbuf *out, code_language language, const unsigned char *data,
                           size_t len, cmark_node *node) {
  writer how = {nullptr, nullptr, 0, latex_plain, latex_token};
  put_highlighted(out, language, data, len, node, how);
}

code_language highlighted_language(cmark_node *node) {
  return language_named(code_block_language(node));
}

bool highlightable_code(cmark_node *node) {
  // A block already claimed carries the "highlighted code" extension and gives false here, so
  // claiming a tree twice changes nothing the second time.
  return node->type == CMARK_NODE_CODE_BLOCK &&
         (node->extension == nullptr || std::strcmp(node->extension->name, "attributes") == 0);
}

std::string_view shown_code_text(cmark_node *node) {
  if (node->type != CMARK_NODE_CODE_BLOCK)
    return {};
  const cmark_chunk &code = node->as.code.literal;
  if (code.data == nullptr || code.len <= 0)
    return {};
  // The view points into the node's literal and copies nothing, so it holds as long as that
  // literal does. The offset must not exceed code.len, because the subtraction below is unsigned.
  size_t options_end = chunk_option_lines(node);
  return std::string_view(reinterpret_cast<const char *>(code.data) + options_end,
                          static_cast<size_t>(code.len) - options_end);
}

bool give_parser_tokens(cmark_node *node, const int *records, size_t count) {
  // User data already on the node, including tokens from an earlier call, is left in place and the
  // call refused.
  if (node->type != CMARK_NODE_CODE_BLOCK || node->user_data != nullptr)
    return false;
  std::string_view text = shown_code_text(node);
  const unsigned char *data = reinterpret_cast<const unsigned char *>(text.data());
  cmark_mem *mem = cmark_node_mem(node);
  // Keeps the size computed below from wrapping round to a block too small for the records.
  if (count > (SIZE_MAX - sizeof(parser_tokens)) / sizeof(code_token))
    return false;
  auto *given = static_cast<parser_tokens *>(
      mem->calloc(1, sizeof(parser_tokens) + count * sizeof(code_token)));
  // The array follows the header in the same block, so the single free in free_parser_tokens
  // releases both.
  given->tokens = reinterpret_cast<code_token *>(given + 1);
  column_reader reader{data, text.size()};
  size_t kept = 0;
  for (size_t i = 0; i < count; i++) {
    // For "x <- 1" the record 1, 3, 1, 4, 6 seeks column 3 and gets offset 2, then column 4 and
    // gets 3; the character ends at 4, so the operator is 2 to 4.
    const int *record = records + 5 * i;
    int cls = record[4];
    // A class out of range is given the offset of a failed search, so the one test below refuses
    // both.
    size_t start =
        cls > TOKEN_PLAIN && cls < TOKEN_CLASSES ? reader.seek(record[0], record[1]) : text.size();
    // A token of one character ends with it; another reads on to its last.
    bool one = record[2] == record[0] && record[3] == record[1];
    // A second search for the character just read would fail, since the reader is already past it.
    size_t last = start < text.size() && !one ? reader.seek(record[2], record[3]) : start;
    // When start is the text's end, last is too, and the first half of the test stops before
    // data[start] is read. One bad record drops them all.
    if (last >= text.size() || is_space(data[start])) {
      mem->free(given);
      return false;
    }
    code_token token = {start, reader.character_end(), static_cast<token_class>(cls)};
    // Operators side by side (!!, <--) are one, as the tokenizer has them.
    code_token *last_token = kept > 0 ? &given->tokens[kept - 1] : nullptr;
    if (last_token && token.cls == TOKEN_OPERATOR && last_token->cls == TOKEN_OPERATOR &&
        last_token->end == token.start)
      last_token->end = token.end;
    else
      given->tokens[kept++] = token;
  }
  given->count = kept;
  cmark_node_set_user_data(node, given);
  // Set together with the data: it frees the block with the node, and parser_tokens_of recognises
  // the tokens by it.
  cmark_node_set_user_data_free_func(node, free_parser_tokens);
  return true;
}

namespace {

void highlight_code_text(cmark_strbuf *html, cmark_node *node, const unsigned char *text,
                         size_t len, void *) {
  put_highlighted_html(html, highlighted_language(node), text, len, node);
}

void highlighted_html_render(cmark_syntax_extension *, cmark_html_renderer *renderer,
                             cmark_node *node, cmark_event_type ev_type, int options) {
  // The whole block is written on entry; any other event writes nothing, so it cannot appear
  // twice.
  if (ev_type == CMARK_EVENT_ENTER)
    put_code_block_html(renderer->html, node, options, highlight_code_text, nullptr);
}

cmark_syntax_extension *highlighted_html_extension() {
  // Made on the first call and shared by the nodes of every later one. C++ runs such an
  // initializer once, even when threads arrive together.
  static cmark_syntax_extension *made = [] {
    cmark_syntax_extension *extension = cmark_syntax_extension_new("highlighted code");
    cmark_syntax_extension_set_html_render_func(extension, highlighted_html_render);
    return extension;
  }();
  return made;
}

} // namespace

void claim_highlighted_html_code(cmark_node *root, int options) {
  // The engine's other form of a fenced block's language, <pre lang="x">,
  // is left to the engine.
  if (options & CMARK_OPT_GITHUB_PRE_LANG)
    return;
  for (cmark_node *node = root; node; node = next_node(node, root)) {
    // The node's type is tested first, so the language is looked up for code blocks alone. Setting
    // the extension replaces "attributes" where that was tied, and from then on
    // highlighted_html_render writes the block.
    if (highlightable_code(node) && highlighted_language(node) != LANG_NONE)
      node->extension = highlighted_html_extension();
  }
}
