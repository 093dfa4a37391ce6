// The codes that R_render_markdown takes from R (R/render.R names the same
// numbers): the output format, and the bits that ask for the facts a page is
// built from.
#ifndef SCRIVLET_CODES_H
#define SCRIVLET_CODES_H

enum output_format {
  FORMAT_HTML = 1,
  FORMAT_XML = 2,
  FORMAT_MAN = 3,
  FORMAT_COMMONMARK = 4,
  FORMAT_TEXT = 5,
  FORMAT_LATEX = 6
};

// FACTS_BODY comes with either of the others: the body's facts (title,
// math, node types, LaTeX commands), plus the images, plus the headings.
enum fact_bits { FACTS_BODY = 1, FACTS_IMAGES = 2, FACTS_HEADINGS = 4 };

#endif
