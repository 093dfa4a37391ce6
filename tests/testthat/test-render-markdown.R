test_that("formats are chosen by name", {
  cases <- list(html = "<p><em>a</em></p>\n", latex = "\\emph{a}\n", man = ".PP\n\\f[I]a\\f[]\n",
                commonmark = "*a*\n", text = "a\n")
  for (format in names(cases)) {
    expect_identical(render_markdown("*a*", format), cases[[format]], label = format)
  }
  expect_match(render_markdown("*a*", "xml"), "<emph>", fixed = TRUE)
})

test_that("lines are joined with line feeds and read from files", {
  expect_identical(render_markdown(c("# A", "", "b")), "<h1>A</h1>\n<p>b</p>\n")
  path <- tempfile(fileext = ".md")
  on.exit(unlink(path))
  writeLines(c("# A", "", "caf\u00e9"), path, useBytes = TRUE)
  expect_identical(render_markdown(file = path), "<h1>A</h1>\n<p>caf\u00e9</p>\n")
  expect_identical(render_markdown(character()), "")
})

test_that("text in another encoding is converted to UTF-8", {
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  Encoding(latin1) <- "latin1"
  expect_identical(render_markdown(latin1), "<p>caf\u00e9</p>\n")
})

test_that("extensions: a default set, TRUE for all, NULL or FALSE for none", {
  table <- "| a |\n|---|\n| b |"
  expect_match(render_markdown(table), "<table>", fixed = TRUE)
  expect_false(grepl("<table>", render_markdown(table, extensions = NULL)))
  expect_false(grepl("<table>", render_markdown(table, extensions = FALSE)))
  expect_match(render_markdown(table, extensions = TRUE), "<table>", fixed = TRUE)
})

test_that("flags and width pass through", {
  expect_identical(render_markdown("a\nb", hardbreaks = TRUE), "<p>a<br />\nb</p>\n")
  expect_identical(render_markdown("x", sourcepos = TRUE), "<p data-sourcepos=\"1:1-1:1\">x</p>\n")
  expect_identical(render_markdown("aaa bbb ccc", "text", width = 4), "aaa\nbbb\nccc\n")
})

test_that("caller errors are clear R errors", {
  cases <- list(
    list(quote(render_markdown("x", "pdf")),
         "'format' must be one of \"html\", \"xml\", \"man\", \"commonmark\", \"text\", \"latex\"."),
    list(quote(render_markdown("x", extensions = "maths")), "Unknown extension \"maths\"; the extensions are \"table\""),
    list(quote(render_markdown(c("a", NA))), "'text' must not contain NA."),
    list(quote(render_markdown(1)), "'text' must be a character vector."),
    list(quote(render_markdown("x", smart = NA)), "'smart' must be TRUE or FALSE."),
    list(quote(render_markdown("x", width = 1.5)), "'width' must be a whole number of at least 0."),
    list(quote(render_markdown("x", extensions = 1)), "'extensions' must be a character vector"),
    list(quote(render_markdown(file = tempfile())), "does not exist."),
    list(quote(render_markdown()), "Give the Markdown as 'text' or as 'file'.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
})
