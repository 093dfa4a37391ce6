divs <- function(lines, format = "html", ...) {
  render_markdown(lines, format = format, extensions = c("fenceddivs", ...))
}

test_that("fenced divs open, nest and close as pandoc reads them", {
  cases <- list(
    list(c("::: {.note}", "Hello", ":::"), "<div class=\"note\">\n<p>Hello</p>\n</div>\n"),
    list(c("::: note", "Hello", ":::"), "<div class=\"note\">\n<p>Hello</p>\n</div>\n"),
    list(c("::: {#i .c key=\"v w\"} :::", "X", ":::"),
         "<div class=\"c\" id=\"i\" key=\"v w\">\n<p>X</p>\n</div>\n"),
    # The closing fence closes the innermost div, whatever its length.
    list(c("::: a", ":::: b", "X", "::::", "Y", ":::"),
         "<div class=\"a\">\n<div class=\"b\">\n<p>X</p>\n</div>\n<p>Y</p>\n</div>\n"),
    list(c(":::: a", "::: b", "X", ":::", "Y", "::::"),
         "<div class=\"a\">\n<div class=\"b\">\n<p>X</p>\n</div>\n<p>Y</p>\n</div>\n"),
    list(c("::: a", "X", "::::::"), "<div class=\"a\">\n<p>X</p>\n</div>\n"),
    # A fence inside code is code; a block quote ends with its div.
    list(c("::: a", "```", ":::", "```", ":::"),
         "<div class=\"a\">\n<pre><code>:::\n</code></pre>\n</div>\n"),
    list(c("::: a", "> q", ":::", "after"),
         "<div class=\"a\">\n<blockquote>\n<p>q</p>\n</blockquote>\n</div>\n<p>after</p>\n"),
    list(c("- item", "", "  ::: a", "  X", "  :::"),
         "<ul>\n<li>\n<p>item</p>\n<div class=\"a\">\n<p>X</p>\n</div>\n</li>\n</ul>\n"),
    # A div with no closing fence runs to the end of the document.
    list(c("::: a", "open"), "<div class=\"a\">\n<p>open</p>\n</div>\n"),
    # Not divs: no attributes, a paragraph to interrupt, code indentation,
    # a raw-format group, two groups.
    list(c(":::", "X", ":::"), "<p>:::\nX\n:::</p>\n"),
    list(c("Para", "::: note", "X", ":::"), "<p>Para\n::: note\nX\n:::</p>\n"),
    list(c("    ::: a", "X"), "<pre><code>::: a\n</code></pre>\n<p>X</p>\n"),
    list(c("::: {=html}", "X"), "<p>::: {=html}\nX</p>\n"),
    list(c("::: {.a} {.b}", "X"), "<p>::: {.a} {.b}\nX</p>\n"),
    list(c("::: a b", "X"), "<p>::: a b\nX</p>\n")
  )
  for (case in cases) {
    expect_identical(divs(case[[1]]), case[[2]], label = paste(case[[1]], collapse = " | "))
  }
  # Off unless attached: the CommonMark reading of the same lines.
  expect_identical(render_markdown(c("::: note", "Hello", ":::")),
                   "<p>::: note\nHello\n:::</p>\n")
  expect_true("fenceddivs" %in% scrivlet:::extension_names(TRUE))
  expect_false("fenceddivs" %in% default_extensions)
})

test_that("callouts get a title, from the title key, a first heading or their kind", {
  cases <- list(
    list(c("::: {.callout-note}", "Body.", ":::"),
         "<div class=\"callout-note\">\n<p class=\"callout-title\">Note</p>\n<p>Body.</p>\n</div>\n"),
    list(c("::: {.callout-tip title=\"Do <this>\"}", "Body.", ":::"),
         paste0("<div class=\"callout-tip\" title=\"Do &lt;this&gt;\">\n",
                "<p class=\"callout-title\">Do &lt;this&gt;</p>\n<p>Body.</p>\n</div>\n")),
    list(c("::: {.callout-warning}", "## Careful", "Body.", ":::"),
         "<div class=\"callout-warning\">\n<h2>Careful</h2>\n<p>Body.</p>\n</div>\n"),
    list(c("::: rmdnote", "Body.", ":::"), "<div class=\"rmdnote\">\n<p>Body.</p>\n</div>\n")
  )
  for (case in cases)
    expect_identical(divs(case[[1]]), case[[2]], label = paste(case[[1]], collapse = " | "))
})

