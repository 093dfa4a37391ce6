knit_folder <- function() {
  folder <- tempfile("knit-")
  dir.create(folder)
  normalizePath(folder)
}

write_rmd <- function(folder, lines, name = "doc.Rmd") {
  path <- file.path(folder, name)
  writeBin(charToRaw(paste0(enc2utf8(paste(lines, collapse = "\n")), "\n")), path)
  path
}

woven <- function(lines, ...) {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  weave_markdown(write_rmd(folder, lines), ...)
}

test_that("code runs only for R Markdown files rendered with evaluate and without safe mode", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  flag <- file.path(folder, "ran")
  doc <- c("# Doc", "", "```{r}", sprintf("file.create(%s)", deparse(flag)), "```", "",
           sprintf("```{r file.create(%s) == 1, echo = TRUE}", deparse(flag)), "#| echo: true",
           "```")
  rmd <- write_rmd(folder, doc)
  md <- write_rmd(folder, doc, "doc.md")
  qmd <- write_rmd(folder, doc, "doc.qmd")
  out <- file.path(folder, "out.html")
  never <- list(
    "render_markdown" = function() render_markdown(paste(doc, collapse = "\n")),
    "render_markdown file" = function() render_markdown(file = rmd),
    ".md input" = function() render_file(md, out),
    "safe = TRUE" = function() render_file(rmd, out, safe = TRUE),
    "scrivlet.safe" = function() {
      old <- options(scrivlet.safe = TRUE)
      on.exit(options(old))
      render_file(rmd, out)
    },
    "evaluate = FALSE" = function() render_file(rmd, out, evaluate = FALSE),
    "tangle_code" = function() tangle_code(rmd))
  for (name in names(never)) {
    never[[name]]()
    expect_false(file.exists(flag), label = name)
  }
  run <- doc[1:5]
  for (input in c(write_rmd(folder, run), write_rmd(folder, run, "doc.qmd"))) {
    render_file(input, out)
    expect_true(file.exists(flag), label = input)
    unlink(flag)
  }
})

test_that("results read as at the console", {
  cases <- list(
    list(c("```{r}", "1 + 1", "```"), "```r\n1 + 1\n```\n\n```\n## [1] 2\n```"),
    list(c("```{r}", "", "a <- 1", "", "b <- 2", "", "```"), "```r\na <- 1\n\nb <- 2\n```"),
    list(c("```{r}", "x <- 1", "cat('a\\nb\\n')", "```"),
         "```r\nx <- 1\ncat('a\\nb\\n')\n```\n\n```\n## a\n## b\n```"),
    list(c("```{r}", "message('note')", "warning('careful')", "```"),
         "```r\nmessage('note')\n```\n\n```\n## note\n```\n\n```r\nwarning('careful')\n```\n\n```\n## Warning: careful\n```"),
    list(c("```{r, error = TRUE}", "stop('boom')", "```"),
         "```r\nstop('boom')\n```\n\n```\n## Error: boom\n```"),
    list(c("```{r, collapse = TRUE, comment = '#>'}", "1:2", "invisible(3)", "```"),
         "```r\n1:2\n#> [1] 1 2\ninvisible(3)\n```"),
    list(c("```{r, prompt = TRUE, comment = NA}", "if (TRUE)", "  2", "```"),
         "```r\n> if (TRUE)\n+   2\n```\n\n```\n[1] 2\n```"),
    list(c("```{r, echo = FALSE}", "3", "```"), "```\n## [1] 3\n```"),
    list(c("```{r, eval = FALSE}", "stop('never')", "```"), "```r\nstop('never')\n```"),
    list(c("```{r, include = FALSE}", "y <- 4", "```", "", "`r y`"), "4"),
    list(c("```{r, results = 'asis', echo = FALSE}", "cat('**b**\\n')", "```"), "**b**"),
    list(c("```{r, results = 'hide'}", "5", "message('m')", "```"),
         "```r\n5\nmessage('m')\n```\n\n```\n## m\n```"),
    list(c("```{r, results = 'hold'}", "6", "7", "```"),
         "```r\n6\n7\n```\n\n```\n## [1] 6\n## [1] 7\n```"),
    list(c("```{r, message = FALSE, warning = FALSE}", "message('m'); warning('w'); 8", "```"),
         "```r\nmessage('m'); warning('w'); 8\n```\n\n```\n## [1] 8\n```"),
    list(c("```{r}", "setClass('K', representation(x = 'numeric'))", "new('K', x = 1)", "```"),
         "An object of class \"K\"")
  )
  for (case in cases) {
    text <- woven(case[[1]])
    expect_true(grepl(case[[2]], text, fixed = TRUE), label = paste(case[[1]], collapse = " | "))
  }
})

