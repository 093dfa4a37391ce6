// Conversion of attribute specifications such as `.class #id key=value` into
// HTML attribute text, shared by attributed code blocks, inline attributes
// and R_convert_attrs.
#ifndef SCRIVLET_ATTR_CONVERTER_H
#define SCRIVLET_ATTR_CONVERTER_H

#include <cstdint>

#include "engine.h"

// Finds the next blank-separated token of text[0, len) at or after *pos.
// Double quotes keep blanks inside a token. On success sets [*start, *end)
// and moves *pos to *end; returns false when only blanks remain.
bool next_attr_token(const char *text, int32_t len, int32_t *pos, int32_t *start,
                     int32_t *end);

// Appends the attribute text for text[0, len) to out: one class attribute
// (prefix before its first name), one id attribute, then each other token
// whose key is a valid attribute name, its value double-quoted and escaped;
// a bare valid name is a boolean attribute. With safe set, event handlers,
// styles and URL-valued keys are left out. With image set, a width or
// height in a unit other than pixels goes into the style attribute (with
// safe set, a width or height that is no length is left out). text need not
// be NUL-terminated; prefix must be.
void attrs_to_html(cmark_strbuf *out, const char *text, int32_t len, const char *prefix,
                   bool safe = false, bool image = false);

#endif