test_that("LaTeX writes known classes as environments and others as a group", {
  cases <- list(
    list(c("::: {.callout-note}", "Body.", ":::"),
         "\\begin{scrivletcallout}{note}{Note}\nBody.\n\n\\end{scrivletcallout}\n"),
    list(c("::: {.callout-caution title=\"50% & $5\"}", "Body.", ":::"),
         "\\begin{scrivletcallout}{caution}{50\\% \\& \\$5}\nBody.\n\n\\end{scrivletcallout}\n"),
    list(c("::: rmdwarning", "Body.", ":::"),
         "\\begin{scrivletcallout}{warning}{Warning}\nBody.\n\n\\end{scrivletcallout}\n"),
    list(c("::: {.theorem title=\"Main [x]\"}", "Body.", ":::"),
         "\\begin{theorem}[Main {[}x{]}]\nBody.\n\n\\end{theorem}\n"),
    list(c("::: proof", "Body.", ":::"), "\\begin{proof}\nBody.\n\n\\end{proof}\n"),
    list(c("::: other", "Body.", ":::"), "\\begingroup\nBody.\n\n\\endgroup\n")
  )
  for (case in cases)
    expect_identical(divs(case[[1]], "latex"), case[[2]], label = paste(case[[1]], collapse = " | "))
})

test_that("other formats keep the blocks; CommonMark writes the fences back", {
  x <- c("::: {.note #n}", "Some *text*.", "", "::: inner", "Deeper.", ":::", ":::")
  cm <- divs(x, "commonmark")
  expect_identical(cm, "::: {.note #n}\n\nSome *text*.\n\n::: inner\n\nDeeper.\n\n:::\n\n:::\n")
  expect_identical(divs(strsplit(cm, "\n")[[1]]), divs(x))
  expect_identical(divs(x, "text"), "Some text.\n\nDeeper.\n")
  expect_identical(divs(x, "man"), ".PP\nSome \\f[I]text\\f[].\n.PP\nDeeper.\n")
  xml <- divs(x, "xml")
  expect_match(xml, "<fenced_div attributes=\"{.note #n}\">", fixed = TRUE)
  expect_silent(xml2::read_xml(xml))
  expect_silent(xml2::read_xml(divs(c("::: {k=\"<&\\\">\"}", "X", ":::"), "xml")))
})

test_that("the tree holds the div with its attributes and positions", {
  tree <- parse_markdown(c("::: {#i .c}", "X", "", "Y", ":::", "after"), extensions = "fenceddivs")
  div <- tree$children[[1]]
  expect_identical(div$type, "fenced_div")
  expect_identical(div$info, "{#i .c}")
  expect_identical(div$sourcepos, c(1L, 1L, 5L, 3L))
  expect_identical(vapply(div$children, `[[`, "", "type"), c("paragraph", "paragraph"))
  expect_identical(tree$children[[2]]$type, "paragraph")
})

test_that("safe mode keeps a div's attributes to the safe ones", {
  x <- c("::: {.c onclick=\"fire()\" style=\"x\" data-k=\"v\"}", "X", ":::")
  expect_identical(render_markdown(x, extensions = "fenceddivs", safe = TRUE),
                   "<div class=\"c\" data-k=\"v\">\n<p>X</p>\n</div>\n")
  expect_match(render_markdown(x, extensions = "fenceddivs"), "onclick=", fixed = TRUE)
  # A class word is word bytes only: anything else is no div.
  expect_identical(render_markdown(c("::: a\"onclick=\"x", "X", ":::"), extensions = "fenceddivs"),
                   "<p>::: a&quot;onclick=&quot;x\nX\n:::</p>\n")
})

test_that("a standalone LaTeX document defines the environments its divs open", {
  x <- c("::: {.callout-tip}", "Body.", ":::", "", "::: {.lemma}", "L.", ":::")
  tex <- render_markdown(x, format = "latex", extensions = TRUE, standalone = TRUE)
  expect_match(tex, "\\newenvironment{scrivletcallout}", fixed = TRUE)
  expect_match(tex, "\\theoremstyle{plain}\\newtheorem{lemma}{Lemma}", fixed = TRUE)
  plain <- render_markdown("No divs.", format = "latex", extensions = TRUE, standalone = TRUE)
  expect_false(grepl("scrivletcallout|amsthm", plain))
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  expect_null(pdflatex_twice(tex)$errors)
})

test_that("divs nest 100 deep; deeper fences are text, so nesting costs no more than the text", {
  n <- max(200L, sized(100000L))
  x <- paste0(strrep("::: a\n", n), "x\n", strrep(":::\n", n))
  out <- render_markdown(x, extensions = "fenceddivs")
  expect_identical(lengths(regmatches(out, gregexpr("<div class=\"a\">", out, fixed = TRUE))), 100L)
  expect_true(startsWith(out, strrep("<div class=\"a\">\n", 100)))
  expect_match(out, "<p>::: a\n::: a", fixed = TRUE)
})
