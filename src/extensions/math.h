// The "math" extension: inline math between single dollars, display math
// between double dollars, and paragraphs made only of LaTeX environments.
#ifndef SCRIVLET_MATH_H
#define SCRIVLET_MATH_H

#include <cstddef>
#include <string_view>

#include "engine.h"

cmark_syntax_extension *create_math_extension();

// Forgets which bytes end a text run, which the inline hook reads from the
// parser's extensions at its first formula; called when a parser attaches
// "math", before any text is fed to it.
void forget_math_text_stops();

// Whether node is display math between double dollars.
bool is_display_math(cmark_node *node);

// A copy of a formula among a paragraph's inlines (null when node is none,
// or memory runs out), with no place in a tree yet.
cmark_node *copy_formula(cmark_node *node);

// Whether node is a block of LaTeX environments, or an environment that is
// a formula of a paragraph.
bool is_math_environment(cmark_node *node);

// Option bits of the package's own that tell the HTML hook how to write
// math: neither is MathJax's delimiters, as the engine has always written.
// OPT_MATH_MATHML writes the MathML that convert_math_to_mathml left in the
// tree (and MathJax's delimiters for a formula it could not convert);
// OPT_MATH_TEX writes the source as the author wrote it.
constexpr int OPT_MATH_MATHML = 1 << 20;
constexpr int OPT_MATH_TEX = 1 << 21;

// What a document's formulas may use besides the macros they define
// themselves, read in this order before the first of them: the macros of
// its document class (the front matter's documentclass), included (the
// text of files the document includes in its head), front_matter (its YAML
// text) and the strings of its front matter's values as YAML reads them (in
// a double-quoted string "\\newcommand" is \newcommand), joined by line
// feeds as a page's head joins header-includes.
struct math_preamble {
  std::string_view document_class, included, front_matter;
  const std::string_view *values = nullptr;
  size_t value_count = 0;
};

// Converts every formula under root to MathML in document order, so that
// macros defined in one formula serve the formulas after it, and macros
// of the preamble all of them. When neither document (the source of the
// tree) nor the preamble may define a macro, the HTML hook converts each
// formula as it writes it instead. The MathML is kept until the next call,
// so a tree is rendered before another is converted. Calls no R API and
// throws nothing.
void convert_math_to_mathml(cmark_node *root, std::string_view document,
                            const math_preamble &preamble = {});

// How many formulas of the last conversion could not be converted, once its
// tree is rendered.
size_t math_fallback_count();

// The first formula after node (under root, from root when node is null)
// that convert_math_to_mathml could not convert, or null; math_source gives
// its TeX. With node null, root must be the tree of the last conversion.
cmark_node *next_math_fallback(cmark_node *root, cmark_node *node);
const char *math_source(cmark_node *node);

#endif
