\name{list_extensions}
\alias{list_extensions}
\alias{engine_version}
\alias{default_extensions}
\title{Available Extensions and the Engine Version}
\description{
\code{list_extensions} gives the names of the syntax extensions that the
\code{extensions} argument of \code{\link{render_markdown}} accepts: the
engine's five and the package's sixteen. \code{engine_version} gives the
version of the cmark-gfm engine that the package was built with.
}
\usage{
list_extensions()
engine_version()
default_extensions
}
\value{
\code{list_extensions}: a character vector of names, in the engine's
registry order. \code{engine_version}: a string such as
\code{"0.29.0.gfm.13"}. \code{default_extensions}: the names attached when a
caller names none.
}
\details{
The name \code{"strikethrough"} switches on double-tilde strikethrough and
\code{"subscript"} single-tilde subscript; both are made by the package's own
\code{"subscript"} extension (see \link{markdown_syntax}).

\code{extensions = TRUE} stands for every name that \code{list_extensions()}
gives but \code{"tagfilter"}, which is GitHub's filter of the HTML output
rather than syntax and is attached only when it is named.
}
\examples{
list_extensions()
engine_version()
}
\keyword{utilities}
