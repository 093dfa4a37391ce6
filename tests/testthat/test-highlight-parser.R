# R code in colour from R's own parser: the tokens of parse() and
# getParseData() as spans of the native highlighter's classes, byte offsets
# from the parser's lines and columns, the native tokenizer for code that
# does not parse, and code that is parsed, never run.

span <- function(cls, text) sprintf("<span class=\"%s\">%s</span>", cls, text)
without_spans <- function(html) gsub("<span class=\"[a-z]+\">|</span>", "", html)
fenced <- function(code, lang = "r") paste0("```", lang, "\n", code, "\n```\n")
code_of <- function(html) sub("\n</code></pre>\n$", "", sub("^<pre><code[^>]*>", "", html))
# As render_markdown() writes it, through R's parser; and the native
# tokenizer alone, the routine's highlight = TRUE.
parsed <- function(code, lang = "r") code_of(render_markdown(fenced(code, lang), highlight = TRUE))
native <- function(code, lang = "r") code_of(render_raw(fenced(code, lang), highlight = TRUE))

parser_cases <- list(
  list("y <- r\"(a \"b\")\" + R'{x}' + r\"-[)]\"]-\"",
       paste0("y ", span("op", "&lt;-"), " ", span("st", "r&quot;(a &quot;b&quot;)&quot;"), " ",
              span("op", "+"), " ", span("st", "R'{x}'"), " ", span("op", "+"), " ",
              span("st", "r&quot;-[)]&quot;]-&quot;"))),
  list("x %in% y %>% z", paste0("x ", span("op", "%in%"), " y ", span("op", "%&gt;%"), " z")),
  list("1 ->> a; 2 -> b; c <<- 3; d := 4",
       paste0(span("dv", "1"), " ", span("op", "-&gt;&gt;"), " a; ", span("dv", "2"), " ",
              span("op", "-&gt;"), " b; c ", span("op", "&lt;&lt;-"), " ", span("dv", "3"),
              "; d ", span("op", ":="), " ", span("dv", "4"))),
  list("stats::lm(y ~ x + log(z)); base:::f",
       paste0("stats", span("op", "::"), span("fu", "lm"), "(y ", span("op", "~"), " x ",
              span("op", "+"), " ", span("fu", "log"), "(z)); base", span("op", ":::"), "f")),
  # Where the parser knows more than the tokenizer: a backticked name
  # called, a lambda's backslash, argument names.
  list("`my var` <- 1; `f g`(x)",
       paste0("`my var` ", span("op", "&lt;-"), " ", span("dv", "1"), "; ", span("fu", "`f g`"),
              "(x)")),
  list("\\(x) x + 1", paste0(span("kw", "\\"), "(x) x ", span("op", "+"), " ", span("dv", "1"))),
  list("x |> f(y = 2, `b c` = 3)",
       paste0("x ", span("op", "|&gt;"), " ", span("fu", "f"), "(", span("at", "y"), " ",
              span("op", "="), " ", span("dv", "2"), ", ", span("at", "`b c`"), " ",
              span("op", "="), " ", span("dv", "3"), ")")),
  list("c(1e-3L, 0x1F, 1i, .5, 1e5, 100L, 0x1p3)",
       paste0(span("fu", "c"), "(", paste(span("dv", c("1e-3L", "0x1F", "1i", ".5", "1e5", "100L",
                                                         "0x1p3")), collapse = ", "), ")")),
  list("# it's \"quoted\"\nx # and 'this'",
       paste0(span("co", "# it's &quot;quoted&quot;"), "\nx ", span("co", "# and 'this'"))),
  list("if (a) b else for (i in x) while (TRUE) repeat break; next; function(x, y = 2) NULL",
       paste0(span("kw", "if"), " (a) b ", span("kw", "else"), " ", span("kw", "for"), " (i ",
              span("kw", "in"), " x) ", span("kw", "while"), " (", span("cn", "TRUE"), ") ",
              span("kw", "repeat"), " ", span("kw", "break"), "; ", span("kw", "next"), "; ",
              span("kw", "function"), "(x, y ", span("op", "="), " ", span("dv", "2"), ") ",
              span("cn", "NULL"))),
  # As R's parser reads them: T and F are names.
  list("c(TRUE, NA, NA_character_, Inf, NaN, NULL, T, F)",
       paste0(span("fu", "c"), "(", paste(span("cn", c("TRUE", "NA", "NA_character_", "Inf",
                                                         "NaN", "NULL")), collapse = ", "),
              ", T, F)")),
  list("x <- \"a\nb\" # two lines",
       paste0("x ", span("op", "&lt;-"), " ", span("st", "&quot;a\nb&quot;"), " ",
              span("co", "# two lines"))),
  list("x[[1]]; x$a; x@b; !!x; -1; ?help",
       paste0("x[[", span("dv", "1"), "]]; x", span("op", "$"), "a; x", span("op", "@"), "b; ",
              span("op", "!!"), "x; ", span("op", "-"), span("dv", "1"), "; ", span("op", "?"),
              "help")),
  list("f(\"s\" = 1, ...)",
       paste0(span("fu", "f"), "(", span("st", "&quot;s&quot;"), " ", span("op", "="), " ",
              span("dv", "1"), ", ...)")),
  # Columns count characters, and a tab goes on to the next multiple of 8;
  # the spans fall on the bytes.
  list("\u00e9t\u00e9 <- \"\u00fc\"; \u4e2d\u6587(x = 1)",
       paste0("\u00e9t\u00e9 ", span("op", "&lt;-"), " ", span("st", "&quot;\u00fc&quot;"), "; ",
              span("fu", "\u4e2d\u6587"), "(", span("at", "x"), " ", span("op", "="), " ",
              span("dv", "1"), ")")),
  list("s <- '\U0001F600\u00e9'; h(k = 1)",
       paste0("s ", span("op", "&lt;-"), " ", span("st", "'\U0001F600\u00e9'"), "; ",
              span("fu", "h"), "(", span("at", "k"), " ", span("op", "="), " ",
              span("dv", "1"), ")")),
  list("\tf(a = 1)\n\t\tg(\tb = 2)\ncat(\"\t\u00e9\t\", sep = \"\")",
       paste0("\t", span("fu", "f"), "(", span("at", "a"), " ", span("op", "="), " ",
              span("dv", "1"), ")\n\t\t", span("fu", "g"), "(\t", span("at", "b"), " ",
              span("op", "="), " ", span("dv", "2"), ")\n", span("fu", "cat"), "(",
              span("st", "&quot;\t\u00e9\t&quot;"), ", ", span("at", "sep"), " ",
              span("op", "="), " ", span("st", "&quot;&quot;"), ")"))
)