test_that("options come from the header, #| lines, opts_chunk$set() and the front matter", {
  cases <- list(
    list(c("```{r}", "#| echo: false", "1", "```"), "## [1] 1", "```r"),
    list(c("```{r}", "#| echo: false", "#| fig-cap: 'x'", "1", "```"), "## [1] 1", "#|"),
    list(c("```{r}", "#| eval: false", "#| label: lab", "stop()", "```"), "```r\nstop()\n```",
         "#| eval"),
    list(c("```{r, include = FALSE}", "knitr::opts_chunk$set(echo = FALSE, comment = '#>')",
           "```", "", "```{r}", "2", "```"), "#> [1] 2", "```r"),
    list(c("```{r, include = FALSE}", "show <- FALSE", "```", "", "```{r, echo = show}", "3",
           "```"), "## [1] 3", "```r"),
    list(c("---", "knitr:", "  opts_chunk:", "    comment: '%%'", "---", "", "```{r}", "4",
           "```"), "%% [1] 4", "## [1] 4"),
    list(c("```{r x, fig.cap = \"The `f()` call\", echo = FALSE}", "5", "```", "", "Prose."),
         "## [1] 5\n```", "{r x"),
    list(c("```{r, echo = 2}", "a <- 1", "b <- 2", "```"), "```r\nb <- 2\n```", "a <- 1"),
    list(c("```{r}", "#| named, echo = FALSE,", "#|   comment = '%'", "6", "```"), "% [1] 6", "```r"),
    list(c("```{r label = fig-one, echo = FALSE}", "7", "```"), "## [1] 7", "```r")
  )
  for (case in cases) {
    text <- woven(case[[1]])
    label <- paste(case[[1]], collapse = " | ")
    expect_true(grepl(case[[2]], text, fixed = TRUE), label = label)
    expect_false(grepl(case[[3]], text, fixed = TRUE), label = label)
  }
})

test_that("inline code is formatted for reading in prose, headings, cells and front matter", {
  text <- woven(c("---", "title: \"Run `r 1 + 1`\"", "date: \"`r format(as.Date('2020-02-03'))`\"",
                  "---", "", "# Heading `r toupper('h')`", "",
                  "Pi is `r pi`, big `r 123456789`, small `r 1/3e6`, `r 1:3`, `r c('a', 'b')`,",
                  "`r TRUE`, `r NULL`, `r factor('lvl')`.", "",
                  "| a | b |", "|---|---|", "| `r 2 * 3` | x |"))
  for (expected in c("title: \"Run 2\"", "date: \"2020-02-03\"", "# Heading H",
                     "Pi is 3.141593, big 123456789, small 3.333333e-07, 1, 2, 3, a, b,",
                     "TRUE, , lvl.", "| 6 | x |"))
    expect_true(grepl(expected, text, fixed = TRUE), label = expected)
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  page <- file.path(folder, "doc.html")
  render_file(write_rmd(folder, c("---", "title: \"T `r 40 + 2`\"", "---", "", "\"Quoted\" -- text")),
              page, standalone = TRUE)
  html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  expect_true(grepl("<title>T 42</title>", html, fixed = TRUE))
  expect_true(grepl("\u201cQuoted\u201d \u2013 text", html, fixed = TRUE))
  render_file(file.path(folder, "doc.Rmd"), page, standalone = TRUE, smart = FALSE)
  expect_false(grepl("\u201cQuoted\u201d", paste(readLines(page), collapse = "\n"), fixed = TRUE))
})

