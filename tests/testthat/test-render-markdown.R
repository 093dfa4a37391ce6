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

test_that("text is UTF-8 as far as it goes: each byte that is not becomes one U+FFFD", {
  latin1 <- "caf\xe9s"
  Encoding(latin1) <- "latin1"
  marked <- enc2utf8("caf\u00e9s")
  # Unmarked bytes that are not UTF-8: R's own translation would write
  # "<e9>", which the engine reads as an HTML tag.
  cases <- list(
    list("latin1", latin1, "<p>caf\u00e9s</p>\n"),
    list("UTF-8", marked, "<p>caf\u00e9s</p>\n"),
    list("unmarked invalid", "caf\xe9s", "<p>caf\ufffds</p>\n"),
    list("lead byte before a letter", "\xe9t", "<p>\ufffdt</p>\n"),
    list("cut sequence", "a\xe2\x82b", "<p>a\ufffd\ufffdb</p>\n"),
    list("surrogate", "a\xed\xa0\x80b", "<p>a\ufffd\ufffd\ufffdb</p>\n"),
    list("several lines", c("caf\xe9s", "", "\xff"), "<p>caf\ufffds</p>\n<p>\ufffd</p>\n")
  )
  for (case in cases) {
    expect_identical(render_markdown(case[[2]]), case[[3]], label = case[[1]])
  }
  expect_identical(render_markdown("# caf\xe9s", "latex"), "\\section{caf\ufffds}\n")
  expect_identical(code_elements("`caf\xe9s`")$literal, "caf\ufffds")
  expect_identical(code_elements(paste0("`", latin1, "`"))$literal, "caf\u00e9s")
  expect_identical(parse_markdown("caf\xe9s")$children[[1]]$children[[1]]$literal, "caf\ufffds")
  expect_identical(html_attributes(".caf\xe9s"), "class=\"caf\ufffds\"")
  expect_identical(html_attributes(paste0(".", latin1)), "class=\"caf\u00e9s\"")
  expect_identical(prose_lines(c("caf\xe9s", "```", "\xe9")), 1L)
})

test_that("files are read whole, in their encoding, with one warning for bytes that are not UTF-8", {
  folder <- tempfile("input-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  write_bytes <- function(name, ...) {
    path <- file.path(folder, name)
    writeBin(c(...), path)
    path
  }
  latin1 <- write_bytes("latin1.md", charToRaw("Les caf\xe9s\n"))
  nul <- write_bytes("nul.md", charToRaw("# a"), as.raw(0L), charToRaw("b\n\nc"))
  crlf <- write_bytes("crlf.md", charToRaw("# A\r\n\r\n```\r\nx\r\n```\r\n"))
  lf <- write_bytes("lf.md", charToRaw("# A\n\n```\nx\n```\n"))
  not_utf8 <- sprintf(paste("File '%s' is not valid UTF-8; each byte that is not is shown as",
                            "U+FFFD. If the file is in another encoding, give it as 'encoding'",
                            "(such as encoding = \"latin1\")."), latin1)
  expect_warning(got <- render_markdown(file = latin1), not_utf8, fixed = TRUE)
  expect_identical(got, "<p>Les caf\ufffds</p>\n")
  expect_warning(got <- render_file(latin1, file.path(folder, "out.html")), not_utf8, fixed = TRUE)
  expect_no_warning(got <- render_markdown(file = latin1, encoding = "latin1"))
  expect_identical(got, "<p>Les caf\u00e9s</p>\n")
  expect_no_warning(render_file(latin1, file.path(folder, "out.html"), encoding = "latin1"))
  expect_identical(readLines(file.path(folder, "out.html"), encoding = "UTF-8"),
                   "<p>Les caf\u00e9s</p>")
  expect_identical(code_elements(file = latin1, encoding = "latin1"), code_elements("Les caf\u00e9s"))
  # A NUL byte no longer ends its line.
  expect_no_warning(got <- render_markdown(file = nul))
  expect_identical(got, "<h1>a\ufffdb</h1>\n<p>c</p>\n")
  expect_identical(prose_lines(file = nul), 1:3)
  expect_identical(render_markdown(file = crlf), render_markdown(file = lf))
  expect_identical(is_prose_line(file = crlf), c(TRUE, TRUE, FALSE, FALSE, FALSE))
  # Lines as the engine counts them, in code_elements() and prose_lines() alike.
  cr <- write_bytes("cr.md", charToRaw("a\r\r```\rx"), as.raw(0L), charToRaw("y\r```\rb"))
  expect_identical(unlist(code_elements(file = cr)[c("start_line", "end_line", "literal")]),
                   c(start_line = "3", end_line = "5", literal = "x\ufffdy\n"))
  expect_identical(prose_lines(file = cr), c(1L, 2L, 6L))
  expect_identical(parse_markdown(file = crlf, encoding = "latin1"), parse_markdown(file = lf))
  expect_identical(prose_lines(file = write_bytes("empty.md", raw())), integer())
  expect_identical(render_markdown(file = write_bytes("empty.md", raw())), "")
})