test_that("R code gets the tokens of R's parser, as spans of the tokenizer's classes", {
  for (case in parser_cases) {
    expect_identical(parsed(case[[1]]), case[[2]], label = case[[1]])
    expect_identical(without_spans(render_markdown(fenced(case[[1]]), highlight = TRUE)),
                     render_markdown(fenced(case[[1]])), label = case[[1]])
  }
  # Every name of R code, and code of knitr's chunks.
  for (lang in c("R", "rscript", "{r}", "{r label, echo = FALSE}", "{.r #id}")) {
    expect_identical(code_of(render_markdown(fenced("f(a = 1)", lang), extensions = "attributes",
                                             highlight = TRUE)),
                     paste0(span("fu", "f"), "(", span("at", "a"), " ", span("op", "="), " ",
                            span("dv", "1"), ")"), label = lang)
  }
  # Blocks inside lists, quotes, divs and footnotes.
  nested <- c("- item\n\n  ```r\n  f(a = 1)\n  ```\n", "> ```r\n> f(a = 1)\n> ```\n",
              "::: note\n```r\nf(a = 1)\n```\n:::\n",
              "Text[^1].\n\n[^1]: Note.\n\n    ```r\n    f(a = 1)\n    ```\n")
  for (doc in nested) {
    out <- render_markdown(doc, extensions = c("fenceddivs", "attributes"), footnotes = TRUE,
                           highlight = TRUE)
    expect_true(grepl(span("at", "a"), out, fixed = TRUE), label = doc)
  }
  # Whatever the session's options on keeping the source.
  old <- options(keep.parse.data = FALSE, keep.source = FALSE)
  expect_identical(parsed("f(a = 1)"), paste0(span("fu", "f"), "(", span("at", "a"), " ",
                                              span("op", "="), " ", span("dv", "1"), ")"))
  expect_identical(options(old), list(keep.parse.data = FALSE, keep.source = FALSE))
  # Other languages keep the tokenizer's tokens.
  expect_identical(parsed("f(a = 1)", "python"), native("f(a = 1)", "python"))
})

