// Conversion of a brace group's inner text, such as `.class #id key=value`,
// into HTML attribute text, shared by attributed code blocks, inline
// attributes, headings and R_convert_attrs. The group is read by the grammar
// of brace_group.h.
#ifndef SCRIVLET_ATTR_CONVERTER_H
#define SCRIVLET_ATTR_CONVERTER_H

#include <string_view>

#include "engine.h"

// Appends the attribute text for the group's inner text to out: one class
// attribute (prefix before its first name), one id attribute (the last
// "#name"), then each other token whose key is a valid attribute name, its
// value double-quoted and escaped; a bare valid name is a boolean attribute.
// With safe set, event handlers, styles and URL-valued keys are left out.
// With image set, a width or height in a unit other than pixels goes into
// the style attribute (with safe set, a width or height that is no length is
// left out), and an "alt" pair is left to the image's own alt attribute.
// prefix must be NUL-terminated.
void attrs_to_html(cmark_strbuf *out, std::string_view group, const char *prefix, bool safe = false,
                   bool image = false);

// Appends the escaped value of the group's first "alt" pair to out; false
// when the group has none.
bool put_alt_value(cmark_strbuf *out, std::string_view group);

#endif
