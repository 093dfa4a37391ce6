// Placeholder until the converter is built.
#ifndef SCRIVLET_ATTRS_H
#define SCRIVLET_ATTRS_H

#include "extensions/engine.h"

#endif
