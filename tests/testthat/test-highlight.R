# Code in colour: the tokens of each language as HTML spans, the same text
# as without them, and the LaTeX commands of a page that compiles.

# The code element's content of a block of language `lang`, highlighted.
highlighted <- function(lang, code, ...) {
  out <- render_markdown(paste0("```", lang, "\n", code, "\n```\n"), highlight = TRUE, ...)
  sub("\n</code></pre>\n$", "", sub("^<pre><code[^>]*>", "", out))
}
span <- function(cls, text) sprintf("<span class=\"%s\">%s</span>", cls, text)
without_spans <- function(html) gsub("<span class=\"[a-z]+\">|</span>", "", html)

token_cases <- list(
  list("r", "x <- 1.5e-3 + 0x1F + 2L + 1i",
       paste0("x ", span("op", "&lt;-"), " ", span("dv", "1.5e-3"), " ", span("op", "+"), " ",
              span("dv", "0x1F"), " ", span("op", "+"), " ", span("dv", "2L"), " ",
              span("op", "+"), " ", span("dv", "1i"))),
  list("r", "f <- function(x) if (x) NULL else NA_real_",
       paste0("f ", span("op", "&lt;-"), " ", span("kw", "function"), "(x) ", span("kw", "if"),
              " (x) ", span("cn", "NULL"), " ", span("kw", "else"), " ", span("cn", "NA_real_"))),
  list("r", "y <- r\"(a \"b\" c)\" # note",
       paste0("y ", span("op", "&lt;-"), " ", span("st", "r&quot;(a &quot;b&quot; c)&quot;"), " ",
              span("co", "# note"))),
  list("r", "`my var` <- x$y %>% g()",
       paste0("`my var` ", span("op", "&lt;-"), " x", span("op", "$"), "y ",
              span("op", "%&gt;%"), " ", span("fu", "g"), "()")),
  # As R's parser reads them: return() is a call, T a name.
  list("r", "return(T)", paste0(span("fu", "return"), "(T)")),
  list("R", "my.fun(.5, 'a\\'b')",
       paste0(span("fu", "my.fun"), "(", span("dv", ".5"), ", ", span("st", "'a\\'b'"), ")")),
  list("cpp", "// c\nint main() { /* b */ return x->y; }",
       paste0(span("co", "// c"), "\n", span("kw", "int"), " ", span("fu", "main"), "() { ",
              span("co", "/* b */"), " ", span("kw", "return"), " x", span("op", "-&gt;"),
              "y; }")),
  list("Rcpp", "#include <Rcpp.h>\nusing namespace Rcpp;",
       paste0(span("pp", "#include &lt;Rcpp.h&gt;"), "\n", span("kw", "using"), " ",
              span("kw", "namespace"), " Rcpp;")),
  list("c", "char c = '\\n'; double d = 1.0f;",
       paste0(span("kw", "char"), " c ", span("op", "="), " ", span("st", "'\\n'"), "; ",
              span("kw", "double"), " d ", span("op", "="), " ", span("dv", "1.0f"), ";")),
  list("bash", "for f in *.R; do echo \"$f\" ${HOME}; done # end",
       paste0(span("kw", "for"), " f ", span("kw", "in"), " *.R; ", span("kw", "do"), " ",
              span("kw", "echo"), " ", span("st", "&quot;$f&quot;"), " ", span("va", "${HOME}"),
              "; ", span("kw", "done"), " ", span("co", "# end"))),
  list("sh", "a=b#c; test -f $1",
       paste0("a", span("op", "="), "b#c; ", span("kw", "test"), " -f ", span("va", "$1"))),
  list("yaml", "title: \"A: b\"\noutput:\n  html_document:\n    toc: yes\nn: -2.5\n- 'q' # c",
       paste0(span("at", "title"), ": ", span("st", "&quot;A: b&quot;"), "\n", span("at", "output"),
              ":\n  ", span("at", "html_document"), ":\n    ", span("at", "toc"), ": ",
              span("cn", "yes"), "\n", span("at", "n"), ": ", span("dv", "-2.5"), "\n",
              span("op", "-"), " ", span("st", "'q'"), " ", span("co", "# c"))),
  list("yml", "url: http://x.org/#a", paste0(span("at", "url"), ": http://x.org/#a")),
  list("sql", "SELECT count(*) FROM t WHERE a IS NULL -- c\n/* b */",
       paste0(span("kw", "SELECT"), " count(", span("op", "*"), ") ", span("kw", "FROM"), " t ",
              span("kw", "WHERE"), " a ", span("kw", "IS"), " ", span("cn", "NULL"), " ",
              span("co", "-- c"), "\n", span("co", "/* b */"))),
  list("python", "def f(x=None):\n    '''doc'''\n    return x ** 2  # c",
       paste0(span("kw", "def"), " ", span("fu", "f"), "(x", span("op", "="), span("cn", "None"),
              "):\n    ", span("st", "'''doc'''"), "\n    ", span("kw", "return"), " x ",
              span("op", "**"), " ", span("dv", "2"), "  ", span("co", "# c"))),
  list("json", "{\"k\": [true, -1.5e2, \"v\"], \"n\" : null}",
       paste0("{", span("at", "&quot;k&quot;"), ": [", span("cn", "true"), ", ",
              span("dv", "-1.5e2"), ", ", span("st", "&quot;v&quot;"), "], ",
              span("at", "&quot;n&quot;"), " : ", span("cn", "null"), "}")),
  list("html", "<p class='x' hidden>a &lt; b</p><!-- c -->",
       paste0(span("kw", "&lt;p"), " ", span("at", "class"), "=", span("st", "'x'"), " ",
              span("at", "hidden"), span("kw", "&gt;"), "a ", span("cn", "&amp;lt;"), " b",
              span("kw", "&lt;/p"), span("kw", "&gt;"), span("co", "&lt;!-- c --&gt;"))),
  list("xml", "<?xml version=\"1.0\"?><a:b/>",
       paste0(span("kw", "&lt;?xml"), " ", span("at", "version"), "=",
              span("st", "&quot;1.0&quot;"), span("kw", "?&gt;"), span("kw", "&lt;a:b"),
              span("kw", "/&gt;"))),
  # A name the highlighter does not know, and none: the text as it was.
  list("fortran", "x = 1 ! c", "x = 1 ! c"),
  list("", "if (x) 1", "if (x) 1")
)

