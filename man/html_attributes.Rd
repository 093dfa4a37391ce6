\name{html_attributes}
\alias{html_attributes}
\title{Convert Attribute Specifications to HTML Attribute Text}
\description{
Turns attribute specifications, the text written between the braces of a
brace group such as \verb{{.class #id key=value}}, into the attribute text of
an HTML element. This is the conversion that the \code{"attributes"} and
\code{"inlineattrs"} extensions apply (see \code{\link{markdown_syntax}}).
}
\usage{
html_attributes(specs, prefix = "")
}
\arguments{
\item{specs}{a character vector of specifications, without the braces.
  Strings marked \code{"latin1"} are converted to UTF-8, others taken to be
  UTF-8 (each byte that is not becomes U+FFFD); strings marked
  \code{"bytes"} are refused.}
\item{prefix}{a single string written before the first class name (code
  blocks use \code{"language-"}).}
}
\details{
Tokens are separated by spaces and tabs (not by line feeds); a double quote
opens a stretch, up to the next double quote, in which blanks belong to the
token. The tokens become, always in this order:
\itemize{
\item one \code{class} attribute gathering every \code{.name} token, in the
  order written; a lone \code{-} adds the class \code{unnumbered}. The prefix
  stands before the first class only.
\item one \code{id} attribute from the first \code{#name} token; later ones are
  dropped.
\item every other token, copied byte for byte (\code{key=value},
  \code{key="a b"}, a bare word, even \code{\{.a\}}: braces are not removed).
}
A lone \code{.} or \code{#} gives nothing. Class names and the id are
HTML-escaped (\code{&}, \code{<}, \code{>} and \verb{"}); nothing is merged or
de-duplicated. An empty specification gives \code{""}.
}
\value{
A character vector as long as \code{specs}, in UTF-8, with the names of
\code{specs}; \code{NA} stays \code{NA}.
}
\section{Safety}{
Only class names and the id are escaped: the other tokens go into the result,
and into the HTML that the extensions write, exactly as written, so a
specification can add any attribute, event handlers included. The result is
not sanitised. For documents from untrusted sources, render with the
\code{"tagfilter"} extension and pass the HTML through an HTML sanitiser
downstream: \code{"tagfilter"} only disarms some raw HTML tags and leaves
these attributes alone.
}
\examples{
html_attributes(".a .b #c #d k=v", prefix = "language-")
html_attributes(c("k=v #c .a", ". .a", "# #x", "-", NA))
html_attributes('title="a b" .x<y')
}
\seealso{\code{\link{markdown_syntax}}, \code{\link{render_markdown}}}
\keyword{utilities}
