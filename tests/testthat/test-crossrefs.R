xref_doc <- paste(
  "# Intro {#sec-intro}",
  "",
  "## Data {#sec-data}",
  "",
  "![A plot](p.png){#fig-plot}",
  "",
  "# Appendix {-}",
  "",
  "![(\\#fig:cars) Cars](c.png)",
  "",
  "| a |",
  "|---|",
  "| 1 |",
  "",
  "Table: (\\#tab:nums) Numbers",
  "",
  "| b |",
  "|---|",
  "| 2 |",
  "",
  ": More {#tbl-more}",
  "",
  "# Results",
  "",
  "$$",
  "x = 1",
  "$$ {#eq-one}",
  "",
  "REFS",
  sep = "\n")

xref_render <- function(refs, format = "html", ...) {
  render_markdown(sub("REFS", refs, xref_doc, fixed = TRUE), format, extensions = TRUE, ...)
}

test_that("each form of reference resolves in HTML and LaTeX", {
  cases <- list(
    list(ref = "@fig-plot", html = '<a href="#fig-plot">Figure 1</a>',
         latex = "Figure~\\ref{fig-plot}", text = "Figure 1"),
    list(ref = "[-@fig-plot]", html = '<a href="#fig-plot">1</a>',
         latex = "\\ref{fig-plot}", text = "1"),
    list(ref = "\\@ref(fig:cars)", html = '<a href="#fig:cars">2</a>',
         latex = "\\ref{fig:cars}", text = "2"),
    list(ref = "\\@ref(tab:nums)", html = '<a href="#tab:nums">1</a>',
         latex = "\\ref{tab:nums}", text = "1"),
    list(ref = "@tbl-more", html = '<a href="#tbl-more">Table 2</a>',
         latex = "Table~\\ref{tbl-more}", text = "Table 2"),
    list(ref = "@sec-intro", html = '<a href="#sec-intro">Section 1</a>',
         latex = "Section~\\ref{sec-intro}", text = "Section 1"),
    list(ref = "@sec-data.", html = '<a href="#sec-data">Section 1.1</a>.',
         latex = "Section~\\ref{sec-data}.", text = "Section 1.1."),
    list(ref = "@eq-one", html = '<a href="#eq-one">Equation 1</a>',
         latex = "Equation~\\ref{eq-one}", text = "Equation 1"),
    list(ref = "\\@ref(results)", html = '<a href="#results">2</a>',
         latex = "\\ref{results}", text = "2"))
  for (case in cases) {
    html <- xref_render(paste("See", case$ref))
    expect_true(grepl(paste0("<p>See ", case$html, "</p>"), html, fixed = TRUE), label = case$ref)
    latex <- xref_render(paste("See", case$ref), "latex")
    expect_true(grepl(paste0("See ", case$latex), latex, fixed = TRUE), label = case$ref)
    text <- xref_render(paste("See", case$ref), "text")
    expect_true(grepl(paste0("See ", case$text), text, fixed = TRUE), label = case$ref)
    # CommonMark writes the source back.
    cm <- xref_render(paste("See", case$ref), "commonmark")
    expect_true(grepl(paste("See", case$ref), cm, fixed = TRUE), label = case$ref)
    # Without the extension the reference stays text.
    plain <- render_markdown(paste("See", case$ref))
    expect_false(grepl("<a href", plain, fixed = TRUE), label = case$ref)
  }
})

test_that("captions carry their numbers in HTML, and LaTeX numbers them itself", {
  html <- xref_render("")
  for (caption in c("<figcaption>Figure 1: A plot</figcaption>",
                    '<figcaption><span id="fig:cars">Figure 2:</span> Cars</figcaption>',
                    '<caption><span id="tab:nums">Table 1:</span> Numbers</caption>',
                    "<caption>Table 2: More</caption>"))
    expect_true(grepl(caption, html, fixed = TRUE), label = caption)
  expect_false(grepl("(#fig:cars)", html, fixed = TRUE))
  latex <- xref_render("", "latex")
  for (piece in c("\\caption{A plot}\\label{fig-plot}", "\\caption{\\label{fig:cars}Cars}",
                  "\\caption{\\label{tab:nums}Numbers}"))
    expect_true(grepl(piece, latex, fixed = TRUE), label = piece)
  expect_false(grepl("Figure 1", latex, fixed = TRUE))
  # A labelled display is a numbered equation; one without a label stays as it was.
  expect_true(grepl('$$<span class="equation-number" id="eq-one">(1)</span></p>', html, fixed = TRUE))
  expect_true(grepl("\\begin{equation}\nx = 1\n\\label{eq-one}\\end{equation}", latex, fixed = TRUE))
  expect_true(grepl("$$ {#eq-one}", xref_render("", "commonmark"), fixed = TRUE))
  expect_identical(render_markdown("$$x$$ {.no}", "latex", extensions = TRUE), "$$x$$ \\{.no\\}\n")
  # Without the extension, captions have no number and the label stays.
  plain <- render_markdown(sub("REFS", "", xref_doc, fixed = TRUE), extensions = "figures")
  expect_true(grepl("<figcaption>(#fig:cars) Cars</figcaption>", plain, fixed = TRUE))
})

