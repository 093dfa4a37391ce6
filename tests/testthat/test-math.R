render_math <- function(text, format = 1L, extensions = "math", sourcepos = FALSE) {
  render_raw(text, format, sourcepos = sourcepos, extensions = extensions)
}

# The XML lines that name the given node types, without their indentation.
xml_nodes <- function(text, types, extensions = "math") {
  xml <- strsplit(render_math(text, 2L, extensions, sourcepos = TRUE), "\n")[[1]]
  pattern <- paste0("^ *<(", paste(types, collapse = "|"), ")[ />]")
  trimws(grep(pattern, xml, value = TRUE))
}

test_that("inline and display math follow the dollar rules", {
  cases <- list(
    list("$x$", "\\(x\\)"),
    list("$$x$$", "$$x$$"),
    list("a $x$ b $$y$$ c", "a \\(x\\) b $$y$$ c"),
    list("$ x$", "$ x$"),
    list("$x $", "$x $"),
    list("$\tx$", "$\tx$"),
    list("$$ x$$", "$$ x$$"),
    list("$$x $$", "$$x $$"),
    list("$5 and $10", "$5 and $10"),
    list("a$x$", "a$x$"),
    list("($x$)", "(\\(x\\))"),
    list("a\n$x$", "a\n\\(x\\)"),
    list("\u00a0$x$", "\u00a0$x$"),
    list("\u00e9$x$", "\u00e9$x$"),
    list("$x$5", "$x$5"),
    list("$x$$", "$x$$"),
    list("$x$a", "$x$a"),
    list("$x$.", "\\(x\\)."),
    list("$$x$y$$", "$$x$y$$"),
    list("$$x$$5", "$$x$$5"),
    list("$`a`$", "$<code>a</code>$"),
    list("$$`a`$$", "$$`a`$$"),
    list("$a\\$b$", "\\(a\\$b\\)"),
    list("\"$\" or \"^\", escape them: `\\$`", "&quot;$&quot; or &quot;^&quot;, escape them: <code>\\$</code>"),
    list("\\$x$", "$x$"),
    list("$$$$", "$$$$"),
    list("$", "$"),
    list("$$", "$$"),
    list("a $", "a $"),
    list("$x", "$x"),
    list("$$x$", "$$x$"),
    list("$*a* _b_ `c` \\d$", "\\(*a* _b_ `c` \\d\\)"),
    list("*$x$*", "<em>\\(x\\)</em>"),
    list("a * $x$ *", "a * \\(x\\) *"),
    list("`$x$`", "<code>$x$</code>"),
    list("[a]($x$)", "<a href=\"$x$\">a</a>"),
    list("a <span a=\"$x$\">", "a <span a=\"$x$\">"),
    list("$x\ny$", "\\(x\ny\\)"),
    list("$x\n\ny$", "$x</p>\n<p>y$")
  )
  for (case in cases) {
    expect_identical(render_math(case[[1]]), paste0("<p>", case[[2]], "</p>\n"),
                     label = encodeString(case[[1]], quote = "'"))
  }
})

test_that("an opening dollar follows blanks or punctuation, and a closing one no letter", {
  cases <- list(
    list("*$x$*", "<em>\\(x\\)</em>"),
    list("**$x$**", "<strong>\\(x\\)</strong>"),
    list("\"$x$\"", "&quot;\\(x\\)&quot;"),
    list("[$x$]", "[\\(x\\)]"),
    list("-$x$", "-\\(x\\)"),
    list("$x$-$y$", "\\(x\\)-\\(y\\)"),
    list("a/$x$, $y$.", "a/\\(x\\), \\(y\\)."),
    # Prices, shell variables and data-frame columns stay text.
    list("$5 and $10", "$5 and $10"),
    list("US$5", "US$5"),
    list("$HOME", "$HOME"),
    list("echo $HOME and $PATH", "echo $HOME and $PATH"),
    list("df$col$sub", "df$col$sub"),
    list("df$col$x", "df$col$x"),
    list("It costs $10 for df$col.", "It costs $10 for df$col."),
    list("m/s$^2$", "m/s$^2$"),
    list("a1$x$", "a1$x$"),
    list("\u00e9$x$", "\u00e9$x$"),
    list("$x$y", "$x$y"),
    list("$x$1", "$x$1"),
    list("$x$\u00e9", "\\(x\\)\u00e9")
  )
  for (case in cases)
    expect_identical(render_math(case[[1]]), paste0("<p>", case[[2]], "</p>\n"),
                     label = encodeString(case[[1]], quote = "'"))
})

