fence <- function(info, code = "x") paste0("```", info, "\n", code, "\n```")

test_that("attributed code blocks render with their attributes in HTML", {
  cases <- list(
    list(fence("{.r}", "a < b & \"c\" 'd'"), FALSE,
         "<pre><code class=\"language-r\">a &lt; b &amp; &quot;c&quot; 'd'\n</code></pre>\n"),
    list(fence("{.r #x k=v}"), FALSE, '<pre><code class="language-r" id="x" k="v">x\n</code></pre>\n'),
    list(fence("{r}"), FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list(fence("{}"), FALSE, "<pre><code>x\n</code></pre>\n"),
    list(fence("{-}"), FALSE, '<pre><code class="language-unnumbered">x\n</code></pre>\n'),
    list(fence("{ =html}"), FALSE, "<pre><code>x\n</code></pre>\n"),
    list(fence("{.r {x}}"), FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list(fence('{r, eval = getRversion() >= "3.5.0"}'), FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list(fence("{ .r  }"), FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list(fence("{.r\t.x title=\"a b\"}"), FALSE,
         '<pre><code class="language-r x" title="a b">x\n</code></pre>\n'),
    list("~~~ {.r}\nx\n~~~", FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list("```{.r}\n```", FALSE, '<pre><code class="language-r"></code></pre>\n'),
    list("```{.r}\nx", FALSE, '<pre><code class="language-r">x\n</code></pre>\n'),
    list(fence("{.r}"), TRUE, '<pre data-sourcepos="1:1-3:3"><code class="language-r">x\n</code></pre>\n'),
    list(paste0("text\n\n", fence("{.r}")), FALSE,
         '<p>text</p>\n<pre><code class="language-r">x\n</code></pre>\n'),
    list("- ```{.r}\n  x\n  ```", FALSE,
         '<ul>\n<li>\n<pre><code class="language-r">x\n</code></pre>\n</li>\n</ul>\n'),
    list("> ```{.r}\n> x\n> ```", TRUE,
         paste0('<blockquote data-sourcepos="1:1-3:5">\n',
                '<pre data-sourcepos="1:3-3:5"><code class="language-r">x\n</code></pre>\n',
                "</blockquote>\n"))
  )
  for (case in cases) {
    got <- html(case[[1]], "attributes", sourcepos = case[[2]])
    expect_identical(got, case[[3]], label = encodeString(case[[1]]))
  }
})

test_that("code blocks without an attribute group stay the engine's", {
  cases <- c(fence("{=html}"), fence("{=}"), fence("r {.x}"), fence("{.r"), fence("{.r} x"),
             fence("r"), fence(""), "    {.r}\n", "`{.r}`")
  for (text in cases) {
    expect_identical(html(text, "attributes"), html(text), label = encodeString(text))
  }
})

test_that("claimed blocks are ordinary code blocks in the other formats", {
  text <- paste0("Para\n\n", fence("{.r #x k=\"a b\"}", "a <- 1"))
  for (format in 2:6) {
    expect_identical(render_raw(text, format, extensions = "attributes"), render_raw(text, format),
                     label = paste("format", format))
  }
  expect_match(render_raw(text, 2L, extensions = "attributes"),
               '<code_block info="{.r #x k=&quot;a b&quot;}"', fixed = TRUE)
  expect_match(render_raw(text, 4L, extensions = "attributes"), '``` {.r #x k="a b"}', fixed = TRUE)
})

test_that("a knitr chunk's brace group gives the language class and nothing else", {
  cases <- list(
    list("{r}", "language-r"),
    list("{r label, echo=FALSE}", "language-r"),
    list("{r, echo = FALSE, fig.cap = \"A <b> plot\"}", "language-r"),
    list("{python}", "language-python"),
    list("{ Rcpp }", "language-Rcpp"),
    list("{r_2 #x .y}", "language-r_2")
  )
  for (case in cases) {
    text <- fence(case[[1]], "a <- 1")
    expect_identical(html(text, "attributes"),
                     sprintf('<pre><code class="%s">a &lt;- 1\n</code></pre>\n', case[[2]]),
                     label = case[[1]])
    expect_identical(latex(text, "attributes"), latex(text), label = case[[1]])
    expect_identical(code_raw(text, extensions = "attributes")$info, case[[1]], label = case[[1]])
    expect_identical(tree_raw(text, extensions = "attributes")$children[[1]]$info, case[[1]])
  }
  # Groups that open otherwise keep the attribute meaning.
  others <- list(
    list("{r.x}", "<pre><code r.x>"),
    list("{.r #id k=v}", '<pre><code class="language-r" id="id" k="v">'),
    list("{r=1}", '<pre><code r="1">'),
    list("{,r}", "<pre><code>")
  )
  for (case in others) {
    expect_true(startsWith(html(fence(case[[1]]), "attributes"), case[[2]]), label = case[[1]])
  }
})

test_that("a chunk's #| option lines are options: no rendered code block shows them", {
  x <- c("```{r plot}", "#| fig-cap: A", "  #| echo: false", "x <- 1", "#| not an option now", "```")
  expect_identical(render_markdown(x, extensions = "attributes"),
                   "<pre><code class=\"language-r\">x &lt;- 1\n#| not an option now\n</code></pre>\n")
  expect_identical(render_markdown(x, format = "latex", extensions = "attributes"),
                   "\\begin{Verbatim}[breaklines,breakanywhere]\nx <- 1\n#| not an option now\n\\end{Verbatim}\n")
  expect_false(grepl("fig-cap", render_markdown(x, format = "man", extensions = "attributes"),
                     fixed = TRUE))
  # The source stays as written in CommonMark, the tree and the code listing.
  expect_match(render_markdown(x, format = "commonmark", extensions = "attributes"),
               "#| fig-cap: A", fixed = TRUE)
  source <- "#| fig-cap: A\n  #| echo: false\nx <- 1\n#| not an option now\n"
  expect_identical(parse_markdown(x, extensions = "attributes")$children[[1]]$literal, source)
  expect_identical(code_elements(x)$literal, source)
  # Only a chunk's: a code block of attributes or a plain fence keeps them.
  for (fence in c("```{.r}", "```r"))
    expect_identical(render_markdown(c(fence, "#| x", "y", "```"), extensions = "attributes"),
                     sprintf("<pre><code class=\"language-r\">#| x\ny\n</code></pre>\n"),
                     label = fence)
})

test_that("a chunk header that holds a backtick opens the chunk, after prose too", {
  headers <- c("```{r x, fig.cap = \"The `f()` call\"}", "````{r, fig.cap = 'a ``b`` c'}",
               "  ```{python y, note = \"`z`\"}")
  for (header in headers) {
    fence <- sub("^ *(`+).*$", "\\1", header)
    doc <- c("Intro text.", header, "x <- 1", fence, "", "Prose *here*.", "", "```{r}",
             "y <- 2", "```", "After.")
    text <- paste(doc, collapse = "\n")
    out <- html(text, c("table", "attributes"))
    expect_true(grepl("<p>Intro text.</p>\n<pre><code class=\"language-", out, fixed = TRUE),
                label = header)
    expect_true(grepl("x &lt;- 1\n</code></pre>\n<p>Prose <em>here</em>.</p>", out, fixed = TRUE),
                label = header)
    expect_true(grepl("y &lt;- 2\n</code></pre>\n<p>After.</p>", out, fixed = TRUE), label = header)
    code <- code_raw(text, extensions = c("table", "attributes"))
    expect_identical(code$type, c("code_block", "code_block"), label = header)
    expect_identical(code$info[[1]], trimws(sub("^ *`+", "", header)), label = header)
    expect_identical(code$literal, c("x <- 1\n", "y <- 2\n"), label = header)
    tree <- tree_raw(text, extensions = c("table", "attributes"))
    expect_identical(vapply(tree$children, `[[`, "", "type"),
                     c("paragraph", "code_block", "paragraph", "code_block", "paragraph"),
                     label = header)
    # CommonMark itself reads no fence there, with the default extensions.
    expect_false(grepl("<p>Prose <em>here</em>.</p>", html(text, c("table")), fixed = TRUE),
                 label = header)
  }
  # A fenced block whose info string is no chunk's group stays CommonMark's.
  for (header in c("```r `x`", "```{.r `x`}", "```{=html `x`}", "```{r `x`} tail"))
    expect_identical(code_raw(paste(header, "code", "```", sep = "\n"),
                              extensions = "attributes")$type[[1]], "code", label = header)
  rendered <- render_markdown(c("Intro.", "```{r x, fig.cap = \"`f()`\"}", "1", "```", "",
                                "Prose."), extensions = TRUE)
  expect_true(grepl("<p>Intro.</p>\n<pre><code class=\"language-r\">1\n</code></pre>\n<p>Prose.</p>",
                    rendered, fixed = TRUE))
})
