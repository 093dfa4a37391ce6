\name{code_elements}
\alias{code_elements}
\title{Code Spans and Code Blocks of a Markdown Document}
\description{
Lists every inline code span and every code block of a Markdown document, in
the order in which they begin, with their positions, info strings and
contents.
}
\usage{
code_elements(text, extensions = default_extensions,
              footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
              normalize = FALSE, file = NULL, encoding = "UTF-8")
}
\arguments{
  \item{text}{A character vector of Markdown; its elements are joined by line
    feeds into one document, taken to be UTF-8 as for
    \code{\link{render_markdown}} (each byte that is not becomes U+FFFD).}
  \item{extensions}{The names of the syntax extensions to use, in order;
    \code{TRUE} for all of them but \code{"tagfilter"}, \code{NULL} or
    \code{FALSE} for none; the
    default as for \code{\link{parse_markdown}}.}
  \item{footnotes, smart, hardbreaks, normalize}{Parser options, as for
    \code{\link{parse_markdown}}.}
  \item{file}{The name of a file to read the Markdown from, instead of
    \code{text}; read whole, as for \code{\link{render_markdown}}.}
  \item{encoding}{The encoding of \code{file}, such as \code{"latin1"}.}
}
\value{
A data frame with one row per code element and the columns
\describe{
  \item{\code{type}}{\code{"code"} for an inline code span,
    \code{"code_block"} for a fenced or indented code block.}
  \item{\code{start_line}, \code{start_col}, \code{end_line}, \code{end_col}}{
    The element's position in the document (lines and byte columns, from 1).}
  \item{\code{info}}{The info string of a fenced code block, as written after
    the opening fence (for instance \code{"r"} or \code{"{.r}"}); \code{NA} for
    a block without one, for indented blocks and for code spans.}
  \item{\code{literal}}{The code itself; a code block's lines each end with a
    line feed, and an empty block gives \code{""}.}
}
Code inside lists, block quotes, headings, links, tables and footnotes is
listed among the rest. Math and other nodes of extensions are not code
elements.
}
\seealso{\code{\link{parse_markdown}}, \code{\link{prose_lines}}}
\examples{
md <- c("# Using `lm()`",
        "",
        "```r",
        "fit <- lm(y ~ x)",
        "```",
        "",
        "> Indented:",
        ">",
        ">     summary(fit)")
code_elements(md)

# Only the R chunks
blocks <- code_elements(md)
blocks[blocks$type == "code_block" & blocks$info \%in\% "r", "literal"]
}
\keyword{utilities}