test_that("display math may stand between blanks, inline math may not", {
  # HTML writes display math with its dollars, so LaTeX shows what was parsed.
  cases <- list(
    list("$$ x $$", "$$ x $$", "$$ x $$"),
    list("$$ x$$", "$$ x$$", "$$ x$$"),
    list("$$x $$", "$$x $$", "$$x $$"),
    list("$$\t\\hat{u}_{it} + \\hat{v}_{it} $$", "$$\t\\hat{u}_{it} + \\hat{v}_{it} $$",
         "$$\t\\hat{u}_{it} + \\hat{v}_{it} $$"),
    list("a $$ x\ny = 1 $$ b", "a $$ x\ny = 1 $$ b", "a $$ x\ny = 1 $$ b"),
    list("$$\nx *y* z\n$$", "$$\nx *y* z\n$$", "$$\nx *y* z\n$$"),
    list("$$ $$", "$$ $$", "\\$\\$ \\$\\$"),
    list("$$ \n $$", "$$\n$$", "\\$\\$\n\\$\\$"),
    list("$$ a $ b $$", "$$ a $ b $$", "\\$\\$ a \\$ b \\$\\$"),
    list("$$ \\mbox{ ($L_1$) } x $$", "$$ \\mbox{ ($L_1$) } x $$", "$$ \\mbox{ ($L_1$) } x $$"),
    list("$$\\text{if $a$}\\\\\n$$ b", "$$\\text{if $a$}\\\\\n$$ b", "$$\\text{if $a$}\\\\\n$$ b"),
    list("$$ \\mbox{$a$} $ b $$", "$$ \\mbox{\\(a\\)} $ b $$", "\\$\\$ \\textbackslash{}mbox\\{\\(a\\)\\} \\$ b \\$\\$"),
    list("$$ \\{ $a$ \\} $$", "$$ { \\(a\\) } $$", "\\$\\$ \\{ \\(a\\) \\} \\$\\$"),
    list("$$ {a} $b$ $$", "$$ {a} \\(b\\) $$", "\\$\\$ \\{a\\} \\(b\\) \\$\\$"),
    list("$$ \\mbox{$a$ b", "$$ \\mbox{\\(a\\) b", "\\$\\$ \\textbackslash{}mbox\\{\\(a\\) b"),
    list("$ x $", "$ x $", "\\$ x \\$"),
    list("$x $", "$x $", "\\$x \\$"),
    list("$ x$", "$ x$", "\\$ x\\$"),
    list("$x$", "\\(x\\)", "\\(x\\)"),
    list("costs $5 and $10", "costs $5 and $10", "costs \\$5 and \\$10"),
    list("df$col and df$row", "df$col and df$row", "df\\$col and df\\$row")
  )
  for (case in cases) {
    label <- encodeString(case[[1]], quote = "'")
    expect_identical(render_math(case[[1]]), paste0("<p>", case[[2]], "</p>\n"), label = label)
    expect_identical(render_math(case[[1]], 6L), paste0(case[[3]], "\n"), label = label)
  }
  # Emphasis characters inside stay math, where they used to make <em>.
  expect_identical(render_math("$$ \\hat{u}_{it} + \\hat{v}_{it} $$"),
                   "<p>$$ \\hat{u}_{it} + \\hat{v}_{it} $$</p>\n")
  expect_identical(xml_nodes("a $$ x\ny $$", "math_display"),
                   "<math_display sourcepos=\"1:3-1:11\" />")
})

