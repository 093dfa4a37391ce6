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
Written with the footnote extension.
}
\seealso{\code{\link{render_markdown}}, \code{\link{list_extensions}}}
\keyword{documentation}
