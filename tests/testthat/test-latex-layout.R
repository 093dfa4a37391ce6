latex <- function(text, ...) render_markdown(text, "latex", ...)

test_that("tables are written in place with rules, a bold header and their alignment", {
  wide <- strrep("words that need more room ", 6)
  cases <- list(
    list("a short table runs as long as its text",
         "| a | b | c |\n|:-|:-:|-:|\n| 1 | 2 | 3 |",
         paste0("\\begin{longtable}[]{@{}lcr@{}}\n\\toprule\n",
                "\\textbf{a} & \\textbf{b} & \\textbf{c} \\\\\n\\midrule\n\\endhead\n",
                "1 & 2 & 3 \\\\\n\\bottomrule\n\\end{longtable}\n")),
    list("a header alone", "| a |\n|---|",
         "\\begin{longtable}[]{@{}l@{}}\n\\toprule\n\\textbf{a} \\\\\n\\midrule\n\\endhead\n\\bottomrule\n\\end{longtable}\n"),
    list("a table in a list is a box where it stands", "- | a |\n  |---|\n  | 1 |",
         paste0("\\begin{itemize}\n\\item \n\\noindent\\begin{tabular}{@{}l@{}}\n\\toprule\n",
                "\\textbf{a} \\\\\n\\midrule\n1 \\\\\n\\bottomrule\n\\end{tabular}\n\n\\end{itemize}\n"))
  )
  for (case in cases)
    expect_identical(latex(case[[2]]), case[[3]], label = case[[1]])

  # Long text: the short column keeps its width, the long one takes the rest
  # and wraps, each with its alignment; the shares fill the line.
  got <- latex(paste0("| n | text | x |\n|---|:---:|--:|\n| 1 | ", wide, " | y |"))
  spec <- regmatches(got, regexpr("\\{@\\{\\}.*@\\{\\}\\}", got))
  shares <- as.numeric(regmatches(spec, gregexpr("[0-9.]+(?=\\\\linewidth)", spec, perl = TRUE))[[1]])
  expect_length(shares, 3L)
  expect_equal(sum(shares), 1, tolerance = 1e-3)
  expect_true(shares[[2]] > 0.8)
  expect_match(spec, paste0(">{\\raggedright\\arraybackslash}p{\\dimexpr 0.0417\\linewidth-1.3333\\tabcolsep\\relax}",
                            ">{\\centering\\arraybackslash}p{"), fixed = TRUE)
  expect_match(spec, ">{\\raggedleft\\arraybackslash}p{", fixed = TRUE)
  expect_false(grepl("\\begin{table}", got, fixed = TRUE))
  # Other formats keep the engine's tables.
  expect_match(render_markdown("| a |\n|---|\n| 1 |", "html"), "<table>", fixed = TRUE)
  expect_match(render_markdown("| a |\n|---|\n| 1 |", "man"), ".TS", fixed = TRUE)
})

test_that("task items keep their boxes, code spans can break, and images pdflatex cannot read get a note", {
  cases <- list(
    list("- [x] done\n- [ ] open\n- plain",
         "\\begin{itemize}\n\\item[$\\boxtimes$] done\n\n\\item[$\\square$] open\n\n\\item plain\n\n\\end{itemize}\n"),
    list("`short_one`", "\\texttt{short\\_one}\n"),
    list("`a_long_name(with, args)`",
         "\\texttt{a\\_\\discretionary{}{}{}long\\_\\discretionary{}{}{}name(\\discretionary{}{}{}with,\\discretionary{}{}{} args)}\n"),
    list("![A *plot*](p.png)", "\\protect\\includegraphics{p.png}\n"),
    list("![A plot](figs/plot.PDF)", "\\protect\\includegraphics{figs/plot.PDF}\n"),
    list("![x](C:/figs/p)", "\\protect\\includegraphics{C:/figs/p}\n"),
    list("![A *plot*](p.svg)",
         "{[}Image: A \\emph{plot}{]} (image \\texttt{p.\\discretionary{}{}{}svg}, not included)\n"),
    list("![A plot](https://x.org/p.png)",
         paste0("{[}Image: A plot{]} (remote image \\texttt{https://\\discretionary{}{}{}x.\\discretionary{}{}{}",
                "org/\\discretionary{}{}{}p.\\discretionary{}{}{}png}, not included)\n")),
    list("![A plot](//x.org/p.gif)",
         "{[}Image: A plot{]} (remote image \\texttt{//\\discretionary{}{}{}x.\\discretionary{}{}{}org/\\discretionary{}{}{}p.\\discretionary{}{}{}gif}, not included)\n")
  )
  for (case in cases)
    expect_identical(latex(case[[1]]), case[[2]], label = case[[1]])
  expect_identical(latex("![A plot](p.svg){width=50%}", extensions = "inlineattrs"),
                   "{[}Image: A plot{]} (image \\texttt{p.\\discretionary{}{}{}svg}, not included)\n")
  expect_identical(latex("![A plot](p.png){width=50%}", extensions = "inlineattrs"),
                   "\\protect\\includegraphics[width=0.5\\linewidth]{p.png}\n")
  expect_match(render_markdown("- [x] done", "html"), "checked=\"\"", fixed = TRUE)
})

