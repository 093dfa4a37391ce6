// "frontmatter": a YAML block at the very start of a document, between a
// "---" line and a "---" or "..." line, is metadata and not content. The
// engine would read its opening line as a thematic break before any
// extension's block hook is asked, so the block is found in the bytes, the
// engine is fed what follows it, and the block becomes a node of its own.
#ifndef SCRIVLET_FRONTMATTER_H
#define SCRIVLET_FRONTMATTER_H

#include <cstddef>
#include <string>
#include <vector>

#include "engine.h"

struct frontmatter_block {
  size_t text_start, text_end; // the YAML text, without the line break before the closing fence
  size_t end;                  // the block's bytes, the closing fence's line break included
  int first_line;              // the opening fence's line
  int last_line;               // the closing fence's line
  int last_column;             // the closing fence line's length in bytes
};

// Whether bytes open with a block: after blank lines, if any (a UTF-8 byte
// order mark may precede them), a "---" line (blanks may follow) whose next
// line is not blank, then lines up to a "---" or "..." line, the closing
// fence at most on line 10,000. Fills *block when they do.
bool find_frontmatter(const char *bytes, size_t size, frontmatter_block *block);

// What a YAML reader may be given. Real front matter holds some dozens of
// values; R's reader takes time that grows with the square of a
// collection's length and of the nesting depth, and the title block
// flattens each alias into copies of what it names.
constexpr size_t FRONTMATTER_MAX_BYTES = 256 * 1024;
constexpr int FRONTMATTER_MAX_DEPTH = 100;
constexpr long FRONTMATTER_MAX_VALUES = 5000; // scalars and collections, aliases as what they name

enum frontmatter_check {
  FRONTMATTER_READABLE, // within the bounds, or not YAML (for the reader to say)
  FRONTMATTER_TOO_LONG,
  FRONTMATTER_TOO_DEEP,
  FRONTMATTER_TOO_MANY_VALUES
};

// Whether the size bytes of YAML text stay within the bounds above, read
// with libyaml's event parser, which neither builds the values nor expands
// aliases; it stops at the first bound passed. Text that is not YAML is
// FRONTMATTER_READABLE up to its first error.
frontmatter_check check_frontmatter(const char *text, size_t size);

// A YAML value of the kinds that front matter mostly holds, as
// read_plain_yaml gives it: a string, an integer or a boolean (a scalar),
// a sequence, or a mapping whose items each carry their key.
struct frontmatter_value {
  enum value_kind { STRING, INTEGER, BOOLEAN, SEQUENCE, MAPPING } kind = STRING;
  std::string text; // a string's bytes
  int number = 0;   // an integer, or a boolean's 0 or 1
  std::string key;  // the key of a mapping's item
  std::vector<frontmatter_value> items;
};

// The mapping that size bytes of YAML text (within the bounds above) hold,
// when every value in it is one that R's yaml package reads without a
// choice of its own to make: strings that are quoted, written as blocks, or
// plain and starting with a letter (but no word that YAML 1.1 reads as a
// boolean or a null), plain decimal integers of up to nine digits, the
// words true/false, yes/no, on/off and y/n in R's yaml's cases, sequences
// of scalars or of mappings, and mappings whose keys are distinct scalars.
// Anything else (an anchor, an alias, a tag, a null, a float, nested
// sequences, a text that is not YAML or not one mapping) gives false, for
// R's reader to tell.
bool read_plain_yaml(const char *text, size_t size, frontmatter_value *mapping);

// The same, sooner, for block YAML written one value to a line ("key:
// value", "- item", "[a, b]" on one line, quoted strings without escapes,
// literal and folded blocks), which is read line by line; false for
// anything else (read_plain_yaml may still read it), and never a reading
// that libyaml's parser would not make.
bool read_block_yaml(const char *text, size_t size, frontmatter_value *mapping);

// Where the parser is to be fed from: the offset of the first byte after
// the block, with the parser's line count set so that what follows is
// numbered as lines of the whole document; 0 when block is null.
size_t skip_frontmatter(cmark_parser *parser, const frontmatter_block *block);

// Puts a "frontmatter" node, whose literal is the block's YAML text, first
// under the document root. Does nothing when the extension is not registered.
void insert_frontmatter_node(cmark_node *root, const char *bytes, const frontmatter_block &block);

// The YAML text of a "frontmatter" node, NUL-terminated; null for any other node.
const char *frontmatter_text(cmark_node *node);

cmark_syntax_extension *create_frontmatter_extension();

#endif