test_that("math nodes keep raw text, types and source positions", {
  cases <- list(
    list("$x$", "<math_inline sourcepos=\"1:1-1:3\" />"),
    list("ab $$xy$$", "<math_display sourcepos=\"1:4-1:9\" />"),
    list("a\n  b ($xyz$)", "<math_inline sourcepos=\"2:4-2:8\" />"),
    list("ab $x\ny$", "<math_inline sourcepos=\"1:4-1:8\" />"),
    list("$$a\nbc\nd$$", "<math_display sourcepos=\"1:1-1:10\" />"),
    list("# $x$", "<math_inline sourcepos=\"1:3-1:5\" />"),
    list("> - $x$", "<math_inline sourcepos=\"1:5-1:7\" />"),
    list("\\begin{a}\nx\n\\end{a}", "<math_env sourcepos=\"1:1-3:7\" />"),
    list("> \\begin{a}\n> x\n> \\end{a}  ", "<math_env sourcepos=\"1:3-3:11\" />")
  )
  for (case in cases) {
    expect_identical(xml_nodes(case[[1]], c("math_inline", "math_display", "math_env")),
                     case[[2]], label = encodeString(case[[1]], quote = "'"))
  }

  # The text of multi-line math keeps its line feed; the plain text output
  # shows it unchanged.
  expect_identical(render_math("ab $x\ny$", 5L), "ab $x\ny$\n")
  expect_identical(xml_nodes("$$x$$", c("paragraph", "math_display")),
                   c("<paragraph sourcepos=\"1:1-1:5\">",
                     "<math_display sourcepos=\"1:1-1:5\" />"))
})

test_that("paragraphs made only of LaTeX environments are promoted", {
  env <- "<math_env"
  cases <- list(
    list("\\begin{equation}\nx = 1\n\\end{equation}", TRUE),
    list("\\begin{a}\\end{a}", TRUE),
    list("\\begin{a}\n\\end{a}\n\\begin{b}\n\\end{b}", TRUE),
    list("\\begin{a}\n\\end{b}", TRUE),
    list("\\begin{a}\n\\begin{b}\nx\n\\end{b}\n\\end{a}", TRUE),
    list("\\begin{a}\nx\n\\end{a} trailing", TRUE),
    list("\\begin{a}  \nx\n\\end{a}", TRUE),
    list("\\begin{a}\r\nx\r\n\\end{a}\r\n", TRUE),
    list("\\begin{}\\end{}", TRUE),
    list("\\begin{a}\n$x$ *y*\n\\end{a}", TRUE),
    list("\\begin{a} x\n\\end{a}", FALSE),
    list("\\begin{a}\nx", FALSE),
    list("\\begin{a}", FALSE),
    list("\\begin{}", FALSE),
    list("\\end{a}", FALSE),
    list("\\begin{a}\\end{a}\\end{b}", FALSE),
    list("\\begin{a}\\end{a} x", FALSE),
    list("\\begin{a}\n\\end{a}\ntext", FALSE),
    list("x \\begin{a}\\end{a}", FALSE),
    list("\\begin{a}\\end{a}\n\\begin{b}", FALSE),
    list("\\begin{a}\\end{a}\n===", FALSE),
    list("    \\begin{a}\\end{a}", FALSE),
    list("```\n\\begin{a}\\end{a}\n```", FALSE),
    list("<div>\n\\begin{a}\\end{a}\n</div>", FALSE)
  )
  for (case in cases) {
    out <- render_math(case[[1]], 2L)
    expect_identical(grepl(env, out, fixed = TRUE), case[[2]],
                     label = encodeString(case[[1]], quote = "'"))
    if (case[[2]])
      expect_false(grepl("<paragraph", out, fixed = TRUE))
  }

  # The environment's text is the raw source of the paragraph, inline math
  # and emphasis markers included.
  expect_identical(render_math("\\begin{a}\n$x$ *y*\n\\end{a}\n\n"),
                   "<p>\\begin{a}\n$x$ *y*\n\\end{a}</p>\n")
})

