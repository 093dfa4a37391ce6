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
TeX mathematics is kept as written: nothing inside it is read as Markdown,
and only HTML output escapes \code{<}, \code{>} and \code{&}.
\itemize{
  \item Inline math stands between single dollars: \code{$x^2$}. The opening
    dollar must start the text or follow a space, tab, line break or
    \code{(}; the math must not begin or end with a space, a tab or a
    backtick; the first later dollar closes it, and it may not be followed by
    a digit or another dollar. So \code{$5 and $10} is no math, and
    \code{\\$} is a literal dollar. HTML output is \code{\\(x^2\\)}, LaTeX
    output the same; CommonMark, plain text and man output give
    \code{$x^2$} back.
  \item Display math stands between double dollars: \code{$$\\sum_i x_i$$}. It
    stays inside its paragraph; every format writes it between \code{$$}.
  \item A paragraph made only of LaTeX environments, each line of it at the
    top level starting with \code{\\begin\{} and ending with \code{\}}, is
    kept whole as raw text: in HTML it becomes \code{<p>} with the text,
    elsewhere the text itself.
\preformatted{\\begin{equation}
  e^{i\\pi} + 1 = 0
\\end{equation}}
}
Math may run over several lines of one paragraph. In the syntax tree the
nodes are \code{"math_inline"}, \code{"math_display"} and \code{"math_env"}.
}
\section{Superscript, subscript and strikethrough (\code{"superscript"}, \code{"subscript"}, \code{"strikethrough"})}{
\itemize{
  \item \code{"superscript"}: single carets, \code{2^10^}, give
    \code{2<sup>10</sup>} in HTML and \code{\\textsuperscript\{10\}} in LaTeX.
    A caret right after \code{[} is left alone, so footnote references
    \code{[^1]} keep working.
  \item \code{"subscript"}: single tildes, \code{H~2~O}, give
    \code{H<sub>2</sub>O} in HTML and \code{\\textsubscript\{2\}} in LaTeX.
  \item \code{"strikethrough"}: double tildes, \code{~~gone~~}, give
    \code{<del>gone</del>} in HTML and \code{\\sout\{gone\}} in LaTeX. A
    single tilde stays a tilde unless \code{"subscript"} is named too.
}
Opening and closing runs must have the same length; runs of three or more
characters, and runs with white space on both sides, stay text. Other
inline markup nests inside (\code{^*a*^}), and emphasis sees through the
markers (\code{a*~b~*c}). CommonMark and plain text output give the markers
back; man output keeps only the text. Inside table cells the markers stay
text.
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
