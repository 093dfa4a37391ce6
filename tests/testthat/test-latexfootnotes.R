with_footnotes <- function(text, format, extensions = "latexfootnotes", ...) {
  render_raw(text, format, footnotes = TRUE, extensions = extensions, ...)
}

test_that("footnotes become LaTeX footnotes under their first reference", {
  cases <- list(
    list("Text[^n].\n\n[^n]: Note.\n", "Text\\footnote{Note.}.\n"),
    list("A[^n] and B[^n].\n\n[^n]: Note.\n", "A\\footnote{Note.} and B\\footnotemark[1].\n"),
    list("A[^x] B[^y] C[^x].\n\n[^x]: X.\n\n[^y]: Y.\n",
         "A\\footnote{X.} B\\footnote{Y.} C\\footnotemark[1].\n"),
    list("A[^x] B[^y] C[^y].\n\n[^y]: Y.\n\n[^x]: X.\n",
         "A\\footnote{X.} B\\footnote{Y.} C\\footnotemark[2].\n"),
    list("Text[^n].\n\n[^n]: One.\n\n    Two.\n", "Text\\footnote{One.\n\nTwo.}.\n"),
    list("Text[^n].\n\n[^n]: - a\n    - b\n",
         "Text\\footnote{\\begin{itemize}\n\\item a\n\n\\item b\n\n\\end{itemize}}.\n"),
    list("> Text[^n].\n\n[^n]: Note.\n", "\\begin{quote}\nText\\footnote{Note.}.\n\n\\end{quote}\n"),
    list("Text.\n\n[^u]: Unused.\n", "Text.\n"),
    # [^b] is first referred to inside the text of [^a], which the walk does not
    # enter once it has moved: the inner reference writes nothing, and the text
    # of [^b] stays at the end of the document.
    list("x[^a].\n\n[^a]: A [^b]\n\n[^b]: B\n", "x\\footnote{A }.\n\nB\n"),
    list("x[^a].\n\n[^a]: A [^b]\n\n[^b]: B\n\nand [^b].\n",
         "x\\footnote{A }.\n\nand \\footnotemark[2].\n\nB\n")
  )
  for (case in cases) {
    expect_identical(with_footnotes(case[[1]], 6L), case[[2]], label = case[[1]])
  }
})

# With footnotes on, LaTeX output writes \footnote whether "latexfootnotes" is
# named or not; without footnotes on the name changes nothing.
test_that("LaTeX writes footnotes with footnotes on, named or not; nothing changes without", {
  text <- "Text[^n].\n\n[^n]: Note.\n"
  cases <- list(
    list(FALSE, "latexfootnotes", "Text{\\^{}n}.\n"),
    list(FALSE, NULL, "Text{\\^{}n}.\n"),
    list(TRUE, NULL, "Text\\footnote{Note.}.\n"),
    list(TRUE, c("table", "math"), "Text\\footnote{Note.}.\n"),
    list(TRUE, "latexfootnotes", "Text\\footnote{Note.}.\n")
  )
  for (case in cases) {
    expect_identical(render_raw(text, 6L, footnotes = case[[1]], extensions = case[[2]]), case[[3]],
                     label = paste("footnotes", case[[1]], paste(case[[2]], collapse = " ")))
  }
  for (format in 1:6) {
    expect_identical(render_raw(text, format, extensions = "latexfootnotes"), render_raw(text, format),
                     label = paste("footnotes off, format", format))
  }
})