test_that("environment paragraphs are promoted wherever they stand", {
  cases <- list(
    list("> \\begin{a}\n> x\n> \\end{a}", c("block_quote", "math_env")),
    list("- \\begin{a}\\end{a}\n- b", c("list", "item", "math_env", "item", "paragraph")),
    list("1. a\n\n   \\begin{a}\n   \\end{a}", c("list", "item", "paragraph", "math_env")),
    list("> > \\begin{a}\\end{a}\n>\n> b", c("block_quote", "block_quote", "math_env", "paragraph")),
    list("a\n\n\\begin{a}\\end{a}\n\n\\begin{b}\\end{b}\n\nc",
         c("paragraph", "math_env", "math_env", "paragraph"))
  )
  types <- c("paragraph", "block_quote", "list", "item", "math_env")
  for (case in cases) {
    found <- sub("^<([a-z_]+).*", "\\1", xml_nodes(case[[1]], types))
    expect_identical(found, case[[2]], label = encodeString(case[[1]], quote = "'"))
  }

  footnote <- render_raw("a[^1]\n\n[^1]: \\begin{a}\\end{a}", 1L, footnotes = TRUE,
                         extensions = "math")
  expect_match(footnote, "<li id=\"fn-1\">\n<p>\\begin{a}\\end{a}</p>\n", fixed = TRUE)
})

test_that("every format writes each math node with its own delimiters", {
  text <- "a $x$ b $$y$$\n\n\\begin{a}\nz\n\\end{a}\n\nc"
  expected <- list(
    "1" = "<p>a \\(x\\) b $$y$$</p>\n<p>\\begin{a}\nz\n\\end{a}</p>\n<p>c</p>\n",
    "3" = ".PP\na $x$ b $$y$$\n\\ebegin{a}\nz\n\\eend{a}\n\n.PP\nc\n",
    "4" = "a $x$ b $$y$$\n\n\\begin{a}\nz\n\\end{a}\n\nc\n",
    "5" = "a $x$ b $$y$$\n\n\\begin{a}\nz\n\\end{a}\n\nc\n",
    "6" = "a \\(x\\) b $$y$$\n\n\\begin{a}\nz\n\\end{a}\n\nc\n"
  )
  for (format in names(expected)) {
    expect_identical(render_math(text, as.integer(format)), expected[[format]],
                     label = paste("format", format))
  }

  # An environment right after inline HTML output gets a line feed first.
  expect_identical(render_math("<b>\n\n\\begin{a}\\end{a}"),
                   "<b>\n<p>\\begin{a}\\end{a}</p>\n")
  expect_identical(render_math("\\begin{a}\\end{a}"), "<p>\\begin{a}\\end{a}</p>\n")

  xml <- render_math(text, 2L)
  expect_match(xml, "<paragraph>\n    <text xml:space=\"preserve\">a </text>\n    <math_inline />\n",
               fixed = TRUE)
  expect_match(xml, "<math_display />\n  </paragraph>\n  <math_env />\n  <paragraph>", fixed = TRUE)
})

