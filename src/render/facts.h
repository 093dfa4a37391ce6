// What a standalone document needs to know of its body, read from the tree
// in the call that renders it: the first heading's text, whether it holds
// mathematics, which node types occur, the top-level headings (for a table
// of contents), the LaTeX commands written in math and raw LaTeX, and the
// image destinations.
#ifndef SCRIVLET_FACTS_H
#define SCRIVLET_FACTS_H

#include "engine.h"

constexpr int FACT_TYPE_SLOTS = 64;
// Counted beside the node types: task items, raw LaTeX and raw HTML blocks,
// paragraphs that are figures, headings of the class "tabset", and code
// blocks of a language that the highlighter knows.
constexpr int FACT_PSEUDO_TYPES = 6;
inline constexpr const char *fact_pseudo_names[FACT_PSEUDO_TYPES] = {
    "task_item", "raw_latex", "raw_html", "figure", "tabset", "code_language"};

// Plain data whose buffers come from the engine's allocator, so that the
// call's pool frees them on every path. Fill it with collect_facts while the
// tree lives; bridge/facts_to_r.h turns it into R values afterwards.
struct document_facts {
  bool title_found;
  cmark_strbuf title;
  bool math;
  bool math_opened[4]; // a math opener has been seen: \( \[ $$ \begin{
  // Blocks, inlines: by the type's number. Every block is counted; of the
  // inline kinds, text, softbreak, linebreak, emph, strong and code are not
  // counted, and the others are counted where the walk enters a paragraph:
  // it skips those whose source cannot hold a kind that it still lacks, so
  // an inline kind's count is at least 1 when it occurs, not its number.
  int counts[2][FACT_TYPE_SLOTS];
  const char *names[2][FACT_TYPE_SLOTS];
  int pseudo_counts[FACT_PSEUDO_TYPES];
  int heading_count;
  cmark_strbuf heading_levels; // one byte each
  cmark_strbuf heading_ids;    // NUL-terminated texts, one per heading
  cmark_strbuf heading_texts;
  cmark_strbuf commands;   // NUL-terminated control words, each once
  unsigned *command_slots; // open addressing over offsets + 1 into commands
  size_t command_capacity, command_count;
  bool commands_complete;
  bool want_images;
  bool want_commands; // LaTeX: every command of the math is listed
  bool want_headings; // the top-level headings are listed
  bool seen_link, seen_image, seen_note, seen_strike;
  bool marks[256]; // see refresh_marks
  int image_count;
  cmark_strbuf image_urls;  // NUL-terminated, in document order
  cmark_strbuf image_hrefs; // the same as the HTML renderer writes them
};

void init_facts(document_facts *facts, bool want_images, bool want_headings, bool want_commands);

// Frees the buffers, for code that runs without the call's pool (the fuzz
// target); the routines leave them to the pool.
void free_facts(document_facts *facts);

// One walk over the whole tree.
void collect_facts(cmark_node *root, document_facts *facts);

#endif
