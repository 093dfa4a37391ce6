doc <- "# T\n\nSome *emph* and `code`, a [link](u).\n"

test_that("every output format renders the same small document", {
  cases <- list(
    list(1L, "<h1>T</h1>\n<p>Some <em>emph</em> and <code>code</code>, a <a href=\"u\">link</a>.</p>\n"),
    list(3L, ".SH\nT\n.PP\nSome \\f[I]emph\\f[] and \\f[C]code\\f[], a link (u).\n"),
    list(4L, "# T\n\nSome *emph* and `code`, a [link](u).\n"),
    list(5L, "T\n\nSome emph and code, a link.\n"),
    list(6L, "\\section{T}\n\nSome \\emph{emph} and \\texttt{code}, a {link}.\n")
  )
  for (case in cases) {
    expect_identical(render_raw(doc, case[[1]]), case[[2]], label = paste("format", case[[1]]))
  }
  xml <- render_raw(doc, 2L)
  expect_match(xml, "<document xmlns=\"http://commonmark.org/xml/1.0\">", fixed = TRUE)
  expect_match(xml, "<link destination=\"u\" title=\"\">", fixed = TRUE)
})

test_that("argument types are checked in order, with exact messages", {
  good <- list(doc, 1L, FALSE, FALSE, FALSE, FALSE, FALSE, 0L, NULL)
  call_with <- function(args) do.call(render_raw, unname(args))
  cases <- list(
    list(1, 1, "Argument 'text' must be string."),
    list(2, 1, "Argument 'format' must be integer."),
    list(2, factor("a"), "Argument 'format' must be integer."),
    list(3, 1L, "Argument 'sourcepos' must be logical."),
    list(4, "yes", "Argument 'hardbreaks' must be logical."),
    list(5, NULL, "Argument 'smart' must be logical."),
    list(6, 0, "Argument 'normalize' must be logical."),
    list(7, list(TRUE), "Argument 'footnotes' must be logical."),
    list(8, 80, "Argument 'width' must be integer."),
    list(9, 1:2, "Argument 'extensions' must be a character vector or NULL.")
  )
  for (case in cases) {
    args <- good
    args[case[[1]]] <- list(case[[2]])
    expect_error(call_with(args), case[[3]], fixed = TRUE)
  }
  # The first failing check wins.
  expect_error(render_raw(1, 1), "Argument 'text' must be string.", fixed = TRUE)
  expect_error(render_raw(doc, 1L, 1L, width = 1), "Argument 'sourcepos' must be logical.",
               fixed = TRUE)
  expect_error(render_raw(character()), "Argument 'text' must hold at least one string.",
               fixed = TRUE)
})

test_that("an unknown format is reported after the extensions and the parse", {
  cases <- list(list(0L, "0"), list(7L, "7"), list(-3L, "-3"), list(NA_integer_, "-2147483648"))
  for (case in cases) {
    expect_error(render_raw(doc, case[[1]]), paste("Unknown output format", case[[2]]),
                 fixed = TRUE)
  }
  expect_error(render_raw(doc, 9L, extensions = "nope"), "Failed to load extension 'nope'",
               fixed = TRUE)
})

test_that("a flag is set only by a first element that is TRUE", {
  sourcepos <- function(flag) grepl("data-sourcepos", render_raw("x", sourcepos = flag))
  expect_true(sourcepos(TRUE))
  expect_true(sourcepos(c(TRUE, FALSE)))
  for (flag in list(FALSE, NA, logical(), c(FALSE, TRUE))) {
    expect_false(sourcepos(flag), label = deparse(flag))
  }
})

test_that("each flag reaches the parser and the renderer", {
  expect_identical(render_raw("a\nb", hardbreaks = TRUE), "<p>a<br />\nb</p>\n")
  expect_identical(render_raw("\"a\"", smart = TRUE), "<p>\u201ca\u201d</p>\n")
  expect_identical(render_raw("x", sourcepos = TRUE), "<p data-sourcepos=\"1:1-1:1\">x</p>\n")
  expect_match(render_raw("x[^1]\n\n[^1]: n", footnotes = TRUE), "<section class=\"footnotes\"",
               fixed = TRUE)
  expect_identical(render_raw("x[^1]\n\n[^1]: n"), "<p>x<a href=\"n\">^1</a></p>\n")
  expect_identical(render_raw("a\n\nb", normalize = TRUE), "<p>a</p>\n<p>b</p>\n")
})

test_that("width wraps only the formats that take it", {
  text <- "aaa bbb ccc ddd"
  expect_identical(render_raw(text, 4L, width = 8L), "aaa bbb\nccc ddd\n")
  expect_identical(render_raw(text, 5L, width = 8L), "aaa bbb\nccc ddd\n")
  expect_identical(render_raw(text, 4L, width = 0L), "aaa bbb ccc ddd\n")
  expect_identical(render_raw(text, 4L, width = -5L), "aaa bbb ccc ddd\n")
  expect_identical(render_raw(text, 1L, width = 8L), "<p>aaa bbb ccc ddd</p>\n")
})

test_that("only the first element of text is parsed, NA as the letters NA", {
  expect_identical(render_raw(c("a", "b")), "<p>a</p>\n")
  expect_identical(render_raw(NA_character_), "<p>NA</p>\n")
  expect_identical(render_raw(""), "")
})

test_that("raw HTML passes, and tagfilter works in HTML output only", {
  expect_identical(render_raw("<xmp>x</xmp>"), "<p><xmp>x</xmp></p>\n")
  expect_identical(render_raw("<xmp>x</xmp>", extensions = "tagfilter"),
                   "<p>&lt;xmp>x&lt;/xmp></p>\n")
  expect_identical(render_raw("<xmp>x</xmp>", 4L, extensions = "tagfilter"), "<xmp>x</xmp>\n")
})

test_that("the engine's extensions attach by name", {
  expect_match(render_raw("| a |\n|---|\n| b |", extensions = "table"), "<table>", fixed = TRUE)
  expect_match(render_raw("www.example.org", extensions = "autolink"),
               "<a href=\"http://www.example.org\">", fixed = TRUE)
  expect_match(render_raw("- [x] done", extensions = "tasklist"), "checked", fixed = TRUE)
  expect_identical(render_raw("| a |\n|---|\n| b |", extensions = character()),
                   render_raw("| a |\n|---|\n| b |", extensions = NULL))
})

test_that("the result is one string declared UTF-8", {
  out <- render_raw("caf\u00e9 \u2014 \u65e5\u672c")
  expect_identical(out, "<p>caf\u00e9 \u2014 \u65e5\u672c</p>\n")
  expect_identical(Encoding(out), "UTF-8")
  expect_null(attributes(out))
  expect_identical(Encoding(render_raw(enc2utf8("\u00e9"), 6L)), "UTF-8")
})

test_that("repeated failing calls leave memory flat", {
  skip_under_gctorture()
  status <- "/proc/self/status"
  skip_if_not(file.exists(status))
  rss <- function() {
    line <- grep("^VmRSS:", readLines(status), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line))
  }
  text <- strrep("word ", 2000)
  fail <- function() {
    try(render_raw(text, 99L, extensions = "table"), silent = TRUE)
    try(render_raw(text, 1L, extensions = c("table", "nope")), silent = TRUE)
  }
  for (i in 1:2000) fail()
  before <- rss()
  for (i in seq_len(sized(20000))) fail()
  expect_lt(rss() - before, 20 * 1024)
})