test_that("only HTML escapes math text, and only three characters", {
  text <- "$a<b>&\"'\\%$ $$<&>$$\n\n\\begin{a}\n<\"&\">\n\\end{a}"
  expected <- list(
    "1" = "<p>\\(a&lt;b&gt;&amp;\"'\\%\\) $$&lt;&amp;&gt;$$</p>\n<p>\\begin{a}\n&lt;\"&amp;\"&gt;\n\\end{a}</p>\n",
    "4" = "$a<b>&\"'\\%$ $$<&>$$\n\n\\begin{a}\n<\"&\">\n\\end{a}\n",
    "5" = "$a<b>&\"'\\%$ $$<&>$$\n\n\\begin{a}\n<\"&\">\n\\end{a}\n",
    "6" = "\\(a<b>&\"'\\%\\) $$<&>$$\n\n\\begin{a}\n<\"&\">\n\\end{a}\n",
    "3" = ".PP\n$a<b>&\"'\\e%$ $$<&>$$\n\\ebegin{a}\n<\"&\">\n\\eend{a}\n"
  )
  for (format in names(expected)) {
    expect_identical(render_math(text, as.integer(format)), expected[[format]],
                     label = paste("format", format))
  }
})

test_that("a formula's whole text is written, however long, with the text after it", {
  # A formula refers into its paragraph's text, which goes on after it.
  for (n in c(1L, 16L, 17L, 300L)) {
    x <- strrep("x", n)
    cases <- list(
      list(paste0("$", x, "$ $y$"), 1L, 0L, paste0("<p>\\(", x, "\\) \\(y\\)</p>\n")),
      list(paste0("$$", x, "&$$ b"), 1L, 0L, paste0("<p>$$", x, "&amp;$$ b</p>\n")),
      list(paste0("$", x, "$ b"), 1L, 2L,
           paste0("<p><span class=\"math inline\">$", x, "$</span> b</p>\n")),
      list(paste0("$$", x, "<$$ b"), 1L, 2L,
           paste0("<p><span class=\"math display\">$$", x, "&lt;$$</span> b</p>\n")),
      list(paste0("$", x, "$ b"), 3L, 0L, paste0(".PP\n$", x, "$ b\n")),
      list(paste0("$$", x, "\r\n.", x, "$$ b"), 3L, 0L,
           paste0(".PP\n$$", x, "\n\\&.", x, "$$ b\n")),
      list(paste0("$", x, "$ b"), 4L, 0L, paste0("$", x, "$ b\n")),
      list(paste0("$", x, "$ b"), 5L, 0L, paste0("$", x, "$ b\n")),
      list(paste0("$", x, "$ b"), 6L, 0L, paste0("\\(", x, "\\) b\n"))
    )
    for (case in cases) {
      expect_identical(render_raw(case[[1]], case[[2]], extensions = "math", math = case[[3]]),
                       case[[4]], label = paste(n, case[[2]], case[[3]], case[[1]]))
    }
  }
})

test_that("formulas keep their text where another extension moves them", {
  table <- "| a |\n|---|\n| $c$ |\n"
  # gfm.6 keeps the dollars of math in a table cell (and a caption row) as text.
  in_cell <- function(tex) {
    if (engine_patch() >= 13L) paste0("\\(", tex, "\\)") else paste0("$", tex, "$")
  }
  cell <- paste0("<td>", in_cell("c"), "</td>")
  cases <- list(
    list(paste0(table, "\nTable: Cap $t_1$ and $$u$$ {#tbl-a}"),
         c(cell, "<caption>Table 1: Cap \\(t_1\\) and $$u$$</caption>")),
    list(paste0(table, ": row cap $w$ {#tbl-b}"),
         c(cell, paste0("<caption>Table 1: row cap ", in_cell("w"), "</caption>"))),
    list("(ref:cap) The $r$ caption with $$s$$.\n\n![(ref:cap)](p.png){#fig-a}",
         "<figcaption>Figure 1: The \\(r\\) caption with $$s$$.</figcaption>"),
    list("A note^[with $n$ math].", "<p>with \\(n\\) math")
  )
  for (case in cases) {
    out <- render_markdown(case[[1]], extensions = TRUE, footnotes = TRUE)
    for (part in case[[2]])
      expect_true(grepl(part, out, fixed = TRUE), label = paste(case[[1]], "holds", part))
  }
})

