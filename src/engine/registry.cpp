// The extension registry: the engine's five and the package's own sixteen.
#include "engine/registry.h"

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
  own_extensions_registered = 1;
}
