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
  # A captioned figure is numbered, under the chunk's label.
  expect_true(grepl(paste0("<figure>\n<img src=\"doc_files/figure-html/p-1.png\" alt=\"dots\" ",
                           "id=\"fig:p\" width=\"672\" />\n",
                           "<figcaption>Figure 1: A <em>plot</em></figcaption>\n</figure>"),
                    html, fixed = TRUE))
  # fig.show = "hold": both figures after the chunk's code and output.
  expect_true(grepl(paste0("<span class=\"fu\">grid.rect</span>()\n</code></pre>\n",
                           "<p><img src=\"doc_files/figure-html/q-1.svg\""),
                    html, fixed = TRUE))
  expect_false(grepl("r-1.png", html, fixed = TRUE))
  tex <- file.path(folder, "doc.tex")
  render_file(input, tex)
  latex <- paste(readLines(tex), collapse = "\n")
  expect_true(grepl("\\begin{figure}[H]", latex, fixed = TRUE))
  expect_true(grepl("\\caption{A \\emph{plot}}\\label{fig:p}", latex, fixed = TRUE))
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
  expect_true(grepl("\n![Logo](logo.jpg)\n", text, fixed = TRUE))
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
         "doc.Rmd:2: the png device could not open a figure of chunk 'big'"),
    list(c("```{r, include = FALSE}",
           "knitr::knit_hooks$set(output = function(x, options) stop('hook broke'))", "```", "",
           "```{r h}", "1", "```"), "doc.Rmd:5: the output hook of chunk 'h' failed: hook broke"),
    list(c("```{r, include = FALSE}", "knitr::knit_hooks$set(document = function(x) stop('no'))",
           "```"), "doc.Rmd:1: the document hook failed: no"),
    list(c("```{r, include = FALSE}", "knitr::opts_knit$set(root.dir = 'nowhere')", "```", "",
           "```{r}", "1", "```"),
         "doc.Rmd:5: cannot run code in the folder 'nowhere' (opts_knit's root.dir)"))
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
                  "  output = local({ h <- knitr::knit_hooks$get('output'); function(x, options) h(x, options) }))",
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

