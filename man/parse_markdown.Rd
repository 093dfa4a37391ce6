\name{parse_markdown}
\alias{parse_markdown}
\title{The Syntax Tree of a Markdown Document}
\description{
Parses Markdown and returns the document as a nested list: one list per node
of the syntax tree, each holding the lists of its children.
}
\usage{
parse_markdown(text, extensions = default_extensions,
               footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
               normalize = FALSE, file = NULL, encoding = "UTF-8")
}
\arguments{
  \item{text}{A character vector of Markdown; its elements are joined by line
    feeds into one document, taken to be UTF-8 as for
    \code{\link{render_markdown}} (each byte that is not becomes U+FFFD).}
  \item{extensions}{The names of the syntax extensions to use, in order (see
    \code{\link{list_extensions}} and \code{\link{markdown_syntax}});
    \code{TRUE} for all of them but \code{"tagfilter"}, \code{NULL} or
    \code{FALSE} for none. The
    default, \code{default_extensions}, is \code{c("table", "strikethrough",
    "autolink", "tasklist", "inlinenotes", "frontmatter")}.}
  \item{footnotes}{Whether to parse footnotes (\code{[^label]}).}
  \item{smart}{Whether to turn straight quotes, \code{--}, \code{---} and
    \code{...} into typographic punctuation.}
  \item{hardbreaks}{Whether to treat every line break in a paragraph as a hard
    line break.}
  \item{normalize}{Kept for compatibility; the parser merges adjacent text
    nodes in any case.}
  \item{file}{The name of a file to read the Markdown from, instead of
    \code{text}; read whole, as for \code{\link{render_markdown}}.}
  \item{encoding}{The encoding of \code{file}, such as \code{"latin1"}.}
}
\value{
The node list of the document. Every node list has these eight elements, in
this order:
\describe{
  \item{\code{type}}{The node type, such as \code{"document"},
    \code{"heading"}, \code{"paragraph"}, \code{"text"}, \code{"code_block"},
    \code{"link"}; \code{"fn"} for a footnote definition and \code{"fnref"} for
    a footnote reference; \code{"frontmatter"} for a YAML front matter block;
    extensions add their own types (\code{"table"}, \code{"table_row"},
    \code{"tasklist"}, \dots).}
  \item{\code{sourcepos}}{Four integers: start line, start column, end line and
    end column of the node in the document (columns count bytes).}
  \item{\code{literal}}{The node's text for text, code, HTML and footnote
    nodes (possibly empty), the YAML text of a front matter block and the key
    of a \code{"citation_item"} (whose attributes \code{"prefix"},
    \code{"locator"} and \code{"suppress_author"} hold the rest of it; see
    \link{markdown_syntax}); \code{NA} for the other types.}
  \item{\code{info}}{The info string of a fenced code block; \code{NA} when it
    has none and for all other nodes.}
  \item{\code{level}}{The level of a heading; \code{NA} for all other nodes.}
  \item{\code{url}, \code{title}}{The destination and title of a link or
    image; \code{NA} when absent or empty, and for all other nodes.}
  \item{\code{children}}{The node lists of the node's children, in document
    order; an empty list for a node without children.}
}
}
\section{Front matter}{
With \code{"frontmatter"} attached (it is by default), a YAML block that opens
the document (see \link{markdown_syntax}) is the document's first child, a
node of type \code{"frontmatter"} without children whose \code{literal} is
the YAML text between the fences and whose \code{sourcepos} spans the block,
fences included. The document's node list then has the attribute
\code{"frontmatter"}: a list of \code{text} (that text), \code{lines} (the
block's first and last line) and \code{values} (the mapping as
\code{yaml::yaml.load()} reads it, tags not evaluated). A block that is not a
YAML mapping is no front matter: it stays Markdown, and there is no such node
and no attribute.
}
\details{
Nesting has no limit: a document that the parser accepts is converted whatever
its depth. Walking a very deep tree by recursion in R may reach R's own
limits on expression nesting; the explicit stack in the examples does not.
}
\seealso{\code{\link{code_elements}} and \code{\link{prose_lines}} for two
common questions answered without walking the tree;
\code{\link{render_markdown}}.}
\examples{
tree <- parse_markdown("# Title\n\nSome *emphasis*, a [link](https://example.org) and `code`.")
tree$type
heading <- tree$children[[1]]
heading$level
heading$sourcepos

# The types of all nodes, depth first
node_types <- function(node) c(node$type, unlist(lapply(node$children, node_types)))
node_types(tree)

# The same walk with a stack instead of recursion, collecting link targets
urls <- character()
stack <- list(tree)
while (length(stack)) {
  node <- stack[[length(stack)]]
  stack[[length(stack)]] <- NULL
  if (node$type == "link") urls <- c(urls, node$url)
  stack <- c(stack, rev(node$children))
}
urls

# Front matter
tree <- parse_markdown("---\ntitle: Notes\nauthor: [Ann, Bob]\n---\n\nText.")
tree$children[[1]]$type
attr(tree, "frontmatter")$values$author

# Footnotes
str(parse_markdown("Text[^1].\n\n[^1]: The note.", footnotes = TRUE)$children[[2]],
    max.level = 1)
}
\keyword{utilities}
