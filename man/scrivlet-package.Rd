\name{scrivlet-package}
\alias{scrivlet-package}
\alias{scrivlet}
\docType{package}
\title{scrivlet: Markdown to HTML, LaTeX, Man and More with Scholarly Extensions}
\description{
Renders Markdown through the cmark-gfm engine (GitHub Flavored Markdown,
linked into the package) to HTML, LaTeX, groff man pages, CommonMark,
CommonMark XML and plain text, with syntax extensions of its own for
mathematics, superscript and subscript, raw blocks for one output format,
attributes on code blocks, links, images, spans and headings, inline notes,
LaTeX footnotes and YAML front matter. It also hands the syntax tree to R,
lists the code of a document with its positions, and tells which lines of a
document are prose.
}
\section{Functions}{
\describe{
  \item{\code{\link{render_markdown}}}{renders a text or a file in one output
    format, as a fragment or a standalone document
    (\code{\link{standalone_options}}).}
  \item{\code{\link{render_file}}}{renders a Markdown file into an output file.}
  \item{\code{\link{parse_markdown}}}{the syntax tree as a nested list.}
  \item{\code{\link{code_elements}}}{the code spans and code blocks, with their
    positions and info strings.}
  \item{\code{\link{prose_lines}}, \code{\link{is_prose_line}}}{which lines lie
    outside code blocks and front matter, for spell checkers and linters.}
  \item{\code{\link{html_attributes}}}{attribute specifications such as
    \verb{.class #id key=value} as HTML attribute text.}
  \item{\code{\link{list_extensions}}, \code{\link{default_extensions}},
    \code{\link{engine_version}}}{the extensions that can be attached, those
    attached by default, and the engine's version.}
}
The syntax that each extension adds is described in \link{markdown_syntax}.
}
\section{Options}{
\describe{
  \item{\code{scrivlet.safe}}{the default of \code{safe} in
    \code{\link{render_markdown}} and \code{\link{render_file}}: \code{TRUE}
    for text from people you do not trust.}
  \item{\code{scrivlet.math_url}}{the MathJax script that standalone HTML pages
    load (see \code{\link{standalone_options}}).}
}
}
\examples{
render_markdown("Euler: $e^{i\\\\pi} + 1 = 0$, H~2~O and 2^10^.",
                extensions = TRUE)
render_markdown("# Title\n\nSome *text*.", format = "latex")
}
\keyword{package}
