/*
 * Guards for the arguments of routines, and the folding of four logical flags into one engine
 * option word. A failed guard leaves through Rf_error, which does not return, so the code after a
 * call can rely on the type and length that were tested. parse_options checks its flags before it
 * passes them to option_word, which tests no types itself.
 */
#include "bridge/checks.h"

#include "engine.h"

void check_text(SEXP text, bool may_be_empty) {
  if (!Rf_isString(text))
    Rf_error("Argument 'text' must be string.");
  if (!may_be_empty && Rf_xlength(text) < 1)
    Rf_error("Argument 'text' must hold at least one string.");
}

void check_extensions(SEXP extensions) {
  if (extensions != R_NilValue && !Rf_isString(extensions))
    Rf_error("Argument 'extensions' must be a character vector or NULL.");
}

void check_logical(SEXP value, const char *name) {
  if (!Rf_isLogical(value))
    Rf_error("Argument '%s' must be logical.", name);
}

// Tests the storage type, not the value: 1L passes, while the double 1 and a factor raise the
// error.
void check_integer(SEXP value, const char *name) {
  if (!Rf_isInteger(value))
    Rf_error("Argument '%s' must be integer.", name);
}

void check_strings(SEXP value, const char *name) {
  if (!Rf_isString(value))
    Rf_error("Argument '%s' must be a character vector.", name);
}

void check_single_string(SEXP value, const char *name) {
  if (!Rf_isString(value) || Rf_xlength(value) != 1)
    Rf_error("Argument '%s' must be a single string.", name);
}

// An empty vector is off, and so is NA, which does not equal TRUE. c(TRUE, FALSE) is on.
bool flag_set(SEXP flag) { return Rf_xlength(flag) > 0 && Rf_asLogical(flag) == TRUE; }

int option_word(int base, SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes) {
  int options = base;
  if (flag_set(hardbreaks))
    options |= CMARK_OPT_HARDBREAKS;
  if (flag_set(smart))
    options |= CMARK_OPT_SMART;
  if (flag_set(normalize))
    options |= CMARK_OPT_NORMALIZE;
  if (flag_set(footnotes))
    options |= CMARK_OPT_FOOTNOTES;
  return options;
}

int parse_options(SEXP hardbreaks, SEXP smart, SEXP normalize, SEXP footnotes) {
  if (!Rf_isLogical(hardbreaks) || !Rf_isLogical(smart) || !Rf_isLogical(normalize) ||
      !Rf_isLogical(footnotes))
    Rf_error("Arguments 'hardbreaks', 'smart', 'normalize', 'footnotes' must be logical.");
  return option_word(CMARK_OPT_SOURCEPOS | CMARK_OPT_UNSAFE, hardbreaks, smart, normalize,
                     footnotes);
}