# A footnote whose first reference stands inside its own text cannot move
# under that reference (the tree would become a cycle); it stays as the engine
# has it. Every renderer must still finish, blocks under inline nodes included.
test_that("footnotes that refer to themselves or each other, or stand in tables, render", {
  cases <- list(
    list("Text.\n\n[^a]: see [^a]\n", "Text.\n\nsee \n"),
    list("x[^a]\n\n[^a]: see [^a]\n", "x\\footnote{see }\n"),
    list("[^a]: see [^b]\n\n[^b]: see [^a]\n", "see \\footnote{see }\n"),
    list("x[^a]\n\n[^a]: see [^b]\n\n[^b]: see [^a]\n", "x\\footnote{see }\n\nsee \\footnotemark[1]\n"),
    list("x[^a].\n\n[^a]: A [^b]\n\n[^b]: B [^c]\n\n[^c]: C\n", "x\\footnote{A }.\n\nB \\footnote{C}\n")
  )
  for (case in cases) {
    expect_identical(with_footnotes(case[[1]], 6L), case[[2]], label = case[[1]])
    for (format in 1:5) {
      expect_type(with_footnotes(case[[1]], format), "character")
    }
  }
  in_table <- "| a |\n|---|\n| x[^n] |\n\n[^n]: Note.\n\n    > quote\n"
  for (format in 1:5) {
    expect_type(with_footnotes(in_table, format, extensions = c("table", "latexfootnotes")), "character")
  }
  expect_identical(with_footnotes(in_table, 6L, extensions = c("table", "latexfootnotes")),
                   paste0("\\begin{longtable}[]{@{}l@{}}\n\\toprule\n\\textbf{a} \\\\\n\\midrule\n",
                          "\\endhead\nx\\footnote{Note.\n\n\\begin{quote}\nquote\n\n\\end{quote}} \\\\\n",
                          "\\bottomrule\n\\end{longtable}\n"))
  expect_identical(with_footnotes("Text.\n\n[^a]: see [^a]\n", 1L),
                   with_footnotes("Text.\n\n[^a]: see [^a]\n", 1L, extensions = NULL))
})

test_that("the definition's blocks hang under the first reference", {
  skip_if_not_installed("xml2")
  text <- "A[^n] B[^n].\n\n[^n]: One.\n\n    Two.\n"
  doc <- xml2::xml_ns_strip(xml2::read_xml(with_footnotes(text, 2L)))
  refs <- xml2::xml_find_all(doc, "/document/paragraph/fnref")
  expect_length(refs, 2L)
  expect_identical(xml2::xml_name(xml2::xml_children(refs[[1]])), c("paragraph", "paragraph"))
  expect_identical(xml2::xml_text(xml2::xml_children(refs[[1]])), c("One.", "Two."))
  expect_length(xml2::xml_children(refs[[2]]), 0L)
  defs <- xml2::xml_find_all(doc, "/document/fn")
  expect_length(defs, 1L)
  expect_length(xml2::xml_children(defs[[1]]), 0L)
})

test_that("XML output names footnotes and stays well-formed", {
  expect_identical(
    with_footnotes("Text[^n].\n\n[^n]: Note.\n", 2L, extensions = NULL),
    paste0("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
           "<!DOCTYPE document SYSTEM \"CommonMark.dtd\">\n",
           "<document xmlns=\"http://commonmark.org/xml/1.0\">\n",
           "  <paragraph>\n",
           "    <text xml:space=\"preserve\">Text</text>\n",
           "    <fnref />\n",
           "    <text xml:space=\"preserve\">.</text>\n",
           "  </paragraph>\n",
           "  <fn>\n",
           "    <paragraph>\n",
           "      <text xml:space=\"preserve\">Note.</text>\n",
           "    </paragraph>\n",
           "  </fn>\n",
           "</document>\n"))
  skip_if_not_installed("xml2")
  texts <- c("A[^n] B[^n].\n\n[^n]: One.\n\n    Two.\n",
             "Text.\n\n[^a]: see [^a]\n",
             "x[^a].\n\n[^a]: A [^b]\n\n[^b]: B\n\nand [^b].\n",
             "| a |\n|---|\n| x[^n] |\n\n[^n]: Note.\n")
  for (text in texts) {
    for (extensions in list(NULL, "latexfootnotes", c("table", "latexfootnotes"))) {
      for (sourcepos in c(FALSE, TRUE)) {
        out <- with_footnotes(text, 2L, extensions = extensions, sourcepos = sourcepos)
        doc <- xml2::xml_ns_strip(xml2::read_xml(out))
        names <- xml2::xml_name(xml2::xml_find_all(doc, "//*"))
        expect_true(all(c("fn", "fnref") %in% names),
                    label = paste(text, "with", paste(extensions, collapse = ", ")))
      }
    }
  }
})

