raw_tex <- function(x, format = "html", ...) render_markdown(x, format = format, extensions = "rawtex", ...)

test_that("TeX commands in prose pass into LaTeX and leave the other formats", {
  cases <- list(
    # markdown, HTML, LaTeX
    list("A term\\index{term} here.", "<p>A term here.</p>\n", "A term\\index{term} here.\n"),
    list("a \\newpage b", "<p>a  b</p>\n", "a \\newpage b\n"),
    list("a \\vspace{1em} b \\cite[p. 3]{key} c", "<p>a  b  c</p>\n",
         "a \\vspace{1em} b \\cite[p. 3]{key} c\n"),
    list("a \\foo {b} c", "<p>a  c</p>\n", "a \\foo {b} c\n"),
    list("\\index{a{b}c}d", "<p>d</p>\n", "\\index{a{b}c}d\n"),
    # One blank may follow the name, none a group: the citation is prose.
    list("a \\foo [b] c", "<p>a  c</p>\n", "a \\foo [b] c\n"),
    list("GIS\\index{GIS} [@key_a] x", "<p>GIS [@key_a] x</p>\n",
         "GIS\\index{GIS} {[}@key\\_a{]} x\n"),
    list("a \\foo{b} {c} d", "<p>a  {c} d</p>\n", "a \\foo{b} \\{c\\} d\n"),
    list("a \\foo{b}[c] d", "<p>a  d</p>\n", "a \\foo{b}[c] d\n"),
    # Escapes stay escapes; an escaped backslash starts no command.
    list("x \\@ref(fig:a) \\$5 \\*", "<p>x @ref(fig:a) $5 *</p>\n",
         "x @ref(fig:a) \\$5 *\n"),
    list("a \\\\b", "<p>a \\b</p>\n", "a \\textbackslash{}b\n"),
    list("\\\\\\index{x}", "<p>\\</p>\n", "\\textbackslash{}\\index{x}\n"),
    # A group that does not close, or holds other markup, is no command.
    list("open \\index{never", "<p>open \\index{never</p>\n",
         "open \\textbackslash{}index\\{never\n"),
    list("a \\textbf{b *c*} d", "<p>a \\textbf{b <em>c</em>} d</p>\n",
         "a \\textbackslash{}textbf\\{b \\emph{c}\\} d\n"),
    # Code keeps its backslashes, and commands after it are still found.
    list("`\\index{x}` and \\index{y}", "<p><code>\\index{x}</code> and </p>\n",
         "\\texttt{\\textbackslash{}index\\{x\\}} and \\index{y}\n")
  )
  for (case in cases) {
    expect_identical(raw_tex(case[[1]]), case[[2]], label = case[[1]])
    expect_identical(raw_tex(case[[1]], "latex"), case[[3]], label = case[[1]])
  }
  expect_identical(raw_tex("a \\index{x} b", "text"), "a  b\n")
  expect_identical(raw_tex("a \\index{x} b", "man"), ".PP\na  b\n")
  expect_identical(raw_tex("a \\index{x} b", "commonmark"), "a \\index{x} b\n")
  expect_identical(parse_markdown("a \\index{x} b", extensions = "rawtex")$children[[1]]$children[[2]]$type,
                   "raw_tex")
  # Off by default: a document without the extension does not change.
  expect_identical(render_markdown("a \\index{x} b"), "<p>a \\index{x} b</p>\n")
  expect_true("rawtex" %in% scrivlet:::extension_names(TRUE))
})

test_that("commands in headings, cells, math and links are read as the source says", {
  expect_identical(render_markdown("# Title \\index{t}"), "<h1>Title \\index{t}</h1>\n")
  expect_identical(render_markdown("# Title\\index{t}", extensions = "rawtex"), "<h1>Title</h1>\n")
  expect_identical(render_markdown("# Title\\index{t}", format = "latex", extensions = "rawtex"),
                   "\\section{\\texorpdfstring{Title\\index{t}}{Title}}\n")
  cell <- c("| a |", "|---|", "| x\\index{c} |")
  expect_match(render_markdown(cell, extensions = c("table", "rawtex")), "<td>x</td>", fixed = TRUE)
  # Math keeps its commands; the one after it is still found.
  expect_identical(render_markdown("$\\alpha$ and \\index{a}", extensions = c("math", "rawtex")),
                   "<p>\\(\\alpha\\) and </p>\n")
  # A destination with a backslash before a letter: the block is left alone.
  expect_identical(render_markdown("[a](C:\\x) \\index{b}", extensions = "rawtex"),
                   "<p><a href=\"C:%5Cx\">a</a> \\index{b}</p>\n")
})

