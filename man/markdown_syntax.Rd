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
  \item Display math stands between double dollars: \code{$$\\sum_i x_i$$}.
    Blanks and line breaks may follow the opening pair and precede the
    closing one, \code{$$ \\hat{u}_{it} $$}, as long as the math is more
    than blanks and stays within one paragraph; the first later dollar must
    start the closing pair. It stays inside its paragraph; every format
    writes it between \code{$$}, with its blanks. Inline math keeps its
    stricter rules, which leave the dollars of \code{$5 and $10} and of
    \code{df$col} alone.
  \item A paragraph made only of LaTeX environments, each line of it at the
    top level starting with \code{\\begin\{} and ending with \code{\}}, is
    kept whole as raw text: in HTML it becomes \code{<p>} with the text,
    elsewhere the text itself.
\preformatted{\\begin{equation}
  e^{i\\pi} + 1 = 0
\\end{equation}}
}
Math may run over several lines of one paragraph, and works inside the
cells of the engine's tables (built against Debian 12's older engine,
0.29.0.gfm.6, which drops an extension's inline node in a cell, the dollars
there stay text). In the syntax tree the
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
characters, and runs with white space on both sides, stay text. Superscript
and subscript read like prose, as in pandoc: a single caret or tilde never
pairs across a blank or a line break, so \code{R^2, adjusted R^2} stays
text while \code{2^10^}, \code{H~2~O} and \code{CO~2~} work. A blank escaped
with a backslash, \code{^a\\ b^}, is kept, as a no-break space
(\code{<sup>a&nbsp;b</sup>}, \code{\\textsuperscript\{a~b\}}). Blanks inside
a code span or a link within the script do not count
(\code{^[a b](u)^}); blanks inside emphasis do (\code{^*a b*^} stays text,
where pandoc makes a superscript; write \code{^*a\\ b*^}). Double tildes
strike through whole phrases, blanks and all. Other inline markup nests
inside (\code{^*a*^}), and emphasis sees through the markers
(\code{a*~b~*c}). CommonMark and plain text output give the markers back;
man output keeps only the text. The three work inside the cells of the
engine's tables too, and so does \code{~~old~~} with the default
extensions, as in GitHub's own tables.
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
A fenced code block whose info string is a brace group carries an attribute
specification, converted as by \code{\link{html_attributes}} with the prefix
\code{"language-"}:
\preformatted{```{.r .wide #listing title="Main loop"}
x <- 1
```}
renders in HTML as
\preformatted{<pre><code class="language-r wide" id="listing" title="Main loop">x <- 1
</code></pre>}
The attributes stand on the \code{code} element; with \code{sourcepos = TRUE}
the \code{data-sourcepos} attribute stands on the \code{pre} element. The
content is HTML-escaped. \verb{{r}} gives \verb{<code r>} (a bare word is copied
as it is), \verb{{}} a plain \verb{<code>} and \verb{{-}} the class
\code{language-unnumbered}. A group that opens with \verb{{=}}, such as
\verb{{=html}}, belongs to raw blocks and is never taken; neither are info
strings such as \verb{r {.x}} or \verb{{.r} x}, nor indented blocks. In every
other output format, and in the syntax tree, the block is an ordinary code
block whose info string is the brace group.

Attribute text other than classes and the id is written into the HTML as it
stands, so a document can put any attribute, event handlers included, on the
\code{code} element. The HTML output is not sanitised: render untrusted
documents with \code{"tagfilter"} and pass the result through an HTML
sanitiser downstream (\code{"tagfilter"} alone leaves these attributes alone).
}
\section{Inline attributes and spans (\code{"inlineattrs"})}{
A brace group written directly after a link or an image (no space between)
moves onto it; its text is converted as by \code{\link{html_attributes}}:
\preformatted{[text](doc.html "T"){.c #i data-x=1}
[marked text](){.note}
![a plot](p.png){width=50\%}}
gives these HTML elements:
\preformatted{<a href="doc.html" title="T" class="c" id="i" data-x=1>text</a>
<span class="note">marked text</span>
<img src="p.png" alt="a plot" width=50\% />}
A link with an empty destination becomes a \code{span}. In LaTeX a link is
written with \verb{\href}, one to \verb{#name} with
\verb{\protect\hyperlink}, a span as a brace group, and an image as
\verb{\protect\includegraphics} with the width option taken from the first
\code{width=} token (\verb{width=50\%} gives
\verb{[width=0.5\linewidth]}, \verb{width=3in} gives \verb{[width=3in]}); no
other attribute has a LaTeX form. Other formats show an ordinary link or image
without the group; an image's description has become its alt text.

The group ends at the first \verb{\}} outside double quotes
(\verb{\{title="x\}y"\}} is one group) and must lie in plain text: emphasis, code
or a line break inside it, a missing \verb{\}}, an unclosed quote or a space
before the \verb{\{} leave the text as written. \verb{[text]{.c}} without
\verb{()} is no link (unless \code{text} is a defined reference label) and
stays text. With \code{smart = TRUE} the curly
quotes of smart punctuation count as straight quotes in the attributes but do
not protect braces.

As with code blocks, attribute text other than classes and the id reaches the
HTML unescaped, and the HTML output is not sanitised: untrusted documents need
\code{"tagfilter"} and an HTML sanitiser downstream.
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
