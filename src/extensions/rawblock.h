// The "rawblock" extension: fenced code blocks whose info string is {=html},
// {=latex} or {=tex} (or {=name} of any other format) carry text for one
// output format, written there as it is and left out of every other.
#ifndef SCRIVLET_RAWBLOCK_H
#define SCRIVLET_RAWBLOCK_H

#include "engine.h"

cmark_syntax_extension *create_rawblock_extension();

#endif