test_that("references written with entities and equation labels are found in any paragraph", {
  extensions <- c("headingattrs", "math", "crossrefs")
  cases <- list(
    list("# A {#sec-a}\n\nSee &#64;sec-a and &commat;sec-b.",
         "<h1 id=\"sec-a\">A</h1>\n<p>See <a href=\"#sec-a\">Section 1</a> and ??.</p>\n", "sec-b"),
    list("# A {#sec-a}\n\nNo reference here, $$x$$ {#eq-a} then @eq-a.",
         paste0("<h1 id=\"sec-a\">A</h1>\n<p>No reference here, $$x$$<span class=\"equation-number\" ",
                "id=\"eq-a\">(1)</span> then <a href=\"#eq-a\">Equation 1</a>.</p>\n"), NULL),
    list("Text $x$ and @eq-none", "<p>Text \\(x\\) and ??</p>\n", "eq-none"),
    list("No reference at all.", "<p>No reference at all.</p>\n", NULL)
  )
  for (case in cases) {
    out <- render_raw(case[[1]], 1L, extensions = extensions)
    expect_identical(as.character(out), case[[2]], label = case[[1]])
    expect_identical(attr(out, "unresolved_references"), case[[3]], label = case[[1]])
  }
})

test_that("a reference to no label writes ?? and the render warns once, naming each label", {
  refs <- "@fig-none, \\@ref(nope), @fig-none and @fig-plot"
  for (format in c("html", "latex", "text")) {
    expect_warning(out <- xref_render(refs, format),
                   "Unresolved cross-reference(s): fig-none, nope", fixed = TRUE)
    expect_true(grepl("?? , ?? , ?? and ", gsub(",", " ,", out), fixed = TRUE), label = format)
    expect_null(attr(out, "unresolved_references"))
  }
  warnings <- 0L
  withCallingHandlers(xref_render(refs), warning = function(w) {
    warnings <<- warnings + 1L
    invokeRestart("muffleWarning")
  })
  expect_identical(warnings, 1L)
  # The positive twin: every label found, no warning; a standalone page too.
  expect_silent(xref_render("@fig-plot and \\@ref(tab:nums)"))
  expect_warning(xref_render("@fig-none", standalone = TRUE),
                 "Unresolved cross-reference(s): fig-none", fixed = TRUE)
})

test_that("safe HTML links to the prefixed ids", {
  html <- xref_render("@fig-plot and \\@ref(fig:cars)", safe = TRUE)
  expect_true(grepl('<a href="#user-content-fig-plot">Figure 1</a>', html, fixed = TRUE))
  expect_true(grepl('<a href="#user-content-fig:cars">2</a>', html, fixed = TRUE))
  expect_true(grepl('<span id="user-content-fig:cars">', html, fixed = TRUE))
  expect_true(grepl('id="user-content-fig-plot"', html, fixed = TRUE))
  expect_false(grepl('href="#fig-plot"', html, fixed = TRUE))
})

