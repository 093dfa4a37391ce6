\name{markdown_syntax}
\alias{markdown_syntax}
\title{The Markdown Syntax of the Extensions}
\description{
Besides CommonMark and the engine's GitHub extensions (\code{"table"},
\code{"strikethrough"}, \code{"autolink"}, \code{"tagfilter"},
\code{"tasklist"}), scrivlet adds sixteen extensions of its own. Each takes part
in a call only when it is named in the \code{extensions} argument of
\code{\link{render_markdown}} and the other parsing functions, or when that
argument is \code{TRUE} (every extension but \code{"tagfilter"}); the
default extensions are \code{"table"}, \code{"strikethrough"},
\code{"autolink"}, \code{"tasklist"}, \code{"inlinenotes"} and
\code{"frontmatter"}.
}
\section{Front matter (\code{"frontmatter"})}{
A YAML block at the very start of the document is metadata, as in R Markdown:
\preformatted{---
title: "A vignette"
author:
  - Ann
  - name: Bob
    affiliation: Somewhere
date: "`r Sys.Date()`"
---
}
The block opens with a \code{---} line on the first line, or after blank
lines only, as R Markdown's tools read it (blanks may follow the fence; the
line after it must not be blank), and closes with the next \code{---} or
\code{...} line, at the latest on line 10,000 (the YAML reader's time grows
with the square of the number of keys). Before R's YAML reader sees it, the
block is checked with libyaml against bounds that real front matter stays
far within: at most 262,144 bytes of text, 5,000 YAML values (keys, values
and collections, an alias counted as all that it repeats, so that nested
aliases cannot stand for millions of strings) and 100 levels of nesting. A
block past a bound is not read: a warning names its lines and the bound,
and it stays Markdown. The title block of a standalone page reads at most
1,000 values of an entry (with a warning when there are more).
Its text must be a YAML mapping (or empty), read as
\code{yaml::yaml.load(eval.expr = FALSE)} reads it, so that tags such as
\verb{!expr} are never evaluated (the common shapes, strings, whole numbers,
flags and the lists and mappings of them, are read natively with the same
values, and the rest by \code{yaml.load()}); a block that is not valid YAML, or whose YAML is a plain
value or a list, stays Markdown (a thematic break, then whatever follows), as
it does without the extension. The block is not rendered in any format, is
neither prose (\code{\link{prose_lines}}) nor code
(\code{\link{code_elements}}), and the lines after it keep their numbers in
source positions. \code{\link{parse_markdown}} returns it as a
\code{"frontmatter"} node and its values as an attribute;
\code{\link{render_markdown}} gives the same list as the attribute
\code{"frontmatter"} of its result. Standalone pages take their title block
from it (see \code{\link{standalone_options}}). Values are plain text:
inline R code such as \verb{`r Sys.Date()`} is not run and stays as written.
Front matter elsewhere than at the start is not read.
}
\section{Math (\code{"math"})}{
TeX mathematics is kept as written: nothing inside it is read as Markdown,
and only HTML output escapes \code{<}, \code{>} and \code{&}.
\itemize{
  \item Inline math stands between single dollars: \code{$x^2$}. The opening
    dollar must start the text or follow white space or an ASCII
    punctuation character (so \code{*$x$*}, \code{"$x$"}, \code{[$x$]},
    \code{-$x$} and both formulas of \code{$x$-$y$} are math), not a letter,
    a digit or a character beyond ASCII; the math must not begin or end with
    a space, a tab or a backtick; the first later dollar that no backslash
    escapes closes it (so \code{$a\\$b$} is the math \verb{a\$b}), and it
    may not be followed by a letter, a digit or another dollar. So
    \code{$5 and $10}, \code{US$5}, \code{$HOME}, \code{df$col$sub},
    \code{It costs $10 for df$col.} and \code{m/s$^2$} are no math (write
    the unit as \code{m/s^2^} with \code{"superscript"}), and
    \code{\\$} is a literal dollar. HTML output is \code{\\(x^2\\)} (or
    MathML, see below), LaTeX output the same; CommonMark, plain text and
    man output give \code{$x^2$} back.
  \item Display math stands between double dollars: \code{$$\\sum_i x_i$$}.
    Blanks and line breaks may follow the opening pair and precede the
    closing one, \code{$$ \\hat{u}_{it} $$}, as long as the math is more
    than blanks and stays within one paragraph; the first later pair of
    dollars closes it. A single dollar before that pair belongs to the math
    inside a brace group, as in \code{$$\\mbox{ ($L_1$) }$$}; anywhere
    else it leaves the dollars as text. It stays inside its
    paragraph; every format writes it between \code{$$}, with its blanks. Inline math keeps its
    stricter rules, which leave the dollars of \code{$5 and $10} and of
    \code{df$col} alone.
  \item A paragraph made only of LaTeX environments, each line of it at the
    top level starting with \code{\\begin\{} and ending with \code{\}}, is
    kept whole as raw text: in HTML it becomes \code{<p>} with the text (or
    display MathML), elsewhere the text itself.
\preformatted{\\begin{equation}
  e^{i\\pi} + 1 = 0
\\end{equation}}
  \item A math environment (\code{equation}, \code{align},
    \code{alignat}, \code{gather}, \code{multline}, \code{flalign},
    \code{eqnarray}, \code{displaymath}, starred or not) whose
    \code{\\begin} starts a line inside a paragraph, up to the line where its
    \code{\\end} closes it, is display math of that paragraph, as TeX reads
    it: its text is not read as Markdown (\code{x_1 * y_2} makes no
    emphasis) nor as raw TeX commands. Every format writes it as written,
    without delimiters; HTML as display MathML or in MathJax's form. An
    environment opened inside a line, or one that emphasis or a link reaches
    into, stays text.
}
Math may run over several lines of one paragraph, and works inside the
cells of the engine's tables (built against Debian 12's older engine,
0.29.0.gfm.6, which drops an extension's inline node in a cell, the dollars
there stay text). In the syntax tree the
nodes are \code{"math_inline"}, \code{"math_display"} and \code{"math_env"}
(a paragraph's environment is a \code{"math_env"} among its inlines).

\strong{MathML.} With \code{render_markdown(math = "mathml")} (the default
in safe mode and on self-contained pages) HTML output writes each formula
as MathML Core, \verb{<math>} (\verb{<math display="block">} for display
math and environments) holding \verb{<semantics>} with the TeX source in
\verb{<annotation encoding="application/x-tex">}, so that copying works.
The converter knows the LaTeX that R documents use: letters, numbers and
operators (\code{mi}, \code{mn}, \code{mo}); Greek letters and the
common symbol commands (relations, arrows, set and logic symbols, dots);
scripts and primes; big operators and \verb{\lim}-like names with their
limits above and below in display style (\verb{\limits},
\verb{\nolimits}); \verb{\frac}, \verb{\dfrac}, \verb{\tfrac},
\verb{\binom}, \verb{\over}, \verb{\choose}, \verb{\sqrt[n]{}};
\verb{\left}, \verb{\middle}, \verb{\right} and \verb{\big} and its
sizes; accents, \verb{\overline}, \verb{\underbrace},
\verb{\overbrace}, \verb{\overset}, \verb{\underset},
\verb{\xrightarrow}; \verb{\mathbf}, \verb{\mathrm}, \verb{\mathit},
\verb{\mathcal}, \verb{\mathbb}, \verb{\mathfrak}, \verb{\mathsf},
\verb{\mathtt}, \verb{\boldsymbol} (as Unicode's mathematical
alphanumeric characters), \verb{\operatorname} and
\verb{\DeclareMathOperator}, \verb{\text} and \verb{\mbox} (with
\verb{$...$} inside); spacing commands; the environments
\code{matrix}, \code{pmatrix}, \code{bmatrix}, \code{Bmatrix},
\code{vmatrix}, \code{Vmatrix}, \code{cases}, \code{aligned},
\code{align}, \code{align*}, \code{equation}, \code{gather},
\code{split}, \code{multline}, \code{array} and \verb{\substack}, with
\verb{&}, \verb{\\}, \verb{\tag}, \verb{\label} and
\verb{\nonumber}; and macros that the document defines with
\verb{\newcommand}, \verb{\renewcommand}, \verb{\def} (with
arguments \verb{#1} to \verb{#9}, and an optional first one),
\verb{\DeclareMathOperator} or \verb{\let} (\verb{\let\name\other} or
\verb{\let\name=\other}: \verb{\name} means what \verb{\other} means
at that point): in a formula before the one that uses
them, in the front matter (\code{header-includes:} or a
\code{preamble:}, plain, block or quoted text as YAML reads it), in raw
LaTeX or HTML blocks and
raw TeX before the formula, or on lines of their own in the prose (as
between \verb{\(} and \verb{\)} for MathJax); with
\code{documentclass: jss} in the front matter, the class's \verb{\E},
\verb{\VAR}, \verb{\COV} and \verb{\Prob}; and, for a document
rendered from \code{file} (or by \code{render_file()}) outside safe mode,
in the files that its front
matter's output formats or the \file{_output.yml} beside it name under
\code{includes: in_header:} (a book's MathJax header or LaTeX preamble),
and in Quarto's \code{include-in-header:} (files or text) of its front
matter or of the \file{_quarto.yml} beside it. A document in a folder of
its own within a project takes its project's: the \file{_quarto.yml} of
the nearest of the three folders above that holds one, or, beside a
\file{_bookdown.yml} there, the \file{_output.yml} and the front matter of
\file{index.Rmd} (with its \code{header-includes:}); the files they name
are found from their own folder. \verb{\color} is dropped.
A formula that uses anything else, or is not well formed, is written as it
would be without MathML and listed in the result's attribute
\code{"math_fallback"}; nesting deeper than 400 groups and macros that
expand without end fall back the same way, as do, once the formulas of a
document have together expanded some millions of bytes of macros (more
for a longer document), the later formulas that use macros.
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
    extension does not apply to it); with \code{safe = TRUE} it is left
    out. A \code{latex} block that consists only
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
content is HTML-escaped. \verb{{}} gives a plain \verb{<code>} and \verb{{-}} the
class \code{language-unnumbered}.

A group whose first token is a bare word (letters, digits and \code{_},
ended by a blank, a comma or the brace) is a knitr chunk:
\verb{{r}}, \verb{{r label, echo=FALSE}}, \verb{{r, fig.cap = "A plot"}} and
\verb{{python}} make a code block of that language,
\verb{<pre><code class="language-r">} in HTML. The rest of the group is
knitr's chunk options, which are not written anywhere (neither as HTML
attributes nor into LaTeX); the code is shown, not run. The info string stays
as written in the syntax tree and in \code{\link{code_elements}}. Groups that
open with \code{.}, \code{#}, \code{-} or any other byte keep the attribute
meaning above. A group that opens with \verb{{=}}, such as
\verb{{=html}}, belongs to raw blocks and is never taken; neither are info
strings such as \verb{r {.x}} or \verb{{.r} x}, nor indented blocks. A
chunk's group may hold backticks, as in
\verb{{r x, fig.cap = "The `f()` call"}}, which CommonMark forbids in the
info string of a backtick fence: such a line, three or more backticks and a
group that names an engine, opens the chunk all the same (also right after
a paragraph's line), and a line of as many backticks closes it. Without the
extension the line stays a paragraph, as CommonMark reads it. In every
other output format, and in the syntax tree, the block is an ordinary code
block whose info string is the brace group.

Attributes are always well formed and quoted, but a document can put any
attribute, event handlers included, on the \code{code} element unless it
is rendered with \code{safe = TRUE}, which leaves out event handlers,
styles and address-valued keys (see \code{\link{render_markdown}}).
}
\section{Inline attributes and spans (\code{"inlineattrs"})}{
A brace group written directly after a link or an image (no space between)
moves onto it; its text is converted as by \code{\link{html_attributes}}:
\preformatted{[text](doc.html "T"){.c #i data-x=1}
[marked text](){.note}
![a plot](p.png){width=50\%}}
gives these HTML elements:
\preformatted{<a href="doc.html" title="T" class="c" id="i" data-x="1">text</a>
<span class="note">marked text</span>
<img src="p.png" alt="a plot" style="width:50\%" />}
An image's \code{width} or \code{height} in a unit other than pixels (a
number followed by \code{\%}, \code{em}, \code{ex}, \code{rem},
\code{ch}, \code{vw}, \code{vh}, \code{cm}, \code{mm}, \code{in},
\code{pt} or \code{pc}) goes into its \code{style} (before a
\code{style} given with it), since HTML reads the attributes as pixels; a
bare number or one in \code{px} stays the attribute. With \code{safe =
TRUE}, which writes no style, such a length stays the attribute
(\verb{width="50\%"}) and a value that is no length is left out.
A code span takes a brace group too: \verb{`x <- 1`\{.r\}} is
\verb{<code class="language-r">x &lt;- 1</code>} in HTML (and code as
before elsewhere), and a group \verb{\{=html\}} makes the span raw HTML,
written in HTML only (as inline HTML is, so safe mode omits it) and left out
of the other formats: \verb{`<b>`\{=html\}}. \verb{\{=latex\}} (or
\verb{\{=tex\}}) makes raw LaTeX, written as it is in LaTeX and left out
of HTML and man pages (CommonMark and plain text show it as code); a span
raw in any other format is left out of every output.
A link with an empty destination becomes a \code{span}, and so do brackets
that are no link followed by a brace group, as in pandoc:
\verb{[marked *text*]\{.note\}} is \verb{<span class="note">marked <em>text</em></span>}.
In LaTeX a link is
written with \verb{\href}, one to \verb{#name} with
\verb{\protect\hyperlink}, a span as a brace group, and an image as
\verb{\protect\includegraphics} with the width option taken from the first
\code{width=} token (\verb{width=50\%} gives
\verb{[width=0.5\linewidth]}, \verb{width=3in} gives \verb{[width=3in]}),
written only when it is a number with one of the units \code{pt},
\code{bp}, \code{pc}, \code{mm}, \code{cm}, \code{in}, \code{em},
\code{ex} or \code{\%}; no other attribute has a LaTeX form. Other formats show an ordinary link or image
without the group, the image with its description (\verb{[IMAGE: a plot]} in
a man page, the words in plain text); in HTML the description is the alt text.

The group ends at the first \verb{\}} outside quotes, as
\code{\link{html_attributes}} reads them
(\verb{\{title="x\}y"\}} and \verb{\{title='x\}y'\}} are one group each) and must lie in plain text: emphasis, code
or a line break inside it, a missing \verb{\}}, an unclosed quote or a space
before the \verb{\{} leave the text as written. A group whose tokens all look
like attributes (classes, ids, \code{-}, keys with or without a value) and that
holds no backslash escape or entity is read before emphasis, so that
\verb{\{#__init__ title="*x*"\}} keeps its underscores and asterisks. With \code{smart = TRUE} the curly
quotes of smart punctuation count as straight quotes in the attributes but do
not protect braces.

A span's brackets pair as a link's would: brackets inside are balanced,
escaped (\verb{\]}) or in code, and the text may hold any inline markup,
links included. Its group must look like attributes, by the rule of
heading groups below: only classes (\verb{.name}), ids (\verb{#name}),
\code{-} and \verb{key=value} pairs, or nothing (\verb{[text]\{\}} is a bare
\code{span}); it ends at the first \verb{\}}
outside quotes and holds no other \verb{\{} outside them. Otherwise, and
after \verb{![text]}, the text stays as written. When \verb{[text]} is a
defined reference label it is a link, which takes the group. Emphasis that
the engine pairs across a bracket takes precedence, as it does across a
link's: in \verb{*a [b* c]\{.x\}} the brackets stay text (pandoc makes the
span and leaves the asterisks). \verb{[a][b]\{.x\}} gives the text
\verb{[a]} and a span \code{b} (pandoc leaves it all text).

As with code blocks, any attribute can be written unless the document is
rendered with \code{safe = TRUE}, which also empties \code{javascript:} and
similar destinations of these links and images.
}
\section{Inline notes (\code{"inlinenotes"})}{
With \code{footnotes = TRUE}, a caret and a bracketed text,
\verb{text^[the note, with *markup*]}, is a footnote written where it belongs,
as in pandoc. It becomes the engine's own footnote reference and definition,
as if \verb{[^n]} stood there and \verb{[^n]: the note} at the end, so every
format writes it as a footnote: HTML in the footnote section, LaTeX with
\code{"latexfootnotes"} as \verb{\footnote\{...\}} in place, and
\code{\link{parse_markdown}} as an \code{"fnref"} node with a \code{"fn"}
node at the end of the document. Inline notes are numbered in order together
with the \verb{[^label]} notes. An inline note is named by its number (the
HTML anchors are \verb{#fn-1}, \verb{#fnref-1}); when a \verb{[^label]} note
already has that label, \verb{-1}, \verb{-2} \dots are added. CommonMark
output writes inline notes in the \verb{[^1]} form.

The note ends at the bracket that balances its \verb{[}: brackets inside are
balanced, escaped (\verb{\]}) or in a code span (\verb{^[see `x[1`]} is
one note). A note lies within one paragraph, and a \verb{^[} inside an inline
note stays text. Where the closing bracket is missing, \verb{[^} comes before
the caret, or footnotes are off, the text stays as written. Unlike pandoc,
brackets inside raw HTML, an autolink or math count: in
\verb{^[<b title="]">x</b>]} the note ends at the first \verb{]}.
With \code{"superscript"} attached as well, \verb{^[} opens a note before it
can open a superscript; \verb{2^10^} is unchanged.

The extension is attached by default and by \code{extensions = TRUE}; it
changes nothing without \code{footnotes = TRUE}.
}
\section{Heading attributes and ids (\code{"headingattrs"})}{
Attached by \code{extensions = TRUE} or by name, not by default. A brace
group at the end of an ATX or setext heading gives the heading attributes,
as in pandoc:
\preformatted{# Introduction {#intro .wide}

Methods {-}
=======

## Notes {.unnumbered}
}
The group may hold \verb{#id} or \code{id=value} (the last one counts),
\verb{.class}, \code{key=value} and \code{-}, as in pandoc; an id or class
starts with a letter (an id also with \code{_}, as in \verb{{#__init__}})
and holds letters, digits and \verb{-_:.}; a key starts with an ASCII letter
and holds ASCII letters, digits and \verb{-_:.}; a value is quoted whole in
double or single quotes, or bare (\verb{title=It's}, \verb{k=a>b}) without a
double quote. Emphasis never takes the underscores or asterisks of the
group, unless it also holds a backslash escape or an entity, which the
inline parser reads as in any text. A group with anything else
(\verb{{not valid}}, \verb{{#1x}}, \verb{{_k=v}}, \verb{{k="v}}) stays
text. The group is not shown in any format. In HTML the
heading gets \code{id} and the other attributes (\code{-} and
\code{.unnumbered} give the class \code{unnumbered}); in LaTeX it is followed
by \verb{\label{id}}, and an unnumbered heading is starred
(\verb{\section*}).

A heading without an id gets one made from its text by pandoc's rule: lower
case; letters, digits, \code{_}, \code{-} and \code{.} kept, other
punctuation and symbols dropped; each run of blanks between words one
\code{-}; everything before the first letter dropped; \code{section} when
nothing is left; and \code{-1}, \code{-2}, \dots{} added when an earlier
heading has the id already (given ids are never changed). Raw HTML and
footnote marks do not count; code and math count as written. So
\verb{## 2. Results & discussion} gets the id \code{results-discussion}, and
\verb{[see below](#results-discussion)} links to it in HTML, and in LaTeX,
where links to \verb{#id} become \verb{\hyperref[id]{see below}}
(\code{hyperref} needed). Links that carry inline attributes
(\code{"inlineattrs"}) keep \verb{\protect\hyperlink}.

A heading of the class \code{tabset} (\verb{## Results {.tabset}}) shows
the headings one level below it, up to the next heading of its level or
higher, as tabs on a standalone HTML page: the page then holds a small
script of the package's own (no other file is loaded) that turns each of
those headings into a tab button (the arrow keys, Home and End move between
them) and its section into the tab's panel. The headings keep their ids, so
a link to one (as from the table of contents) opens its tab. In safe mode,
in fragments and in the other formats no script is written and the sections
stay plain sections.
}
\section{Fenced divs (\code{"fenceddivs"})}{
Attached by \code{extensions = TRUE} or by name, not by default. As in
pandoc, a line of three or more colons followed by an attribute group or a
single class word opens a div, and a line of three or more colons alone
closes the innermost open div, whatever the lengths of the two fences:
\preformatted{::: {.callout-note #first title="Read this"}
Some text.

:::: details
Nested.
::::
:::
}
The group takes \verb{#id}, \verb{.class} and \code{key=value} as in
attributed code blocks; more colons may follow it on the opening line. A
div does not interrupt a paragraph, a fence inside a fenced code block is
code, and a div whose closing fence never comes runs to the end of the
document. In HTML a div is a \code{<div>} with the attributes (safe mode
keeps only the safe ones); callouts (classes \code{callout-note},
\code{callout-tip}, \code{callout-warning}, \code{callout-important},
\code{callout-caution}) start with a title paragraph of class
\code{callout-title}, taken from their \code{title} key or else their kind,
unless their first block is a heading, which then serves as the title. In
LaTeX, callouts and the boxes of R books (\code{rmdnote}, \code{rmdtip},
\code{rmdwarning}, \code{rmdimportant}, \code{rmdcaution}) become
\verb{\begin{scrivletcallout}{kind}{title}}, a titled box; the theorem-like
classes (\code{theorem}, \code{lemma}, \code{corollary},
\code{proposition}, \code{conjecture}, \code{definition}, \code{example},
\code{exercise}, \code{hypothesis}, \code{remark}, \code{solution},
\code{proof}) become the environment of their name, with the \code{title}
key as its optional argument; any other div is a group,
\verb{\begingroup} \dots{} \verb{\endgroup}. A standalone LaTeX document
defines the environments that its divs use (\code{xcolor} for the boxes,
\code{amsthm} for the theorems); a LaTeX fragment leaves that to its
preamble. CommonMark output writes the fences back; man pages and plain
text show the div's blocks. In the tree a div is a node of type
\code{"fenced_div"} whose \code{info} is the attribute text as written.
}
\section{Figures (\code{"figures"})}{
Attached by \code{extensions = TRUE} or by name, not by default. As with
pandoc's implicit figures, an image that stands alone in its paragraph and
has a description is a figure whose caption is that description:
\preformatted{![Growth of the *sample*](plot.png){#fig-growth width=60\%}
}
In HTML it is a \code{<figure>} holding the image (whose \code{alt} is the
description's text) and a \code{<figcaption>} with the description's
markup; in LaTeX a \verb{figure} environment placed where it is written
(\verb{[H]}, with the \code{float} package that a standalone document
loads), centred, with \verb{\caption} and, when the image's brace group
(\code{"inlineattrs"}) has an id, \verb{\label}. Other formats write the
paragraph as before; in the tree the paragraph has the type
\code{"figure"}. An image without a description, or with text beside it,
stays an image in its paragraph.
}
\section{Table captions (\code{"tablecaptions"})}{
Attached by \code{extensions = TRUE} or by name, not by default. As in
pandoc, a paragraph that starts with \code{Table:} (or \code{table:}, or
\code{:}) and a blank, right after a pipe table or right before one, is the
table's caption; a brace group with an id may end it:
\preformatted{| a | b |
|---|---|
| 1 | 2 |

Table: The *results* {#tbl-results}
}
A caption after the table is taken before one before it. In HTML the
caption is the table's \code{<caption>} and the id the table's; in LaTeX a
table directly in the document (a \code{longtable}) gets \verb{\caption}
and \verb{\label}, while a table in a list or quote, set as a box, keeps its
caption as a paragraph after it. CommonMark output writes the caption back
after the table; man pages and plain text show it as a paragraph. In the
tree the caption is a node of type \code{"table_caption"} after its table,
holding the caption's inlines.
}
\section{Raw TeX in prose (\code{"rawtex"})}{
Attached by \code{extensions = TRUE} or by name, not by default. As with
pandoc's raw_tex, a backslash, a command name (letters, and a star) and the
groups in braces or brackets right after it (one blank before each
allowed) are a TeX command:
\preformatted{A term\index{term} defined here.\newpage
See \cite[p. 3]{key}.
}
LaTeX output writes the command unchanged; HTML, man pages and plain text
leave it out; CommonMark output writes it back. A backslash before a
character that Markdown escapes stays an escape (\verb{\$5},
\verb{\@ref(x)}), an escaped backslash starts no command (\verb{\\index}),
and code keeps its backslashes. A group must close in the same stretch of
text: \verb{\textbf{b *c*}}, whose group holds emphasis, stays text, and so
does a group that never closes. So do the commands that only math mode
takes (Greek letters, \verb{\frac}, \verb{\sum}, \verb{\mathbf} and the
like): in prose they are the TeX of a formula that the math extension does
not read, as in \verb{\[ \beta_0 \]}, and LaTeX would stop at them. A
standalone LaTeX document provides every other command it passes that
nothing loaded defines as one that does nothing, so that its arguments are
shown and the document compiles. Safe mode passes the commands into LaTeX,
as it passes raw LaTeX blocks (compile untrusted LaTeX with the precautions
that \code{\link{render_markdown}} names), and leaves them out of HTML as
always. In the tree a command is a node of type \code{"raw_tex"}.
}
\section{Cross-references (\code{"crossrefs"})}{
Attached by \code{extensions = TRUE} or by name, not by default. Figures
(\code{"figures"}), tables with captions (\code{"tablecaptions"}) and
headings that are not unnumbered (with \code{"headingattrs"}) are numbered
in document order: figures and tables one by one, headings by level
(\code{1}, \code{1.1}, \code{2}). A figure's label is its image's id, a
table's the id of its caption, a heading's its id; bookdown's
\verb{(\#fig:label)} and \verb{(\#tab:label)} at the start of a caption
label it too and are not shown. References:
\preformatted{See @fig-plot, [-@fig-plot], @tbl-results and @sec-intro.
As figure \@ref(fig:cars) shows ...
}
Quarto's \verb{@fig-x}, \verb{@tbl-x} and \verb{@sec-x} (not after a
letter or digit, so e-mail addresses stay) write "Figure 1", "Table 2",
"Section 3.1"; \verb{[-@fig-x]} and bookdown's \verb{\@ref(label)} write the
number alone. HTML links them to the labelled element (in safe mode to its
prefixed id) and starts figure and table captions with "Figure 1: " and
"Table 1: "; LaTeX writes \verb{Figure~\ref{label}} and \verb{\ref{label}},
so that LaTeX numbers them itself, and its \verb{\caption} numbers the
captions; man pages and plain text write the number, CommonMark the source.
Display math followed by \verb{{#eq-x}} is an equation numbered in
document order, referred to as \verb{@eq-x} ("Equation 1"): HTML writes
its number after it, LaTeX an \code{equation} environment with
\verb{\label}. So is display math, or an environment, that holds
bookdown's \verb{(\#eq:x)} (one label between dollars, one for each line of
an \code{align}), referred to as \verb{\@ref(eq:x)}: the label is left out
of the formula in HTML (MathML too, the number written after the formula)
and in plain text, written as \verb{\label{eq:x}} in LaTeX (dollars around
a formula that is no environment become an \code{equation} environment,
which LaTeX numbers), and kept where it was in CommonMark. Quarto's and
bookdown's equations share one count.
A reference to a label that the document does not have writes \verb{??},
and the render gives one warning naming every such label. References in
link text and in code stay text. In the tree
a reference is a node of type \code{"crossref"}, a caption's number one of
type \code{"caption_number"} at the caption's start.

bookdown's text references: a paragraph that starts with
\verb{(ref:name)} and a blank defines a text (names of letters, digits,
\code{-}, \code{_}, \code{:}, \code{.} and \code{/}); the paragraph is
not written, and \verb{(ref:name)} in any text of the document (a figure's
caption, a \verb{Table:} caption, a chunk's \code{fig.cap}, prose; not
code) stands for a copy of its inlines, emphasis, code, links and math
included (another extension's inline keeps only its text). A name that no
paragraph defines stays as written; the text put in is not read again for
references of this kind. A document's copies are held to about 260 000
nodes, beyond which the uses stay as written.
}
\section{Citations (\code{"citations"})}{
Attached by \code{extensions = TRUE} (so for R Markdown files that
\code{\link{render_file}} runs) or by name, not by default. pandoc's
citations:
\preformatted{---
bibliography: refs.bib
---

As [@smith2020, p. 33] and [see @doe2019; -@roe2021] show, @smith2020
[chap. 2] ...
}
A bracketed citation holds items separated by semicolons, each an optional
prefix, \verb{@key} (\verb{-@key} leaves the author out) and an optional
locator after a comma; \verb{@key} in running text is a citation of the
authors' names, optionally followed by a locator in brackets. A key starts
with a letter, digit or \verb{_} and goes on with those and punctuation
inside it (\verb{:.#$\%&-+?<>~/}), or is anything in braces,
\verb{@{key}}. An \verb{@} after a letter or digit (an e-mail address), an
escaped \verb{\@}, one in code or link text, and a key with a
cross-reference prefix (\verb{fig-}, \verb{tbl-}, \verb{sec-}, \verb{eq-}
and Quarto's others) start no citation.

The works come from the front matter: \code{bibliography:} names one or
more BibTeX files, read with the package rbibutils (install it, or Debian's
\code{r-cran-rbibutils}; a render that needs it says so), relative to the
file's folder for \code{render_markdown(file = )} and
\code{\link{render_file}} (and the working directory for a text);
\code{references:} holds CSL-YAML entries (\code{id}, \code{author} with
\code{family}/\code{given} or \code{literal}, \code{title}, \code{issued},
\code{container-title}, \code{publisher}, \code{volume}, \code{page}, ...).
A chapter rendered by \code{render_file()} that names neither cites from its
book: the front matter of the \file{index.Rmd} beside a
\file{_bookdown.yml}, or the \file{_quarto.yml}, in its folder or up to two
above. A document that names no bibliography keeps its citations as
written; a bibliography file that does not exist or cannot be read is left
out with a warning. Safe mode reads no bibliography file (a document from a
stranger must not make the renderer open files): only \code{references:}
are cited, with a warning.

Citations are written in pandoc's default author-date manner: "(Smith and
Jones 2020, 33)", "(see Doe et al. 2019; 2021)", "Smith and Jones (2020)",
works of the same authors and year as 2020a and 2020b; with
\code{citation-style: numeric} in the front matter (or
\code{options(scrivlet.citation_style = "numeric")}) as "[1, p. 33]",
numbered in the order of first citation. A key the bibliography lacks writes
"(key?)", and the render gives one warning naming every such key; a key
given twice is warned of (the first entry counts), as is a \code{csl:} style,
which is not honoured. The reference list of the works cited (sorted by
author and year, or by number) goes into a div \verb{::: {#refs}} when the
document has one, else at its end: in HTML entries
\verb{<div id="ref-key" class="csl-entry">} (in a
\verb{<div id="refs" class="references">} at the end) that the citations
link to (ids prefixed in safe mode), in LaTeX a plain list, in man pages
and text paragraphs; CommonMark writes the citations as written and no list.
In the tree (\code{\link{parse_markdown}}) a citation is a node of type
\code{"citation"} with a child of type \code{"citation_item"} per key,
whose \code{literal} is the key and whose attributes \code{"prefix"},
\code{"locator"} and \code{"suppress_author"} hold the rest.
}
\section{LaTeX footnotes (\code{"latexfootnotes"})}{
With \code{footnotes = TRUE} the engine reads footnote references and
definitions:
\preformatted{Text[^n] and more text[^n].

[^n]: The note.

    A second paragraph of the note.
}
The engine's own LaTeX renderer has no footnotes: it drops the marks and
writes the notes as paragraphs at the end. With \code{"latexfootnotes"} the
text of each footnote moves to its first reference, which becomes \verb{\footnote\{...\}}
(paragraphs separated by a blank line, the closing brace right after the last
word); later references to the same footnote become \verb{\footnotemark[1]}
with the footnote's number, and the definitions write nothing. The example
gives
\preformatted{Text\footnote{The note.

A second paragraph of the note.} and more text\footnotemark[1].
}
LaTeX output with \code{footnotes = TRUE} always works this way, whether the
extension is named or not; the name stays valid. HTML, CommonMark, man and
plain text output always write the engine's footnote section, with the
extension named or not. In XML, footnote definitions are \code{<fn>}
elements and references \code{<fnref>} elements, and with the extension
named the text of a footnote hangs under its first \code{<fnref>}, as in the
syntax tree.

A reference inside the text of a footnote is not converted once that text has
moved: it writes nothing, and when it is the first reference to its footnote,
that footnote stays at the end of the document as ordinary paragraphs. A footnote whose first reference stands
inside its own text also stays where it is. Without \code{footnotes = TRUE}
the extension changes nothing.
}
\seealso{\code{\link{render_markdown}}, \code{\link{list_extensions}}}
\keyword{documentation}
