// "attributes": fenced code blocks whose info string is a brace group, such
// as {.r #listing}, render in HTML with those attributes on the code element;
// a knitr chunk's group, such as {r label, echo=FALSE}, gives its language
// class alone.
#ifndef SCRIVLET_ATTRIBUTES_H
#define SCRIVLET_ATTRIBUTES_H

#include "engine.h"

cmark_syntax_extension *create_attributes_extension();

#endif