test_that("an @ after a letter or a digit, and other words after @, stay text", {
  cases <- list(
    list(md = "Mail me@fig-plot.org or x1@sec-intro", ref = FALSE),
    list(md = "Cite @smith2020 and @fig-", ref = FALSE),
    list(md = "`@fig-plot` in code", ref = FALSE),
    list(md = "[a @fig-plot link](u)", ref = FALSE),
    list(md = "(@fig-plot)", ref = TRUE))
  for (case in cases) {
    html <- render_markdown(sub("REFS", case$md, xref_doc, fixed = TRUE),
                            extensions = setdiff(list_extensions(), c("autolink", "tagfilter")))
    expect_identical(grepl('<a href="#fig-plot">Figure 1</a>', html, fixed = TRUE) ||
                       grepl('<a href="#sec-intro">', html, fixed = TRUE), case$ref,
                     label = case$md)
  }
  html <- xref_render("Mail me@fig-plot.org")
  expect_true(grepl("mailto:me@fig-plot.org", html, fixed = TRUE))
})

test_that("references are nodes of their own in the tree", {
  tree <- parse_markdown("![c](p.png){#fig-a}\n\nSee @fig-a and \\@ref(fig-b).\n",
                         extensions = TRUE)
  types <- character()
  walk <- function(node) {
    types <<- c(types, node$type)
    for (child in node$children) walk(child)
  }
  walk(tree)
  expect_identical(sum(types == "crossref"), 2L)
  expect_identical(sum(types == "caption_number"), 1L)
  plain <- parse_markdown("See @fig-a.\n", extensions = "figures")
  types <- character()
  walk(plain)
  expect_false("crossref" %in% types)
})

test_that("numbers follow the document: sections by level, unnumbered ones skipped", {
  doc <- "# A\n\n## B {#b}\n\n### C {#c}\n\n# D {.unnumbered}\n\n# E {#e}\n\n## F {#f}\n\n\\@ref(b) \\@ref(c) \\@ref(e) \\@ref(f)\n"
  text <- render_markdown(doc, "text", extensions = TRUE)
  expect_true(grepl("1.1 1.1.1 2 2.1", text, fixed = TRUE))
  figs <- paste(sprintf("![F%d](p.png){#fig-%d}\n", 1:12, 1:12), collapse = "\n")
  text <- render_markdown(paste0(figs, "\n@fig-12 @fig-1\n"), "text", extensions = TRUE)
  expect_true(grepl("Figure 12 Figure 1", text, fixed = TRUE))
})

test_that("a standalone LaTeX document with references compiles twice", {
  skip_if(Sys.which("pdflatex") == "", "no pdflatex")
  doc <- sub("p.png", "plot.png", sub("c.png", "plot.png", xref_doc, fixed = TRUE), fixed = TRUE)
  doc <- sub("REFS", "See @fig-plot, [-@fig-plot], \\@ref(fig:cars), @tbl-more, @eq-one and @sec-data.",
             doc, fixed = TRUE)
  latex <- render_markdown(doc, "latex", extensions = TRUE, standalone = TRUE)
  run <- pdflatex_twice(latex)
  expect_null(run$errors)
  expect_false(any(grepl("undefined", run$log, fixed = TRUE)))
  expect_false(any(grepl("multiply defined", run$log, fixed = TRUE)))
})