test_that("figure and table chunks take their labels, as bookdown and Quarto write them", {
  folder <- knit_folder()
  on.exit(unlink(folder, recursive = TRUE))
  fixtures <- test_path("fixtures", "bookdown")
  file.copy(list.files(fixtures, full.names = TRUE), folder)
  cases <- list(
    list(file = "labels.Rmd",
         html = c('id="fig:chunk-plot" width="672" />\n<figcaption>Figure 3: A figure made by a chunk, with <code>code</code>.</figcaption>',
                  'id="fig:two-plots-1"', '<figcaption>Figure 5: The second</figcaption>',
                  '<caption><span id="tab:kable-table">Table 2:</span> A table from kable.</caption>',
                  '<figcaption><span id="fig:scatter">Figure 2:</span> The speed of <em>cars</em> against their <code>dist</code>ance, as in Figure <a href="#fig:static">1</a>.</figcaption>',
                  '<caption><span id="tab:counts">Table 1:</span> Counts of \\(n\\) cases.</caption>',
                  paste0('Equations <a href="#eq:normal">1</a>, <a href="#eq:linear">2</a>, ',
                         '<a href="#eq:step-one">3</a>, <a href="#eq:step-two">4</a>\nand ',
                         '<a href="#eq:square">5</a>; Figures <a href="#fig:static">1</a>, ',
                         '<a href="#fig:scatter">2</a>,\n<a href="#fig:chunk-plot">3</a> and ',
                         '<a href="#fig:two-plots-2">5</a>; Tables <a href="#tab:counts">1</a> ',
                         'and\n<a href="#tab:kable-table">2</a>; Section <a href="#models">1</a>.')),
         latex = c("\\caption{A figure made by a chunk, with \\texttt{code}.}\\label{fig:chunk-plot}",
                   "\\caption{The second}\\label{fig:two-plots-2}",
                   "\\caption{\\label{tab:kable-table}A table from kable.}",
                   "y_i = \\beta_0 + \\beta_1 x_i + \\epsilon_i\n\\label{eq:linear}",
                   "d &= e_1 * f_2 \\label{eq:step-two}",
                   "Figures \\ref{fig:static}, \\ref{fig:scatter},")),
    list(file = "labels.qmd",
         html = c('id="fig-quarto" width="672" />',
                  "<figcaption>Figure 1: A figure from a chunk labelled <code>fig-quarto</code>.</figcaption>",
                  '<table id="tbl-quarto">', "<caption>Table 1: A table from a chunk labelled tbl-quarto.</caption>",
                  '<p>See <a href="#fig-quarto">Figure 1</a>, <a href="#tbl-quarto">Table 1</a> and <a href="#eq-energy">Equation 1</a>.</p>'),
         latex = c("\\label{fig-quarto}", "\\label{tbl-quarto}", "See Figure~\\ref{fig-quarto}")))
  for (case in cases) {
    input <- file.path(folder, case$file)
    page <- file.path(folder, "doc.html")
    expect_silent(render_file(input, page))
    html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
    for (piece in case$html) expect_true(grepl(piece, html, fixed = TRUE), label = piece)
    expect_false(grepl("(ref:", html, fixed = TRUE), label = case$file)
    expect_false(grepl("(\\#", html, fixed = TRUE), label = case$file)
    tex <- file.path(folder, "doc.tex")
    render_file(input, tex, standalone = TRUE)
    latex <- paste(readLines(tex, encoding = "UTF-8"), collapse = "\n")
    for (piece in case$latex) expect_true(grepl(piece, latex, fixed = TRUE), label = piece)
    expect_false(grepl("??", latex, fixed = TRUE), label = case$file)
    if (nzchar(Sys.which("pdflatex"))) {
      old <- setwd(folder)
      for (run in 1:2)
        status <- system2("pdflatex", c("-interaction=nonstopmode", "-halt-on-error",
                                        "-no-shell-escape", "doc.tex"), stdout = FALSE,
                          stderr = FALSE)
      log <- readLines("doc.log", warn = FALSE)
      setwd(old)
      expect_identical(status, 0L, label = case$file)
      expect_false(any(grepl("undefined", log, fixed = TRUE)), label = case$file)
    }
  }
  # An unnamed chunk's figure has no id; a caption's own label is kept.
  text <- woven(c("```{r, fig.cap = 'Unnamed'}", "plot(1)", "```", "",
                  "```{r named, fig.cap = '(\\\\#fig:own) Own'}", "plot(2)", "```", "",
                  "```{r tab}", "knitr::kable(data.frame(a = 1), caption = '(\\\\#tab:mine) Mine')",
                  "```"))
  expect_true(grepl("![Unnamed](", text, fixed = TRUE))
  expect_false(grepl("{#fig:unnamed", text, fixed = TRUE))
  expect_true(grepl("![(\\#fig:own) Own](", text, fixed = TRUE))
  expect_true(grepl("{#fig:named width=", text, fixed = TRUE))
  expect_true(grepl("Table: (\\#tab:mine) Mine", text, fixed = TRUE))
  # A caption's brackets that do not pair cannot end the figure's description.
  for (case in list(c("a ] b [c](d)", "a \\] b \\[c\\](d)"), c("a [b](c) d", "a [b](c) d"))) {
    text <- woven(c(sprintf("```{r br, fig.cap = '%s'}", case[[1]]), "plot(1)", "```"))
    expect_true(grepl(sprintf("![%s](", case[[2]]), text, fixed = TRUE), label = case[[1]])
  }
})