test_that("math in image descriptions, table cells and without the extension", {
  expect_identical(render_math("![a $x$ b](p.png)"), "<p><img src=\"p.png\" alt=\"a  b\" /></p>\n")

  # gfm.13 appends an extension's inline node to a table cell without asking
  # the table extension, so math works there; older engines drop such a node,
  # and the dollars then stay text.
  table <- "| a | b |\n|---|---|\n| $x$ | $$y$$ z |"
  cells <- if (engine_patch() >= 13L) "<td>\\(x\\)</td>\n<td>$$y$$ z</td>" else
    "<td>$x$</td>\n<td>$$y$$ z</td>"
  expect_match(render_math(table, extensions = c("table", "math")), cells, fixed = TRUE)
  defaults <- c("table", "strikethrough", "autolink", "tasklist", "math")
  blanks <- "| a | b |\n|---|---|\n| $x$ ~~y~~ | $$ z $$ |"
  latex_cells <- if (engine_patch() >= 13L) "\\(x\\) \\sout{y} & $$ z $$ \\\\" else
    "\\$x\\$ \\sout{y} & \\$\\$ z \\$\\$ \\\\"
  expect_match(render_math(blanks, 6L, extensions = defaults), latex_cells, fixed = TRUE)

  plain <- list(
    list("$x$ and $$y$$", "<p>$x$ and $$y$$</p>\n"),
    list("\\begin{a}\\end{a}", "<p>\\begin{a}\\end{a}</p>\n")
  )
  for (case in plain) {
    expect_identical(render_math(case[[1]], extensions = NULL), case[[2]], label = case[[1]])
  }
  expect_identical(render_math("$x$ \\begin{a}\\end{a}", extensions = c("math", "math")),
                   render_math("$x$ \\begin{a}\\end{a}"))
  expect_identical(render_math("\\begin{a}\\end{a}\n\n$x$", 2L, extensions = c("math", "math")),
                   render_math("\\begin{a}\\end{a}\n\n$x$", 2L))
})

test_that("an environment that starts a line of a paragraph is a formula of the paragraph", {
  cases <- list(
    list(md = "Text\n\\begin{equation}\nx_1 = *y*_2\n\\end{equation}\nmore.",
         html = "<p>Text\n\\begin{equation}\nx_1 = *y*_2\n\\end{equation}\nmore.</p>\n",
         latex = "Text\n\\begin{equation}\nx_1 = *y*_2\n\\end{equation}\nmore.\n"),
    list(md = "A `span\nof code`\n\\begin{align*}\na &= b \\\\\nc &= d\n\\end{align*}\nafter",
         html = "<code>span of code</code>\n\\begin{align*}\na &amp;= b \\\\\nc &amp;= d\n\\end{align*}\nafter</p>",
         latex = "\\begin{align*}\na &= b \\\\\nc &= d\n\\end{align*}\nafter"),
    list(md = "- item\n  $$\n  x\n  $$\n  \\begin{gather}\n  y_1 * z_2\n  \\end{gather}\n  end",
         html = "\\begin{gather}\ny_1 * z_2\n\\end{gather}\nend</li>",
         latex = "\\begin{gather}\ny_1 * z_2\n\\end{gather}\nend"))
  for (case in cases) {
    html <- render_markdown(case$md, extensions = TRUE)
    expect_true(grepl(case$html, html, fixed = TRUE), label = case$md)
    expect_false(grepl("<em>", html, fixed = TRUE), label = case$md)
    latex <- render_markdown(case$md, "latex", extensions = TRUE)
    expect_true(grepl(case$latex, latex, fixed = TRUE), label = case$md)
    expect_false(grepl("\\emph", latex, fixed = TRUE), label = case$md)
    mathml <- render_markdown(case$md, extensions = TRUE, math = "mathml")
    expect_true(grepl('<math display="block">', mathml, fixed = TRUE), label = case$md)
    # CommonMark writes the source back.
    expect_true(grepl("\\end{", render_markdown(case$md, "commonmark", extensions = TRUE),
                      fixed = TRUE), label = case$md)
    tree <- parse_markdown(case$md, extensions = TRUE)
    expect_true(grepl("math_env", paste(unlist(tree), collapse = " "), fixed = TRUE),
                label = case$md)
  }
  # Left as they were: an environment that is no math, one opened inside a
  # line, one whose emphasis reaches into it from before, and math without
  # the extension.
  for (md in c("Text\n\\begin{center}\nx\n\\end{center}\nend",
               "Text \\begin{equation} x_1 *a*_2 \\end{equation} end",
               "Text *a\n\\begin{equation}\nb* x\n\\end{equation}\nend"))
    expect_false(grepl('<math display="block">',
                       render_markdown(md, extensions = TRUE, math = "mathml"), fixed = TRUE),
                 label = md)
  md <- "Text\n\\begin{equation}\nx_1 = *y*_2\n\\end{equation}\nmore."
  expect_true(grepl("<em>y</em>", render_markdown(md, extensions = "rawtex"), fixed = TRUE))
  # Many environments in one paragraph, and one that never closes, stay quick.
  many <- strrep("Text\n\\begin{equation}\nx_1 *a*\n\\end{equation}\n", sized(20000))
  html <- render_markdown(many, extensions = TRUE)
  expect_false(grepl("<em>", html, fixed = TRUE))
  open <- paste0("Text\n", strrep("\\begin{equation}\n", sized(20000)), "x_1 *a*\n")
  expect_true(grepl("<em>a</em>", render_markdown(open, extensions = TRUE), fixed = TRUE))
})