# HTML, man, CommonMark and plain text write the engine's footnote section
# whether the extension is named or not; XML shows the tree that the names make.
test_that("the formats with a footnote section write it, with the extension named or not", {
  texts <- c("Text[^n].\n\n[^n]: Note.\n", "A[^n] B[^n].\n\n[^n]: One.\n\n    Two.\n",
             "x[^a].\n\n[^a]: A [^b]\n\n[^b]: B\n\nand [^b].\n")
  for (text in texts) {
    for (format in c(1L, 3L, 4L, 5L)) {
      expect_identical(with_footnotes(text, format), with_footnotes(text, format, extensions = NULL),
                       label = paste(text, "format", format))
      expect_identical(with_footnotes(text, format, extensions = list_raw()),
                       with_footnotes(text, format, extensions = setdiff(list_raw(), "latexfootnotes")),
                       label = paste(text, "all extensions, format", format))
    }
  }
  expect_identical(
    with_footnotes("Text[^n].\n\n[^n]: Note.\n", 1L),
    paste0("<p>Text<sup class=\"footnote-ref\"><a href=\"#fn-n\" id=\"fnref-n\" data-footnote-ref>1</a></sup>.</p>\n",
           "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-n\">\n",
           "<p>Note. <a href=\"#fnref-n\" class=\"footnote-backref\" data-footnote-backref ",
           # gfm.6 numbers no back reference.
           if (engine_patch() >= 13L) "data-footnote-backref-idx=\"1\" aria-label=\"Back to reference 1\""
           else "aria-label=\"Back to content\"",
           ">\u21a9</a></p>\n</li>\n</ol>\n</section>\n"))
  expect_identical(with_footnotes("Text[^n].\n\n[^n]: Note.\n", 4L), "Text[^n].\n\n[^n]:\n    Note.\n")
})

test_that("attaching the extension twice moves nothing more", {
  texts <- c("x[^a].\n\n[^a]: A [^b]\n\n[^b]: B\n\nand [^b].\n",
             "[^a]: see [^b]\n\n[^b]: see [^a]\n")
  for (text in texts) {
    for (format in 1:6) {
      expect_identical(with_footnotes(text, format, extensions = c("latexfootnotes", "latexfootnotes")),
                       with_footnotes(text, format), label = paste(text, "format", format))
    }
  }
})

test_that("figures and numbered equations moved into a footnote are found where it is referred to", {
  extensions <- c("math", "attributes", "inlineattrs", "figures", "crossrefs")
  note <- "[^n]: ![The figure](f.png){#fig-a}\n\n    $$ x $$ {#eq-b}\n"
  # The reference stands in emphasis, so the note's blocks hang under inlines.
  expect_identical(
    render_markdown(paste0("See @fig-a, @eq-b; *a[^n]*.\n\n", note), "latex",
                    extensions = extensions, footnotes = TRUE),
    paste0("See Figure~\\ref{fig-a}, Equation~\\ref{eq-b}; \\emph{a\\footnote{\n",
           "\\begin{figure}[H]\n\\centering\n\\protect\\includegraphics{f.png}\n",
           "\\caption{The figure}\\label{fig-a}\n\\end{figure}\n\n",
           "\\begin{equation} x \\label{eq-b}\\end{equation}}}.\n"))
  # Its twin: without footnotes the note is text, its figure no figure, and
  # the references find nothing.
  expect_warning(out <- render_markdown(paste0("See @fig-a; *a[^n]*.\n\n", note), "latex",
                                        extensions = extensions),
                 "Unresolved cross-reference(s): fig-a", fixed = TRUE)
  expect_false(grepl("\\footnote{", out, fixed = TRUE))
})

