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
A fenced code block whose info string is a brace group that starts with
\code{=} holds content for one output format, named after the \code{=}:
\code{html} for HTML, \code{latex} or \code{tex} for LaTeX. Names are
compared exactly: \code{\{=HTML\}}, \code{\{= html\}} and \code{\{=\}} name
some other format. Blanks around the braces do not matter; text after the
closing brace makes the block an ordinary code block.
\preformatted{```{=html}
<div class="note">Only in HTML.</div>
```

```{=latex}
\begin{align}
a &= b
\end{align}
```
}
What each output format does with such a block:
\itemize{
  \item HTML: an \code{html} block is written verbatim on a line of its own,
    with no element around it and no escaping (the \code{"tagfilter"}
    extension does not apply to it). A \code{latex} block that consists only
    of LaTeX environments (\verb{\begin\{...\}} to \verb{\end\{...\}}, blank
    lines only inside them) is written as a paragraph of its text, with
    \code{<}, \code{>} and \code{&} escaped, for a script such as MathJax to
    typeset; any other \code{latex} block, and a block for any other format,
    is left out.
  \item LaTeX: a \code{latex} block is written verbatim without its trailing
    line breaks, followed by a blank line; every other raw block is left out.
  \item CommonMark, plain text, man and XML: the block is an ordinary code
    block, info string included.
}
Indented code blocks and inline code are never raw. Without the extension
such blocks are ordinary code blocks everywhere.
}
\section{Attributed code blocks (\code{"attributes"})}{
Written with the attributes extension.
}
\section{Inline attributes and spans (\code{"inlineattrs"})}{
Written with the inline-attributes extension.
}
\section{LaTeX footnotes (\code{"latexfootnotes"})}{
With \code{footnotes = TRUE} the engine reads footnote references and
definitions:
\preformatted{Text[^n] and more text[^n].

[^n]: The note.

    A second paragraph of the note.
}
Its LaTeX output has no footnotes: the marks are dropped and the notes end up
as paragraphs at the end. With \code{"latexfootnotes"} the text of each
footnote moves to its first reference, which becomes \verb{\footnote\{...\}}
(paragraphs separated by a blank line, the closing brace right after the last
word); later references to the same footnote become \verb{\footnotemark[1]}
with the footnote's number, and the definitions write nothing. The example
gives
\preformatted{Text\footnote{The note.

A second paragraph of the note.} and more text\footnotemark[1].
}
The extension writes only LaTeX. The other formats render the rearranged
document as the engine renders footnotes: in HTML, CommonMark, man and plain
text the footnote's text stands right after its first reference and the
footnote section keeps empty entries, so attach the extension only for LaTeX
output. In XML, footnote definitions are \code{<fn>} elements and references
\code{<fnref>} elements (with or without the extension), and the text of a
footnote hangs under its first \code{<fnref>}.

A reference inside the text of a footnote is not converted once that text has
moved: it writes nothing, and when it is the first reference to its footnote,
that footnote stays at the end of the document as ordinary paragraphs. A footnote whose first reference stands
inside its own text also stays where it is. Without \code{footnotes = TRUE}
the extension changes nothing.
}
\seealso{\code{\link{render_markdown}}, \code{\link{list_extensions}}}
\keyword{documentation}