test_that("headings with commands get plain text for the bookmark", {
  cases <- list(
    list("## See https://example.org/x", "autolink",
         "\\subsection{\\texorpdfstring{See \\url{https://example.org/x}}{See https://example.org/x}}\n"),
    list("# Mail <me@x.org>", NULL,
         "\\section{\\texorpdfstring{Mail \\href{mailto:me@x.org}\\nolinkurl{me@x.org}}{Mail me@x.org}}\n"),
    list("# The $x^2_{i}$ and `a%b`", "math",
         "\\section{\\texorpdfstring{The \\(x^2_{i}\\) and \\texttt{a\\%b}}{The x\\textasciicircum{}2\\_\\{i\\} and a\\%b}}\n"),
    list("# Plain *and* **strong**", NULL, "\\section{Plain \\emph{and} \\textbf{strong}}\n")
  )
  for (case in cases)
    expect_identical(latex(case[[1]], extensions = case[[2]]), case[[3]], label = case[[1]])
  # A footnote's text stays out of the bookmark.
  expect_identical(latex("# A[^1] `b`\n\n[^1]: Note `n`.", extensions = "latexfootnotes", footnotes = TRUE),
                   "\\section{\\texorpdfstring{A\\protect\\footnote{Note \\texttt{n}.} \\texttt{b}}{A b}}\n")
})

test_that("standalone LaTeX numbers sections only when asked", {
  doc <- function(text, ...) render_markdown(text, "latex", standalone = standalone_options(...))
  expect_match(doc("## a"), "\\setcounter{secnumdepth}{-\\maxdimen}", fixed = TRUE)
  numbered <- doc("## a\n\n### b", number_sections = TRUE)
  expect_false(grepl("secnumdepth", numbered, fixed = TRUE))
  expect_match(numbered, "\\renewcommand{\\thesubsection}{\\arabic{subsection}}", fixed = TRUE)
  expect_false(grepl("thesubsection", doc("# a\n\n## b", number_sections = TRUE), fixed = TRUE))
  expect_error(standalone_options(number_sections = NA), "'number_sections' must be TRUE or FALSE.",
               fixed = TRUE)
})