test_that("bookdown's equation labels number display math and environments", {
  cases <- list(
    list(md = "$$\nx = 1 (\\#eq:one)\n$$",
         html = '$$\nx = 1 \n$$<span class="equation-number" id="eq:one">(1)</span>',
         latex = "\\begin{equation}\nx = 1 \n\\label{eq:one}\\end{equation}",
         cm = "$$\nx = 1 (\\#eq:one)\n$$"),
    list(md = "\\begin{equation}\nx = 2 (\\#eq:one)\n\\end{equation}",
         html = '<p>\\begin{equation}\nx = 2 \n\\end{equation}</p>\n<span class="equation-number" id="eq:one">(1)</span>',
         latex = "\\begin{equation}\nx = 2 \\label{eq:one}\n\\end{equation}",
         cm = "\\begin{equation}\nx = 2 (\\#eq:one)\n\\end{equation}"),
    # Between dollars, an environment keeps its own numbering in LaTeX.
    list(md = "$$\\begin{align}a (\\#eq:one)\\\\ b (\\#eq:two)\\end{align}$$",
         html = '$$\\begin{align}a \\\\ b \\end{align}$$<span class="equation-number" id="eq:one">(1)</span>',
         latex = "\\begin{align}a \\label{eq:one}\\\\ b \\label{eq:two}\\end{align}",
         cm = "$$\\begin{align}a (\\#eq:one)\\\\ b (\\#eq:two)\\end{align}$$"),
    list(md = "\\begin{align}\na &= b (\\#eq:one) \\\\\nc &= d (\\#eq:two)\n\\end{align}",
         html = paste0('\\end{align}</p>\n<span class="equation-number" id="eq:one">(1)</span>',
                       '<span class="equation-number" id="eq:two">(2)</span>'),
         latex = "a &= b \\label{eq:one} \\\\\nc &= d \\label{eq:two}\n\\end{align}",
         cm = "a &= b (\\#eq:one) \\\\\nc &= d (\\#eq:two)"))
  for (case in cases) {
    md <- paste0(case$md, "\n\nSee \\@ref(eq:one).\n")
    html <- render_markdown(md, extensions = TRUE)
    expect_true(grepl(case$html, html, fixed = TRUE), label = case$md)
    expect_true(grepl('See <a href="#eq:one">1</a>.', html, fixed = TRUE), label = case$md)
    latex <- render_markdown(md, "latex", extensions = TRUE)
    expect_true(grepl(case$latex, latex, fixed = TRUE), label = case$md)
    expect_true(grepl("See \\ref{eq:one}.", latex, fixed = TRUE), label = case$md)
    expect_false(grepl("(\\#eq", latex, fixed = TRUE), label = case$md)
    # CommonMark writes the label back where it was.
    expect_true(grepl(case$cm, render_markdown(md, "commonmark", extensions = TRUE),
                      fixed = TRUE), label = case$md)
    mathml <- render_markdown(md, extensions = TRUE, math = "mathml")
    expect_true(grepl('</math><span class="equation-number" id="eq:one">(1)</span>', mathml,
                      fixed = TRUE) ||
                  grepl('</math>\n<span class="equation-number" id="eq:one">(1)</span>', mathml,
                        fixed = TRUE), label = case$md)
    expect_false(grepl("#eq:one)</annotation>", mathml, fixed = TRUE), label = case$md)
    # Without the extension the label stays in the math and nothing is numbered.
    plain <- render_markdown(md, extensions = "math")
    expect_true(grepl("(\\#eq:one)", plain, fixed = TRUE), label = case$md)
    expect_false(grepl("equation-number", plain, fixed = TRUE), label = case$md)
  }
  # Quarto's and bookdown's labels share one count.
  text <- render_markdown(paste("$$a$$ {#eq-a}", "", "$$b (\\#eq:b)$$", "",
                                "@eq-a, \\@ref(eq:b)", sep = "\n"), "text", extensions = TRUE)
  expect_true(grepl("Equation 1, 2", text, fixed = TRUE))
  expect_true(grepl("$$b $$", text, fixed = TRUE))
  expect_warning(render_markdown("$$x (\\#eq:x)$$\n\n\\@ref(eq:y)\n", extensions = TRUE),
                 "Unresolved cross-reference(s): eq:y", fixed = TRUE)
})

test_that("bookdown's labels start captions of images and tables", {
  cases <- list(
    list(md = "![(\\#fig:a) The caption](p.png)", ref = "\\@ref(fig:a)",
         html = '<figcaption><span id="fig:a">Figure 1:</span> The caption</figcaption>',
         latex = "\\caption{\\label{fig:a}The caption}"),
    list(md = "| a |\n|---|\n| 1 |\n\nTable: (\\#tab:a) The caption", ref = "\\@ref(tab:a)",
         html = '<caption><span id="tab:a">Table 1:</span> The caption</caption>',
         latex = "\\caption{\\label{tab:a}The caption}"),
    list(md = ": (\\#tab:a) The caption\n\n| a |\n|---|\n| 1 |", ref = "\\@ref(tab:a)",
         html = '<caption><span id="tab:a">Table 1:</span> The caption</caption>',
         latex = "\\caption{\\label{tab:a}The caption}"))
  for (case in cases) {
    md <- paste0(case$md, "\n\nSee ", case$ref, ".\n")
    html <- render_markdown(md, extensions = TRUE)
    expect_true(grepl(case$html, html, fixed = TRUE), label = case$md)
    expect_true(grepl('See <a href="#', html, fixed = TRUE), label = case$md)
    expect_true(grepl(case$latex, render_markdown(md, "latex", extensions = TRUE), fixed = TRUE),
                label = case$md)
  }
  # The figure's alt text has no label either.
  html <- render_markdown("![(\\#fig:a) The caption](p.png){width=50}", extensions = TRUE)
  expect_true(grepl('alt="The caption"', html, fixed = TRUE))
})

