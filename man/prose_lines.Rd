\name{prose_lines}
\alias{prose_lines}
\alias{is_prose_line}
\title{Lines of a Markdown Document Outside Code Blocks}
\description{
Tells which lines of a Markdown document lie wholly outside code blocks, for
instance to spell-check or reformat the prose and leave the code alone.
}
\usage{
prose_lines(text, file = NULL, encoding = "UTF-8")
is_prose_line(text, file = NULL, encoding = "UTF-8")
}
\arguments{
  \item{text}{A character vector, usually one element per line of the
    document. Elements may hold line feeds themselves.}
  \item{file}{The name of a file to read the lines from, instead of
    \code{text}. It is read whole (a NUL byte does not end a line) and split
    where the engine ends lines: at a line feed, a carriage return or both.}
  \item{encoding}{The encoding of \code{file}, as for
    \code{\link{render_markdown}}.}
}
\value{
\code{prose_lines} gives the indices of the elements of \code{text} (or of the
lines of \code{file}) that touch no code block, in increasing order;
\code{is_prose_line} gives a logical vector as long as the input, \code{TRUE}
for those elements.
}
\details{
The elements are joined by line feeds and parsed as plain CommonMark, without
extensions. Fenced code blocks, including their fence lines, and indented code
blocks exclude their lines, whatever the info string; an unclosed fence runs
to the end of the document. YAML front matter at the start (see
\link{markdown_syntax}) excludes its lines, fences included. Inline code, HTML blocks and math are prose. An
element that spans several lines is prose only when none of them lies in a
code block.

An indented code block reaches, as the parser reports it, over the blank
lines that follow it, so those blank lines are not prose either.
}
\seealso{\code{\link{code_elements}}, \code{\link{parse_markdown}}}
\examples{
md <- c("Some text with `inline code`.",
        "",
        "```r",
        "x <- 1",
        "```",
        "",
        "More text.")
prose_lines(md)
md[is_prose_line(md)]
}
\keyword{utilities}
