markdown <- c("# Caf\u00e9", "", "Some *text* in \u65e5\u672c\u8a9e.")

new_folder <- function() {
  folder <- tempfile("render-file-")
  dir.create(folder)
  folder
}

write_markdown <- function(folder, name = "doc.md", lines = markdown) {
  path <- file.path(folder, name)
  writeBin(charToRaw(paste0(enc2utf8(paste(lines, collapse = "\n")), "\n")), path)
  path
}

read_utf8 <- function(path) {
  text <- rawToChar(readBin(path, "raw", file.size(path)))
  Encoding(text) <- "UTF-8"
  text
}

test_that("the format comes from the output's extension or is given by name", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_markdown(folder)
  cases <- list(
    list("out.html", NULL, "html"), list("OUT.HTML", NULL, "html"), list("out.tex", NULL, "latex"),
    list("out.man", NULL, "man"), list("out.1", NULL, "man"), list("out.9", NULL, "man"),
    list("out.md", NULL, "commonmark"), list("out.xml", NULL, "xml"), list("out.txt", NULL, "text"),
    list("out.page", "latex", "latex"), list("out.html", "text", "text"),
    list("out.page", "LaTeX", "latex"), list("out.txt", "HTML", "html")
  )
  for (case in cases) {
    output <- file.path(folder, case[[1]])
    expect_identical(render_file(input, output, format = case[[2]]), output, label = case[[1]])
    expect_identical(read_utf8(output), render_markdown(file = input, format = case[[3]]),
                     label = case[[1]])
  }
})

test_that("UTF-8 goes in and out unchanged, and the arguments pass through", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_markdown(folder)
  output <- file.path(folder, "out.html")
  render_file(input, output)
  expect_identical(readBin(output, "raw", 1000L),
                   charToRaw(enc2utf8("<h1>Caf\u00e9</h1>\n<p>Some <em>text</em> in \u65e5\u672c\u8a9e.</p>\n")))
  notes <- write_markdown(folder, "notes.md", c("a^2^ and [^1]", "", "[^1]: n"))
  render_file(notes, output, extensions = "superscript", footnotes = TRUE, sourcepos = TRUE,
              standalone = TRUE)
  page <- read_utf8(output)
  expect_identical(page, render_markdown(file = notes, extensions = "superscript", footnotes = TRUE,
                                         sourcepos = TRUE, standalone = TRUE))
  expect_match(page, "<title>notes</title>", fixed = TRUE)
  expect_match(page, "data-footnotes", fixed = TRUE)
  render_file(input, file.path(folder, "out.tex"), standalone = standalone_options(title = "T"))
  expect_match(read_utf8(file.path(folder, "out.tex")), "\\maketitle\n\n\\section{Caf\u00e9}", fixed = TRUE)
})

test_that("a failure names its cause and leaves the old output as it was", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_markdown(folder)
  output <- file.path(folder, "out.html")
  writeLines("old", output)
  bad_css <- file.path(folder, "bad.css")
  writeLines("</style>", bad_css)
  gone <- file.path(folder, "gone.css")
  writeLines("p {}", gone)
  gone_css <- standalone_options(css = gone)
  unlink(gone)
  cases <- list(
    list(quote(render_file(file.path(folder, "none.md"), output)),
         sprintf("File '%s' does not exist.", file.path(folder, "none.md"))),
    list(quote(render_file(folder, output)), sprintf("'%s' is a folder, not a Markdown file.", folder)),
    list(quote(render_file(input, file.path(folder, "out.pdf"))),
         sprintf(paste("Cannot tell the output format from the file name '%s':",
                       "give 'format', or end the name in .html, .tex, .man or .1 to .9, .md, .xml or .txt."),
                 file.path(folder, "out.pdf"))),
    list(quote(render_file(input, file.path(folder, "out.pdf"))),
         ".txt. For PDF, write a .tex file with standalone = TRUE and run pdflatex on it."),
    list(quote(render_file(input, file.path(folder, "out.htm"))), ".txt. Did you mean .html?"),
    list(quote(render_file(input, file.path(folder, "README"))),
         "Cannot tell the output format from the file name"),
    list(quote(render_file(input, file.path(folder, "no", "out.html"))),
         sprintf("Cannot write '%s': folder '%s' does not exist.",
                 file.path(folder, "no", "out.html"), file.path(folder, "no"))),
    list(quote(render_file(input, folder, format = "html")), sprintf("Cannot write '%s': it is a folder.", folder)),
    list(quote(render_file(input, output, extensions = "maths")), "Unknown extension \"maths\""),
    list(quote(render_file(input, output, smart = NA)), "'smart' must be TRUE or FALSE."),
    list(quote(render_file(input, output, format = "pdf")),
         "for PDF, render \"latex\" with standalone = TRUE and run pdflatex on the result."),
    list(quote(render_file(input, output, standalone = gone_css)),
         sprintf("CSS file '%s', given to standalone_options() as 'css', no longer exists.", gone)),
    list(quote(render_file(input, output, encoding = "no-such-encoding")),
         "'encoding' must name an encoding that iconv() knows"),
    list(quote(render_file(input, file.path(folder, "out.1"), standalone = TRUE)),
         "Standalone documents are made for the \"html\" and \"latex\" formats only."),
    list(quote(render_file(input, output, standalone = standalone_options(css = bad_css))),
         "must not contain \"</style\"."),
    list(quote(render_file(1, output)), "'input' must be a single file name."),
    list(quote(render_file(input, character())), "'output' must be a single file name.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
    expect_identical(readLines(output), "old", label = deparse(case[[1]]))
    expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("doc.md", "out.html", "bad.css"))
  }
})

test_that("the output is replaced whole, keeping its mode, through a link to its target", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_markdown(folder)
  output <- file.path(folder, "out.html")
  writeLines(strrep("old and longer than the new text ", 100), output)
  Sys.chmod(output, "640", use_umask = FALSE)
  render_file(input, output)
  expect_identical(read_utf8(output), render_markdown(file = input))
  expect_identical(format(file.mode(output)), "640")
  link <- file.path(folder, "link.html")
  file.symlink(output, link)
  render_file(input, link, format = "text")
  expect_identical(Sys.readlink(link), output)
  expect_identical(read_utf8(output), render_markdown(file = input, format = "text"))
  expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("doc.md", "out.html", "link.html"))
})

test_that("a write that fails leaves no temporary file behind", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  write_whole <- routine("write_whole")
  dir.create(file.path(folder, "taken"))
  writeLines("x", file.path(folder, "taken", "inside"))
  cases <- list(file.path(folder, "gone", "out.html"), file.path(folder, "taken"))
  for (path in cases) {
    expect_error(write_whole("text", path), sprintf("Cannot write '%s'.", path), fixed = TRUE, label = path)
  }
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "taken")
})