test_that("a text that is the name of a file is rendered, with a warning", {
  folder <- tempfile("names-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  path <- file.path(folder, "notes.md")
  writeLines("*a*", path)
  expect_warning(got <- render_markdown(path),
                 sprintf(paste("'text' is \"%s\", the name of a file, and was rendered as",
                               "Markdown text; to render the file, write file = \"%s\"."), path, path),
                 fixed = TRUE)
  expect_identical(got, sprintf("<p>%s</p>\n", path))
  expect_warning(parse_markdown(path), "the name of a file", fixed = TRUE)
  expect_warning(prose_lines(path), "the name of a file", fixed = TRUE)
  for (text in list(file.path(folder, "none.md"), folder, c(path, path), paste0(path, "\nmore"))) {
    expect_no_warning(render_markdown(text))
  }
  expect_no_warning(got <- render_markdown(file = path))
  expect_identical(got, "<p><em>a</em></p>\n")
})

test_that("format names are taken in any case", {
  cases <- list(list("HTML", "<p><em>a</em></p>\n"), list("LaTeX", "\\emph{a}\n"),
                list("Text", "a\n"), list("html", "<p><em>a</em></p>\n"))
  for (case in cases) {
    expect_identical(render_markdown("*a*", case[[1]]), case[[2]], label = case[[1]])
  }
  expect_match(render_markdown("*a*", "HTML", standalone = TRUE), "<!DOCTYPE html>", fixed = TRUE)
  expect_match(render_markdown("*a*", "LATEX", standalone = TRUE), "\\documentclass", fixed = TRUE)
})

test_that("extensions = TRUE is every registered extension but tagfilter", {
  every <- setdiff(list_extensions(), "tagfilter")
  doc <- paste("| a |\n|---|\n| b |\n\n$x$ ^s^ ~t~ ~~k~~ www.x.org\n\n- [x] t\n\n<style>p {}</style>",
               "\n\n```{.r}\nx\n```\n\n```{=html}\n<b>r</b>\n```\n\n[l](u){.c} x[^1]\n\n[^1]: n")
  for (format in c("html", "latex")) {
    expect_identical(render_markdown(doc, format, extensions = TRUE, footnotes = TRUE),
                     render_markdown(doc, format, extensions = every, footnotes = TRUE),
                     label = format)
  }
  expect_match(render_markdown(doc, extensions = TRUE), "<style>p {}</style>", fixed = TRUE)
  expect_match(render_markdown(doc, extensions = c(every, "tagfilter")), "&lt;style>p {}&lt;/style>",
               fixed = TRUE)
})

test_that("a repeated extension name attaches the extension once", {
  doc <- "- [x] task\n\n$m$ ~~k~~ ~s~"
  names <- c("tasklist", "math", "strikethrough", "subscript")
  for (format in c("html", "latex", "commonmark")) {
    expect_identical(render_markdown(doc, format, extensions = rep(names, 1000)),
                     render_markdown(doc, format, extensions = names), label = format)
  }
  expect_match(render_markdown(doc, extensions = rep(names, 3)), "disabled=\"\" /> task</li>",
               fixed = TRUE)
})

test_that("flags and width pass through", {
  expect_identical(render_markdown("a\nb", hardbreaks = TRUE), "<p>a<br />\nb</p>\n")
  expect_identical(render_markdown("x", sourcepos = TRUE), "<p data-sourcepos=\"1:1-1:1\">x</p>\n")
  expect_identical(render_markdown("aaa bbb ccc", "text", width = 4), "aaa\nbbb\nccc\n")
})

test_that("caller errors are clear R errors", {
  folder <- tempfile("errors-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  path <- file.path(folder, "x.md")
  writeLines("x", path)
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  formats <- "'format' must be one of \"html\", \"xml\", \"man\", \"commonmark\", \"text\", \"latex\""
  known <- paste0('"', list_extensions(), '"', collapse = ", ")
  bytes_message <- function(arg) {
    sprintf(paste("'%s' holds strings marked \"bytes\", whose characters are unknown: mark them",
                  "\"UTF-8\" or \"latin1\" with Encoding(), or convert them with iconv()."), arg)
  }
  cases <- list(
    list(quote(render_markdown("x", "pdf")),
         paste0(formats, ": for PDF, render \"latex\" with standalone = TRUE and run pdflatex on the result.")),
    list(quote(render_markdown("x", "htm")), paste0(formats, "; did you mean \"html\"?")),
    list(quote(render_markdown("x", "md")), paste0(formats, "; did you mean \"commonmark\"?")),
    list(quote(render_markdown("x", "latx")), paste0(formats, "; did you mean \"latex\"?")),
    list(quote(render_markdown("x", "word")), paste0(formats, ".")),
    list(quote(render_markdown("x", c("html", "latex"))), paste0(formats, ".")),
    list(quote(render_markdown("x", extensions = "maths")),
         sprintf("Unknown extension \"maths\"; the extensions are %s. Did you mean \"math\"?", known)),
    list(quote(render_markdown("x", extensions = c("Table", "math", "nothing-like-it"))),
         sprintf("Unknown extension \"Table\", \"nothing-like-it\"; the extensions are %s. Did you mean \"table\"?",
                 known)),
    list(quote(render_markdown(file = path, "latex")),
         paste("Give either 'text' or 'file', not both: the unnamed \"latex\" was taken as 'text';",
               "to choose the output format, write format = \"latex\".")),
    list(quote(render_markdown(file = path, "# A")), "Give either 'text' or 'file', not both."),
    list(quote(render_markdown(file = folder)),
         sprintf("'file' is a folder, not a Markdown file: '%s'.", folder)),
    list(quote(render_markdown(file = path, encoding = "no-such-encoding")),
         "'encoding' must name an encoding that iconv() knows (see iconvlist()): \"no-such-encoding\" is not one."),
    list(quote(render_markdown(file = path, encoding = NA)),
         "'encoding' must be the name of one encoding, such as \"UTF-8\" or \"latin1\"."),
    list(quote(render_markdown(file = c(path, path))), "'file' must be a single file name."),
    list(quote(render_markdown(bytes)), bytes_message("text")),
    list(quote(code_elements(c("a", bytes))), bytes_message("text")),
    list(quote(html_attributes(c(".a", bytes))), bytes_message("specs")),
    list(quote(html_attributes(".a", bytes)), bytes_message("prefix")),
    list(quote(render_markdown(c("a", NA))), "'text' must not contain NA."),
    list(quote(render_markdown(1)), "'text' must be a character vector."),
    list(quote(render_markdown("x", smart = NA)), "'smart' must be TRUE or FALSE."),
    list(quote(render_markdown("x", footnotes = c(TRUE, TRUE))), "'footnotes' must be TRUE or FALSE."),
    list(quote(render_markdown("x", sourcepos = "yes", standalone = TRUE)), "'sourcepos' must be TRUE or FALSE."),
    list(quote(render_markdown("x", standalone = NA)),
         "'standalone' must be TRUE, FALSE or the result of standalone_options()."),
    list(quote(render_markdown("x", width = 1.5)), "'width' must be a whole number of at least 0."),
    list(quote(render_markdown("x", width = -1L)), "'width' must be a whole number of at least 0."),
    list(quote(render_markdown("x", extensions = 1)), "'extensions' must be a character vector"),
    list(quote(render_markdown(file = file.path(folder, "none.md"))),
         sprintf("File '%s' does not exist.", file.path(folder, "none.md"))),
    list(quote(render_markdown()), "Give the Markdown as 'text' or as 'file'.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
  # The twins that pass.
  expect_identical(render_markdown(file = path, format = "latex"), "x\n")
  expect_identical(render_markdown("x", extensions = c("table", "math")), "<p>x</p>\n")
  expect_identical(render_markdown("aaa bbb", "text", width = 4), "aaa\nbbb\n")
})
