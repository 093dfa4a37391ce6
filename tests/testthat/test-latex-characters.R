# The LaTeX character mappings: a fragment's text mapped by the renderer,
# outside Verbatim blocks; a page declares them in its preamble instead.
fragment <- function(text, ...) render_markdown(text, format = "latex", ...)

test_that("a fragment maps the characters outside its Verbatim blocks, whatever the prose holds", {
  console <- "\u2500\u2500 Attaching packages \u2500\u2500\n\u2714 ggplot2 3.4.0     \u2714 purrr 1.0.1"
  verbatim <- function(...) paste0("\\begin{Verbatim}[breaklines,breakanywhere]\n", ..., "\n\\end{Verbatim}\n")
  cases <- list(
    # Mapped characters in code only: nothing to map, and no error.
    list("    x \u2192 y", verbatim("x \u2192 y")),
    list(paste0("```\n", console, "\n```"), verbatim(console)),
    list("```\n\U0001f389\n```", verbatim("\U0001f389")),
    # The same characters in prose too.
    list("    x \u2192 y\n\n\u2192", paste0(verbatim("x \u2192 y"), "\n\\ensuremath{\\rightarrow}\n")),
    list("\u2192 plain", "\\ensuremath{\\rightarrow} plain\n"),
    list("\u03b1\u03a9\u2126 \u0391", "\\ensuremath{\\alpha}\\ensuremath{\\Omega}\\ensuremath{\\Omega} A\n"),
    list("a\u200cb\ufeffc\U0001f3fbd", "abcd\n"),
    list("\u2603 \U0001faff \U0001fb00 \u27c0", "\\fbox{\\tiny U+2603} \\fbox{\\tiny U+1FAFF} \U0001fb00 \u27c0\n"),
    # Characters before the mapped ranges and between them are kept.
    list("\u00e9 \u0370 \u4e2d \u2500", "\u00e9 \u0370 \u4e2d \u2500\n"),
    list("`\u2192` [\u2192](http://x.org/\u2192)",
         "\\texttt{\\ensuremath{\\rightarrow}} \\href{http://x.org/\\ensuremath{\\rightarrow}}{\\ensuremath{\\rightarrow}}\n"),
    # A line that ends a Verbatim block is written as text, and mapped.
    list("```\n\u2192\n\\end{Verbatim} \u2192\n```",
         paste0(verbatim("\u2192"), "\\noindent\\texttt{\\textbackslash{}end\\{Verbatim\\}\\ \\ensuremath{\\rightarrow}}\\par\n")),
    list("plain text", "plain text\n"),
    list("", "\n")
  )
  for (case in cases)
    expect_identical(fragment(case[[1]]), case[[2]], label = case[[1]])
})

test_that("raw LaTeX is mapped outside its own Verbatim blocks, up to the end of the closing line", {
  cases <- list(
    list("```{=latex}\n\\begin{Verbatim}\n\u2192\n\\end{Verbatim}\n```\n\n\u2192",
         "\\begin{Verbatim}\n\u2192\n\\end{Verbatim}\n\n\\ensuremath{\\rightarrow}\n"),
    list("```{=latex}\n\\begin{Verbatim}\n\u2192\n\\end{Verbatim}\u2192\n```",
         "\\begin{Verbatim}\n\u2192\n\\end{Verbatim}\\ensuremath{\\rightarrow}\n"),
    list("```{=latex}\n$\u03b1$ \\begin{Verbatim}\n```", "$\\ensuremath{\\alpha}$ \\begin{Verbatim}\n"),
    # An unclosed block runs to the end.
    list("```{=latex}\n\\begin{Verbatim}\n\u2192\n```\n\n\u2192", "\\begin{Verbatim}\n\u2192\n\n\u2192\n")
  )
  for (case in cases)
    expect_identical(fragment(case[[1]], extensions = "rawblock"), case[[2]], label = case[[1]])
})