test_that("each language's tokens become spans of their class", {
  for (case in token_cases) {
    expect_identical(highlighted(case[[1]], case[[2]]), case[[3]],
                     label = paste(case[[1]], case[[2]]))
    # Without the spans, the text is byte for byte the unhighlighted one.
    plain <- render_markdown(paste0("```", case[[1]], "\n", case[[2]], "\n```\n"))
    expect_identical(without_spans(render_markdown(paste0("```", case[[1]], "\n", case[[2]],
                                                          "\n```\n"), highlight = TRUE)),
                     plain, label = case[[1]])
  }
})

test_that("the text of any code stays text, whatever its tokens", {
  vectors <- c("\"</span><script>alert(1)</script>\"", "# </code></pre><script>x</script>",
               "'<img src=x onerror=alert(1)>'", "<span class=\"kw\">", "x <- '\n", "\"\\",
               "/* unclosed", "<!-- unclosed", "r\"(unclosed", "<a b=\"", "r\"-[x]-\"", "`\n")
  for (lang in c("r", "cpp", "bash", "yaml", "sql", "python", "json", "html")) {
    for (code in vectors) {
      doc <- paste0("```", lang, "\n", code, "\n```\n")
      html <- render_markdown(doc, highlight = TRUE)
      expect_false(grepl("<script|<img", html), label = paste(lang, code))
      expect_identical(without_spans(html), render_markdown(doc), label = paste(lang, code))
      expect_identical(lengths(regmatches(html, gregexpr("<span", html, fixed = TRUE))),
                       lengths(regmatches(html, gregexpr("</span>", html, fixed = TRUE))),
                       label = paste(lang, code))
    }
  }
  # Bytes that are not ASCII are never split by a token's end.
  expect_identical(highlighted("r", "\u00e9t\u00e9 <- \"\u00fc\""),
                   paste0("\u00e9t\u00e9 ", span("op", "&lt;-"), " ", span("st", "&quot;\u00fc&quot;")))
})

test_that("attributed and knitr code blocks keep their attributes and lose their option lines", {
  doc <- paste0("```{.r #code .extra}\nx <- 1\n```\n\n```{r label, echo=FALSE}\n#| eval: false\n",
                "f(x)\n```\n")
  expect_identical(render_markdown(doc, extensions = "attributes", highlight = TRUE),
                   paste0("<pre><code class=\"language-r extra\" id=\"code\">x ",
                          span("op", "&lt;-"), " ", span("dv", "1"), "\n</code></pre>\n",
                          "<pre><code class=\"language-r\">", span("fu", "f"), "(x)\n",
                          "</code></pre>\n"))
  expect_identical(render_markdown("```r\nx\n```\n", sourcepos = TRUE, highlight = TRUE),
                   "<pre data-sourcepos=\"1:1-3:3\"><code class=\"language-r\">x\n</code></pre>\n")
})

