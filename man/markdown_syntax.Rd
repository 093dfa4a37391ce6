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
