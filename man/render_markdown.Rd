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
                standalone = FALSE)
}
\arguments{
  \item{text}{a character vector of lines; they are joined with line feeds
    and converted to UTF-8. Leave it out when \code{file} is given.}
  \item{format}{the output format: \code{"html"}, \code{"latex"},
    \code{"man"} (groff man page), \code{"commonmark"}, \code{"xml"}
    (CommonMark XML) or \code{"text"} (plain text).}
  \item{extensions}{a character vector of extension names (see
    \code{\link{list_extensions}} and \link{markdown_syntax}); \code{TRUE} for
    all of them; \code{NULL}, \code{FALSE} or \code{character()} for none.
    The default, \code{c("table", "strikethrough", "autolink", "tasklist",
    "frontmatter")}, gives GitHub's tables, \code{~~strikethrough~~},
    autolinks and task lists, and reads a YAML front matter block as
    metadata.}
  \item{footnotes}{parse footnotes, \code{[^label]} with
    \code{[^label]: text}. LaTeX output then writes each note as
    \verb{\footnote{...}} where it is first referred to; HTML, CommonMark,
    man and plain text write the engine's footnote section (whether or not
    \code{"latexfootnotes"} is named).}
  \item{smart}{smart punctuation: curly quotes, dashes and ellipses.}
  \item{hardbreaks}{render every line break in a paragraph as a hard break.}
  \item{normalize}{consolidate adjacent text nodes.}
  \item{sourcepos}{write source positions (\code{data-sourcepos} attributes
    in HTML, \code{sourcepos} attributes in XML).}
  \item{width}{the line width for \code{"man"}, \code{"commonmark"},
    \code{"text"} and \code{"latex"}; \code{0} does not wrap.}
  \item{file}{the name of a UTF-8 Markdown file to read instead of
    \code{text}.}
  \item{standalone}{\code{FALSE} for the rendered fragment; \code{TRUE}
    or the settings made by \code{\link{standalone_options}} for a complete
    HTML page or LaTeX document around it (only for \code{"html"} and
    \code{"latex"}).}
}
\value{A character string in UTF-8: the rendered document, or with
  \code{standalone} the complete page or LaTeX document. When
  \code{"frontmatter"} is attached and the document opens with YAML front
  matter, the fragment carries it as the attribute \code{"frontmatter"}: a
  list of \code{text} (the YAML text between the fences), \code{lines} (the
  first and last line of the block, fences included) and \code{values} (the
  parsed mapping); see \link{markdown_syntax}.}
\section{Safety}{
The HTML output is not sanitised. Raw HTML in the document passes through,
and attribute specifications (\code{"attributes"}, \code{"inlineattrs"}) are
copied into the HTML as written. For documents from untrusted sources, add
the \code{"tagfilter"} extension and pass the HTML through an HTML sanitiser
before it reaches a browser.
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
doc <- c("---", "title: Notes", "---", "", "Text[^1].", "", "[^1]: A note.")
attr(render_markdown(doc), "frontmatter")$values
cat(render_markdown(doc, "latex", footnotes = TRUE))
page <- render_markdown(c("# Notes", "", "The circle: $$x^2 + y^2 = 1$$"),
                        extensions = "math", standalone = TRUE)
cat(page)
}
\keyword{utilities}
