// The checks that the routines make of their arguments before any work, each
// raising an R error that names the argument, and the option word that the
// checked flags make.
#ifndef SCRIVLET_CHECKS_H
#define SCRIVLET_CHECKS_H

#include <Rinternals.h>

// Raises "Argument 'text' must be string." unless text is a character
// vector, and an error of its own when it has no element, unless it may be
// empty.
void check_text(SEXP text, bool may_be_empty = false);

// Extension names come as a character vector or NULL.
void check_extensions(SEXP extensions);

// "Argument 'NAME' must be logical." / "... must be integer." unless value is
// a vector of that type (of any length).
void check_logical(SEXP value, const char *name);
void check_integer(SEXP value, const char *name);

// "Argument 'NAME' must be a character vector." / "... a single string."
void check_strings(SEXP value, const char *name);
void check_single_string(SEXP value, const char *name);

// Whether the first element of a logical vector is TRUE.
bool flag_set(SEXP flag);

// The option word of the four flags that every parse takes, added to base.
// The flags must have been checked.
int option_word(int base, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes);

// The parse family's option word (source positions and raw HTML kept),
// after checking its four flags together: "Arguments 'hardbreaks', 'smart',
// 'normalize', 'footnotes' must be logical."
int parse_options(SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes);

#endif
