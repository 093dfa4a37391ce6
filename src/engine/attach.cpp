#include "engine/attach.h"

#include "extensions/inlinenotes.h"
#include "extensions/math.h"

#include <cstring>

static bool is_attached(cmark_parser *parser, cmark_syntax_extension *ext) {
  for (cmark_llist *it = cmark_parser_get_syntax_extensions(parser); it; it = it->next)
    if (it->data == ext)
      return true;
  return false;
}

int attach_extension(cmark_parser *parser, const char *name) {
  bool subscript = std::strcmp(name, "subscript") == 0;
  bool tilde = subscript || std::strcmp(name, "strikethrough") == 0;
  if (tilde) {
    // Callers attach every name before they feed any text, so a bit set here
    // holds for the whole parse.
    parser->options |= subscript ? OPT_TILDE_SUBSCRIPT : OPT_TILDE_STRIKETHROUGH;
    name = "subscript";
  }
  cmark_syntax_extension *ext = cmark_find_syntax_extension(name);
  if (!ext)
    return tilde;
  // The engine would list a repeated name again: each attach would walk the
  // growing list, and every hook would run once per copy.
  if (is_attached(parser, ext))
    return 1;
  if (std::strcmp(name, "inlinenotes") == 0)
    forget_inline_note_scans();
  if (std::strcmp(name, "math") == 0)
    forget_math_text_stops();
  cmark_parser_attach_syntax_extension(parser, ext);
  return 1;
}

void try_inline_first(cmark_parser *parser, const char *name) {
  cmark_syntax_extension *ext = cmark_find_syntax_extension(name);
  cmark_llist *head = parser->inline_syntax_extensions;
  if (!ext || !head)
    return;
  for (cmark_llist *before = head; before->next; before = before->next) {
    cmark_llist *it = before->next;
    if (it->data == ext) {
      before->next = it->next;
      it->next = head;
      parser->inline_syntax_extensions = it;
      return;
    }
  }
}
