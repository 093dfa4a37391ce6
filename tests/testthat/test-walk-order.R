# Several extensions' postprocess steps share one walk over the blocks when
# their hooks run one after another (attributes, raw blocks and the inline
# attributes' blocks in math's, table captions and raw TeX in the headings',
# figures in the cross-references'); attached in an order that puts another
# hook between them, each walks alone. Both ways give the same document.
walk_doc <- paste(
  "# Intro \\index{intro} {#sec-intro}",
  "",
  "| a | b |",
  "|---|---|",
  "| \\textbf{x} | [y](#sec-intro) |",
  "",
  "Table: A caption with [a link](#intro) \\index{cap} {#tbl-one}",
  "",
  ": Caption before {#tbl-two}",
  "",
  "| c |",
  "|---|",
  "| \\emph{z} |",
  "",
  "```{=html}",
  "<b>raw</b>",
  "```",
  "",
  "```{=latex}",
  "\\vspace{1em}",
  "```",
  "",
  "```{.r #listing}",
  "x <- 1",
  "```",
  "",
  "(ref:cap) A *caption* by reference.",
  "",
  "![(ref:cap)](p.png){#fig-a}",
  "",
  "![Plain figure](q.png)",
  "",
  "\\begin{equation}",
  "y = 2",
  "\\end{equation}",
  "",
  "See @fig-a, @tbl-one, @tbl-two and @sec-intro; \\newpage [back](#intro), [ref link][r].",
  "",
  "[r]: #intro",
  "",
  "A [span]{.note}, [a link](u){#l .c} and `<i>x</i>`{=html}; $y$ {.z}",
  "",
  "- ![img](i.png){width=50%} in a list",
  "",
  "## Two \\label{two}",
  "",
  "| d |",
  "|---|",
  "| e |",
  sep = "\n")

test_that("steps that share a walk give what their own walks give", {
  shared <- list_extensions()
  # inlinenotes before math and citations after headingattrs: a hook between
  # each pair that shares a walk (neither has anything to do here).
  apart <- c("inlinenotes", setdiff(shared, c("inlinenotes", "citations")))
  apart <- append(apart, "citations", after = match("headingattrs", apart))
  # inlinenotes right after math: a hook between math and inlineattrs.
  attrs_apart <- setdiff(shared, "inlinenotes")
  attrs_apart <- append(attrs_apart, "inlinenotes", after = match("math", attrs_apart))
  for (format in c("html", "latex", "commonmark", "text"))
    for (footnotes in c(FALSE, TRUE)) {
      label <- paste(format, footnotes)
      one <- render_markdown(walk_doc, format, extensions = shared, footnotes = footnotes)
      two <- render_markdown(walk_doc, format, extensions = apart, footnotes = footnotes)
      expect_identical(one, two, label = label)
      three <- render_markdown(walk_doc, format, extensions = attrs_apart, footnotes = footnotes)
      expect_identical(one, three, label = paste(label, "inline attributes apart"))
    }
  html <- render_markdown(walk_doc, extensions = shared)
  for (piece in c('<h1 id="sec-intro">Intro </h1>', "<caption>Table 1: A caption with",
                  "<caption>Table 2: Caption before</caption>", "<b>raw</b>",
                  '<code class="language-r" id="listing">',
                  "<figcaption>Figure 1: A <em>caption</em> by reference.",
                  '<a href="#fig-a">Figure 1</a>', '<a href="#tbl-two">Table 2</a>',
                  '<span class="note">span</span>', '<a href="u" class="c" id="l">a link</a>',
                  "<i>x</i>;", '<img src="i.png" alt="img" style="width:50%" />'))
    expect_true(grepl(piece, html, fixed = TRUE), label = piece)
  latex <- render_markdown(walk_doc, "latex", extensions = shared)
  for (piece in c("\\index{intro}", "\\textbf{x}", "\\emph{z}", "\\vspace{1em}", "\\newpage",
                  "\\begin{equation}", "\\label{two}"))
    expect_true(grepl(piece, latex, fixed = TRUE), label = piece)
  # Without the extensions that share the walks, none of it is made.
  plain <- render_markdown(walk_doc, extensions = setdiff(shared, c("attributes", "rawblock",
                           "tablecaptions", "rawtex", "figures", "crossrefs", "headingattrs",
                           "inlineattrs")))
  for (piece in c("<caption>", "<figcaption>", 'id="listing"', '<h1 id=', "<span", 'id="l"',
                  "style="))
    expect_false(grepl(piece, plain, fixed = TRUE), label = piece)
})
