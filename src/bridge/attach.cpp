/*
 * Attaches an extension to a parser by name; "strikethrough" and "subscript" share one extension,
 * and option bits on the parser record which was asked for.
 */
#include "bridge/attach.h"

#include "extensions/inlinenotes.h"

#include <cstring>

static bool has_extension_named(cmark_parser *parser, const char *name) {
  for (cmark_llist *it = cmark_parser_get_syntax_extensions(parser); it; it = it->next) {
    auto *ext = static_cast<cmark_syntax_extension *>(it->data);
    if (std::strcmp(ext->name, name) == 0)
      return true;
  }
  return false;
}

int attach_extension(cmark_parser *parser, const char *name) {
  bool subscript = std::strcmp(name, "subscript") == 0;
  if (subscript || std::strcmp(name, "strikethrough") == 0) {
    // Callers attach every name before they feed any text, so a bit set here
    // holds for the whole parse.
    parser->options |= subscript ? OPT_TILDE_SUBSCRIPT : OPT_TILDE_STRIKETHROUGH;
    // Either name may come first: "strikethrough" then "subscript" sets both bits but attaches
    // once, since the second call stops here.
    if (has_extension_named(parser, "subscript"))
      return 1;
    cmark_syntax_extension *ext = cmark_find_syntax_extension("subscript");
    if (ext)
      cmark_parser_attach_syntax_extension(parser, ext);
    return 1;
  }
  cmark_syntax_extension *ext = cmark_find_syntax_extension(name);
  // The parser is still unchanged here, so 0 tells the caller that this name added nothing.
  if (!ext)
    return 0;
  if (std::strcmp(name, "inlinenotes") == 0)
    forget_inline_note_scans();
  cmark_parser_attach_syntax_extension(parser, ext);
  return 1;
}
