// The extension registry: the engine's five and the package's own sixteen.
#include "engine/registry.h"

#include <cstdint>

#include "engine.h"
#include "extensions/attributes.h"
#include "extensions/citations.h"
#include "extensions/crossrefs.h"
#include "extensions/fenced_divs.h"
#include "extensions/figures.h"
#include "extensions/frontmatter.h"
#include "extensions/headingattrs.h"
#include "extensions/inlineattrs.h"
#include "extensions/inlinenotes.h"
#include "extensions/latexfootnotes.h"
#include "extensions/math.h"
#include "extensions/raw_tex.h"
#include "extensions/rawblock.h"
#include "extensions/scripts.h"
#include "extensions/table_captions.h"

namespace {

int own_extensions_registered = 0;

// The engine's autolink hook asks twice whether the parser is inside a
// bracket before it looks at the character, and the engine offers it every
// character that starts an inline. Its links start only at its own special
// characters, ':' and 'w' (the hook returns nothing for the others, in
// gfm.6 as in gfm.13), so a hook in front of it turns the others away first.
cmark_match_inline_func autolink_match = nullptr;

cmark_node *match_autolink_start(cmark_syntax_extension *ext, cmark_parser *parser,
                                 cmark_node *parent, unsigned char character,
                                 cmark_inline_parser *inline_parser) {
  if (character != ':' && character != 'w')
    return nullptr;
  return autolink_match(ext, parser, parent, character, inline_parser);
}

// Only when the registered hook claims exactly those two characters.
void narrow_autolink_hook() {
  cmark_syntax_extension *ext = cmark_find_syntax_extension("autolink");
  if (!ext || !ext->match_inline || ext->match_inline == match_autolink_start)
    return;
  bool colon = false, w = false;
  int count = 0;
  for (cmark_llist *c = ext->special_inline_chars; c; c = c->next, count++) {
    auto character = static_cast<unsigned char>(reinterpret_cast<uintptr_t>(c->data));
    colon |= character == ':';
    w |= character == 'w';
  }
  if (count != 2 || !colon || !w)
    return;
  autolink_match = ext->match_inline;
  ext->match_inline = match_autolink_start;
}

int register_own_extensions(cmark_plugin *plugin) {
  cmark_plugin_register_syntax_extension(plugin, create_math_extension());
  cmark_plugin_register_syntax_extension(plugin, create_superscript_extension());
  cmark_plugin_register_syntax_extension(plugin, create_subscript_extension());
  cmark_plugin_register_syntax_extension(plugin, create_rawblock_extension());
  cmark_plugin_register_syntax_extension(plugin, create_attributes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_inlineattrs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_inlinenotes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_latexfootnotes_extension());
  cmark_plugin_register_syntax_extension(plugin, create_frontmatter_extension());
  cmark_plugin_register_syntax_extension(plugin, create_headingattrs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_fenced_divs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_figures_extension());
  cmark_plugin_register_syntax_extension(plugin, create_table_captions_extension());
  cmark_plugin_register_syntax_extension(plugin, create_raw_tex_extension());
  cmark_plugin_register_syntax_extension(plugin, create_crossrefs_extension());
  cmark_plugin_register_syntax_extension(plugin, create_citations_extension());
  return 1;
}

} // namespace

void ensure_own_extensions_registered() {
  if (own_extensions_registered)
    return;
  cmark_register_plugin(register_own_extensions);
  narrow_autolink_hook();
  own_extensions_registered = 1;
}