test_that("plots become figures in the output's figure folder, or in the page", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_rmd(folder, c(
    "```{r p, fig.cap = 'A *plot*', fig.alt = 'dots'}", "plot(1:3)", "lines(1:3)", "```", "",
    "```{r q, fig.show = 'hold', dev = 'svg'}", "plot(1)", "1",
    "grid::grid.newpage(); grid::grid.rect()", "```", "",
    "```{r r, fig.show = 'hide'}", "plot(2)", "```", "",
    "```{r s, fig.path = 'pictures/doc-', echo = FALSE}", "plot(3)", "```"))
  page <- file.path(folder, "doc.html")
  render_file(input, page)
  html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  figures <- file.path(folder, "doc_files", "figure-html")
  expect_setequal(list.files(figures), c("p-1.png", "q-1.svg", "q-2.svg"))
  expect_true(file.exists(file.path(folder, "pictures", "doc-s-1.png")))
  expect_true(grepl("<img src=\"pictures/doc-s-1.png\"", html, fixed = TRUE))
  expect_true(grepl(paste0("<figure><img src=\"doc_files/figure-html/p-1.png\" alt=\"dots\" ",
                           "width=\"672\" /><figcaption>A <em>plot</em></figcaption></figure>"),
                    html, fixed = TRUE))
  # fig.show = "hold": both figures after the chunk's code and output.
  expect_true(grepl(paste0("<span class=\"fu\">grid.rect</span>()\n</code></pre>\n",
                           "<p><img src=\"doc_files/figure-html/q-1.svg\""),
                    html, fixed = TRUE))
  expect_false(grepl("r-1.png", html, fixed = TRUE))
  tex <- file.path(folder, "doc.tex")
  render_file(input, tex)
  latex <- paste(readLines(tex), collapse = "\n")
  expect_true(grepl("\\begin{figure}[htbp]", latex, fixed = TRUE))
  expect_true(grepl("\\caption{A \\emph{plot}}", latex, fixed = TRUE))
  expect_true(file.exists(file.path(folder, "doc_files", "figure-latex", "p-1.png")))
  unlink(file.path(folder, c("doc_files", "pictures")), recursive = TRUE)
  render_file(input, page, standalone = standalone_options(self_contained = TRUE))
  html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  expect_true(grepl("<img src=\"data:image/png;base64,", html, fixed = TRUE))
  expect_false(dir.exists(file.path(folder, "doc_files")))
  expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("doc.html", "doc.Rmd",
                                                                       "doc.tex"))
})

test_that("knitr's common calls work without knitr; others are named in an error", {
  text <- woven(c("```{r, echo = FALSE}",
                  "knitr::kable(data.frame(x = c(1.5, 2), y = c('a', 'b|c')))", "```", "",
                  "```{r}", "knitr::opts_knit$set(width = 60)", "```"))
  expect_true(grepl("| x | y |\n|---:|:---|\n| 1.5 | a |\n| 2.0 | b\\|c |", text, fixed = TRUE))
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  file.copy(file.path(R.home("doc"), "html", "logo.jpg"), file.path(folder, "logo.jpg"))
  input <- write_rmd(folder, c("```{r, echo = FALSE, fig.cap = 'Logo'}",
                               "knitr::include_graphics('logo.jpg')", "```", "",
                               "```{r}", "library(knitr)", "kable(matrix(1:2, 1))", "```"))
  text <- weave_markdown(input)
  expect_true(grepl("<figure><img src=\"logo.jpg\" alt=\"Logo\" /><figcaption>Logo", text,
                    fixed = TRUE))
  expect_true(grepl("|---:|---:|\n| 1 | 2 |", text, fixed = TRUE))
  for (call in c("knitr::spin_child(1)", "knitr::purl('x')")) {
    input <- write_rmd(folder, c("```{r}", call, "```"))
    expect_error(weave_markdown(input), sprintf("knitr::%s() is not available",
                                                sub("^knitr::([a-z_]+).*$", "\\1", call)),
                 fixed = TRUE)
  }
})

test_that("other engines are shown, not run; asis, css and js have their meanings", {
  text <- woven(c("```{bash}", "rm -rf /tmp/never", "```", "", "```{Rcpp}", "int f();", "```",
                  "", "```{asis}", "*Markdown*", "```", "", "```{css, echo = FALSE}",
                  "p { color: red; }", "```"))
  for (expected in c("```bash\nrm -rf /tmp/never\n```", "```cpp\nint f();\n```", "\n*Markdown*\n",
                     "<style type=\"text/css\">\np { color: red; }\n</style>"))
    expect_true(grepl(expected, text, fixed = TRUE), label = expected)
  latex <- woven(c("```{css, echo = FALSE}", "p { color: red; }", "```"), format = "latex")
  expect_false(grepl("<style", latex, fixed = TRUE))
})

