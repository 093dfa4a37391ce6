// The walks behind the code table and the prose lines: the code elements in
// document order, and the lines that code blocks cover. Calls no R.
#ifndef SCRIVLET_CODE_WALK_H
#define SCRIVLET_CODE_WALK_H

#include "engine.h"

// The next code span or code block of iter's walk, or nullptr at its end.
cmark_node *next_code(cmark_iter *iter);

// Sets code_line[line] for each line from 1 to line_count that a code block
// met by iter's walk covers (by its source positions).
void mark_code_lines(cmark_iter *iter, char *code_line, int line_count);

#endif