test_that("commands beside an inline note or around a URL are read whole", {
  cases <- list(
    # extensions, markdown, HTML, LaTeX
    list(c("inlinenotes", "rawtex"), "GIS\\index{GIS} b.^[STAC\\index{STAC} [c](u).]",
         paste0("<p>GIS b.<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" ",
                "data-footnote-ref>1</a></sup></p>\n"),
         "GIS\\index{GIS} b.\\footnote{STAC\\index{STAC} {c}.}\n"),
    # A "^[" that does not close is text.
    list(c("inlinenotes", "rawtex"), "GIS\\index{GIS}^[n\\index{n}] ^[open",
         paste0("<p>GIS<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" ",
                "data-footnote-ref>1</a></sup> ^[open</p>\n"),
         "GIS\\index{GIS}\\footnote{n\\index{n}} \\^{}{[}open\n"),
    # Without notes the text of "^[...]" is the paragraph's: still read.
    list("rawtex", "GIS\\index{GIS} b.^[STAC\\index{STAC}]", "<p>GIS b.^[STAC]</p>\n",
         "GIS\\index{GIS} b.\\^{}{[}STAC\\index{STAC}{]}\n"),
    list(c("autolink", "rawtex"), "The \\href{https://x.org/a=b}{\\texttt{x}}\\index{x} y.",
         "<p>The  y.</p>\n", "The \\href{https://x.org/a=b}{\\texttt{x}}\\index{x} y.\n"),
    list(c("autolink", "rawtex"), "a \\foo{https://z.org/ q} b", "<p>a  b</p>\n",
         "a \\foo{https://z.org/ q} b\n"),
    # A link that no group holds stays a link.
    list(c("autolink", "rawtex"), "\\index{x} https://z.org/ b",
         "<p> <a href=\"https://z.org/\">https://z.org/</a> b</p>\n",
         "\\index{x} \\url{https://z.org/} b\n"),
    list(c("autolink", "rawtex"), "\\index{x https://z.org/ b",
         "<p>\\index{x <a href=\"https://z.org/\">https://z.org/</a> b</p>\n",
         "\\textbackslash{}index\\{x \\url{https://z.org/} b\n")
  )
  for (case in cases) {
    html <- render_markdown(case[[2]], extensions = case[[1]], footnotes = TRUE)
    expect_identical(sub("<section[\\s\\S]*$", "", html, perl = TRUE), case[[3]], label = case[[2]])
    expect_identical(render_markdown(case[[2]], format = "latex", extensions = case[[1]], footnotes = TRUE),
                     case[[4]], label = case[[2]])
  }
})

test_that("safe mode passes raw TeX into LaTeX, as it does raw LaTeX blocks", {
  expect_identical(raw_tex("a \\index{x} b", "latex", safe = TRUE), "a \\index{x} b\n")
  expect_identical(raw_tex("a \\input{/etc/passwd} b", safe = TRUE), "<p>a  b</p>\n")
})

test_that("math-only commands stay text; a page provides the commands nothing defines", {
  expect_identical(raw_tex("[ \\beta_0 + \\frac{a}{b} \\]", "latex"),
                   "{[} \\textbackslash{}beta\\_0 + \\textbackslash{}frac\\{a\\}\\{b\\} {]}\n")
  tex <- render_markdown("Set \\code{separate} and \\newpage and $\\beta$.", format = "latex",
                         extensions = c("rawtex", "math"), standalone = TRUE)
  expect_match(tex, "\\AtBeginDocument{\\providecommand{\\code}{}}", fixed = TRUE)
  expect_match(tex, "\\AtBeginDocument{\\providecommand{\\newpage}{}}", fixed = TRUE)
  expect_false(grepl("providecommand{\\beta}", tex, fixed = TRUE))
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  expect_null(pdflatex_twice(tex)$errors)
})

test_that("a group that does not close leaves the commands after it to be read", {
  cases <- list(
    # markdown, HTML, LaTeX
    list("\\a{ \\b{x} c", "<p>\\a{  c</p>\n", "\\textbackslash{}a\\{ \\b{x} c\n"),
    list("\\a[ \\b[x] c", "<p> c</p>\n", "\\a[ \\b[x] c\n"),
    list("\\a[ \\b{]} c", "<p>} c</p>\n", "\\a[ \\b{]\\} c\n"),
    list("\\a[ \\b[ \\c{x}", "<p>\\a[ \\b[ </p>\n",
         "\\textbackslash{}a{[} \\textbackslash{}b{[} \\c{x}\n"),
    list("\\def\\E{\\E\\def\\E{\\E", "<p>\\E{\\E{</p>\n",
         "\\def\\textbackslash{}E\\{\\E\\def\\textbackslash{}E\\{\\E\n")
  )
  for (case in cases) {
    expect_identical(raw_tex(case[[1]]), case[[2]], label = case[[1]])
    expect_identical(raw_tex(case[[1]], "latex"), case[[3]], label = case[[1]])
  }
  # Many unclosed groups in one text, each command after them still found.
  n <- sized(20000)
  expect_identical(raw_tex(strrep("\\def\\E{\\E", n)), paste0("<p>", strrep("\\E{", n), "</p>\n"))
  expect_identical(raw_tex(paste0(strrep("\\a[", n), "\\b{x}")),
                   paste0("<p>", strrep("\\a[", n), "</p>\n"))
})
