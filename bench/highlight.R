# Code in colour beside the same render without it: one 1 MB code block per
# language, HTML and LaTeX, after checking that the highlighted HTML without
# its spans is the plain HTML.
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
for (lang in c("r", "cpp", "bash", "yaml", "sql", "python", "json", "html")) {
  doc <- paste0("```", lang, "\n", strrep(line, 1e6 %/% nchar(line)), "```\n")
  plain <- render_markdown(doc, highlight = FALSE)
  coloured <- render_markdown(doc, highlight = TRUE)
  same <- identical(gsub("<span class=\"[a-z]+\">|</span>", "", coloured), plain)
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
