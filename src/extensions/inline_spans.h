// Spans of "inlineattrs": [text]{.class #id key=value}, where [text] is no
// link, becomes a link with an empty destination followed by its brace
// group, which the extension then claims like any other (an HTML span).
//
// The engine has forgotten its brackets by the time a "{" is read, but the
// bracket text nodes it made are still apart, so the "{" hook finds the "["
// that the "]" before it closed and marks both ends. The marks become spans,
// or text again, after the engine has paired emphasis and consolidated text.
#ifndef SCRIVLET_INLINE_SPANS_H
#define SCRIVLET_INLINE_SPANS_H

#include "engine.h"

// Tells the marks which extension they belong to; called once, from the
// extension's constructor.
void register_span_marks(cmark_syntax_extension *extension);

// The match hook for "{".
cmark_node *match_span_attributes(cmark_syntax_extension *extension, cmark_parser *parser,
                                  cmark_node *parent, unsigned char character,
                                  cmark_inline_parser *inline_parser);

// A run of "{" that neither "{" hook can take (outside a heading, not after
// a link, an image or a "]") as text, folded with the text after it
// (fold_text_run), which the engine's text consolidation would have made of
// one node per brace; null for a single "{" or one that a hook may take.
cmark_node *brace_run_as_text(cmark_parser *parser, cmark_node *parent,
                              cmark_inline_parser *inline_parser);

// Takes the brace group from the inline parser's "{" to chunk byte end as
// one text node, as written, when emphasis would otherwise take its
// underscores or asterisks ({#__proto__}); null, with nothing taken, when the
// group is left to the inline parser.
cmark_node *group_as_text(cmark_parser *parser, cmark_inline_parser *inline_parser, bufsize_t end);

// Turns every mark under root into a span or back into text.
void resolve_span_markers(cmark_node *root);

#endif