test_that("documents build as their shipped pages show them", {
  # input, a line the woven Markdown holds, a line it must not hold
  cases <- list(
    # Tabs at stops of four columns, with the comment prefix counted.
    list(c("```{r}", "cat('a\\tb\\n')", "```"), "## a    b", "\t"),
    list(c("```{r, comment = ''}", "cat('ab\\tc\\n')", "```"), "\nab  c\n", "\t"),
    list(c("```{r, eval = FALSE}", "x <-\t1", "```"), "x <-    1", "\t"),
    # `r ''` before backticks shows a chunk header inside a plain block.
    list(c("````", "`r ''````{r, echo = FALSE}", "````"), "\n```{r, echo = FALSE}\n", "`r"),
    list(c("Text `r 1 + 1`."), "Text 2.", "`r"),
    # Hooks that shrink figure files leave the figures as they are.
    list(c("```{r, include = FALSE}", "library(knitr)", "knit_hooks$set(pngquant = hook_pngquant)",
           "```", "", "```{r, pngquant = '--speed=1', echo = FALSE}", "plot(1)", "```"),
         "<img src=", "Error"),
    list(c("```{r, include = FALSE}", "knitr::knit_hooks$set(optipng = knitr::hook_optipng)",
           "```", "", "```{r, optipng = '-o1', echo = FALSE}", "1", "```"), "## [1] 1", "Error"),
    # The output hook that documents wrap is a function; wrapped, the output stays.
    list(c("```{r, include = FALSE}", "hook <- knitr::knit_hooks$get('output')",
           "knitr::knit_hooks$set(output = function(x, options) hook(x, options))", "```", "",
           "```{r, echo = FALSE}", "is.function(hook)", "```"), "## [1] TRUE", "FALSE"),
    # Output hooks: a wrapped default hook keeps output fenced, another
    # hook's value is Markdown, the document hook sees the whole page.
    list(c("```{r, include = FALSE}", "h <- knitr::knit_hooks$get('output')",
           "knitr::knit_hooks$set(output = function(x, options) h(sub('\\n.*', '\\n', x), options))",
           "```", "", "```{r}", "cat('a\\nb\\n')", "```"), "```\n## a\n```", "## b"),
    list(c("```{r, include = FALSE}",
           "knitr::knit_hooks$set(message = function(x, options) paste0('<div>', x, '</div>'))",
           "```", "", "```{r, echo = FALSE}", "message('hi')", "```"), "\n<div>## hi\n</div>\n",
         "```\n## hi"),
    list(c("```{r, include = FALSE}",
           "knitr::knit_hooks$set(document = function(x) gsub('XYZ', 'abc', x))", "```", "",
           "Text XYZ."), "Text abc.", "XYZ"),
    # Each chunk runs in the document's folder or opts_knit's root.dir; a
    # setwd() lasts to the chunk's end.
    list(c("```{r, include = FALSE}", "dir.create('sub')", "knitr::opts_knit$set(root.dir = 'sub')",
           "```", "", "```{r}", "setwd(tempdir())", "```", "", "```{r, echo = FALSE}",
           "basename(getwd())", "```"), "## [1] \"sub\"", "## [1] \"Rtmp"),
    list(c("```{r, include = FALSE}", "dir.create('sub')", "knitr::opts_knit$set(root.dir = 'sub')",
           "setwd(tempdir())", "```", "", "In `r basename(getwd())`."), "In sub.", "In Rtmp"),
    # eval = numbers: the other expressions shown commented out, not run.
    list(c("```{r, eval = 2}", "x <- 'one'", "y <- 'two'", "if (exists('x'))", "  x", "```", "",
           "```{r, eval = -1, echo = FALSE}", "stop('never')", "exists('x')", "```"),
         "```r\n## x <- 'one'\ny <- 'two'\n## if (exists('x'))\n##   x\n```", "never"),
    list(c("```{r, eval = -1}", "x <- 1", "exists('x')", "```"), "## x <- 1\nexists('x')\n```\n\n```\n## [1] FALSE", "TRUE"),
    # A knit_print method of the document's prints its class's values.
    list(c("```{r}", "knit_print.data.frame <- function(x, ...) cat(sprintf('rows: %d\\n', nrow(x)))",
           "knit_print.kp <- function(x, ...) knitr::asis_output('**kp**')",
           "cars", "structure(1, class = 'kp')", "```"),
         "## rows: 50\n```\n\n```r\nstructure(1, class = 'kp')\n```\n\n\n**kp**", "speed"),
    # A package's own knit_print method, written for knitr, is left out.
    list(c("```{r}", "knit_print.kp2 <- function(x, ...) stop('for knitr')",
           "environment(knit_print.kp2) <- asNamespace('stats')", "structure(2, class = 'kp2')",
           "```"), "## [1] 2\n## attr(,\"class\")", "for knitr\n"),
    # Plain quotes, as on the shipped pages.
    list(c("```{r}", "sQuote('a')", "```"), "## [1] \"'a'\"", "\u2018"),
    # Only the evaluator's own eval() call is left out of an error.
    list(c("```{r, error = TRUE}", "g <- function(e) eval(e, list())", "g(quote(stop('x')))", "```"),
         "## Error in eval(e, list()): x", "## Error: x"),
    # restore() goes back to each object's own starting values.
    list(c("```{r, include = FALSE}", "knitr::opts_knit$set(width = 60)",
           "knitr::opts_knit$restore()", "knitr::knit_hooks$set(mark = function(before) 'M')",
           "knitr::knit_hooks$restore()", "```", "", "```{r, echo = FALSE}",
           "c(is.null(knitr::opts_knit$get('width')), is.null(knitr::knit_hooks$get('mark')),",
           "  is.null(knitr::knit_hooks$get('eval')))", "```"), "## [1] TRUE TRUE TRUE",
         "FALSE")
  )
  for (case in cases) {
    text <- woven(case[[1]])
    label <- paste(case[[1]], collapse = " | ")
    expect_true(grepl(case[[2]], text, fixed = TRUE), label = label)
    expect_false(grepl(case[[3]], text, fixed = TRUE), label = label)
  }
})

