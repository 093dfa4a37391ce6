#!/bin/sh
# The cmark-gfm engine that scrivlet is built on: its version, the Debian
# packages that tools/get-engine fetches, the private prefix, and the search
# that configure makes. configure, fuzz/build, tools/get-engine and
# tools/test-gfm6 source this file; run as
#
#   sh tools/engine.sh locate
#
# it makes configure's search and prints four lines, "include DIR",
# "lib DIR", "version VERSION" and "source SOURCE" (bench/speed.R reads them),
# or an error on stderr with exit status 1.

engine_version=0.29.0.gfm.13
engine_debian_version=0.29.0.gfm.13-4
engine_debian_suite=trixie
engine_private_prefix="${XDG_DATA_HOME:-$HOME/.local/share}/scrivlet/cmark-gfm-$engine_version"

# What to do when the engine is missing, for the end of an error message.
engine_how_to_get() {
  cat <<MSG
scrivlet needs cmark-gfm $engine_version with its extensions library (headers and
static archives). To get it:
  - run tools/get-engine from the package sources (Debian: fetches Debian 13's
    libcmark-gfm-dev and libcmark-gfm-extensions-dev into
    $engine_private_prefix), or
  - install the Debian packages libcmark-gfm-dev and libcmark-gfm-extensions-dev, or
  - set SCRIVLET_ENGINE_PREFIX to a prefix holding include/cmark-gfm.h and
    lib/libcmark-gfm.a, lib/libcmark-gfm-extensions.a.
MSG
}

# Echoes the library folder of a prefix that holds both archives, if any:
# lib, lib/<multiarch>, lib64.
engine_libdir_of() {
  for engine_d in "$1/lib" "$1/lib/$(${CC:-cc} -print-multiarch 2>/dev/null)" "$1/lib64"; do
    if [ -f "$engine_d/libcmark-gfm.a" ] && [ -f "$engine_d/libcmark-gfm-extensions.a" ]; then
      echo "$engine_d"; return 0
    fi
  done
  return 1
}

# Finds the engine, in this order:
#   1. the prefix named by SCRIVLET_ENGINE_PREFIX (an absolute path);
#   2. the private prefix that tools/get-engine fills;
#   3. pkg-config's libcmark-gfm;
# checks that its private headers are there and that its headers and its
# archive carry the same version, and sets engine_incdir, engine_libdir,
# engine_source ("SCRIVLET_ENGINE_PREFIX", "private prefix" or "pkg-config")
# and engine_found (the version found). On failure it calls engine_fail with
# the reason; the caller defines engine_fail, which must exit.
engine_find() {
  engine_incdir=""; engine_libdir=""; engine_source=""; engine_found=""
  if [ -n "${SCRIVLET_ENGINE_PREFIX:-}" ]; then
    case "$SCRIVLET_ENGINE_PREFIX" in
      /*) ;;
      *) engine_fail "SCRIVLET_ENGINE_PREFIX must be an absolute path (got '$SCRIVLET_ENGINE_PREFIX')" ;;
    esac
    [ -f "$SCRIVLET_ENGINE_PREFIX/include/cmark-gfm.h" ] \
      || engine_fail "no include/cmark-gfm.h under SCRIVLET_ENGINE_PREFIX=$SCRIVLET_ENGINE_PREFIX"
    engine_libdir=$(engine_libdir_of "$SCRIVLET_ENGINE_PREFIX") \
      || engine_fail "no static archives libcmark-gfm.a and libcmark-gfm-extensions.a under $SCRIVLET_ENGINE_PREFIX"
    engine_incdir="$SCRIVLET_ENGINE_PREFIX/include"; engine_source="SCRIVLET_ENGINE_PREFIX"
  elif [ -f "$engine_private_prefix/include/cmark-gfm.h" ] \
       && engine_libdir=$(engine_libdir_of "$engine_private_prefix"); then
    engine_incdir="$engine_private_prefix/include"; engine_source="private prefix"
  elif command -v pkg-config >/dev/null 2>&1 && pkg-config --exists libcmark-gfm; then
    engine_incdir=$(pkg-config --variable=includedir libcmark-gfm)
    engine_libdir=$(pkg-config --variable=libdir libcmark-gfm)
    [ -f "$engine_incdir/cmark-gfm.h" ] \
      || engine_fail "pkg-config names $engine_incdir, which has no cmark-gfm.h"
    [ -f "$engine_libdir/libcmark-gfm.a" ] && [ -f "$engine_libdir/libcmark-gfm-extensions.a" ] \
      || engine_fail "pkg-config names $engine_libdir, which lacks libcmark-gfm.a or libcmark-gfm-extensions.a"
    engine_source="pkg-config"
  else
    engine_fail "cmark-gfm was not found"
  fi

  # The engine's private headers are part of the build: they must be there.
  for engine_h in node.h parser.h render.h houdini.h buffer.h scanners.h registry.h syntax_extension.h; do
    [ -f "$engine_incdir/cmark-gfm/$engine_h" ] \
      || engine_fail "$engine_incdir/cmark-gfm/$engine_h is missing (the engine's private headers are needed)"
  done

  engine_found=$(sed -n 's/^#define CMARK_GFM_VERSION_STRING "\(.*\)"/\1/p' \
                   "$engine_incdir/cmark-gfm_version.h") || engine_found=""
  [ -n "$engine_found" ] || engine_fail "cannot read the version from $engine_incdir/cmark-gfm_version.h"
  # The library carries its version string, as cmark_version_string() returns it.
  engine_archive_version=$(LC_ALL=C grep -a -o '0\.[0-9]*\.[0-9]*\.gfm\.[0-9]*' \
                             "$engine_libdir/libcmark-gfm.a" | sort -u | head -n 1)
  [ "$engine_found" = "$engine_archive_version" ] \
    || engine_fail "the headers in $engine_incdir are version $engine_found but $engine_libdir/libcmark-gfm.a is version ${engine_archive_version:-unknown}"
}

if [ "${0##*/}" = engine.sh ]; then
  engine_fail() {
    printf '%s\n\n' "tools/engine.sh: $1" >&2
    engine_how_to_get >&2
    exit 1
  }
  case "${1:-}" in
    locate)
      engine_find
      printf 'include %s\nlib %s\nversion %s\nsource %s\n' \
        "$engine_incdir" "$engine_libdir" "$engine_found" "$engine_source" ;;
    *)
      echo "usage: sh tools/engine.sh locate" >&2
      exit 2 ;;
  esac
fi
