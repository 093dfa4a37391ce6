# Code in colour beside the same render without it: one 1 MB code block per
# language, HTML and LaTeX, after checking that the highlighted HTML without
# its spans is the plain HTML. Then R code highlighted from R's parser (what
# render_markdown() does) beside the native tokenizer alone (the routine
# with highlight = TRUE): 1 MB of one line repeated, of the R scripts that
# installed packages ship in doc/, as one block and as one block per script,
# and the documents that R's parser is slowest on, which a budget leaves to
# the native tokenizer past some 100 000 statements; and a document with no
# R code, which must cost the same both ways.
#
#   Rscript bench/highlight.R [LIB]
args <- commandArgs(trailingOnly = TRUE)
library(scrivlet, lib.loc = if (length(args)) args[[1]] else NULL)
line <- "fit <- lm(dist ~ speed, data = cars) # a model of \"cars\" with 1.5e3 points\n"
time_of <- function(expr, rounds = 5L) {
  expr <- substitute(expr)
  env <- parent.frame()
  median(vapply(seq_len(rounds), function(i) system.time(eval(expr, env))[["elapsed"]], 0))
}
without_spans <- function(html) gsub("<span class=\"[a-z]+\">|</span>", "", html)
for (lang in c("r", "cpp", "bash", "yaml", "sql", "python", "json", "html")) {
  doc <- paste0("```", lang, "\n", strrep(line, 1e6 %/% nchar(line)), "```\n")
  plain <- render_markdown(doc, highlight = FALSE)
  coloured <- render_markdown(doc, highlight = TRUE)
  same <- identical(without_spans(coloured), plain)
  html_plain <- time_of(render_markdown(doc, highlight = FALSE))
  html_colour <- time_of(render_markdown(doc, highlight = TRUE))
  latex_plain <- time_of(render_markdown(doc, "latex", highlight = FALSE))
  latex_colour <- time_of(render_markdown(doc, "latex", highlight = TRUE))
  cat(sprintf(paste0("%-6s 1 MB: html %.1f ms, in colour %.1f ms (%.1fx); latex %.1f ms, ",
                     "in colour %.1f ms (%.1fx); same text: %s\n"),
              lang, 1e3 * html_plain, 1e3 * html_colour, html_colour / html_plain,
              1e3 * latex_plain, 1e3 * latex_colour, latex_colour / latex_plain,
              if (same) "yes" else "NO"))
}

# The routine as render_markdown() calls it for a fragment, with highlight
# TRUE (the native tokenizer for every language) or R's parser for R.
routine <- getFromNamespace("R_render_markdown", "scrivlet")
parser <- getFromNamespace("r_code_tokens", "scrivlet")
render_with <- function(doc, highlight, format = 1L) {
  .Call(routine, doc, format, FALSE, FALSE, FALSE, FALSE, FALSE, 0L,
        c(getFromNamespace("default_extensions", "scrivlet"), "attributes"), FALSE, 0L, NULL, 0L,
        highlight)
}
# The medians of both sides' times, measured in turn.
alternated <- function(a, b, rounds = 9L) {
  times <- vapply(seq_len(rounds), function(i) {
    c(system.time(a())[["elapsed"]], system.time(b())[["elapsed"]])
  }, numeric(2))
  apply(times, 1L, median)
}
fence <- function(code) paste0("```r\n", code, if (!endsWith(code, "\n")) "\n", "```\n")

scripts <- Sys.glob(c("/usr/lib/R/library/*/doc/*.R", "/usr/lib/R/site-library/*/doc/*.R"))
scripts <- scripts[order(scripts, method = "radix")]
texts <- character()
for (path in scripts) {
  text <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  parses <- validUTF8(text) && !is.null(tryCatch(parse(text = text, keep.source = FALSE),
                                                 error = function(e) NULL))
  if (parses) texts <- c(texts, text)
  if (sum(nchar(texts, "bytes")) >= 1e6) break
}
documents <- list(
  "one line repeated, one block" = fence(strrep(line, 1e6 %/% nchar(line))),
  "scripts of doc/, one block" = fence(paste(texts, collapse = "\n")),
  "scripts of doc/, a block each" = paste(vapply(texts, fence, ""), collapse = "\n"),
  "500 chunks of three lines" = strrep(paste0(
    "Text.\n\n```{r fit}\nfit <- lm(dist ~ speed, data = cars)\n",
    "summary(fit)$r.squared # R squared\nplot(cars, main = \"Cars\")\n```\n\n"), 500),
  "f(a = 1), a block each" = strrep(fence("f(a = 1)"), 1e6 %/% nchar(fence("f(a = 1)"))),
  "x on each line, one block" = fence(strrep("x\n", 5e5)),
  "1; on one line, one block" = fence(strrep("1;", 5e5)),
  "comment lines, one block" = fence(strrep("#\n", 5e5)),
  "no R code: prose and Python" = strrep("Some *prose* and `code`.\n\n```python\nx = 1\n```\n\n",
                                         1e6 %/% 48))
cat(sprintf("\nR code (%d scripts of doc/, %.2f MB): R's parser beside the native tokenizer\n",
            length(texts), sum(nchar(texts, "bytes")) / 1e6))
for (name in names(documents)) {
  doc <- documents[[name]]
  native <- render_with(doc, TRUE)
  parsed <- render_with(doc, parser)
  same <- identical(without_spans(parsed), without_spans(native)) &&
    identical(without_spans(parsed), render_with(doc, FALSE))
  argument_names <- lengths(regmatches(parsed, gregexpr("<span class=\"at\">", parsed,
                                                        fixed = TRUE)))
  html <- alternated(function() render_with(doc, TRUE), function() render_with(doc, parser))
  latex <- alternated(function() render_with(doc, TRUE, 6L),
                      function() render_with(doc, parser, 6L), 5L)
  t_native <- html[[1]]
  t_parser <- html[[2]]
  t_latex_native <- latex[[1]]
  t_latex_parser <- latex[[2]]
  cat(sprintf(paste0("%-30s %.2f MB: html native %.0f ms, parser %.0f ms (%.1fx); latex ",
                     "native %.0f ms, parser %.0f ms; argument names %d; same text: %s\n"),
              name, nchar(doc, "bytes") / 1e6, 1e3 * t_native, 1e3 * t_parser,
              t_parser / t_native, 1e3 * t_latex_native, 1e3 * t_latex_parser, argument_names,
              if (same) "yes" else "NO"))
}

# A small page with no R code, as render_markdown() makes it (R's parser on)
# and with the native tokenizer alone: the per-call cost of the hook.
small <- "# Title\n\nSome *text*.\n\n```python\nx = 1\n```\n"
per_call <- function(f, n = 20000L) system.time(for (i in seq_len(n)) f())[["elapsed"]] / n
native_us <- 1e6 * per_call(function() render_with(small, TRUE))
parser_us <- 1e6 * per_call(function() render_with(small, parser))
cat(sprintf("\nsmall document with no R code: native %.1f us, with the parser's hook %.1f us a call\n",
            native_us, parser_us))