test_that("rlang's errors show their call above the message's bullets", {
  skip_if_not_installed("rlang")
  text <- woven(c("```{r, error = TRUE}", "rlang::abort('top')",
                  "f <- function() rlang::abort('bad')", "f()", "```"))
  for (expected in c("## Error:\n## ! top", "## Error in `f()`:\n## ! bad"))
    expect_true(grepl(expected, text, fixed = TRUE), label = expected)
  expect_false(grepl("## Error: top", text, fixed = TRUE))
})

test_that("tidy = TRUE shows and runs the code as formatR lays it out", {
  skip_if_not_installed("formatR")
  text <- woven(c("```{r, tidy = TRUE}", "x=1;y  <-  x+1", "y", "```", "",
                  "```{r, tidy = TRUE, eval = FALSE}", "if(TRUE) {z=2}", "```", "",
                  "```{r}", "x=1", "```"))
  for (expected in c("```r\nx = 1\ny <- x + 1\ny\n```\n\n```\n## [1] 2\n```",
                     "```r\nif (TRUE) {\n    z = 2\n}\n```", "```r\nx=1\n```"))
    expect_true(grepl(expected, text, fixed = TRUE), label = expected)
})

test_that("with scrivlet.global_env the chunks run in the global environment itself", {
  on.exit(rm(list = intersect(c("knit_global_value", "knit_frames"), ls(globalenv())),
             envir = globalenv()))
  doc <- c("```{r}", "knit_global_value <- 1",
           "knit_frames <- identical(environment(), globalenv())", "```")
  woven(doc)
  expect_false(exists("knit_global_value", envir = globalenv(), inherits = FALSE))
  old <- options(scrivlet.global_env = TRUE)
  on.exit(options(old), add = TRUE)
  # A parent of the caller's own keeps its new environment.
  parent <- new.env()
  woven(doc, envir = parent)
  expect_false(exists("knit_global_value", envir = globalenv(), inherits = FALSE))
  woven(doc)
  expect_identical(get("knit_global_value", envir = globalenv()), 1)
  expect_true(get("knit_frames", envir = globalenv()))
})
