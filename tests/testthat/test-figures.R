figure_cases <- list(
  list(md = "![The *cap*](p.png)",
       html = "<figure>\n<img src=\"p.png\" alt=\"The cap\" />\n<figcaption>Figure 1: The <em>cap</em></figcaption>\n</figure>\n",
       latex = "\\begin{figure}[H]\n\\centering\n\\protect\\includegraphics{p.png}\n\\caption{The \\emph{cap}}\n\\end{figure}\n"),
  list(md = "![A plot](p.png){#fig-x width=50%}",
       html = "<figure>\n<img src=\"p.png\" alt=\"A plot\" id=\"fig-x\" style=\"width:50%\" />\n<figcaption>Figure 1: A plot</figcaption>\n</figure>\n",
       latex = paste0("\\begin{figure}[H]\n\\centering\n\\protect\\includegraphics[width=0.5\\linewidth]{p.png}\n",
                      "\\caption{A plot}\\label{fig-x}\n\\end{figure}\n")),
  # No description, or not alone: an image in a paragraph, as before.
  list(md = "![](q.png)", html = "<p><img src=\"q.png\" alt=\"\" /></p>\n",
       latex = "\\protect\\includegraphics{q.png}\n"),
  list(md = "![alt](r.png) more", html = "<p><img src=\"r.png\" alt=\"alt\" /> more</p>\n",
       latex = "\\protect\\includegraphics{r.png} more\n"),
  list(md = "[![alt](r.png)](u)", html = "<p><a href=\"u\"><img src=\"r.png\" alt=\"alt\" /></a></p>\n",
       latex = "{\\protect\\includegraphics{r.png}}\n")
)

test_that("an image alone in its paragraph is a captioned figure in HTML and LaTeX", {
  for (case in figure_cases) {
    expect_identical(render_markdown(case$md, extensions = TRUE), case$html, label = case$md)
    expect_identical(render_markdown(case$md, format = "latex", extensions = TRUE), case$latex,
                     label = case$md)
  }
  # Only with the extension: the default reading keeps the paragraph.
  expect_identical(render_markdown("![The cap](p.png)"), "<p><img src=\"p.png\" alt=\"The cap\" /></p>\n")
  expect_identical(render_markdown("![The cap](p.png)", extensions = c("figures", "inlineattrs")),
                   "<figure>\n<img src=\"p.png\" alt=\"The cap\" />\n<figcaption>The cap</figcaption>\n</figure>\n")
  # The brace group is the image's whatever order the extensions are named in.
  expect_identical(render_markdown("![c](p.png){#f}", extensions = c("figures", "inlineattrs")),
                   render_markdown("![c](p.png){#f}", extensions = c("inlineattrs", "figures")))
})

test_that("a figure is a figure node in the tree and a paragraph elsewhere", {
  x <- "![The *cap*](p.png)"
  expect_identical(parse_markdown(x, extensions = TRUE)$children[[1]]$type, "figure")
  expect_identical(render_markdown(x, format = "commonmark", extensions = TRUE), "![The *cap*](p.png)\n")
  expect_identical(render_markdown(x, format = "text", extensions = TRUE), "The cap\n")
  expect_identical(render_markdown(x, format = "man", extensions = TRUE),
                   ".PP\n[IMAGE: The \\f[I]cap\\f[]]\n")
  expect_silent(xml2::read_xml(render_markdown(x, format = "xml", extensions = TRUE)))
})

test_that("captions stay safe: markup in them is rendered as elsewhere", {
  x <- "![<b>x</b> [l](javascript:fire())](p.png)"
  out <- render_markdown(x, extensions = TRUE, safe = TRUE)
  expect_false(grepl("<b>|javascript", out))
  expect_match(out, "<figcaption>Figure 1: <!-- raw HTML omitted -->x<!-- raw HTML omitted --> <a href=\"\">l</a></figcaption>",
               fixed = TRUE)
  # A label keeps to its braces: an id that could leave them is left out.
  expect_false(grepl("\\label", render_markdown("![c](p.png){#a}b}", format = "latex", extensions = TRUE),
                     fixed = TRUE))
})

test_that("a standalone LaTeX document with a figure loads float and compiles", {
  tex <- render_markdown(c("Text.", "", "![A *plot*](plot.png){#fig-p width=50%}"), format = "latex",
                         extensions = TRUE, standalone = TRUE)
  expect_match(tex, "\\usepackage{float}", fixed = TRUE)
  expect_false(grepl("usepackage{float}", render_markdown("![](plot.png)", format = "latex",
                                                          extensions = TRUE, standalone = TRUE), fixed = TRUE))
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  expect_null(pdflatex_twice(tex)$errors)
})