test_that("chunks run in one new environment with the document's folder as working directory", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  parent <- new.env()
  assign("from_parent", 10, envir = parent)
  input <- write_rmd(folder, c(
    "```{r}", "here <- basename(getwd())", "v <- from_parent + 1",
    "format.knitcls <- function(x, ...) 'formatted'", "print(format(structure(1, class = 'knitcls')))",
    "gen <- function(x) UseMethod('gen'); gen.cls <- function(x) 'method'",
    "lapply(list(structure(1, class = 'cls')), gen)[[1]]",
    "setwd(tempdir()); options(knit.test.option = 1, digits = 3)", "```", "", "`r here` `r v`"))
  old_wd <- getwd()
  old_digits <- getOption("digits")
  text <- weave_markdown(input, envir = parent)
  expect_true(grepl(paste(basename(folder), "11"), text, fixed = TRUE))
  expect_true(grepl("## [1] \"formatted\"", text, fixed = TRUE))
  expect_true(grepl("## [1] \"method\"", text, fixed = TRUE))
  expect_false(exists(".__S3MethodsTable__.", envir = globalenv(), inherits = FALSE))
  expect_identical(getwd(), old_wd)
  expect_identical(getOption("digits"), old_digits)
  expect_null(getOption("knit.test.option"))
  expect_false(exists("v", envir = parent, inherits = FALSE))
  expect_false(exists("here", envir = globalenv(), inherits = FALSE))
  expect_identical(format(structure(1, class = "knitcls")), "1")
})

test_that("bad input gives a clear message naming the document and the line", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  page <- file.path(folder, "doc.html")
  writeLines("old page", page)
  cases <- list(
    list(c("", "```{r, echo = (}", "1", "```"),
         "doc.Rmd:2: the chunk options `echo = (` do not parse as R"),
    list(c("```{r x, fig.width = 'wide'}", "1", "```"),
         "doc.Rmd:1: chunk option 'fig.width' of chunk 'x' must be a positive number, not \"wide\"."),
    list(c("```{r}", "#| results: [1, 2", "1", "```"),
         "doc.Rmd:1: the `#|` option lines do not read as YAML"),
    list(c("```{r, results = 'shown'}", "1", "```"),
         "doc.Rmd:1: chunk option 'results' of chunk 'unnamed-chunk-1' must be one of \"markup\""),
    list(c("text", "```{r}", "1"), "doc.Rmd:2: the chunk ````{r}` opened here has no closing ``` line."),
    list(c("```{r named}", "x <- 1", "stop('it broke')", "```"),
         "doc.Rmd:3: chunk 'named' failed: Error: it broke"),
    list(c("```{r, echo = undefined_thing}", "1", "```"),
         "doc.Rmd:1: chunk option 'echo' failed: object 'undefined_thing' not found"),
    list(c("Text `r stop('inline')`."), "doc.Rmd:1: inline code `r stop('inline')` failed: inline"),
    list(c("```{r same}", "1", "```", "", "```{r same}", "2", "```"),
         "doc.Rmd:5: the chunk label 'same' is also the label of the chunk at line 1."),
    list(c("```{r, dev = 'tiff'}", "plot(1)", "```"), "names the device \"tiff\""),
    list(c("", "```{r big, fig.width = 2000, fig.height = 2000, dpi = 300}", "plot(1)", "```"),
         "doc.Rmd:2: the png device could not open a figure of chunk 'big'"))
  for (case in cases) {
    input <- write_rmd(folder, case[[1]])
    expect_error(render_file(input, page), case[[2]], fixed = TRUE,
                 label = paste(case[[1]], collapse = " | "))
    expect_identical(readLines(page), "old page")
    expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("doc.Rmd", "doc.html"))
  }
  input <- write_rmd(folder, c("```{r, fig.colour = 'red', echo = TRUE}", "1", "```"))
  expect_warning(render_file(input, page),
                 "doc.Rmd:1: unknown chunk option 'fig.colour' of chunk 'unnamed-chunk-1', ignored.",
                 fixed = TRUE)
  expect_true(grepl("[1] 1", paste(readLines(page), collapse = "\n"), fixed = TRUE))
  # A figure folder that is a file.
  writeLines("x", file.path(folder, "doc_files"))
  input <- write_rmd(folder, c("```{r}", "plot(1)", "```"))
  expect_error(render_file(input, page), "doc_files' is a file, not a folder.", fixed = TRUE)
  unlink(file.path(folder, "doc_files"))
  # Inline results that are not UTF-8.
  input <- write_rmd(folder, "Bytes `r rawToChar(as.raw(c(0x61, 0xff, 0x62)))`.")
  expect_warning(render_file(input, page),
                 "doc.Rmd:1: inline code wrote text that is not valid UTF-8", fixed = TRUE)
  expect_true(grepl("a\ufffdb", paste(readLines(page, encoding = "UTF-8"), collapse = "\n"),
                    fixed = TRUE))
  input <- write_rmd(folder, c("```{r, echo = FALSE}",
                               "knitr::asis_output(rawToChar(as.raw(c(0x63, 0xfe))))", "```"))
  expect_warning(render_file(input, page), paste("doc.Rmd:1: chunk 'unnamed-chunk-1' wrote text",
                                                 "that is not valid UTF-8"), fixed = TRUE)
  expect_true(grepl("c\ufffd", paste(readLines(page, encoding = "UTF-8"), collapse = "\n"),
                    fixed = TRUE))
})

