\name{render_file}
\alias{render_file}
\title{Render a Markdown File into an Output File}
\description{
Reads a Markdown file, renders it like \code{\link{render_markdown}}
and writes the result, in UTF-8, to another file. The output format is taken
from the output file's extension unless it is given. An R Markdown file
(\file{.Rmd}, \file{.rmd}, \file{.qmd}) has its R chunks run first, as
\code{\link{weave_markdown}} runs them.
}
\usage{
render_file(input, output, format = NULL, extensions = default_extensions,
            footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
            normalize = FALSE, sourcepos = FALSE, width = 0L,
            standalone = FALSE, encoding = "UTF-8",
            safe = getOption("scrivlet.safe", FALSE), math = NULL, evaluate = TRUE,
            envir = globalenv(), highlight = NULL)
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
  \item{highlight}{code in colour, as for \code{\link{render_markdown}};
    \code{NULL}, the default, is \code{TRUE} for R Markdown input
    (\file{.Rmd}, \file{.qmd}), run or not, and for a standalone document,
    else \code{FALSE}.}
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
  \item{evaluate}{for R Markdown input: \code{TRUE} to run the chunks
    and render the woven result, \code{FALSE} to render the source as it
    is.}
  \item{envir}{the parent of the new environment that an R Markdown
    document's chunks run in.}
}
\details{
\strong{When code runs.} Only \code{render_file()} on an R Markdown file,
with \code{evaluate = TRUE} and without safe mode, runs code. Never
\code{\link{render_markdown}}, never a \file{.md} (or other) input, and
never a render with \code{safe = TRUE} or \code{options(scrivlet.safe =
TRUE)}, whatever the document or its front matter says: an application
that renders strangers' text or files runs none of their code.

\strong{R Markdown.} The chunks run in document order in one new
environment whose parent is \code{envir}, with the document's folder as
working directory. With \code{options(scrivlet.global_env = TRUE)} and
\code{envir} the global environment, they run in the global environment
itself, as knitr runs them: package code that looks there for a document's
objects (a function it looks up by name, tests registered there) then
finds them. The workers
of \code{\link{render_files}} and the vignette engines, which run each
document in an R process of its own, set it. See
\code{\link{weave_markdown}} for the options and the results. Unless given, \code{extensions} are all the document
extensions (\code{TRUE}), \code{footnotes} and \code{smart} are
\code{TRUE}: curly quotes and dashes, as readers of these pages know them.
These defaults hold for R Markdown input that is not run too
(\code{evaluate = FALSE} or safe mode).
Inline code in the front matter is run, so the page's title block shows
its values. Figures are written to \file{NAME_files/figure-html/} (or
\file{figure-latex/}) beside the output, or put into the page when it is
self-contained. An error in a chunk stops the render with the document's
name, the line and the chunk's label and R's message (unless the chunk has
\code{error = TRUE}, which shows the error as output); so do an option that
does not parse or has the wrong type, an unterminated chunk, a figure device
that fails and a figure folder that exists as a file. After an error or an
interrupt the old output and figures are as they were and no temporary
file remains.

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
