fenced <- function(info, content = "<i>x</i>\n") {
  paste0("para\n\n```", info, "\n", content, "```\n")
}

test_that("the info string names the raw format", {
  # kind: which output carries the block's content
  cases <- list(
    list("{=html}", "html"),
    list("{=latex}", "latex"),
    list("{=tex}", "latex"),
    list("  {=html}\t", "html"),
    list("{=ht&#109;l}", "html"),
    list("{=HTML}", "other"),
    list("{=Latex}", "other"),
    list("{= html}", "other"),
    list("{=html }", "other"),
    list("{=html5}", "other"),
    list("{=rtf}", "other"),
    list("{=}", "other"),
    list("{=html} x", "none"),
    list("{.html}", "none"),
    list("{html}", "none"),
    list("{=", "none"),
    list("=html}", "none"),
    list("html", "none"),
    list("", "none")
  )
  for (case in cases) {
    text <- fenced(case[[1]])
    kind <- case[[2]]
    out_html <- render_raw(text, 1L, extensions = "rawblock")
    out_latex <- render_raw(text, 6L, extensions = "rawblock")
    expected_html <- switch(kind,
      html = "<p>para</p>\n<i>x</i>\n",
      none = render_raw(text, 1L),
      "<p>para</p>\n")
    expected_latex <- switch(kind,
      latex = "para\n\n<i>x</i>\n",
      none = render_raw(text, 6L),
      "para\n")
    expect_identical(out_html, expected_html, label = paste("HTML of info", case[[1]]))
    expect_identical(out_latex, expected_latex, label = paste("LaTeX of info", case[[1]]))
  }
})

test_that("indented code blocks are never raw", {
  text <- "para\n\n    {=html}\n    <i>x</i>\n"
  for (format in c(1L, 6L)) {
    expect_identical(render_raw(text, format, extensions = "rawblock"), render_raw(text, format),
                     label = paste("format", format))
  }
})

test_that("man, CommonMark, plain text and XML write raw blocks as code blocks", {
  for (info in c("{=html}", "{=latex}", "{=rtf}")) {
    for (format in 2:5) {
      text <- fenced(info, "<div>a & b</div>\n")
      expect_identical(render_raw(text, format, extensions = "rawblock"), render_raw(text, format),
                       label = paste("format", format, "of info", info))
    }
  }
  expect_identical(render_raw("```{=html}\n<div>x</div>\n```\n", 4L, extensions = "rawblock"),
                   "``` {=html}\n<div>x</div>\n```\n")
  expect_match(render_raw("```{=html}\n<div>x</div>\n```\n", 2L, extensions = "rawblock"),
               "<code_block info=\"{=html}\" xml:space=\"preserve\">&lt;div&gt;x&lt;/div&gt;\n</code_block>",
               fixed = TRUE)
})

test_that("HTML raw blocks are written verbatim on a line of their own", {
  cases <- list(
    list("```{=html}\n<div>x</div>\n```\n", NULL, "<div>x</div>\n"),
    list("- a\n  ```{=html}\n  <b>x</b>\n  ```\n", NULL, "<ul>\n<li>a\n<b>x</b>\n</li>\n</ul>\n"),
    list("```{=html}\n<script>x</script>\n```\n", "tagfilter", "<script>x</script>\n"),
    list("```{=html}\n<b>x</b>\n```\n", "sourcepos", "<b>x</b>\n"),
    list("a\n```{=html}\n```\nb\n", NULL, "<p>a</p>\n<p>b</p>\n")
  )
  for (case in cases) {
    sourcepos <- identical(case[[2]], "sourcepos")
    extensions <- c(setdiff(case[[2]], "sourcepos"), "rawblock")
    expect_identical(render_raw(case[[1]], 1L, sourcepos = sourcepos, extensions = extensions),
                     case[[3]], label = case[[1]])
  }
})

test_that("LaTeX raw blocks reach HTML only when made of environments", {
  align <- "\\begin{align}\na &= b\n\\end{align}\n"
  cases <- list(
    list(align, "<p>\n\\begin{align}\na &amp;= b\n\\end{align}\n</p>\n",
         "\\begin{align}\na &= b\n\\end{align}\n"),
    list("\\begin{a}<x>\"\\end{a}\n", "<p>\n\\begin{a}&lt;x&gt;\"\\end{a}\n</p>\n",
         "\\begin{a}<x>\"\\end{a}\n"),
    list("\\newcommand{\\R}{\\mathbb{R}}\n", "", "\\newcommand{\\R}{\\mathbb{R}}\n"),
    list("\\begin{a}\n\\end{a}\n\n", "", "\\begin{a}\n\\end{a}\n"),
    list(" \\begin{a}\n\\end{a}\n", "", " \\begin{a}\n\\end{a}\n"),
    list("\n\\begin{a}\n\\end{a}\n", "", "\n\\begin{a}\n\\end{a}\n"),
    list("", "", "\n")
  )
  for (case in cases) {
    text <- paste0("```{=latex}\n", case[[1]], "```\n")
    expect_identical(render_raw(text, 1L, extensions = "rawblock"), case[[2]],
                     label = paste("HTML of", encodeString(case[[1]])))
    expect_identical(render_raw(text, 6L, extensions = "rawblock"), case[[3]],
                     label = paste("LaTeX of", encodeString(case[[1]])))
  }
  expect_identical(render_raw("a\n\n```{=latex}\n```\n\nb\n", 6L, extensions = "rawblock"),
                   "a\n\nb\n")
  expect_identical(render_raw("```{=latex}\n\\x\n```\nafter\n", 6L, extensions = "rawblock"),
                   "\\x\n\nafter\n")
})

test_that("without the extension raw blocks are ordinary code blocks", {
  text <- "```{=html}\n<div>x</div>\n```\n"
  expect_identical(render_raw(text, 1L),
                   "<pre><code class=\"language-{=html}\">&lt;div&gt;x&lt;/div&gt;\n</code></pre>\n")
  expect_identical(render_raw(text, 1L, extensions = c("rawblock", "rawblock")),
                   render_raw(text, 1L, extensions = "rawblock"))
})

# A raw-format brace group is never taken by "attributes", and any other brace
# group never by "rawblock", so the order of attachment does not matter.
test_that("raw blocks and attributed code blocks share brace groups", {
  orders <- list(c("rawblock", "attributes"), c("attributes", "rawblock"))
  for (extensions in orders) {
    label <- paste(extensions, collapse = " then ")
    raw <- "para\n\n```{=html}\n<div>x</div>\n```\n"
    expect_identical(render_raw(raw, 1L, extensions = extensions), "<p>para</p>\n<div>x</div>\n",
                     label = label)
    expect_identical(render_raw(raw, 6L, extensions = extensions), "para\n", label = label)
    attributed <- "```{.r}\nx <- 1\n```\n"
    for (format in c(1L, 6L)) {
      expect_identical(render_raw(attributed, format, extensions = extensions),
                       render_raw(attributed, format, extensions = "attributes"),
                       label = paste(label, "format", format))
    }
  }
})