test_that("an interrupt during a chunk keeps the old output and leaves no files", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  page <- file.path(folder, "doc.html")
  writeLines("old page", page)
  input <- write_rmd(folder, c("```{r}", "plot(1)", "```", "", "```{r}",
                               "tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(5)", "```"))
  old_wd <- getwd()
  interrupted <- tryCatch({ render_file(input, page); FALSE }, interrupt = function(e) TRUE)
  expect_true(interrupted)
  expect_identical(readLines(page), "old page")
  expect_identical(getwd(), old_wd)
  expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE), c("doc.Rmd", "doc.html"))
})

test_that("tangle_code() writes the R chunks' code as R CMD build keeps it", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_rmd(folder, c("```{r setup, include = FALSE}", "x <- 1", "```", "",
                               "```{r, eval = FALSE}", "y <- 2", "```", "",
                               "```{r}", "#| purl: false", "z <- 3", "```", "", "```{bash}",
                               "ls", "```", "", "```{r}", "knitr::opts_chunk$set(",
                               "  echo = FALSE)", "w <- knitr::kable(1)", "```"))
  expected <- paste0("## ----setup, include = FALSE", strrep("-", 38), "\nx <- 1\n\n",
                     "## ----eval = FALSE", strrep("-", 48), "\n# y <- 2\n\n",
                     "## ----", strrep("-", 60), "\n# knitr::opts_chunk$set(\n#   echo = FALSE)\n",
                     "w <- knitr::kable(1)\n\n")
  expect_identical(tangle_code(input), expected)
  script <- file.path(folder, "doc.R")
  expect_identical(tangle_code(input, script), script)
  expect_identical(paste0(paste(readLines(script), collapse = "\n"), "\n"), expected)
  expect_error(tangle_code(file.path(folder, "none.Rmd")), "does not exist", fixed = TRUE)
  expect_error(weave_markdown(input, envir = 1), "'envir' must be an environment", fixed = TRUE)
})

test_that("a source rendered without running shows no #| lines and keeps chunks with backticks", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  input <- write_rmd(folder, c("```{r}", "#| echo: false", "1", "```", "",
                               "```{r y, fig.cap = \"The `f()` call\"}", "2", "```", "", "Text"))
  page <- file.path(folder, "doc.html")
  for (safe in c(TRUE, FALSE)) {
    render_file(input, page, evaluate = safe, safe = safe, extensions = TRUE, highlight = FALSE)
    html <- paste(readLines(page), collapse = "\n")
    expect_identical(html, paste0("<pre><code class=\"language-r\">1\n</code></pre>\n",
                                  "<pre><code class=\"language-r\">2\n</code></pre>\n<p>Text</p>"))
  }
  # The tree keeps the source as written.
  expect_true(grepl("#| echo: false", render_markdown(file = input), fixed = TRUE))
})