test_that("characters are mapped as the blocks around them are written", {
  extensions <- setdiff(list_extensions(), c("tagfilter", "latexfootnotes"))
  cases <- list(
    # A longtable's caption is written with the table, and once more, taken
    # back, where the caption node stands.
    list("| a |\n|---|\n| \u03b1 |\n\nTable: \u03b2 caption {#tbl-x}\n\nafter \u03b3",
         "\\begin{longtable}[]{@{}l@{}}\n\\caption{\\ensuremath{\\beta} caption}\\label{tbl-x}\\tabularnewline\n\\toprule\n\\textbf{a} \\\\\n\\midrule\n\\endhead\n\\ensuremath{\\alpha} \\\\\n\\bottomrule\n\\end{longtable}\n\nafter \\ensuremath{\\gamma}\n"),
    list("- \u2192 item\n\n  ```\n  \u2192 code\n  ```\n\n  \u03b1 after",
         "\\begin{itemize}\n\\item \\ensuremath{\\rightarrow} item\n\n\\begin{Verbatim}[breaklines,breakanywhere]\n\u2192 code\n\\end{Verbatim}\n\n\\ensuremath{\\alpha} after\n\n\\end{itemize}\n"),
    # A footnote's code is text in the note, and mapped.
    list("> \u2192 quote\n\n\u03b1[^1]\n\n[^1]: note \u2192\n\n    \u2192 code\n",
         "\\begin{quote}\n\\ensuremath{\\rightarrow} quote\n\n\\end{quote}\n\n\\ensuremath{\\alpha}\\footnote{note \\ensuremath{\\rightarrow}\n\n\\ensuremath{\\rightarrow} code}\n")
  )
  for (case in cases) {
    expect_identical(fragment(case[[1]], extensions = extensions, footnotes = TRUE), case[[2]],
                     label = case[[1]])
    # Its positive twin: the page keeps the characters.
    page <- render_markdown(case[[1]], format = "latex", extensions = extensions,
                            footnotes = TRUE, standalone = TRUE, highlight = FALSE)
    expect_true(grepl("\u03b1", page, fixed = TRUE), label = case[[1]])
  }
})

test_that("mapping keeps the engine's line breaks at a width", {
  # A page's body is the engine's text unmapped, wrapped at the same width.
  body_of <- function(page) sub("(?s).*\\\\begin\\{document\\}\n+(.*)\\\\end\\{document\\}\n$", "\\1", page, perl = TRUE)
  for (width in c(0L, 12L, 20L, 33L)) {
    text <- paste(rep(c("\u2192 word", "\u03b1\u03b2", "x"), 30), collapse = " ")
    page <- render_markdown(text, format = "latex", width = width, standalone = TRUE)
    expected <- gsub("\u03b2", "\\ensuremath{\\beta}", gsub("\u03b1", "\\ensuremath{\\alpha}",
      gsub("\u2192", "\\ensuremath{\\rightarrow}", body_of(page), fixed = TRUE), fixed = TRUE), fixed = TRUE)
    expect_identical(fragment(text, width = width), expected, label = width)
  }
  expect_true(grepl("\n", fragment(paste(rep("\u2192 word", 30), collapse = " "), width = 20L), fixed = TRUE))
})

test_that("a page declares the mappings and keeps its body's characters", {
  page <- render_markdown("\u2192 and \u03b1\n\n    \u2714", format = "latex", standalone = TRUE)
  expect_true(grepl("\n\u2192 and \u03b1\n", page, fixed = TRUE))
  map <- scrivlet:::latex_characters()
  expect_identical(sum(startsWith(map, "\\DeclareUnicodeCharacter{")), length(call_routine("R_latex_characters")))
  for (line in c("\\DeclareUnicodeCharacter{2192}{\\ensuremath{\\rightarrow}}",
                 "\\DeclareUnicodeCharacter{03B1}{\\ensuremath{\\alpha}}",
                 "\\DeclareUnicodeCharacter{1F3FB}{}", "\\DeclareUnicodeCharacter{2713}{\\ensuremath{\\checkmark}}"))
    expect_true(grepl(line, page, fixed = TRUE), label = line)
})

test_that("every declared mapping is the one a fragment writes", {
  map <- call_routine("R_latex_characters")
  expect_false(anyDuplicated(names(map)) > 0)
  chars <- vapply(strtoi(names(map), 16L), intToUtf8, "")
  written <- vapply(paste0("a", chars, "b"), fragment, "", USE.NAMES = FALSE)
  expect_identical(written, paste0("a", unname(map), "b\n"))
})
