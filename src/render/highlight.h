// Code in colour: a small tokenizer for the languages R documents hold most
// (R, C and C++, shell, YAML, SQL, Python, JSON, HTML and XML), and the
// writers of a code block's text as HTML spans and as LaTeX token commands.
// Calls no R and allocates nothing of its own.
#ifndef SCRIVLET_HIGHLIGHT_H
#define SCRIVLET_HIGHLIGHT_H

#include <cstddef>
#include <string_view>

#include "engine.h"

enum code_language {
  LANG_NONE = 0,
  LANG_R,
  LANG_C,
  LANG_SHELL,
  LANG_YAML,
  LANG_SQL,
  LANG_PYTHON,
  LANG_JSON,
  LANG_HTML
};

// The classes of tokens, named as pandoc's styles name them.
enum token_class {
  TOKEN_PLAIN = 0,
  TOKEN_KEYWORD,      // kw
  TOKEN_STRING,       // st
  TOKEN_COMMENT,      // co
  TOKEN_NUMBER,       // dv
  TOKEN_FUNCTION,     // fu
  TOKEN_OPERATOR,     // op
  TOKEN_CONSTANT,     // cn
  TOKEN_ATTRIBUTE,    // at
  TOKEN_PREPROCESSOR, // pp
  TOKEN_VARIABLE,     // va
  TOKEN_CLASSES
};

// The short name of a class ("kw"), which is also its HTML class and the
// end of its LaTeX command (\HLkw).
const char *token_class_name(token_class cls);

// The language a code block's name gives ("r", "cpp", "bash", "yml"...),
// in any case; LANG_NONE for a name it does not know.
code_language language_named(std::string_view name);

// Calls sink for each token of a class other than plain, in order; the
// bytes between them are plain. Linear in len.
typedef void (*token_sink)(void *context, token_class cls, size_t start, size_t end);
void tokenize_code(code_language language, const unsigned char *data, size_t len, token_sink sink,
                   void *context);

// The text HTML-escaped as the engine escapes code, each token in a
// <span class="NAME">. The tokens are those given to node (the block whose
// shown text this is) by give_parser_tokens, else the tokenizer's; node may
// be nullptr.
void put_highlighted_html(cmark_strbuf *html, code_language language, const unsigned char *data,
                          size_t len, cmark_node *node);

// The text for fvextra's Verbatim with commandchars=\\\{\}: backslashes and
// braces as commands, each token in \HLNAME{...}, closed before each line
// end and opened again after it. The tokens as for HTML.
void put_highlighted_latex(cmark_strbuf *out, code_language language, const unsigned char *data,
                           size_t len, cmark_node *node);

// The language of a code block (code_block_language), LANG_NONE if it is
// not one of these.
code_language highlighted_language(cmark_node *node);

// Whether the highlighter writes the code block when its language is known:
// a block that the engine or the attributes extension would write.
bool highlightable_code(cmark_node *node);

// The text of a code block that is shown and highlighted: its literal after
// a chunk's option lines.
std::string_view shown_code_text(cmark_node *node);

// Ties to a code block the tokens that R's parser found in its shown text,
// which the writers below then use instead of the tokenizer's: count records
// of five integers, the line and column of a token's first character, those
// of its last, and its class, with lines and columns counted from 1 as R's
// parser counts them (a character is one column, a tab goes on to the next
// multiple of 8). False, and nothing tied, when they do not fit the text:
// out of order, overlapping, past its end, on no character's column or on a
// blank, or of no class. The tokens are freed with the node.
bool give_parser_tokens(cmark_node *node, const int *records, size_t count);

// Ties the HTML writer of highlighted code to every code block of a known
// language that the engine or the attributes extension would write.
void claim_highlighted_html_code(cmark_node *root, int options);

#endif