test_that("where the tokenizer reads R right, both ways give the same", {
  same <- c("x <- 1.5e-3 + 0x1F + 2L + 1i", "f <- function(x) if (x) NULL else NA_real_",
            "y <- r\"(a \"b\" c)\" # note", "`my var` <- x$y %>% g()", "return(T)",
            "my.fun(.5, 'a\\'b')", "1 ->> a; c <<- 3", "stats::lm(y ~ x)", "!!x; x**2",
            "for (i in 1:10) next", "# it's \"quoted\"", "\u00e9t\u00e9 <- \"\u00fc\"",
            "x[[\"a\"]]$b@c", "x |> f()", "{\n  x <- 1\n}\n")
  for (code in same) {
    expect_identical(parsed(code), native(code), label = code)
    expect_identical(render_markdown(fenced(code), "latex", highlight = TRUE),
                     render_raw(fenced(code), 6L, highlight = TRUE), label = code)
  }
  # And where it does not, they differ.
  for (code in c("f(a = 1)", "\\(x) x", "`f g`(x)"))
    expect_false(identical(parsed(code), native(code)), label = code)
})

test_that("code that R's parser does not read gets the tokenizer's tokens", {
  unparsed <- c("f(a = 1,", "> x <- f(a = 1)\n[1] 2", "lm(y ~ x, ...) ... summary(fit = 1)",
                "x <- 'open", "if (a) {", "f(a = 1)\n}", "5 <- )")
  for (code in unparsed) {
    expect_identical(parsed(code), native(code), label = code)
    expect_false(grepl("class=\"at\"", parsed(code), fixed = TRUE), label = code)
  }
  # One block that does not parse leaves the others to the parser; blocks
  # that parse only together (a call opened in one, closed in the next) are
  # each read alone.
  blocks <- c("f(a = 1)", "g(b = ", "2)", "h(c = 3)")
  doc <- paste(vapply(blocks, fenced, ""), collapse = "\n")
  out <- render_markdown(doc, highlight = TRUE)
  expect_identical(regmatches(out, gregexpr("<span class=\"at\">[a-z]", out))[[1]],
                   c("<span class=\"at\">a", "<span class=\"at\">c"))
  expect_identical(without_spans(out), render_markdown(doc))
  # Lines ended by a carriage return and a line feed.
  expect_identical(render_markdown("```r\r\nf(a = 1)\r\n```\r\n", highlight = TRUE),
                   render_markdown(fenced("f(a = 1)"), highlight = TRUE))
})

