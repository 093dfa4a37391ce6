\name{render_files}
\alias{render_files}
\title{Render Many Documents at Once, Each in a Fresh R Process}
\description{
Renders each input file into its output file with \code{\link{render_file}},
in parallel: the documents are handed out to the workers of a cluster made
by \pkg{parallel}, and each is rendered by a new R process started by its
worker, so that documents never see each other's objects, options or loaded
packages. Since that process is the document's own, its chunks run in its
global environment, as knitr runs them (\code{options(scrivlet.global_env =
TRUE)}, see \code{\link{render_file}}).
}
\usage{
render_files(input, output, ..., workers = getOption("scrivlet.workers", 2L),
             cluster = NULL, book = FALSE)
}
\arguments{
  \item{input, output}{character vectors of file names, as long as each
    other.}
  \item{...}{named arguments of \code{\link{render_file}} (such as
    \code{standalone = TRUE}), the same for every document; \code{envir}
    cannot be given.}
  \item{workers}{how many local worker processes to start, when
    \code{cluster} is \code{NULL}.}
  \item{cluster}{a cluster made by \code{parallel::makeCluster()}, on this
    machine or others (whose workers must have scrivlet installed and see
    the files by the same names), or \code{NULL}.}
  \item{book}{\code{TRUE} to render the inputs as the chapters of one
    book, whose cross-references reach across chapters (see Books below).}
}
\value{\code{output}, invisibly. When a document fails, the others are
  still rendered, and then an error lists each document that failed with
  its message.}
\section{Warnings}{Each document's warnings (a reference to a missing
  label, a citation key not in the bibliography) are given again by
  \code{render_files()}, each after its input's name.}
\section{Books}{With \code{book = TRUE}, a first pass reads each input,
  its code not run (as \code{evaluate = FALSE} would), for the labels it
  defines: numbered headings, figures, tables with captions and equations.
  The chapters are put in the book's order: the files that
  \file{_bookdown.yml}'s \code{rmd_files} or \file{_quarto.yml}'s book
  \code{chapters} (and \code{appendices}) list, in that order, then the
  inputs that neither lists, in the order given; the file is looked for in
  the inputs' common folder and the folders above it. Each chapter takes the
  next chapter number, but for one whose first level-one heading (after
  bookdown's \code{(PART)} and \code{(APPENDIX)} headings) is unnumbered
  (\code{{-}}, \code{{.unnumbered}}), which takes none.

  In chapter \eqn{c}, as bookdown numbers them, figures, tables and
  equations are numbered \eqn{c.1}, \eqn{c.2}, \dots{} and the sections
  from \eqn{c} (its level-one heading) on; a chapter without a number,
  and every document rendered without \code{book = TRUE}, keeps the
  numbers of a lone document (1, 2, \dots).

  The second pass renders each document knowing the other chapters' labels:
  a reference to a label that the document lacks and another chapter
  defines (the first in the book's order, when several do) links in HTML to
  that chapter's output file, relative to the document's own, with the
  label's id after \code{#}, and shows that chapter's number for it; in
  LaTeX, where a chapter's file cannot \verb{\ref} another file, the
  number is written as text, and in man pages and plain text too. LaTeX
  still numbers a chapter's own labels itself, with the numbers of a lone
  document. A reference to a label that no chapter defines is written
  \code{??} with a warning, as before.

  The first pass does not run the code, so a figure that only a chunk
  makes, when it runs, is neither among the labels nor counted in the
  numbers of the figures after it.}
\seealso{\code{\link{render_file}}.}
\examples{
\dontrun{
inputs <- Sys.glob("vignettes/*.Rmd")
render_files(inputs, sub("[.]Rmd$", ".html", inputs), standalone = TRUE, workers = 4)
cluster <- parallel::makeCluster(c("localhost", "localhost"))
render_files(inputs, sub("[.]Rmd$", ".html", inputs), cluster = cluster)
parallel::stopCluster(cluster)
}
}
\keyword{utilities}
\keyword{file}
