// LaTeX for the characters that pdflatex with inputenc cannot typeset by
// itself: the marks that R's console tools print, arrows, Greek letters, some
// symbols, and invisible characters mapped to nothing. Box drawing is left to
// pmboxdraw. A standalone page declares the table in its preamble; a fragment
// has its text mapped, since it may be put into a preamble of another's.
#ifndef SCRIVLET_LATEX_CHARACTERS_H
#define SCRIVLET_LATEX_CHARACTERS_H

#include <cstddef>
#include <cstdint>

#include "engine.h"

struct latex_character {
  int32_t point;
  const char *latex;
};

// The mapped characters, in the order a preamble declares them.
extern const latex_character latex_character_table[];
extern const size_t latex_character_count;

// text (NUL-terminated, from mem, as a renderer leaves it) with each mapped
// character outside fvextra's Verbatim blocks written as its LaTeX, and each
// emoji or other pictograph (U+2600 to U+27BF, U+1F000 to U+1FAFF) as a
// small framed code point. A Verbatim block runs from a line that starts
// with "\begin{Verbatim}" to the end of the next line that starts with
// "\end{Verbatim}", its line feed included; only a preamble's declarations
// reach into it. Returns text itself when nothing is mapped, else a new
// block from mem, text being freed. Calls no R.
char *map_latex_characters(char *text, cmark_mem *mem);

// The LaTeX that a fragment has for the character point outside Verbatim
// blocks, or nullptr when the character stays as it is; a pictograph's
// framed code point is written into framed.
const char *mapped_latex(int32_t point, char (&framed)[32]);

#endif
