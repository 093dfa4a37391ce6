// The facts of a document, as render/facts.h collects them, as R values.
#ifndef SCRIVLET_FACTS_TO_R_H
#define SCRIVLET_FACTS_TO_R_H

#include <Rinternals.h>

#include "render/facts.h"

// A named list (title, math, nodes, headings, latex_commands,
// latex_commands_complete, images); headings and images are NULL unless
// wanted. Leaves one protection.
SEXP facts_to_r(document_facts *facts);

#endif