test_that("a text reference's paragraph is a text that stands for each of its uses", {
  defs <- "(ref:cap) A *styled* caption with $x^2$ and \\@ref(fig:b).\n\n(ref:other-name_2) Plain."
  cases <- list(
    list(md = "![(ref:cap)](a.png)",
         html = "<figcaption>Figure 1: A <em>styled</em> caption with \\(x^2\\) and <a href=\"#fig:b\">2</a>.</figcaption>"),
    list(md = "![(\\#fig:a) (ref:cap)](a.png)",
         html = "<span id=\"fig:a\">Figure 1:</span> A <em>styled</em> caption"),
    list(md = "| a |\n|---|\n| 1 |\n\nTable: (\\#tab:t) (ref:other-name_2)",
         html = "<caption><span id=\"tab:t\">Table 1:</span> Plain.</caption>"),
    list(md = "In prose: (ref:other-name_2) and (ref:cap)",
         html = "<p>In prose: Plain. and A <em>styled</em> caption"),
    list(md = "Unknown (ref:none) stays, as does `(ref:cap)` in code.",
         html = "<p>Unknown (ref:none) stays, as does <code>(ref:cap)</code> in code.</p>"))
  for (case in cases) {
    md <- paste(defs, case$md, "![(\\#fig:b) B](b.png)", sep = "\n\n")
    html <- render_markdown(md, extensions = TRUE)
    expect_true(grepl(case$html, html, fixed = TRUE), label = case$md)
    # The defining paragraphs are not written.
    expect_false(grepl("(ref:cap) A", html, fixed = TRUE), label = case$md)
    expect_false(grepl("<p>Plain.</p>", html, fixed = TRUE), label = case$md)
    # Without the extension they stay as they are.
    plain <- render_markdown(md, extensions = "figures")
    expect_true(grepl("<p>(ref:cap) A <em>styled</em>", plain, fixed = TRUE), label = case$md)
  }
  expect_warning(latex <- render_markdown(paste(defs, "![(ref:cap)](a.png)", sep = "\n\n"),
                                          "latex", extensions = TRUE),
                 "Unresolved cross-reference(s): fig:b", fixed = TRUE)
  expect_true(grepl("\\caption{A \\emph{styled} caption with \\(x^2\\) and ??.}", latex,
                    fixed = TRUE))
  # A use in an image's description is also its alt text.
  html <- render_markdown(paste(defs, "![(ref:other-name_2)](a.png){width=5}", sep = "\n\n"),
                          extensions = TRUE)
  expect_true(grepl('alt="Plain."', html, fixed = TRUE))
  # A text that names itself is put in once; a long text used very often is
  # put in only up to a limit, and the render stays quick.
  html <- render_markdown("(ref:a) x (ref:a) y\n\nSee (ref:a).\n", extensions = TRUE)
  expect_identical(html, "<p>See x (ref:a) y.</p>\n")
  long <- paste0("(ref:a) ", strrep("*x* ", 2000), "\n\nSee ", strrep("(ref:a) ", 20000), "\n")
  html <- render_markdown(long, extensions = TRUE)
  expect_true(grepl("<em>x</em> <em>x</em>", html, fixed = TRUE))
  expect_true(grepl("(ref:a) (ref:a)", html, fixed = TRUE))
  expect_lt(nchar(html), 2e6)
})

test_that("display math is numbered wherever its dollars fall in a paragraph of dollars", {
  extensions <- c("math", "crossrefs")
  for (k in 0:17) for (j in 0:3) {
    lead <- paste0(strrep("$a$ ", j), strrep("x", k))
    numbered <- render_raw(paste0(lead, " $$b$$ {#eq-a} and @eq-a."), 1L, extensions = extensions)
    expect_true(grepl('<a href="#eq-a">Equation 1</a>', numbered, fixed = TRUE),
                label = paste("display math after", deparse(lead)))
    expect_null(attr(numbered, "unresolved_references"))
    inline <- render_raw(paste0(lead, " $b$ {#eq-a} and @eq-a."), 1L, extensions = extensions)
    expect_identical(attr(inline, "unresolved_references"), "eq-a",
                     label = paste("inline math after", deparse(lead)))
  }
})
