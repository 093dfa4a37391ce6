// Mends of what the engine's renderers write that is not what its format
// allows. Each takes a NUL-terminated text from mem, as a renderer leaves
// it, and returns text itself when there is nothing to mend, else a new
// block from mem, text being freed. Calls no R.
#ifndef SCRIVLET_OUTPUT_MENDS_H
#define SCRIVLET_OUTPUT_MENDS_H

#include "engine.h"

// The engine's character encoder writes U+FFFE and U+FFFF as the single
// bytes 0xFE and 0xFF (the text, CommonMark, LaTeX and man renderers use
// it); neither byte occurs in UTF-8, so each is written back as its
// character's three bytes.
char *mend_lone_bytes(char *text, cmark_mem *mem);

// XML 1.0 has no place for C0 control characters other than tab, line feed
// and carriage return, nor for U+FFFE and U+FFFF, which the XML renderer
// copies from the text: each becomes U+FFFD, and every other byte is kept.
char *mend_xml_characters(char *text, cmark_mem *mem);

#endif
