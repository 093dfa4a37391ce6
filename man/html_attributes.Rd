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
Tokens are separated by spaces and tabs (not by line feeds). A double quote
opens a stretch, up to the next double quote, in which blanks belong to the
token; so does a single quote where a value begins (\verb{k='a b'}), while
an apostrophe elsewhere is an ordinary byte (\verb{title=It's}). There are
no backslash escapes. The tokens become, always in this order:
\itemize{
\item one \code{class} attribute gathering every \code{.name} token, in the
  order written; a lone \code{-} adds the class \code{unnumbered}. The prefix
  stands before the first class only.
\item one \code{id} attribute from the last \code{#name} token or
  \code{id=value} key (in any letter case), as in pandoc; earlier ones are
  dropped.
\item every other token whose key is a valid attribute name
  (\verb{[A-Za-z_:][-A-Za-z0-9_.:]*}), in the order written:
  \code{key=value}, \code{key="a b"} and \verb{key='a b'} as
  \code{key="value"} and \code{key="a b"}, a bare name as a boolean
  attribute. The value loses its quote marks (a stretch in quotes keeps its
  blanks, and a quote left open just ends with the token) and is escaped. A token whose key is no valid
  name, such as \code{\{.a\}}, \code{-x}, \code{x>} or \verb{"word"},
  gives nothing.
}
A lone \code{.} or \code{#} gives nothing. Class names, the id and every
value are HTML-escaped (\code{&}, \code{<}, \code{>} and \verb{"}); nothing
is merged or de-duplicated. An empty specification gives \code{""}.
}
\value{
A character vector as long as \code{specs}, in UTF-8, with the names of
\code{specs}; \code{NA} stays \code{NA}.
}
\section{Safety}{
The result never ends the tag it is written into, nor makes an element of
its own. But it can add any attribute, event handlers included: the
function itself does not sanitise. Rendering with \code{safe = TRUE} (see
\code{\link{render_markdown}}) leaves out, in the documents' attributes,
every key that starts with \code{on}, \code{style}, \code{srcdoc},
\code{formaction} and the keys that hold an address. \code{"tagfilter"}
is no help here: it never sees attributes.
}
\examples{
html_attributes(".a .b #c #d k=v", prefix = "language-")
html_attributes(c("k=v #c .a", ". .a", "# #x", "-", NA))
html_attributes('title="a b" .x<y')
html_attributes('k=a>b x"><script> r, eval=TRUE')
}
\seealso{\code{\link{markdown_syntax}}, \code{\link{render_markdown}}}
\keyword{utilities}
