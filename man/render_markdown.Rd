\name{render_markdown}
\alias{render_markdown}
\title{Render Markdown to HTML, LaTeX, Man, CommonMark, XML or Plain Text}
\description{
Parses Markdown with the cmark-gfm engine and the extensions named, and
renders the document in one output format.
}
\usage{
render_markdown(text, format = "html", extensions = default_extensions,
                footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
                normalize = FALSE, sourcepos = FALSE, width = 0L, file = NULL,
                standalone = FALSE, encoding = "UTF-8",
                safe = getOption("scrivlet.safe", FALSE), math = NULL,
                highlight = NULL)
}
\arguments{
  \item{text}{a character vector of lines; they are joined with line feeds.
    Strings marked \code{"latin1"} are converted to UTF-8; other strings are
    taken to be UTF-8 as they are (see \sQuote{Encodings}), and strings
    marked \code{"bytes"} are refused. Leave it out when \code{file} is
    given. A one-line text ending in \code{md} that is the name of an
    existing file is rendered as text, with a warning that says to write
    \code{file =}.}
  \item{format}{the output format, in any case: \code{"html"},
    \code{"latex"}, \code{"man"} (groff man page), \code{"commonmark"},
    \code{"xml"} (CommonMark XML) or \code{"text"} (plain text). For PDF,
    render \code{"latex"} with \code{standalone = TRUE} and run
    \command{pdflatex} on the result.}
  \item{extensions}{a character vector of extension names (see
    \code{\link{list_extensions}} and \link{markdown_syntax}), each attached
    once however often it is named; \code{TRUE} for every registered
    extension that serves a document, which is all of them but
    \code{"tagfilter"} (GitHub's filter of the HTML output, attached only by
    name); \code{NULL}, \code{FALSE} or \code{character()} for none. An
    unknown name is an error that names the nearest known one.
    The default, \code{c("table", "strikethrough", "autolink", "tasklist",
    "inlinenotes", "frontmatter")}, gives GitHub's tables,
    \code{~~strikethrough~~}, autolinks and task lists, inline notes
    \verb{^[note]} when \code{footnotes = TRUE}, and reads a YAML front
    matter block as metadata.}
  \item{footnotes}{parse footnotes, \code{[^label]} with
    \code{[^label]: text}, and inline notes \verb{^[text]} (extension
    \code{"inlinenotes"}). LaTeX output then writes each note as
    \verb{\footnote{...}} where it is first referred to; HTML, CommonMark,
    man and plain text write the engine's footnote section (whether or not
    \code{"latexfootnotes"} is named).}
  \item{smart}{smart punctuation: typographic (curly) quotes, dashes and
    ellipses, in every format. Without it straight quotes stay straight:
    LaTeX gets \verb{\\textquotedbl} and \verb{\\textquotesingle}, so
    ask for \code{smart = TRUE} to get LaTeX's \verb{``} and \verb{''}.}
  \item{hardbreaks}{render every line break in a paragraph as a hard break.}
  \item{normalize}{consolidate adjacent text nodes.}
  \item{sourcepos}{write source positions (\code{data-sourcepos} attributes
    in HTML, \code{sourcepos} attributes in XML).}
  \item{width}{the line width for \code{"man"}, \code{"commonmark"},
    \code{"text"} and \code{"latex"}; \code{0} does not wrap.}
  \item{file}{the name of a Markdown file to read instead of \code{text}.
    The file is read whole, in \code{encoding}; a NUL byte becomes U+FFFD.
    Always a file: \code{"stdin"} is the file of that name, not standard
    input.}
  \item{standalone}{\code{FALSE} for the rendered fragment; \code{TRUE}
    or the settings made by \code{\link{standalone_options}} for a complete
    HTML page, LaTeX document or man page around it (only for
    \code{"html"}, \code{"latex"} and \code{"man"}). A page's headings get
    ids and anchors; see \code{\link{standalone_options}}.}
  \item{encoding}{the encoding of \code{file}, any name that
    \code{\link{iconv}} knows, such as \code{"latin1"} or
    \code{"windows-1252"}.}
  \item{safe}{\code{TRUE} for output that a document from a stranger cannot
    turn against the reader; see Safety. The default comes from the option
    \code{scrivlet.safe}, so that an application can set it once.}
  \item{math}{how HTML writes the mathematics of the \code{"math"}
    extension: \code{"mathml"} (MathML Core, which browsers lay out with
    no script), \code{"mathjax"} (TeX between MathJax's delimiters,
    \verb{\\(x\\)} and \verb{$$x$$}) or \code{"tex"} (the source as
    written, \verb{$x$}, in \verb{<span class="math inline">} or
    \verb{"math display"}). \code{NULL}, the default, is \code{"mathml"} with
    \code{safe = TRUE} and on a \code{self_contained} page, else
    \code{"mathjax"}. Other formats are not affected; see \link{markdown_syntax}.}
  \item{highlight}{\code{TRUE} or \code{FALSE}: code in colour. In HTML and
    LaTeX, code blocks of R, C and C++ (\code{c}, \code{cpp}, \code{Rcpp},
    \code{stan}), shell (\code{bash}, \code{sh}), YAML, SQL, Python, JSON and
    HTML or XML (named by the info string's first word, a knitr chunk's
    engine, or the first class of an attribute group, in any case) are
    split into tokens by a small tokenizer of the package: keywords, strings,
    comments, numbers, function calls (a name followed by \verb{(}),
    operators, constants, attributes or keys, preprocessor lines and shell
    variables. R code takes its tokens from R's own parser
    (\code{\link{parse}(text = , keep.source = TRUE)} and
    \code{\link[utils]{getParseData}()}), which also knows argument names
    (\code{at}), backticked names called and the \verb{\(x)} of a lambda;
    the code is parsed, never evaluated. A block that does not parse
    (incomplete code, console prompts \verb{> }), a document's R code past
    some 100 000 lines or statements (or 20 000 lines of comments), which
    would take R's parser long, and any R code outside a UTF-8 locale take
    the tokenizer's tokens. HTML writes each token as \verb{<span class="kw">} (also
    \code{st}, \code{co}, \code{dv}, \code{fu}, \code{op}, \code{cn},
    \code{at}, \code{pp}, \code{va}, as pandoc names them), with the text
    escaped as without colour; the default style of a page colours them.
    LaTeX writes the block in fvextra's \verb{Verbatim} with
    \verb{commandchars=\\\\\\\{\\\}}, each token as \verb{\HLkw{...}} and
    backslashes and braces as \verb{\HLbs{}}, \verb{\HLob{}},
    \verb{\HLcb{}}; a standalone document loads xcolor and defines them, and
    a fragment's preamble must define them too. Code inside a LaTeX
    footnote, and a block with a line too long for \verb{Verbatim}, stay
    plain. Other formats, the tree, \code{\link{code_elements}()} and
    \code{\link{prose_lines}()} are not affected. \code{NULL}, the default,
    is \code{TRUE} for a standalone page and \code{FALSE} for a fragment, so
    that a fragment is as it was unless colour is asked for.}
}
\value{A character string in UTF-8: the rendered document, or with
  \code{standalone} the complete page, LaTeX document or man page (without
  attributes). When
  \code{"frontmatter"} is attached and the document opens with YAML front
  matter, the fragment carries it as the attribute \code{"frontmatter"}: a
  list of \code{text} (the YAML text between the fences), \code{lines} (the
  first and last line of the block, fences included) and \code{values} (the
  parsed mapping); see \link{markdown_syntax}. With \code{math = "mathml"},
  a result in which some formulas could not be converted (and stay TeX
  between MathJax's delimiters) carries their TeX, in document order, as the
  attribute \code{"math_fallback"}; a standalone page then carries it too.}
\section{Encodings}{
The engine reads UTF-8. Each byte of the input that is not part of a
well-formed UTF-8 sequence becomes one U+FFFD replacement character, so
that no valid byte is lost and no stray byte turns into markup. Text read
from a \code{file} that is not valid in its \code{encoding} gives one
warning that names the file.
}
\section{Safety}{
\strong{In every mode} text stays inside the construct it belongs to:
attribute specifications give only well-formed, quoted attributes (see
\code{\link{html_attributes}}); a LaTeX image width is written only when it
is a length; a code line that would end LaTeX's \code{Verbatim} (or
\code{verbatim}) environment is written as escaped text between two
\code{Verbatim} blocks (and code in
a LaTeX footnote as escaped text throughout); the man page text of math,
environments, raw blocks and every line of a code block is escaped for
roff. But raw HTML, raw LaTeX
and any attribute pass through: a trusted document can do anything that
HTML and LaTeX can do.

\strong{With \code{safe = TRUE}}, in HTML: raw HTML blocks and inline HTML
become \verb{<!-- raw HTML omitted -->} and \verb{{=html}} raw blocks are
left out; \code{javascript:}, \code{vbscript:}, \code{file:} and
\code{data:} destinations (other than \code{data:image/png}, \code{gif},
\code{jpeg} and \code{webp}) become empty in links and images of every
form (inline, reference, autolinks, extended autolinks and those of
\code{"inlineattrs"}); attribute specifications lose every key that starts
with \code{on} (in any case), \code{style}, \code{srcdoc},
\code{formaction} and the keys that hold an address (\code{href},
\code{src}, \code{action}, \code{xlink:href}, \code{data},
\code{poster}, \code{background}, \code{cite}, \code{srcset},
\code{ping} and a few older ones). Every id and \code{name} that the
document gives (headings, code blocks, links, images, spans and footnotes)
starts with \code{user-content-}, as on GitHub, so that none can stand for
an object of the page (\verb{{name=getElementById}}, \verb{{#location}},
the page's own \code{TOC}); links to \verb{#x} in the document, the
table of contents and the heading anchors follow, so that they still
reach their targets. Math is written as MathML by default, with no
attribute but \code{display}, \code{mathvariant} and the presentation
attributes of MathML Core that hold a keyword or a length
(\code{stretchy}, \code{form}, \code{lspace}, \code{width} and the like);
\verb{\href}, \verb{\style} and any other command the converter does not
know leave a formula as escaped TeX. A standalone page that loads MathJax
(for such formulas, or with \code{math = "mathjax"}) loads it with its safe
extension, so that \verb{\href} and \verb{\style} in math cannot run
script. In LaTeX, link and image destinations keep only relative paths
(not rooted at \verb{/} or \verb{~}), \verb{#} targets and the
\code{http}, \code{https}, \code{ftp} and \code{mailto} schemes; any other
(\code{javascript:}, \code{file:}, \code{run:}, which is a launch action
in a PDF) becomes empty. Raw LaTeX, math and environments still pass, since
in LaTeX they are the document: compile LaTeX from untrusted documents
never with shell escape (\command{pdflatex -no-shell-escape}), with
\env{openin_any=p} and \env{openout_any=p} in the environment so that TeX
reads and writes no file outside the working folder, in an empty
folder of its own, and with a time limit (\command{timeout 60 pdflatex
-interaction=nonstopmode ...}), since TeX can loop for ever.

The \code{"tagfilter"} extension keeps its GitHub meaning: it disarms nine
raw HTML tags and nothing else, and is no security boundary. Safe mode
guarantees nothing for HTML that is not the package's output (a page
header, a \code{math_url}), and nothing for MathJax loaded by a page of
one's own without the safe extension.
}
\section{LaTeX}{
The LaTeX output is laid out for a document, and a fragment compiles in a
preamble that loads what it uses (a standalone document loads each package
only when the body needs it):
\itemize{
  \item Tables are written where they stand, with \code{booktabs} rules, a
    bold header row and the columns' alignment: as a \code{longtable} (which
    may run over pages and repeats its header) at the top level, as a
    \code{tabular} in a list, a quote or a footnote. A table whose text is
    wider than about a line gets paragraph columns of \code{array} whose
    widths share out \verb{\\linewidth} by the length of their text, so
    that long text wraps. Needs \code{longtable}, \code{booktabs} and
    \code{array}.
  \item Code blocks are \code{Verbatim} environments of \code{fvextra}
    (in \pkg{texlive-latex-extra}) with \code{breaklines} and
    \code{breakanywhere}: a long line wraps at the margin with a
    continuation mark; the code stays literal. Long code spans get break
    points after punctuation and in long runs (\verb{\\discretionary}).
  \item Task items are \verb{\\item[$\\square$]} and
    \verb{\\item[$\\boxtimes$]}, from \code{amssymb}.
  \item Images are \verb{\\includegraphics} (\code{graphicx}). A
    standalone document scales a picture without a width down to the
    line, never up (\verb{\\setkeys{Gin}} with pandoc's \verb{\\maxwidth}
    and \verb{\\maxheight}); a fragment gets that from its own preamble.
    \command{pdflatex} cannot include SVG, GIF or other types than PNG,
    JPEG, PDF and EPS, nor a remote \code{http(s)} picture; such an image
    is written as its description in brackets with a note that names the
    file, so that the document still compiles.
  \item A heading holding links, code, math or other commands is wrapped
    in \verb{\\texorpdfstring}, so that \code{hyperref}'s PDF bookmark
    gets its plain text and the document compiles on every run.
  \item Characters that \command{pdflatex} cannot typeset by itself
    (the marks of R's console tools, arrows, Greek letters, box drawing,
    emoji, the zero-width space) are mapped by the standalone preamble
    (\verb{\\DeclareUnicodeCharacter}, \code{pmboxdraw} for box drawing);
    any other unknown character becomes a small framed code point instead
    of an error. A fragment holding such characters needs the same
    declarations in its preamble.
}
}
\section{Limits}{
The engine holds a result in one buffer of at most about 1 GB (it would
otherwise end the R session): a document whose result or one of whose blocks
would pass that raises the error \dQuote{The Markdown engine stopped: ...}
and frees all it took. Such results come from documents of some hundreds
of megabytes, or less where escaping multiplies the text (each \verb{"}
becomes six bytes in HTML, each \verb{~} seventeen in LaTeX). The syntax tree
takes about 200 bytes per node, and some characters (a lone \verb{"}, for
one) make a node each: 18 MB of quotes take 3.7 GB.
}
\seealso{\link{markdown_syntax} for the syntax of each extension,
  \code{\link{list_extensions}}, \code{\link{render_file}} to render a
  file into a file, \code{\link{standalone_options}}.}
\examples{
render_markdown(c("# Title", "", "Some *emphasis* and a [link](https://example.org)."))
render_markdown("| a | b |\n|---|---|\n| 1 | 2 |", "latex")
render_markdown("A long line of text to wrap.", "text", width = 12)
render_markdown("Raw <b>HTML</b> and <script>x()</script>",
                extensions = c("tagfilter"))
render_markdown("<b>x</b> [a](javascript:x()) [b](){.c onclick=x()}",
                extensions = "inlineattrs", safe = TRUE)
doc <- c("---", "title: Notes", "---", "", "Text[^1].", "", "[^1]: A note.")
attr(render_markdown(doc), "frontmatter")$values
cat(render_markdown(doc, "latex", footnotes = TRUE))
page <- render_markdown(c("# Notes", "", "The circle: $$x^2 + y^2 = 1$$"),
                        extensions = "math", standalone = TRUE)
cat(page)
}
\keyword{utilities}
