// The engine's public and private definitions. The extensions reach node,
// parser and renderer fields directly, so they must see the exact layout of
// the engine version that the package links.
#ifndef SCRIVLET_ENGINE_H
#define SCRIVLET_ENGINE_H

#include <cstring>

extern "C" {
#include <cmark-gfm.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm/buffer.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/houdini.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>
#include <cmark-gfm/references.h>
#include <cmark-gfm/registry.h>
#include <cmark-gfm/render.h>
#include <cmark-gfm/scanners.h>
#include <cmark-gfm/syntax_extension.h>
}

// Option bits of the package's own, unused by the engine. attach_extension
// sets them on a parser; the "subscript" extension reads them.
constexpr int OPT_TILDE_SUBSCRIPT = 0x40;
constexpr int OPT_TILDE_STRIKETHROUGH = 0x80;

// Whether a render hook's option word asks for safe output: the routines set
// the engine's unsafe bit except in safe mode.
inline bool safe_output(int options) { return (options & CMARK_OPT_UNSAFE) == 0; }

// A NUL-terminated copy of text[0, len) from mem; nullptr when memory runs out.
inline char *copy_text(cmark_mem *mem, const void *text, size_t len) {
  auto *copy = static_cast<char *>(mem->calloc(len + 1, 1));
  if (copy != nullptr && len > 0)
    std::memcpy(copy, text, len);
  return copy;
}

#endif
