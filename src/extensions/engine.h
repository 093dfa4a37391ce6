// The engine's public and private definitions. The extensions reach node,
// parser and renderer fields directly, so they must see the exact layout of
// the engine version that the package links.
#ifndef SCRIVLET_ENGINE_H
#define SCRIVLET_ENGINE_H

extern "C" {
#include <cmark-gfm.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm/buffer.h>
#include <cmark-gfm/chunk.h>
#include <cmark-gfm/houdini.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>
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

#endif