test_that("tables, images, headings, tasks, long code and Unicode compile twice with pdflatex", {
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  wide_pdf <- tempfile(fileext = ".pdf")
  grDevices::pdf(wide_pdf, width = 20, height = 3)
  graphics::plot(1:10)
  grDevices::dev.off()
  small_pdf <- tempfile(fileext = ".pdf")
  grDevices::pdf(small_pdf, width = 0.3, height = 0.2)
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  grDevices::dev.off()
  on.exit(unlink(c(wide_pdf, small_pdf)))
  long_cell <- strrep("a cell with much more text than fits ", 8)
  console <- c("\u2500\u2500 Attaching \u2500\u2500 \u2714 ok \u2716 bad \u276f prompt \u2139 info \u2022 item",
               "\u2502 \u251c\u2500\u2500 a \u2514\u2500\u2500 b \u2550\u2550 \u2588\u2591 \u2192 \u21d2 \u2190",
               "emoji \U0001f389 \U0001f600\u200d\U0001f4bb \u2603 \u26a0\ufe0f zero\u200bwidth \u03b1 \u2264 \u03a9")
  cases <- list(
    list("tables", c("# Tables", "", "| a | b | c |", "|:-|:-:|-:|", "| 1 | 2 | 3 |", "",
                     "| n | text |", "|---|---|", paste("| 1 |", long_cell, "|"), "",
                     "| k | v |", "|---|---|", sprintf("| %d | row %d |", 1:90, 1:90), "",
                     "- | in | list |", "  |----|------|", paste("  | 1 |", long_cell, "|"), "",
                     "> | q |", "> |---|", "> | 1 |")),
    list("images", c("# Images", "", "![wide](wide.pdf)", "", "![plot](plot.png)", "",
                     "![vector](figure.svg) and ![remote](https://example.org/a/very/long/path/to/picture.png)")),
    list("headings", c("## See https://example.org/x", "", "## Mail <me@example.org>", "",
                       "## Math $x^2$ and `code_{here}`", "", "## [A link](https://x.org) & 100% #1", "",
                       "## A note[^1], H~2~O and ![i](small.pdf)", "", "[^1]: The note, with `code`.", "",
                       "text")),
    list("tasks", c("- [x] done", "- [ ] open", "  - [ ] nested")),
    list("long code", c("```", strrep("a_very_long_identifier_", 12), strrep("{\"json\":[1,2]}", 400),
                        paste(rep("word", 60), collapse = " "), "  \\end{verbatim} \\end{Verbatim}", "```", "",
                        paste0("`", strrep("long_code_span.", 12), "`"))),
    list("unicode", c("# Unicode \u2714 \u2192", "", console, "", "```", console, "```"))
  )
  for (case in cases) {
    doc <- render_markdown(case[[2]], "latex", extensions = TRUE, footnotes = TRUE, standalone = TRUE)
    run <- pdflatex_twice(doc, c(wide.pdf = wide_pdf, small.pdf = small_pdf))
    expect_null(run$errors, label = case[[1]])
    expect_identical(overfull_lines(run$log), character(), label = case[[1]])
    expect_false(any(grepl("Unicode character", run$log, fixed = TRUE)), label = case[[1]])
  }
})

test_that("a fragment maps the characters of its text and compiles in a preamble that loads what it uses", {
  cases <- list(
    list("a \u2714 b \u2192 \u03b1", "a \\ensuremath{\\checkmark} b \\ensuremath{\\rightarrow} \\ensuremath{\\alpha}\n"),
    list("party \U0001f389 \u2603", "party \\fbox{\\tiny U+1F389} \\fbox{\\tiny U+2603}\n"),
    list("zero\u200bwidth \u00e9\u00fc", "zero\\hspace{0pt}width \u00e9\u00fc\n"),
    list("```\n\u2714 \u03b1\n```\n\n\u2714",
         "\\begin{Verbatim}[breaklines,breakanywhere]\n\u2714 \u03b1\n\\end{Verbatim}\n\n\\ensuremath{\\checkmark}\n"),
    list("plain text", "plain text\n")
  )
  for (case in cases)
    expect_identical(latex(case[[1]]), case[[2]], label = case[[1]])

  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  body <- latex(c("# Fragment `code` https://x.org", "", "| a | b |", "|---|---|",
                  paste("| 1 |", strrep("long text ", 30), "|"), "", "- [x] done", "",
                  "```", strrep("long_code ", 20), "```", "", "![plot](plot.png) ![v](v.svg)", "",
                  "Marks \u2714 \u2716 \u276f \u2139 \u2192 \U0001f389 \u03b1"),
                extensions = TRUE)
  doc <- paste0("\\documentclass{article}\n\\usepackage[T1]{fontenc}\n",
                "\\usepackage{amssymb,graphicx,longtable,booktabs,array,fvextra}\n",
                "\\usepackage{hyperref}\n\\begin{document}\n", body, "\\end{document}\n")
  expect_null(pdflatex_twice(doc)$errors)
})
