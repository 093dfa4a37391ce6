\name{markdown_syntax}
\alias{markdown_syntax}
\title{The Markdown Syntax of the Extensions}
\description{
Besides CommonMark and the engine's GitHub extensions (\code{"table"},
\code{"strikethrough"}, \code{"autolink"}, \code{"tagfilter"},
\code{"tasklist"}), scrivlet adds seven extensions of its own. Each takes part
in a call only when it is named in the \code{extensions} argument of
\code{\link{render_markdown}} and the other parsing functions.
}
\section{Math (\code{"math"})}{
Written with the math extension.
}
\section{Superscript, subscript and strikethrough (\code{"superscript"}, \code{"subscript"}, \code{"strikethrough"})}{
Written with the script extensions.
}
\section{Raw blocks (\code{"rawblock"})}{
Written with the raw-block extension.
}
\section{Attributed code blocks (\code{"attributes"})}{
Written with the attributes extension.
}
\section{Inline attributes and spans (\code{"inlineattrs"})}{
Written with the inline-attributes extension.
}
\section{LaTeX footnotes (\code{"latexfootnotes"})}{
Written with the footnote extension.
}
\seealso{\code{\link{render_markdown}}, \code{\link{list_extensions}}}
\keyword{documentation}
