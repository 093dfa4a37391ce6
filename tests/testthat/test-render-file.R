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
    list(quote(render_file(input, file.path(folder, "out.xml"), standalone = TRUE)),
         "Standalone documents are made for the \"html\", \"latex\" and \"man\" formats only."),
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

test_that("a write to a full disk says that the disk is full", {
  skip_if(!file.exists("/dev/full"), "/dev/full is not available")
  write_bytes <- routine("write_bytes")
  # R reports the system's reason only when closing the file fails; a write
  # past the connection's buffer fails without it, and is asked again.
  for (size in c(10, 5000, 1e6)) {
    con <- file("/dev/full", open = "ab", raw = TRUE)
    expect_identical(write_bytes(con, "/dev/full", as.raw(rep(65L, size))), "the disk is full",
                     label = size)
  }
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  path <- file.path(folder, "out.txt")
  con <- file(path, open = "wb")
  expect_null(write_bytes(con, path, as.raw(1:10)))
  expect_identical(readBin(path, "raw", 20L), as.raw(1:10))
})

test_that("an output that is the input, or not a regular file, is refused and left alone", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_markdown(folder)
  before <- read_utf8(input)
  link <- file.path(folder, "link.md")
  file.symlink(input, link)
  hard <- file.path(folder, "hard.md")
  file.link(input, hard)
  same <- "names the same file as 'input'"
  dangling <- file.path(folder, "dangling.html")
  file.symlink(file.path(folder, "missing.html"), dangling)
  loop <- file.path(folder, "loop.html")
  file.symlink(loop, loop)
  nowhere <- "it is a link to a file that does not exist, or a loop of links."
  cases <- list(
    list(input, same), list(link, same), list(hard, same),
    list(file.path(folder, ".", "doc.md"), same),
    list(dangling, nowhere), list(loop, nowhere)
  )
  fifo <- file.path(folder, "pipe.html")
  if (identical(suppressWarnings(system2("mkfifo", shQuote(fifo), stderr = FALSE)), 0L))
    cases <- c(cases, list(list(fifo, "it is not a regular file (a device or a pipe, say).")))
  for (case in cases) {
    expect_error(render_file(input, case[[1]], format = "commonmark"), case[[2]], fixed = TRUE,
                 label = case[[1]])
    expect_identical(read_utf8(input), before, label = case[[1]])
  }
  expect_identical(Sys.readlink(dangling), file.path(folder, "missing.html"))
  expect_false(file.exists(file.path(folder, "missing.html")))
  expect_identical(Sys.readlink(loop), loop)
  if (file.exists(fifo)) expect_false(dir.exists(fifo) || isTRUE(file.info(fifo)$size > 0))
  # Its positive twin: another name in the same folder is written.
  expect_silent(render_file(input, file.path(folder, "doc.html")))
  expect_identical(read_utf8(file.path(folder, "doc.html")), render_markdown(file = input))
})

test_that("the file named stdin is read as a file", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  write_markdown(folder, "stdin", "*from the file*")
  old <- setwd(folder)
  on.exit(setwd(old), add = TRUE)
  expect_identical(render_markdown(file = "stdin"), "<p><em>from the file</em></p>\n")
  expect_identical(render_markdown(file = "./stdin"), "<p><em>from the file</em></p>\n")
})

test_that("the temporary file is new and no more open than the output from the start", {
  folder <- new_folder()
  on.exit(unlink(folder, recursive = TRUE))
  write_new_file <- routine("write_new_file")
  target <- file.path(folder, "out.html")
  umask <- Sys.umask()
  for (mode in c("600", "640", "644")) {
    temp <- write_new_file(target, charToRaw("abc"), as.octmode(mode))
    expect_identical(format(file.mode(temp)), mode, label = mode)
    expect_identical(readBin(temp, "raw", 10L), charToRaw("abc"), label = mode)
    expect_identical(Sys.umask(), umask, label = mode)
    unlink(temp)
  }
  # A new output gets the mode that the umask gives.
  temp <- write_new_file(target, raw(), NULL)
  expect_identical(file.mode(temp), as.octmode(bitwAnd(438L, bitwNot(as.integer(umask)))))
  expect_identical(file.size(temp), 0)
  unlink(temp)
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), character())
})

test_that("R Markdown that is not run is read with the syntax of R Markdown", {
  folder <- new_folder()
  rmd <- file.path(folder, "doc.Rmd")
  writeLines(c("---", "references:", "- id: ada", "  author:", "  - family: Lovelace",
               "  issued: 1843", "---", "", "See [@ada], \"quoted\" -- \\index{term}",
               "", "```{r}", "stop('never')", "```"), rmd)
  for (how in list(list(evaluate = FALSE), list(safe = TRUE))) {
    out <- file.path(folder, "out.tex")
    do.call(render_file, c(list(rmd, out), how))
    tex <- paste(readLines(out), collapse = "\n")
    expect_match(tex, "(Lovelace 1843)", fixed = TRUE)
    expect_match(tex, "``quoted'' -- \\index{term}", fixed = TRUE)
    # The same file as Markdown keeps the default extensions.
    md <- file.path(folder, "doc.md")
    file.copy(rmd, md, overwrite = TRUE)
    do.call(render_file, c(list(md, out), how))
    expect_match(paste(readLines(out), collapse = "\n"), "See {[}@ada{]}, \\textquotedbl{}", fixed = TRUE)
  }
})