test_that("references in a note's moved text are looked up, except below a link", {
  extensions <- c("math", "attributes", "inlineattrs", "figures", "crossrefs")
  text <- paste0("See *a[^n]* and [b[^m]](u).\n\n![The figure](f.png){#fig-a}\n\n",
                 "[^n]: Back to @fig-a.\n\n[^m]: Not @fig-a.\n")
  latex <- render_markdown(text, "latex", extensions = extensions, footnotes = TRUE)
  expect_true(startsWith(latex, paste0("See \\emph{a\\footnote{Back to Figure~\\ref{fig-a}.}} ",
                                       "and {b\\footnote{Not @fig-a.}}.\n")))
  # Its twin: in HTML both notes stand in the footnote section, and both
  # references are made.
  html <- render_markdown(text, extensions = extensions, footnotes = TRUE)
  for (piece in c('<p>Back to <a href="#fig-a">Figure 1</a>.', '<p>Not <a href="#fig-a">Figure 1</a>.'))
    expect_true(grepl(piece, html, fixed = TRUE), label = piece)
})

test_that("a second reference in a paragraph, deeper in its inlines, still has its note's blocks found", {
  extensions <- c("math", "attributes", "figures", "crossrefs")
  notes <- "[^a]: $$ x $$ {#eq-a}\n\n[^b]: $$ y $$ {#eq-b}\n"
  cases <- list(
    list("A[^a] and **b _c[^b]_**.",
         paste0("A\\footnote{\\begin{equation} x \\label{eq-a}\\end{equation}} and \\textbf{b ",
                "\\emph{c\\footnote{\\begin{equation} y \\label{eq-b}\\end{equation}}}}.")),
    list("*A[^a]* and B[^b].",
         paste0("\\emph{A\\footnote{\\begin{equation} x \\label{eq-a}\\end{equation}}} and B",
                "\\footnote{\\begin{equation} y \\label{eq-b}\\end{equation}}."))
  )
  for (case in cases) {
    out <- render_markdown(paste0("See @eq-a, @eq-b.\n\n", case[[1]], "\n\n", notes), "latex",
                           extensions = extensions, footnotes = TRUE)
    expect_identical(out, paste0("See Equation~\\ref{eq-a}, Equation~\\ref{eq-b}.\n\n", case[[2]],
                                 "\n"), label = case[[1]])
  }
})

test_that("references in table cells, captions and headings, and inline notes, have their text moved", {
  cases <- list(
    list("| a | b |\n|---|---|\n| x[^1] | y^[inline] |\n\n: Caption[^2]\n\n[^1]: One.\n\n[^2]: Two.\n",
         paste0("\\begin{longtable}[]{@{}ll@{}}\n\\caption{Caption\\footnote{Two.}}\\tabularnewline\n",
                "\\toprule\n\\textbf{a} & \\textbf{b} \\\\\n\\midrule\n\\endhead\n",
                "x\\footnote{One.} & y\\footnote{inline} \\\\\n\\bottomrule\n\\end{longtable}\n")),
    list("# Head[^1]\n\nSetext *^[In **it**]*\n---\n\n[^1]: One.\n",
         paste0("\\section{\\texorpdfstring{Head\\protect\\footnote{One.}}{Head}}\\label{head}\n\n",
                "\\subsection{\\texorpdfstring{Setext \\emph{\\protect\\footnote{In \\textbf{it}}}}",
                "{Setext }}\\label{setext}\n"))
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[1]], "latex", extensions = TRUE, footnotes = TRUE),
                     case[[2]], label = case[[1]])
    # Its twin: without footnotes on, no text is moved.
    expect_false(grepl("\\footnote{", render_markdown(case[[1]], "latex", extensions = TRUE),
                       fixed = TRUE))
  }
})
