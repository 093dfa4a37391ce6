\name{standalone_options}
\alias{standalone_options}
\alias{standalone}
\title{Settings for Standalone HTML Pages, LaTeX Documents and Man Pages}
\description{
Makes the settings for the \code{standalone} argument of
\code{\link{render_markdown}} and \code{\link{render_file}}, which wrap the
rendered HTML in a complete HTML5 page, the rendered LaTeX in a complete
document that compiles with \command{pdflatex}, and a man page under a
\code{.TH} line that \command{man -l} lays out. \code{standalone = TRUE}
stands for \code{standalone_options()}.
}
\usage{
standalone_options(title = NULL, css = NULL,
                   math_url = getOption("scrivlet.math_url"),
                   math_integrity = getOption("scrivlet.math_integrity"),
                   header = NULL, subtitle = NULL, author = NULL, date = NULL,
                   abstract = NULL, lang = NULL, toc = FALSE, toc_depth = 3L,
                   self_contained = FALSE, section = NULL, number_sections = FALSE)
}
\arguments{
  \item{title}{the document's title, as plain text (it is escaped for HTML
    or LaTeX). \code{NULL} takes it from the document; see Details.}
  \item{subtitle, date, abstract}{single strings of plain text for the title
    block, or \code{NULL} to take them from the document's front matter. In
    an abstract, blank lines separate paragraphs.}
  \item{author}{a character vector of author names for the title block, or
    \code{NULL} to take them from the front matter.}
  \item{css}{the name of a CSS file whose rules replace the default style
    of HTML pages; \code{NULL} for the default style (the file
    \file{css/scrivlet.css} of the package); \code{FALSE} for no style. The
    rules are copied into the page, which then needs no other file; the
    file is read when a page is rendered, and an error says so when it is
    gone by then.}
  \item{math_url}{the address of the script that typesets mathematics in an
    HTML page; \code{NULL} (the default, unless the option is set) for
    MathJax 3.2.2 from
    \samp{https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-chtml.js},
    which is then checked against the digest of that release's file (see
    \code{math_integrity}). Set the option \code{scrivlet.math_url} to change
    it for a session, for instance to a copy of MathJax on your own server or
    a relative path to one beside the page.}
  \item{math_integrity}{\code{NULL} (the default, also taken from the
    option \code{scrivlet.math_integrity}), or a Subresource Integrity value
    such as \code{"sha384-..."} (several may be given, separated by blanks).
    It is written as the script's \code{integrity} attribute, with
    \code{crossorigin="anonymous"}, so that the browser runs the script only
    if its content has that digest. With the default address, \code{NULL}
    stands for the digest of MathJax 3.2.2's \file{es5/tex-chtml.js}; with
    an address of your own it writes no digest. Use it with an address of
    one exact version of the script, since any change to the file (a new
    release behind the same address) stops the script from running; take
    the value from the publisher of that version or compute it from the
    file. The digest covers that one file: the parts that MathJax loads
    later by itself, such as its safe extension, are fetched from beside it
    unchecked.}
  \item{header}{lines added at the end of the HTML page's \code{head}
    element or of the LaTeX preamble, written as given: for instance a
    \code{link} element, or \code{\\usepackage} lines for packages that a
    raw LaTeX block needs.}
  \item{lang}{the language of an HTML page, a language tag such as
    \code{"en"}, \code{"de-CH"} or \code{"pt-BR"} (\code{"_"} is read as
    \code{"-"}), written as \verb{<html lang="...">}. \code{NULL} takes the
    front matter's \code{lang}, else \code{"en"}; a front matter value that
    is not a language tag gives a warning and \code{"en"}.}
  \item{toc}{\code{TRUE} to open an HTML page (after the title block) with a
    table of contents: \verb{<nav id="TOC" role="doc-toc">} holding nested
    lists of links to the document's headings, as pandoc writes it. Headings
    inside block quotes and lists are not listed. LaTeX documents and man
    pages have none.}
  \item{toc_depth}{the deepest heading level listed, from 1 to 6.}
  \item{self_contained}{\code{TRUE} for an HTML page that needs no other file
    and nothing from the network beyond the addresses it names: images of the
    Markdown whose destination is a local file (a path, relative to the input
    file's folder when a file is rendered and else to the working directory,
    or a \samp{file:} URL) are put into the page as \samp{data:} URIs
    (\file{.png}, \file{.jpg}, \file{.gif}, \file{.svg}, \file{.webp} and a
    few more; others, and files that are not found, stay links and give a
    warning), its mathematics is MathML (unless \code{render_markdown()} is
    given \code{math = "mathjax"}), and when MathJax is loaded (for
    formulas that stay TeX) and \code{math_url} names a local file, the script is
    copied into the page instead of being linked (no integrity value is
    needed then). Remote images, images written as raw HTML and a remote
    \code{math_url} stay links. MathJax's \file{tex-svg.js} is the build to
    copy, since it needs no font files; in safe mode MathJax still loads its
    safe extension from beside the address it was loaded from.}
  \item{section}{the manual section of a man page, a digit from 1 to 9
    optionally followed by letters (\code{3p}). \code{NULL} takes it from
    the output file's extension \file{.1} to \file{.9} in
    \code{\link{render_file}}, else from the front matter's \code{section},
    else 1.}
  \item{number_sections}{\code{TRUE} to number the sections of a LaTeX
    document. By default they are unnumbered, as headings in HTML are.
    Numbered, a document whose top headings are \verb{##} counts its
    subsections 1, 2, ... rather than 0.1, 0.2, ....}
}
\details{
\strong{Front matter.} With the \code{"frontmatter"} extension (attached by
default; see \link{markdown_syntax}) the page takes \code{title},
\code{subtitle}, \code{author} (one name, a list of names, or a list of
records with a \code{name} each), \code{date} and \code{abstract} from the
document's YAML front matter. Values given here win over the front matter's.
Values are plain text: Markdown in them is not read, and inline R code such
as \verb{`r Sys.Date()`} stays as written. When the front matter gives any of
the five, or these settings give a subtitle, author, date or abstract, the
page opens with a title block: in HTML, pandoc's
\verb{<header id="title-block-header">} with \verb{<h1 class="title">} and
paragraphs of class \code{subtitle}, \code{author} and \code{date}, then
\verb{<div class="abstract">}; in LaTeX \verb{\title} (the subtitle below
the title, in a larger size), \verb{\author} (names joined with
\verb{\and}), \verb{\date}, \verb{\maketitle} and an \code{abstract}
environment.

\strong{Facts from the tree.} The page is built from what the native render
tells of the document in the same call (the first heading's text, whether
it holds mathematics, which kinds of nodes occur, the headings, the LaTeX
commands written in mathematics and raw LaTeX, the image destinations);
the rendered text is not read back.

\strong{HTML.} The page declares its language and its character set (UTF-8),
has a title, the style and, when the page holds mathematics for MathJax, a
\code{script} element that loads \code{math_url} (asynchronously). With
\code{render_markdown(math = "mathml")} (the default in safe mode and on a
self-contained page) the mathematics of the \code{"math"} extension is
MathML, which needs no script: MathJax is loaded only when a formula
could not be converted (see the result's attribute \code{"math_fallback"})
or the page's only mathematics is delimiters in text or raw HTML; with
\code{math = "tex"} it is never loaded. Every
heading has an id, made from its text by pandoc's rule and unique in the
page even when the \code{"headingattrs"} extension is not attached (then a
brace group after a heading stays text), and after its text a link to
itself, \verb{<a class="anchor" href="#id">\S</a>}, which the default style
shows when the pointer is on the heading. Fragments are rendered without
either. The default style lets a wide table scroll sideways inside its own
box rather than widen the page on a narrow screen. Rendered with \code{safe = TRUE}, the
page first sets MathJax to load its safe extension (\file{ui/safe}), which
keeps only \code{http} and \code{https} (and relative) addresses in
\verb{\\href} and filters \verb{\\style}, \verb{\\class} and \verb{\\cssId} in the
mathematics. The title is \code{title} if given,
else the front matter's title, else the text of the document's first heading, else the input file's name
without its extension, else \code{"Untitled"}. A page holds mathematics when
\code{"math"} is among the extensions and the document holds mathematics of
the extension, a raw LaTeX block, or text or raw HTML (outside code) with a
pair of the typesetter's default delimiters: \verb{\\( \\)}, \verb{\\[ \\]},
\verb{$$ $$} or a \verb{\\begin} ... \verb{\\end} environment. Rendering
needs no network access; a browser fetches the script when it shows the
page, so a reader offline sees the mathematics as written unless
\code{math_url} points at a copy of MathJax on the reader's machine (for
instance \code{options(scrivlet.math_url = "mathjax/es5/tex-svg.js")}
beside the page) or the page is \code{self_contained} with a local
\code{math_url}.

\strong{LaTeX.} The document is of class \code{article} and always loads
\code{fontenc} (T1) and \code{inputenc} (utf8), and \code{lmodern} where it
is installed. Other packages are loaded only when the body needs them, as the tree
tells: by its kinds of nodes (images, struck text, links) and by the
commands written in its mathematics and raw LaTeX blocks: \code{amsmath} for environments such as
\code{align}, \code{gather}, \code{multline}, \code{equation*} or
\code{pmatrix} and commands such as \verb{\\text} or \verb{\\operatorname};
\code{amssymb} for \verb{\\mathbb}, \verb{\\mathfrak} and common symbols;
\code{graphicx} for images, with settings that scale a picture without a
width down to the line (never up); \code{ulem} (with \code{normalem}) for
struck text (\verb{\\sout}); \code{hyperref} for links and headings (a
heading with commands gets \verb{\\texorpdfstring}); \code{longtable},
\code{booktabs} and \code{array} for tables; \code{fvextra} for code blocks;
\code{amssymb} always, for task boxes and the character mappings (also
always declared); \code{pmboxdraw} (where installed) for box-drawing
characters. When a document writes more than 4096 distinct commands,
\code{amsmath} is loaded without looking further. Sections are unnumbered
unless \code{number_sections} is \code{TRUE}; \verb{\\emergencystretch} lets
long code and addresses break rather than run past the margin. A thematic break, which the
engine writes with \verb{\\linethickness} as a length, gets a definition
that makes it compile. A title given as \code{title} or by the front matter is typeset with
\verb{\\maketitle}; without one, the text of the first heading becomes the
PDF's title (when \code{hyperref} is loaded) but is not typeset again, since
that heading stands in the body already.

Images must exist as files beside the \file{.tex} file (or where its paths
point) when it is compiled; SVG and remote images, which
\command{pdflatex} cannot include, are written as their description with
a note (see \code{\link{render_markdown}}). Characters beyond what LaTeX's
UTF-8 support covers with the T1 encoding get mappings in the preamble:
the marks of R's console tools (check marks, crosses, pointers), arrows, Greek
letters, common mathematical symbols, box drawing; invisible ones such as
the zero-width space and emoji variation selectors vanish, and any other
(emoji, Chinese or Japanese, say) becomes a small framed code point, so
that the document compiles. For real Chinese or Japanese text load
packages of your own with \code{header}.

\strong{Man pages.} The page opens with
\verb{.TH "name" "section" "date"}: the name is the title (given, from the
front matter or the first heading's text) or else the input file's name,
the section as \code{section} tells, the date the given or front matter
date or else today's (\code{YYYY-MM-DD}). Backslashes and quotes in them
are written as roff escapes.
}
\value{A list of class \code{"scrivlet_standalone"}.}
\seealso{\code{\link{render_markdown}}, \code{\link{render_file}}.}
\examples{
page <- render_markdown(c("# Circles", "", "$$x^2 + y^2 = 1$$"), extensions = "math",
                        standalone = standalone_options(css = FALSE))
cat(page)
doc <- render_markdown("A [link](https://example.org) and ~~old~~ text.",
                       "latex", extensions = c("strikethrough", "subscript"),
                       standalone = standalone_options(title = "Notes"))
cat(doc)
report <- c("---", "title: Report", "author: [Ann, Bob]", "date: 2024-05-01", "---", "", "Text.")
cat(render_markdown(report, "latex", standalone = standalone_options(date = "May 2024")))
guide <- c("# Guide", "", "## Install", "", "Text.", "", "## Use", "", "More.")
cat(render_markdown(guide, standalone = standalone_options(css = FALSE, toc = TRUE)))
cat(render_markdown(c("# mytool", "", "Does *things*."), "man", standalone = TRUE))
}
\keyword{utilities}
