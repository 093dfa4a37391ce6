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
             cluster = NULL)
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
}
\value{\code{output}, invisibly. When a document fails, the others are
  still rendered, and then an error lists each document that failed with
  its message.}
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
