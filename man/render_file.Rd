\name{render_file}
\alias{render_file}
\title{Render a Markdown File into an Output File}
\description{
Reads a Markdown file, renders it like \code{\link{render_markdown}}
and writes the result, in UTF-8, to another file. The output format is taken
from the output file's extension unless it is given.
}
\usage{
render_file(input, output, format = NULL, extensions = default_extensions,
            footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
            normalize = FALSE, sourcepos = FALSE, width = 0L,
            standalone = FALSE, encoding = "UTF-8",
            safe = getOption("scrivlet.safe", FALSE), math = NULL)
}
\arguments{
  \item{input}{the name of the Markdown file, read whole in
    \code{encoding}. Bytes that are not valid in it become U+FFFD, with one
    warning that names the file.}
  \item{output}{the name of the file to write. An existing file is
    replaced; if it is a symbolic link, the file that it points to is
    replaced.}
  \item{format}{\code{NULL} to take the format from the extension of
    \code{output} (case does not matter): \file{.html} gives
    \code{"html"}, \file{.tex} \code{"latex"}, \file{.man} and \file{.1} to
    \file{.9} \code{"man"}, \file{.md} \code{"commonmark"}, \file{.xml}
    \code{"xml"} and \file{.txt} \code{"text"}. Or one of these format
    names (in any case), whatever the file is called.}
  \item{extensions, footnotes, smart, hardbreaks, normalize, sourcepos, width, safe, math}{as
    for \code{\link{render_markdown}}.}
  \item{standalone}{\code{FALSE}, \code{TRUE} or the settings made by
    \code{\link{standalone_options}}: write a complete HTML page, LaTeX
    document or man page. Without a title or heading in the document, a page
    is named after the input file. A man page whose output file ends in
    \file{.1} to \file{.9} takes its section from it (unless
    \code{standalone_options(section = )} gives one), so that
    \command{man -l page.1} lays it out. A self-contained page
    (\code{standalone_options(self_contained = TRUE)}) finds its images
    relative to the input file's folder.}
  \item{encoding}{the encoding of \code{input}, as for
    \code{\link{render_markdown}}.}
}
\details{
The result is written to a temporary file in the output's folder, which
then replaces the output in one step, with the old file's permissions. So
the output is either the old file or the whole new one: when reading,
rendering or writing fails, an existing output is left as it was and no
temporary file remains. The temporary file is always created new (never
through a name or a link that exists) and never more open than the old
file: a private output stays private while it is written.

Replacing means a new file under the old name. So a read-only output is
replaced like any other when its folder is writable, and the new file is
read-only again; the new file belongs to the user running R (and that
user's group), whoever owned the old one; and other hard links to the old
file keep the old contents.

These are errors, raised before anything is written: an \code{input} that
does not exist or is a folder; an \code{output} whose folder does not exist
or cannot be written, or that is a folder; an \code{output} that is the
input file (also through a link or a hard link); an \code{output} that is
not a regular file, such as a device or a pipe; a link that leads to no
file, or a loop of links; an \code{output} whose extension
tells no format when \code{format} is \code{NULL}; and every error of
\code{\link{render_markdown}}.
}
\value{\code{output}, invisibly.}
\seealso{\code{\link{render_markdown}}, \code{\link{standalone_options}}.}
\examples{
input <- system.file("examples", "sample.md", package = "scrivlet")
page <- file.path(tempdir(), "sample.html")
render_file(input, page, extensions = TRUE, footnotes = TRUE, standalone = TRUE)
tex <- render_file(input, file.path(tempdir(), "sample.tex"),
                   extensions = TRUE, footnotes = TRUE, standalone = TRUE)
readLines(tex, n = 8)
render_file(input, file.path(tempdir(), "sample.1"))
}
\keyword{utilities}
\keyword{file}
