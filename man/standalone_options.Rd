\name{standalone_options}
\alias{standalone_options}
\alias{standalone}
\title{Settings for Standalone HTML Pages and LaTeX Documents}
\description{
Makes the settings for the \code{standalone} argument of
\code{\link{render_markdown}} and \code{\link{render_file}}, which wrap the
rendered HTML in a complete HTML5 page and the rendered LaTeX in a complete
document that compiles with \command{pdflatex}. \code{standalone = TRUE}
stands for \code{standalone_options()}.
}
\usage{
standalone_options(title = NULL, css = NULL,
                   math_url = getOption("scrivlet.math_url"),
                   math_integrity = getOption("scrivlet.math_integrity"),
                   header = NULL, subtitle = NULL, author = NULL, date = NULL,
                   abstract = NULL, number_sections = FALSE)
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

\strong{HTML.} The page declares its character set as UTF-8, has a title,
the style and, when the page holds mathematics, a \code{script} element that
loads \code{math_url} (asynchronously). Rendered with \code{safe = TRUE}, the
page first sets MathJax to load its safe extension (\file{ui/safe}), which
keeps only \code{http} and \code{https} (and relative) addresses in
\verb{\\href} and filters \verb{\\style}, \verb{\\class} and \verb{\\cssId} in the
mathematics. The title is \code{title} if given,
else the front matter's title, else the text of the document's first heading, else the input file's name
without its extension, else \code{"Untitled"}. A page holds mathematics when
\code{"math"} is among the extensions and the rendered page, outside code,
comments, scripts and styles, contains text that the typesetter reads with
its default delimiters: \verb{\\( \\)}, \verb{\\[ \\]}, \verb{$$ $$} or a
\verb{\\begin} ... \verb{\\end} environment. Rendering needs no network
access; a browser fetches the script when it shows the page.

\strong{LaTeX.} The document is of class \code{article} and always loads
\code{fontenc} (T1) and \code{inputenc} (utf8), and \code{lmodern} where it
is installed. Other packages are loaded only when the body uses their
commands, outside verbatim blocks: \code{amsmath} for environments such as
\code{align}, \code{gather}, \code{multline}, \code{equation*} or
\code{pmatrix} and commands such as \verb{\\text} or \verb{\\operatorname};
\code{amssymb} for \verb{\\mathbb}, \verb{\\mathfrak} and common symbols;
\code{graphicx} for images, with settings that scale a picture without a
width down to the line (never up); \code{ulem} (with \code{normalem}) for
struck text (\verb{\\sout}); \code{hyperref} for links and for headings
with commands; \code{longtable}, \code{booktabs} and \code{array} for
tables; \code{fvextra} for code blocks; \code{amssymb} for task boxes and
the character mappings; \code{pmboxdraw} (where installed) for box-drawing
characters. Sections are unnumbered unless \code{number_sections} is
\code{TRUE}; \verb{\\emergencystretch} lets long code and addresses break
rather than run past the margin. A thematic break, which the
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
}
\keyword{utilities}
