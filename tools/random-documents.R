# Random documents through the package's R functions, for a while: random
# pieces of Markdown and of the package's own syntax, with characters that the
# renderers treat apart (control bytes, U+FFFE and U+FFFF, the LaTeX mappings,
# emoji), rendered in random formats with random extensions, flags, safe mode
# and pages, and also parsed into the tree. Each result must be one valid
# UTF-8 string, and XML well-formed (xml2); no call may fail.
#
#   Rscript tools/random-documents.R [SECONDS] [SEED] [LIBRARY]
#
# SECONDS defaults to 90, SEED to one drawn from the clock (printed, so a run
# can be repeated). Ends with "random-documents: N documents, N failures";
# each failure is printed as the call that reproduces it, and the exit status
# is 1 when there is any.
args <- commandArgs(trailingOnly = TRUE)
seconds <- if (length(args) >= 1L) as.numeric(args[[1]]) else 90
seed <- if (length(args) >= 2L) as.integer(args[[2]]) else as.integer(Sys.time()) %% 100000L
if (length(args) >= 3L) .libPaths(c(args[[3]], .libPaths()))
suppressPackageStartupMessages({
  library(scrivlet)
  library(xml2)
})
set.seed(seed)
cat(sprintf("random-documents: seed %d, %g s\n", seed, seconds))

# No line break goes into the pieces: the engine (gfm.13 and gfm.6) drops the
# text of a footnote-like bracket that spans lines, "[^a\nb]" giving "[^]" with
# footnotes on (and cuts a character short when the break is a carriage
# return), which is the engine's fault; line endings only join pieces.
chars <- c("\u2192", "\u2714", "\u2500\u2500", "\u03b1", "\u03a9", "\U0001f389", "\u2603", "\u00e9",
           "\u4e2d", "\ufffe", "\uffff", "\ufeff", "\u200b", "\u00a0", "\u2014", "\u201c", "\ufffd",
           "\001", "\002", "\b", "\013", "\014", "\037", "\t", "\x7f")
pieces <- c(
  "# Heading", "## Sub {#id .class}", "text", "*em*", "**strong**", "`code`", "~~del~~", "~sub~",
  "^sup^", "$x^2$", "$$\n\\frac{a}{b}\n$$", "[link](http://x.org \"t\")", "![img](p.png){width=50%}",
  "<https://auto.link>", "a^[inline note]", "[^1]\n\n[^1]: a note", "- item\n- [ ] task\n- [x] done",
  "1. one\n2. two", "> quote", "| a | b |\n|---|---|\n| 1 | 2 |", "```r\nx <- 1\n```",
  "    indented code", "```{=latex}\n\\begin{Verbatim}\nv\n\\end{Verbatim}\n```",
  "```{=html}\n<div>raw</div>\n```", "<span>inline html</span>", "[span]{.s key=v}", "***",
  "\\end{Verbatim}", "\\begin{Verbatim}", "{", "}", "\\", "&amp;", "&#0;", "---\ntitle: T\n---",
  "::: note\nfenced\n:::", "Term\n: definition", "line  \nbreak", "<!-- comment -->", "")
formats <- c("html", "xml", "man", "commonmark", "text", "latex")
registered <- setdiff(list_extensions(), "tagfilter")

random_document <- function() {
  n <- sample(1:12, 1)
  parts <- character(n)
  for (i in seq_len(n)) {
    piece <- sample(pieces, 1)
    if (runif(1) < 0.5) {
      extra <- paste(sample(chars, sample(1:4, 1), replace = TRUE), collapse = "")
      at <- sample(0:nchar(piece), 1)
      piece <- paste0(substr(piece, 1, at), extra, substr(piece, at + 1, nchar(piece)))
    }
    parts[[i]] <- piece
  }
  paste(parts, collapse = sample(c("\n", "\n\n", " ", "\r\n", "\r"), 1))
}

random_call <- function() {
  extensions <- switch(sample(1:3, 1), TRUE, sample(registered, sample(0:length(registered), 1)),
                       NULL)
  format <- sample(formats, 1)
  # Pages are made for three formats only (any other is a documented error).
  call <- list(text = random_document(), format = format,
               footnotes = runif(1) < 0.5, smart = runif(1) < 0.3, hardbreaks = runif(1) < 0.2,
               sourcepos = runif(1) < 0.2, width = sample(c(0L, 0L, 20L, 72L), 1),
               safe = runif(1) < 0.5,
               standalone = format %in% c("html", "latex", "man") && runif(1) < 0.3)
  if (!is.null(extensions)) call$extensions <- extensions
  call
}

# Why a result fails the checks, or NULL.
check <- function(call, result) {
  if (!is.character(result) || length(result) != 1L || is.na(result)) return("not one string")
  if (!validUTF8(result)) return("not valid UTF-8")
  if (Encoding(result) == "unknown" && !grepl("^[\x01-\x7f]*$", result, useBytes = TRUE))
    return("not marked UTF-8")
  if (call$format == "xml") {
    parsed <- tryCatch(read_xml(result, options = "HUGE"), error = conditionMessage)
    if (is.character(parsed)) return(paste("XML not well-formed:", parsed))
  }
  NULL
}

failures <- 0L
documents <- 0L
report <- function(what, call, why) {
  failures <<- failures + 1L
  if (failures <= 10L) {
    cat(sprintf("FAILED (%s): %s\n", what, why))
    dput(call)
  }
}
started <- Sys.time()
while (as.numeric(difftime(Sys.time(), started, units = "secs")) < seconds) {
  call <- random_call()
  documents <- documents + 1L
  result <- tryCatch(suppressWarnings(do.call(render_markdown, call)),
                     error = function(e) structure(conditionMessage(e), class = "failed"))
  if (inherits(result, "failed")) {
    report("render_markdown", call, paste("error:", result))
    next
  }
  why <- check(call, result)
  if (!is.null(why)) report("render_markdown", call, why)
  if (documents %% 10L == 0L) {
    tree_call <- call[intersect(names(call), c("text", "extensions", "smart", "footnotes"))]
    tree <- tryCatch(suppressWarnings(do.call(parse_markdown, tree_call)),
                     error = function(e) structure(conditionMessage(e), class = "failed"))
    if (inherits(tree, "failed")) report("parse_markdown", tree_call, paste("error:", tree))
  }
}
cat(sprintf("random-documents: %d documents, %d failures\n", documents, failures))
quit(status = if (failures > 0L) 1L else 0L)