test_that("fragments are as before unless asked; pages are in colour unless asked not to", {
  doc <- paste0("# T\n\n```r\nif (x) y <- \"s\" # c\n```\n\n```{.python}\nimport os\n```\n\n",
                "```\nplain\n```\n\nText `f(x)`.\n")
  exts <- c(default_extensions, "attributes")
  for (format in c("html", "latex")) {
    before <- render_markdown(doc, format, extensions = exts)
    expect_identical(render_markdown(doc, format, extensions = exts, highlight = FALSE), before)
    expect_identical(render_markdown(doc, format, extensions = exts, smart = TRUE,
                                     highlight = FALSE),
                     render_markdown(doc, format, extensions = exts, smart = TRUE))
    expect_false(identical(render_markdown(doc, format, extensions = exts, highlight = TRUE),
                           before))
    page <- render_markdown(doc, format, extensions = exts, standalone = TRUE)
    off <- render_markdown(doc, format, extensions = exts, standalone = TRUE, highlight = FALSE)
    mark <- if (format == "html") "<span class=\"kw\">if</span>" else "\\HLkw{if}"
    expect_true(grepl(mark, page, fixed = TRUE), label = format)
    expect_false(grepl(mark, off, fixed = TRUE), label = format)
  }
  # The default style holds the classes.
  expect_true(grepl("span.kw", render_markdown(doc, standalone = TRUE), fixed = TRUE))
  # Other formats do not change.
  for (format in c("xml", "man", "commonmark", "text"))
    expect_identical(render_markdown(doc, format, highlight = TRUE), render_markdown(doc, format))
  for (bad in list(NA, "yes", c(TRUE, TRUE), 1))
    expect_error(render_markdown(doc, highlight = bad), "'highlight' must be TRUE or FALSE.",
                 fixed = TRUE)
  expect_error(render_markdown(doc, standalone = TRUE, highlight = NA),
               "'highlight' must be TRUE or FALSE.", fixed = TRUE)
})

test_that("the tree, the code listing and the prose lines do not change", {
  doc <- "```r\nx <- 1\n```\n\nText.\n"
  tree <- parse_markdown(doc)
  code <- code_elements(doc)
  prose <- prose_lines(doc)
  render_markdown(doc, highlight = TRUE)
  render_markdown(doc, "latex", standalone = TRUE)
  expect_identical(parse_markdown(doc), tree)
  expect_identical(code_elements(doc), code)
  expect_identical(prose_lines(doc), prose)
  expect_identical(code$literal[code$type == "code_block"], "x <- 1\n")
})

test_that("R Markdown renders in colour by default, Markdown files as fragments do not", {
  folder <- tempfile("highlight-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  rmd <- file.path(folder, "doc.Rmd")
  md <- file.path(folder, "doc.md")
  writeLines(c("```{r}", "x <- 1", "```"), rmd)
  writeLines(c("```r", "x <- 1", "```"), md)
  out <- file.path(folder, "out.html")
  coloured <- paste0("x ", span("op", "&lt;-"), " ", span("dv", "1"))
  for (evaluate in c(FALSE, TRUE)) {
    render_file(rmd, out, evaluate = evaluate)
    expect_true(grepl(coloured, paste(readLines(out), collapse = "\n"), fixed = TRUE))
    render_file(rmd, out, evaluate = evaluate, highlight = FALSE)
    expect_true(grepl("x &lt;- 1", paste(readLines(out), collapse = "\n"), fixed = TRUE))
  }
  render_file(md, out)
  expect_identical(readLines(out), c("<pre><code class=\"language-r\">x &lt;- 1", "</code></pre>"))
  render_file(md, out, highlight = TRUE)
  expect_true(grepl(coloured, paste(readLines(out), collapse = "\n"), fixed = TRUE))
  render_file(md, out, standalone = TRUE)
  expect_true(grepl(coloured, paste(readLines(out), collapse = "\n"), fixed = TRUE))
})

test_that("highlighted LaTeX keeps backslashes and braces as text and compiles", {
  skip_if(Sys.which("pdflatex") == "", "no pdflatex")
  code <- c("```r", "f <- function(x) { x$a[[\"\\\\end{Verbatim}\"]] } # 100% {", "```", "",
            "```cpp", "#include <x>", "int f() { return '\\\\'; } // ~^_&$#", "```", "",
            "```yaml", "a: {b: 1}", "```", "", "```bash", "echo ${HOME} \\", "```", "",
            "```sql", "SELECT 'x' -- c", "```", "", "```python", "'''a", "b'''", "```", "",
            "```json", "{\"a\": null}", "```", "", "```html", "<a href=\"x\">y</a>", "```")
  doc <- paste(code, collapse = "\n")
  body <- render_markdown(doc, "latex", highlight = TRUE)
  expect_true(grepl(paste0("\\HLst{\"\\HLbs{}\\HLbs{}end\\HLob{}Verbatim\\HLcb{}\"}]] ",
                           "\\HLcb{} \\HLco{# 100% \\HLob{}}\n\\end{Verbatim}"), body, fixed = TRUE))
  expect_true(grepl("\\HLco{// ~^_&$#}", body, fixed = TRUE))
  # A multi-line token is closed before each line end.
  expect_true(grepl("\\HLst{'''a}\n\\HLst{b'''}", body, fixed = TRUE))
  page <- render_markdown(doc, "latex", standalone = TRUE)
  expect_true(grepl("\\usepackage{xcolor}", page, fixed = TRUE))
  result <- pdflatex_twice(page)
  expect_null(result$errors)
  # Without code of a known language, the preamble holds no token commands.
  expect_false(grepl("\\HLkw", render_markdown("```\nx\n```\n", "latex", standalone = TRUE),
                     fixed = TRUE))
  # A footnote's code is text inside \footnote, as before.
  note <- "A[^1].\n\n[^1]: See\n\n    ```r\n    x <- 1\n    ```\n"
  expect_identical(render_markdown(note, "latex", footnotes = TRUE, highlight = TRUE),
                   render_markdown(note, "latex", footnotes = TRUE))
})