test_that("knitr's chunk hooks run and its option hooks change options", {
  text <- woven(c("```{r, include = FALSE}",
                  "knitr::knit_hooks$set(note = function(before, options) if (before) 'Before.' else 'After.',",
                  "  output = function(x, options) x)",
                  "knitr::opts_hooks$set(big = function(options) { options$comment <- '%'; options })",
                  "```", "", "```{r, note = TRUE, big = TRUE}", "1", "```", "", "```{r}", "2",
                  "```"))
  text <- gsub("\n\n+", "\n\n", text)
  expect_true(grepl("Before.\n\n```r\n1\n```\n\n```\n% [1] 1\n```\n\nAfter.", text, fixed = TRUE))
  expect_true(grepl("```r\n2\n```\n\n```\n## [1] 2\n```", text, fixed = TRUE))
  expect_false(grepl("Before.\n\n```r\n2", text, fixed = TRUE))
})

test_that("child documents, <<label>> references, aliases, !r parameters and long fences", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  writeLines(c("Child text `r parent_value`.", "", "```{r}", "child_value <- 2", "```"),
             file.path(folder, "child.Rmd"))
  input <- write_rmd(folder, c(
    "---", "params:", "  flag: !r 1 + 1", "---", "",
    "```{r}", "parent_value <- 1", "```", "", "```{r, child = 'child.Rmd'}", "```", "",
    "```{r setup_code, eval = FALSE}", "shown <- 3", "```", "",
    "```{r, echo = FALSE}", "<<setup_code>>", "shown + child_value + params$flag", "```", "",
    "```{r, include = FALSE}", "knitr::set_alias(w = 'fig.width')", "```", "",
    "```{r label = sized, w = 2, fig.show = 'hide'}", "plot(1)", "```", "",
    "````{r four}", "'long'", "```", "", "```{r four, echo = FALSE}", "```"))
  text <- weave_markdown(input)
  for (expected in c("Child text 1.", "```r\nchild_value <- 2\n```", "## [1] 7",
                     "```r\n'long'\n```\n\n```\n## [1] \"long\"\n```\n\n\n\n```\n## [1] \"long\""))
    expect_true(grepl(expected, text, fixed = TRUE), label = expected)
  expect_false(grepl("<<setup_code>>", text, fixed = TRUE))
  expect_error(weave_markdown(write_rmd(folder, c("```{r}", "<<none>>", "```"))),
               "doc.Rmd:1: no chunk has the label 'none' of <<none>>.", fixed = TRUE)
  expect_error(weave_markdown(write_rmd(folder, c("```{r, child = 'gone.Rmd'}", "```"))),
               "doc.Rmd:1: the child document 'gone.Rmd' does not exist.", fixed = TRUE)
})

test_that("a document splits into its text and chunks by the fences knitr reads", {
  spans <- function(lines) {
    vapply(scrivlet:::split_document(lines, "doc.Rmd"), function(p) {
      if (p$type == "chunk") sprintf("chunk %d-%d", p$line, p$end)
      else sprintf("%s %d-%d", p$type, p$from, p$to)
    }, "")
  }
  cases <- list(
    list(c("a", "```{r}", "1", "```", "b"), c("text 1-1", "chunk 2-4", "text 5-5")),
    # A fence of the chunk's length or longer closes it; a shorter one only
    # when no such fence follows.
    list(c("````{r}", "```", "````", "```{r}", "2", "`````"), c("chunk 1-3", "chunk 4-6")),
    list(c("````{r}", "1", "```", "x", "````{r}", "```"), c("chunk 1-3", "text 4-4", "chunk 5-6")),
    list(c("---", "a: 1", "---", "```{r}", "```", "```"), c("frontmatter 1-3", "chunk 4-5", "text 6-6")),
    list(c("> ```{r}", "> 1", "> ```", "```r", "```"), c("chunk 1-3", "text 4-5")),
    list(c("```{r", "```"), "text 1-2")
  )
  for (case in cases)
    expect_identical(spans(case[[1]]), case[[2]], label = paste(case[[1]], collapse = " | "))
  # Many chunks of four backticks that shorter fences close.
  n <- sized(20000)
  lines <- rep(c("````{r}", "1", "```"), n)
  expect_identical(spans(lines), sprintf("chunk %d-%d", 3L * seq_len(n) - 2L, 3L * seq_len(n)))
})