test_that("a code block's R is parsed, never run", {
  folder <- tempfile("parsed-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  made <- file.path(folder, c("by-system", "by-file-create"))
  code <- sprintf("system(\"touch '%s'\", intern = TRUE)\nfile.create(\"%s\", showWarnings = FALSE)",
                  made[[1]], made[[2]])
  md <- file.path(folder, "doc.md")
  writeLines(fenced(code), md)
  outputs <- list(render_markdown(fenced(code), highlight = TRUE),
                  render_markdown(fenced(code), "latex", standalone = TRUE),
                  render_markdown(fenced(code), standalone = TRUE))
  render_file(md, file.path(folder, "doc.html"), standalone = TRUE)
  outputs <- c(outputs, paste(readLines(file.path(folder, "doc.html")), collapse = "\n"))
  expect_false(any(file.exists(made)))
  # The parser's tokens were written: the argument names are attributes.
  for (out in outputs) {
    expect_true(grepl("intern", out, fixed = TRUE))
    expect_true(grepl(span("at", "intern"), out, fixed = TRUE) ||
                  grepl("\\HLat{intern}", out, fixed = TRUE))
  }
})

test_that("the routine asks for R's tokens only for a document that holds R code", {
  refuse <- function(code) stop("asked for ", length(code), " codes")
  no_r <- list("text only", fenced("f(a = 1)", "python"), "    f(a = 1)\n", "```r\n```\n",
               "```\nf(a = 1)\n```\n", "`f(a = 1)`")
  for (doc in no_r) {
    for (format in c(1L, 6L)) {
      expect_identical(render_raw(doc, format, highlight = refuse),
                       render_raw(doc, format, highlight = TRUE), label = doc)
    }
  }
  # Other formats, and highlight FALSE, never ask.
  for (format in 2:5) expect_identical(render_raw(fenced("x"), format, highlight = refuse),
                                       render_raw(fenced("x"), format), label = format)
  expect_error(render_raw(fenced("x"), highlight = refuse), "asked for 1 codes", fixed = TRUE)
  expect_error(render_raw(fenced("x"), 6L, highlight = refuse), "asked for 1 codes", fixed = TRUE)
  # It is asked once, with the text that is shown: without a chunk's option lines.
  seen <- NULL
  record <- function(code) {
    seen <<- code
    vector("list", length(code))
  }
  doc <- paste0(fenced("x <- 1"), "\n", fenced("#| echo: false\ny", "{r}"), "\n", fenced("z", "py"))
  expect_identical(render_raw(doc, extensions = "attributes", highlight = record),
                   render_raw(doc, extensions = "attributes", highlight = TRUE))
  expect_identical(seen, c("x <- 1\n", "y\n"))
  # render_markdown() passes the parser only when it colours.
  expect_identical(render_markdown(fenced("f(a = 1)")), "<pre><code class=\"language-r\">f(a = 1)\n</code></pre>\n")
  expect_identical(render_markdown(fenced("f(a = 1)"), highlight = FALSE),
                   render_markdown(fenced("f(a = 1)")))
})

test_that("the tokens a function gives are checked, and those that do not fit are left out", {
  token_classes <- getFromNamespace("token_classes", "scrivlet")
  give <- function(records) function(code) rep(list(records), length(code))
  doc <- fenced("ab <- \"\u00e9\" # c")
  # Each class by its number, as the tokenizer names it.
  for (name in names(token_classes)) {
    expect_identical(code_of(render_raw(doc, highlight = give(c(1L, 1L, 1L, 2L,
                                                                token_classes[[name]])))),
                     paste0(span(name, "ab"), " &lt;- &quot;\u00e9&quot; # c"), label = name)
  }
  expect_identical(code_of(render_raw(doc, highlight = give(c(1L, 7L, 1L, 9L, 2L, 1L, 11L, 1L,
                                                              13L, 3L)))),
                   paste0("ab &lt;- ", span("st", "&quot;\u00e9&quot;"), " ", span("co", "# c")))
  expect_identical(code_of(render_raw(doc, highlight = give(integer()))),
                   "ab &lt;- &quot;\u00e9&quot; # c")
  # Records that do not fit the text: the tokenizer's tokens instead.
  misfits <- list(c(1L, 1L, 1L, 2L, 0L), c(1L, 1L, 1L, 2L, 11L), c(1L, 1L, 1L, 2L, NA),
                  c(1L, 3L, 1L, 3L, 6L), c(1L, 1L, 1L, 99L, 1L), c(2L, 1L, 2L, 1L, 1L),
                  c(0L, 1L, 1L, 1L, 1L), c(1L, 4L, 1L, 5L, 6L, 1L, 1L, 1L, 2L, 1L),
                  c(1L, 4L, 1L, 5L, 6L, 1L, 5L, 1L, 6L, 1L), c(1L, 2L, 1L, 1L, 1L),
                  c(1L, 10L, 1L, 10L, 1L), c(-5L, 1L, 1L, 1L, 1L), rep(.Machine$integer.max, 5))
  for (records in misfits) {
    expect_identical(render_raw(doc, highlight = give(records)),
                     render_raw(doc, highlight = TRUE), label = deparse(records))
  }
  # A result of the wrong shape is an error that names the argument.
  shapes <- list(
    list(function(code) NULL, "The function 'highlight' must give a list with one element for each R code block."),
    list(function(code) list(), "The function 'highlight' must give a list with one element for each R code block."),
    list(function(code) c(1L, 1L, 1L, 1L, 1L), "The function 'highlight' must give a list with one element for each R code block."),
    list(give(c(1, 1, 1, 2, 1)), "The function 'highlight' must give for each R code block NULL or an integer vector of records of five."),
    list(give(1:4), "The function 'highlight' must give for each R code block NULL or an integer vector of records of five."),
    list(give("1"), "The function 'highlight' must give for each R code block NULL or an integer vector of records of five."))
  for (shape in shapes) expect_error(render_raw(doc, highlight = shape[[1]]), shape[[2]], fixed = TRUE)
  for (bad in list(NA, logical(), c(TRUE, TRUE), 1L, "yes", NULL))
    expect_error(render_raw(doc, highlight = bad),
                 "Argument 'highlight' must be TRUE, FALSE or a function.", fixed = TRUE)
})

test_that("HTML and LaTeX of the parser's tokens stay text", {
  hostile <- c("x <- \"</span><script>alert(1)</script>\"", "# </code></pre><script>x</script>",
               "f(`<img src=x onerror=alert(1)>` = 1)", "s <- r\"(\\end{Verbatim})\"",
               "`{`(a = \"}\\\\\")")
  for (code in hostile) {
    html <- render_markdown(fenced(code), highlight = TRUE)
    expect_false(grepl("<script|<img", html), label = code)
    expect_identical(without_spans(html), render_markdown(fenced(code)), label = code)
  }
  expect_identical(render_markdown(fenced("`{`(a = \"}\\\\\")"), "latex", highlight = TRUE),
                   paste0("\\begin{Verbatim}[breaklines,breakanywhere,commandchars=\\\\\\{\\}]\n",
                          "\\HLfu{`\\HLob{}`}(\\HLat{a} \\HLop{=} ",
                          "\\HLst{\"\\HLcb{}\\HLbs{}\\HLbs{}\"})\n\\end{Verbatim}\n"))
})

test_that("knitted R code is in colour from R's parser; the tree and listings do not change", {
  folder <- tempfile("knitted-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  rmd <- file.path(folder, "doc.Rmd")
  writeLines(c("```{r}", "x <- round(pi, digits = 2)", "x", "```"), rmd)
  out <- file.path(folder, "doc.html")
  for (evaluate in c(TRUE, FALSE)) {
    render_file(rmd, out, evaluate = evaluate)
    html <- paste(readLines(out), collapse = "\n")
    expect_true(grepl(span("at", "digits"), html, fixed = TRUE), label = evaluate)
  }
  doc <- fenced("f(a = 1)")
  tree <- parse_markdown(doc)
  code <- code_elements(doc)
  prose <- prose_lines(doc)
  render_markdown(doc, highlight = TRUE)
  render_markdown(doc, "latex", standalone = TRUE)
  expect_identical(parse_markdown(doc), tree)
  expect_identical(code_elements(doc), code)
  expect_identical(prose_lines(doc), prose)
})

test_that("past the parser's budget, R code gets the tokenizer's tokens", {
  skip_under_gctorture()
  budget <- getFromNamespace("parser_budget", "scrivlet")
  tokens <- getFromNamespace("r_code_tokens", "scrivlet")
  statements <- budget[["statements"]] - budget[["block"]]
  inside <- strrep("x\n", statements - 1)
  expect_true(is.integer(tokens(inside)[[1]]))
  expect_null(tokens(strrep("x\n", statements + 1))[[1]])
  comments <- strrep("#\n", budget[["comment_lines"]])
  expect_true(is.integer(tokens(comments)[[1]]))
  expect_null(tokens(paste0(comments, "#\n"))[[1]])
  # Blocks are counted in document order: the later ones go past it.
  nearly <- strrep("x\n", budget[["statements"]] - 10)
  expect_identical(vapply(tokens(c("f(a = 1)\n", nearly, "g(b = 2)\n")), is.null, TRUE),
                   c(FALSE, FALSE, TRUE))
  expect_identical(vapply(tokens(c("f(a = 1)\n", inside)), is.null, TRUE), c(FALSE, TRUE))
})

test_that("outside a UTF-8 locale R code gets the tokenizer's tokens", {
  skip_under_gctorture()
  in_locale <- function(locale) {
    script <- tempfile(fileext = ".R")
    result <- tempfile(fileext = ".rds")
    on.exit(unlink(c(script, result)))
    writeLines(sprintf("saveRDS(scrivlet::render_markdown(%s, highlight = TRUE), %s)",
                       deparse(fenced("f(a = 1)")), deparse(result)), script)
    status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                      env = c(paste0("LC_ALL=", locale),
                              paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":")))))
    if (status != 0) sprintf("Rscript exited with status %d", status) else readRDS(result)
  }
  plain <- in_locale("C")
  utf8 <- in_locale("C.UTF-8")
  expect_identical(plain, render_raw(fenced("f(a = 1)"), highlight = TRUE))
  expect_identical(utf8, render_markdown(fenced("f(a = 1)"), highlight = TRUE))
  expect_false(identical(plain, utf8))
})
