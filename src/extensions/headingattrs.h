// "headingattrs": a brace group at the end of a heading, as in
// "# Title {#id .class}", "{-}" or "{.unnumbered}", gives the heading its id,
// classes and attributes and is not shown. Every other heading gets an id
// made from its text by pandoc's rule, unique in the document; in LaTeX each
// heading carries \label{id}, an unnumbered one is starred, and links to
// "#id" become \hyperref[id]{...}.
#ifndef SCRIVLET_HEADINGATTRS_H
#define SCRIVLET_HEADINGATTRS_H

#include "extensions/engine.h"

cmark_syntax_extension *create_headingattrs_extension();

#endif
