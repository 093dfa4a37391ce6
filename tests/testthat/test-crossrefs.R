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
