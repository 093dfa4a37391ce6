\name{weave_markdown}
\alias{weave_markdown}
\alias{tangle_code}
\title{Run an R Markdown Document's Code: Woven Markdown and Tangled R}
\description{
\code{weave_markdown()} runs the R chunks of an R Markdown file (\file{.Rmd},
\file{.qmd}) in document order and returns the Markdown in which each chunk
is replaced by its source and results, as \code{\link{render_file}} renders
it. \code{tangle_code()} returns the R code of the chunks, as
\command{R CMD build} keeps it in \file{NAME.R}; it runs no code.
}
\usage{
weave_markdown(input, output = NULL, format = "html", envir = globalenv(),
               encoding = "UTF-8")
tangle_code(input, output = NULL, encoding = "UTF-8")
}
\arguments{
  \item{input}{the name of the R Markdown file.}
  \item{output}{\code{NULL}, or the name of a file to write. For
    \code{weave_markdown()}, figures are then written to
    \file{NAME_files/figure-FORMAT/} beside it and named relative to it;
    without \code{output} they go to a folder of \code{tempdir()}.}
  \item{format}{the output format the Markdown is made for: a figure without
    a caption is an HTML \code{<img>} for \code{"html"}, a Markdown image
    otherwise; a captioned one is a Markdown figure (an image alone in its
    paragraph, with its id, width and alt text in a brace group) in every
    format.}
  \item{envir}{the parent of the new environment that the chunks run in
    (or, with \code{options(scrivlet.global_env = TRUE)} and the global
    environment, that environment itself; see \code{\link{render_file}}).}
  \item{encoding}{the encoding of \code{input}.}
}
\details{
Chunks are fenced blocks whose info string is \code{{r ...}} (or another
engine's name); their options are those of R Markdown (\code{eval},
\code{echo}, \code{include}, \code{results}, \code{collapse},
\code{comment}, \code{prompt}, \code{warning}, \code{message},
\code{error}, \code{fig.width}, \code{fig.height}, \code{fig.cap},
\code{fig.alt}, \code{fig.align}, \code{fig.show}, \code{fig.keep},
\code{out.width}, \code{dpi}, \code{dev} (\code{"png"}, \code{"svg"},
\code{"jpeg"}, \code{"pdf"}), \code{fig.path} (a prefix of the figures'
file names, relative to the output's folder), \code{label},
\code{R.options}, \code{ref.label}, \code{code}, \code{child},
\code{purl}), written in the header as R
(\code{{r label, echo = FALSE}}, evaluated in the document's environment),
in \code{#| key: value} lines at the top of the chunk (YAML;
\code{fig-cap} and \code{fig.cap} alike; \code{!expr} values are R), set
for later chunks by \code{knitr::opts_chunk$set()}, or in the front matter
(\code{knitr: opts_chunk:}, \code{execute:}). Options of other tools
(caching, highlighting, ...) are accepted and have no effect; an unknown
option gives a warning. \code{#|} lines are never shown as code. As in
knitr, \code{echo} and \code{eval} may be numbers, which pick top-level
expressions (negative numbers leave them out); an expression that
\code{eval} leaves out is shown commented out (\code{## } before each of
its lines) and does not run.

Output reads as at the console: printed values (\code{print} or
\code{show}, or a \code{knit_print.CLASS} method that the document
defines, whose \code{knitr::asis_output()} value is Markdown), \code{cat()} output, messages and \code{## Warning: ...}
lines, each line behind \code{comment}. A plot makes a figure at the end of
the expression that completed it; low-level additions update it. A
captioned figure takes the chunk's label as its id for cross-references:
\code{fig:label}, as bookdown writes it (\verb{\@ref(fig:label)}), or the
label itself when it starts with \code{fig-}, as Quarto writes it
(\verb{@fig-label}); a chunk that makes several captioned figures gives
them \code{label-1}, \code{label-2}, ... as knitr names them, and an
unnamed chunk's figures have no id. \code{knitr::kable(caption = )} in a
chunk labelled \code{label} starts its caption with bookdown's
\verb{(\#tab:label)}, or gives it the id \code{tbl-x} for a label
\code{tbl-x}. Inline
code \code{`r expr`} in prose, headings, table cells and front matter values
becomes its value, numbers with \code{getOption("digits")} significant
digits, vectors joined by commas.

Chunks of other engines (\code{bash}, \code{python}, \code{sql},
\code{Rcpp}, ...) are shown as code of their language and not run;
\code{asis} chunks are Markdown; \code{css} and \code{js} chunks become a
style or script element of an HTML page.

knitr is never loaded: \code{knitr::opts_chunk}, \code{knitr::opts_knit},
\code{knitr::opts_current}, \code{knitr::knit_hooks} (chunk hooks run before
and after the chunks that set their option; the output hooks of printed
output, messages, warnings and errors get the commented text and return
Markdown, the default hook that they may wrap keeping it output, and the
document hook gets the woven Markdown; other output hooks are kept without
effect), \code{knitr::opts_hooks}, \code{knitr::kable()} (a pipe table),
\code{knitr::include_graphics()} (a figure), \code{knitr::asis_output()},
\code{knitr::is_html_output()}, \code{knitr::is_latex_output()},
\code{knitr::set_alias()}, \code{knitr::pandoc_to()} and
\code{knitr::hook_pngquant()} / \code{knitr::hook_optipng()} (which leave
the figures as written) work inside the document, also after
\code{library(knitr)}; another knitr function gives an error that names it.

Each chunk, and inline code, runs with the document's folder (or the
folder that \code{knitr::opts_knit$set(root.dir = )} names) as working
directory; as in knitr, a \code{setwd()} in a chunk lasts to the chunk's
end. The working directory, the options and the graphics devices are as before
when the run ends, also after an error or an interrupt. Output shows plain
quotes (\code{useFancyQuotes = FALSE}), and tabs in shown code and output
at stops of four columns, as the pages that knitr and pandoc make show
them. With \code{tidy = TRUE} the code is laid out by \pkg{formatR}
(with \code{tidy.opts}) when it is installed. S3 methods that
the document defines are registered while it runs, so that package code
dispatches to them, and unregistered afterwards.
}
\value{\code{weave_markdown()}: the woven Markdown, one string (invisibly
  when \code{output} is given). \code{tangle_code()}: the R code, one string,
  or \code{output} invisibly.}
\seealso{\code{\link{render_file}}, which renders the woven Markdown.}
\examples{
input <- file.path(tempdir(), "example.Rmd")
writeLines(c("# Cars", "", "```{r}", "summary(cars$speed)", "```", "",
             "There are `r nrow(cars)` cars."), input)
cat(weave_markdown(input))
cat(tangle_code(input))
}
\keyword{utilities}