# The hook takes the text after a formula itself; the engine's own text run
# after a code span of the same width is what that text must be.
test_that("the text after a formula is the engine's text run, node for node", {
  texts <- c("$a$ b.c d", "$a$ b  \nc", "$a$ b \nc", "$a$   \n$b$", "$a$, b", "$a$",
             "$a$ w:x www.x.org ^y^ ~z~ {b} @c", "$a$.b $a$-b", "x $a$ 'q' \"r\" -- s... t",
             "$a$ b\\*c", "*$a$ b* $a$_c_", "$a$ $a$ $a$", "$a$ \u00e9t\u00e9 $a$ x",
             "[$a$ b](u) $a$ b", "# $a$ b {#id}", "$a$ &amp; <b> `c` ![d](e)",
             "$a$ b~~c~~ d^[e]", "> $a$ b\n> $a$  c")
  # Engines before gfm.13 keep the dollars of math in a table cell as text.
  if (engine_patch() >= 13L) texts <- c(texts, "| $a$ b |\n|---|\n| $a$ c.d |")
  sets <- list("math", c("math", "autolink"), c("table", "math"),
               c("math", "superscript", "subscript", "inlinenotes", "inlineattrs",
                 "headingattrs", "citations"))
  text_lines <- function(text, ext, smart) {
    xml <- strsplit(render_raw(text, 2L, sourcepos = TRUE, smart = smart, extensions = ext,
                               footnotes = TRUE), "\n")[[1]]
    trimws(grep("^ *<(math_inline|code)[ >]", xml, value = TRUE, invert = TRUE))
  }
  for (ext in sets) for (smart in c(FALSE, TRUE)) for (text in texts) {
    spans <- gsub("$a$", "`a`", text, fixed = TRUE)
    got <- text_lines(text, ext, smart)
    expect_identical(got, text_lines(spans, ext, smart),
                     label = paste(deparse(text), paste(ext, collapse = "+"), smart))
    expect_true(any(grepl("<math_inline", render_raw(text, 2L, extensions = ext))),
                label = paste("a formula in", deparse(text)))
  }
})
