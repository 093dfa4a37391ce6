mathml_page <- function(text, ...) render_markdown(text, extensions = "math", math = "mathml", ...)

# The MathML of one formula, without the annotation that repeats its TeX.
mathml_of <- function(tex, display = FALSE) {
  out <- mathml_page(if (display) paste0("$$", tex, "$$") else paste0("$", tex, "$"))
  sub("<annotation .*", "", sub("^<p><math( display=\"block\")?><semantics>", "", out))
}

test_that("formulas become MathML Core", {
  cases <- list(
    list("x^2+1", "<mrow><msup><mi>x</mi><mn>2</mn></msup><mo>+</mo><mn>1</mn></mrow>"),
    list("a_{ij}", "<msub><mi>a</mi><mrow><mi>i</mi><mi>j</mi></mrow></msub>"),
    list("x_i^2", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"),
    list("{x_i}^2", "<msup><msub><mi>x</mi><mi>i</mi></msub><mn>2</mn></msup>"),
    list("3.14-x", "<mrow><mn>3.14</mn><mo>\u2212</mo><mi>x</mi></mrow>"),
    list("\\alpha\\le\\Omega", "<mrow><mi>\u03b1</mi><mo>\u2264</mo><mi mathvariant=\"normal\">\u03a9</mi></mrow>"),
    list("\\frac12", "<mfrac><mn>1</mn><mn>2</mn></mfrac>"),
    list("\\sqrt[3]{x}", "<mroot><mi>x</mi><mn>3</mn></mroot>"),
    list("\\binom nk", paste0("<mrow><mo stretchy=\"true\" form=\"prefix\">(</mo><mfrac linethickness=\"0\">",
                              "<mi>n</mi><mi>k</mi></mfrac><mo stretchy=\"true\" form=\"postfix\">)</mo></mrow>")),
    list("\\sum_{i}^n", "<msubsup><mo movablelimits=\"false\">\u2211</mo><mi>i</mi><mi>n</mi></msubsup>"),
    list("\\left(x\\right]", paste0("<mrow><mo stretchy=\"true\" form=\"prefix\">(</mo><mi>x</mi>",
                                    "<mo stretchy=\"true\" form=\"postfix\">]</mo></mrow>")),
    list("\\hat\\beta", "<mover accent=\"true\"><mi>\u03b2</mi><mo stretchy=\"false\">^</mo></mover>"),
    list("\\mathbb{R}\\mathcal L\\mathbf{x}1", "<mrow><mi>\u211d</mi><mi>\u2112</mi><mi>\U0001d431</mi><mn>1</mn></mrow>"),
    list("\\boldsymbol\\mu", "<mi>\U0001d741</mi>"),
    list("\\mathrm{d}x", "<mrow><mi mathvariant=\"normal\">d</mi><mi>x</mi></mrow>"),
    list("\\sin x", "<mrow><mi>sin</mi><mo rspace=\"0.167em\">\u2061</mo><mi>x</mi></mrow>"),
    list("\\log(x)", paste0("<mrow><mi>log</mi><mo>\u2061</mo><mo stretchy=\"false\">(</mo><mi>x</mi>",
                            "<mo stretchy=\"false\">)</mo></mrow>")),
    list("a\\,b", "<mrow><mi>a</mi><mspace width=\"0.167em\"></mspace><mi>b</mi></mrow>"),
    list("\\text{if } x", "<mrow><mtext>if\u00a0</mtext><mi>x</mi></mrow>"),
    list("f'(x)", "<mrow><msup><mi>f</mi><mo>\u2032</mo></msup><mo stretchy=\"false\">(</mo><mi>x</mi><mo stretchy=\"false\">)</mo></mrow>"),
    list("\\not\\in", "<mo>\u2209</mo>"),
    list("a \\over b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"),
    list("\\begin{matrix}a&b\\\\c&d\\end{matrix}",
         "<mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi></mtd></mtr></mtable>")
  )
  for (case in cases)
    expect_identical(mathml_of(case[[1]]), case[[2]], label = case[[1]])
  # In display style big operators and \lim take their limits above and below.
  display <- list(
    list("\\sum_{i}^n", "<munderover><mo movablelimits=\"false\">\u2211</mo><mi>i</mi><mi>n</mi></munderover>"),
    list("\\lim_{x}", "<munder><mi>lim</mi><mi>x</mi></munder>"),
    list("\\int_0^1", "<msubsup><mo>\u222b</mo><mn>0</mn><mn>1</mn></msubsup>"),
    list("\\int\\limits_0^1", "<munderover><mo>\u222b</mo><mn>0</mn><mn>1</mn></munderover>"),
    list("\\frac{\\sum_i}{2}", "<mfrac><msub><mo movablelimits=\"false\">\u2211</mo><mi>i</mi></msub><mn>2</mn></mfrac>"),
    list("\\text{for $n>0$}", "<mrow><mtext>for\u00a0</mtext><mrow><mi>n</mi><mo>&gt;</mo><mn>0</mn></mrow></mrow>"),
    list("\\underbrace{a}_{n}", "<munder><munder><mi>a</mi><mo stretchy=\"true\">\u23df</mo></munder><mi>n</mi></munder>")
  )
  for (case in display)
    expect_identical(mathml_of(case[[1]], display = TRUE), case[[2]], label = case[[1]])
})

test_that("every math element carries its TeX, escaped, and display math is a block", {
  expect_identical(mathml_page("$a<b$"), paste0(
    "<p><math><semantics><mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>",
    "<annotation encoding=\"application/x-tex\">a&lt;b</annotation></semantics></math></p>\n"))
  expect_identical(mathml_page("$$x$$"), paste0(
    "<p><math display=\"block\"><semantics><mi>x</mi>",
    "<annotation encoding=\"application/x-tex\">x</annotation></semantics></math></p>\n"))
  env <- "\\begin{align}\na &= b \\tag{1}\\\\\nc &= d \\nonumber\\label{x}\n\\end{align}"
  expect_identical(mathml_page(env), paste0(
    "<math display=\"block\"><semantics><mtable displaystyle=\"true\">",
    "<mtr><mtd columnalign=\"right\"><mi>a</mi></mtd><mtd columnalign=\"left\"><mrow><mo>=</mo><mi>b</mi></mrow></mtd>",
    "<mtd><mtext>(1)</mtext></mtd></mtr>",
    "<mtr><mtd columnalign=\"right\"><mi>c</mi></mtd><mtd columnalign=\"left\"><mrow><mo>=</mo><mi>d</mi></mrow></mtd></mtr>",
    "</mtable><annotation encoding=\"application/x-tex\">", gsub("&", "&amp;", env, fixed = TRUE),
    "</annotation></semantics></math>\n"))
})

test_that("every output is well-formed XML of MathML Core elements", {
  skip_if_not_installed("xml2")
  core <- c("math", "semantics", "annotation", "mi", "mn", "mo", "mtext", "mspace", "mrow",
            "mfrac", "msqrt", "mroot", "mstyle", "mpadded", "mphantom", "msub", "msup",
            "msubsup", "munder", "mover", "munderover", "mtable", "mtr", "mtd")
  formulas <- c("x^2", "\\frac{a}{b}", "\\sqrt{x}", "\\left\\{ x \\middle| y \\right\\}",
                "\\big( x \\Big]", "\\overline{AB} \\vec v \\tilde x \\dot x \\ddot y",
                "\\overbrace{a+b}^{2}", "\\mathfrak{g} \\mathsf{A} \\mathtt{x} \\mathit{ab}",
                "\\operatorname{argmax}_x f", "\\operatorname*{lim\\,sup}_n",
                "\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}", "\\begin{bmatrix}a\\end{bmatrix}",
                "\\begin{vmatrix}a&b\\end{vmatrix}", "\\begin{cases}1 & x>0\\\\0&\\text{else}\\end{cases}",
                "\\begin{aligned}a&=b\\\\&=c\\end{aligned}", "\\begin{array}{lc|r}a&b&c\\end{array}",
                "\\begin{gather}a\\\\b\\end{gather}", "\\begin{split}a&=b\\end{split}",
                "\\dfrac12 \\tfrac12 \\dbinom{n}{k}", "\\displaystyle\\sum_i x", "{\\rm d}x",
                "a \\quad b \\qquad c \\; d \\: e \\! f \\ g ~ h", "\\hspace{1em} \\kern3mu x",
                "x \\pmod{n} \\bmod m", "\\xrightarrow[a]{b}", "\\overset{a}{=} \\underset{b}{\\to}",
                "\\phantom{x} \\smash{y}", "\\sum_{\\substack{i<n\\\\j<m}} a_{ij}",
                "\\{ \\} \\| \\# \\% \\& \\_", "\\langle x \\rangle \\lfloor y \\rfloor",
                "x'' + y'_i + z'^2", "\\int\\!\\!\\int f", "\\mathbb{1}", "\u03b1 + \u2264",
                "\\textbf{bold} \\textit{it} \\mbox{box}", "\\color{red} x \\textcolor{blue}{y}",
                "\\tag{2} x", "a \\\\ b", "\\limsup_{n} \\liminf_n \\max_x")
  for (tex in formulas) {
    out <- mathml_page(paste0("$$", tex, "$$"))
    expect_null(attr(out, "math_fallback"), label = tex)
    doc <- xml2::read_xml(sub("</p>\n$", "", sub("^<p>", "", out)))
    names <- xml2::xml_name(xml2::xml_find_all(doc, "//*"))
    expect_identical(setdiff(names, core), character(), label = tex)
  }
})

test_that("a formula that cannot be converted stays TeX, and the result says which", {
  cases <- c("\\unknown x", "x^a^b", "\\frac{a}", "{x", "x}", "\\left( x", "x \\right)",
             "\\begin{matrix} a", "\\begin{foo}x\\end{foo}", "\\begin{pmatrix}a\\end{bmatrix}",
             "\\text{$x}", "a & b", "\\sqrt[3", "\\hspace{1zz}", "x\\", "a \\\\ b & c")
  for (tex in cases) {
    doc <- paste0("$$", tex, "$$ and $y$")
    out <- mathml_page(doc)
    expect_identical(attr(out, "math_fallback"), tex, label = tex)
    # Written as MathJax's delimiters write it.
    expect_identical(sub("<math>.*</math>", "\\\\(y\\\\)", as.vector(out)),
                     render_markdown(doc, extensions = "math"), label = tex)
    expect_match(out, paste0("<p>$$", gsub("&", "&amp;", tex, fixed = TRUE), "$$ and <math>"),
                 fixed = TRUE, label = tex)
  }
  # Its twin: every formula converted, no attribute.
  expect_null(attributes(mathml_page("$$x$$ and $y$")))
  # A bad byte or a control character never reaches the XML.
  expect_identical(attr(mathml_page("$a\001b$"), "math_fallback"), "a\001b")
})

test_that("macros defined in one formula serve the formulas after it", {
  doc <- paste("$\\R$ $\\newcommand{\\R}{\\mathbb{R}}\\def\\pair#1#2{(#1,#2)}$",
               "$x\\in\\R$ $\\pair{a}{b}$ $\\newcommand\\n[2][1]{#1/#2}\\n{x}\\n[2]{y}$",
               "$\\DeclareMathOperator*{\\argmax}{arg\\,max}\\argmax_x$")
  out <- mathml_page(doc)
  expect_identical(attr(out, "math_fallback"), "\\R")
  expect_match(out, "<mi>x</mi><mo>\u2208</mo><mi>\u211d</mi>", fixed = TRUE)
  expect_match(out, "<mo stretchy=\"false\">(</mo><mi>a</mi><mo>,</mo><mi>b</mi>", fixed = TRUE)
  expect_match(out, "<mn>1</mn><mo>/</mo><mi>x</mi><mn>2</mn><mo>/</mo><mi>y</mi>", fixed = TRUE)
  expect_match(out, "<mi>arg\u2009max</mi>", fixed = TRUE)
  # Another document starts with no macros.
  expect_identical(attr(mathml_page("$\\R$"), "math_fallback"), "\\R")
})

test_that("\\let gives a macro the meaning another command has when it is read", {
  cases <- list(
    list("\\let\\a\\alpha \\a", "<mi>\u03b1</mi>"),
    list("\\let\\a=\\alpha\\a", "<mi>\u03b1</mi>"),
    list("\\let\\a = \\alpha \\a b", "<mrow><mi>\u03b1</mi><mi>b</mi></mrow>"),
    list("\\let\\a=x \\a", "<mi>x</mi>"),
    list("\\let\\plus+ 1\\plus2", "<mrow><mn>1</mn><mo>+</mo><mn>2</mn></mrow>"),
    # A macro is copied as it is: its later redefinition does not change the copy.
    list("\\def\\b{y}\\let\\a\\b\\def\\b{z}\\a\\b", "<mrow><mi>y</mi><mi>z</mi></mrow>"),
    # A command that is not a macro keeps its own meaning when it is redefined.
    list("\\let\\oldsqrt\\sqrt\\renewcommand{\\sqrt}[1]{\\oldsqrt{#1+1}}\\sqrt{x}",
         "<msqrt><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow></msqrt>"),
    list("\\let\\f\\frac\\f12", "<mfrac><mn>1</mn><mn>2</mn></mfrac>"))
  for (case in cases)
    expect_identical(mathml_of(case[[1]]), case[[2]], label = case[[1]])
  # The twins: a name let to itself, or to an unknown command, stays
  # unknown; a malformed \let falls back.
  for (tex in c("\\let\\x\\x \\x", "\\let\\x\\y\\x", "\\let\\x\\y\\let\\y\\x\\x", "\\let\\x{", "\\let x\\alpha"))
    expect_identical(attr(mathml_page(paste0("$", tex, "$")), "math_fallback"), tex, label = tex)
})

test_that("the front matter's values and document class define macros", {
  use <- "Then $\\E[X]$ and $\\R$."
  # Each front matter, and whether its macros serve the formulas.
  cases <- list(
    list("double-quoted header-includes",
         "header-includes: \"\\\\newcommand{\\\\E}{\\\\mathbb{E}}\\n\\\\def\\\\R{\\\\mathbb{R}}\"", TRUE),
    list("double-quoted list items",
         "header-includes:\n  - \"\\\\def\\\\E{\\\\mathbb{E}}\"\n  - \"\\\\newcommand\\\\R{\\\\mathbb{R}}\"", TRUE),
    list("Quarto's include-in-header text",
         "include-in-header:\n  text: \"\\\\newcommand{\\\\E}{\\\\mathbb{E}}\\\\newcommand{\\\\R}{\\\\mathbb{R}}\"", TRUE),
    list("the twin: the same escaped in a comment", "# \"\\\\newcommand{\\\\E}{\\\\mathbb{E}}\"", FALSE))
  for (case in cases) {
    doc <- paste0("---\n", case[[2]], "\n---\n\n", use)
    for (safe in c(FALSE, TRUE)) {
      out <- render_markdown(doc, extensions = c("math", "frontmatter"), math = "mathml", safe = safe)
      if (case[[3]]) {
        expect_null(attr(out, "math_fallback"), label = case[[1]])
        expect_match(out, "<mi>\U1D53C</mi>", fixed = TRUE, label = case[[1]])
      } else {
        expect_identical(attr(out, "math_fallback"), c("\\E[X]", "\\R"), label = case[[1]])
      }
    }
  }
  # The Journal of Statistical Software's class defines \E, \VAR, \COV and
  # \Prob; a preamble's \let names them anew.
  jss <- "---\ndocumentclass: jss\npreamble: >\n  \\let\\var=\\VAR\n---\n\n$\\E(y) + \\var(y) + \\COV + \\Prob$"
  out <- render_markdown(jss, extensions = c("math", "frontmatter"), math = "mathml")
  expect_null(attr(out, "math_fallback"))
  expect_match(out, paste0("<mi>\U1D5A4</mi><mo stretchy=\"false\">(</mo><mi>y</mi><mo stretchy=\"false\">)</mo>",
                           "<mo>+</mo><mrow><mi>\U1D5B5</mi><mi>\U1D5A0</mi><mi>\U1D5B1</mi></mrow>"), fixed = TRUE)
  other <- sub("jss", "article", jss, fixed = TRUE)
  expect_identical(attr(render_markdown(other, extensions = c("math", "frontmatter"), math = "mathml"),
                        "math_fallback"), "\\E(y) + \\var(y) + \\COV + \\Prob")
})

test_that("macros defined outside the formulas serve the formulas after them", {
  use <- "Then $\\E[X]$ and $\\cov(x) \\in \\R$."
  # Each place: where the definitions stand, and the extensions that read it.
  cases <- list(
    list("front matter", paste0("---\ntitle: T\nheader-includes:\n  - \\newcommand{\\E}{\\mathbb{E}}\n",
                                "preamble: >\n  \\def\\cov{\\operatorname{cov}}\n  \\def\\R{\\mathbb{R}}\n---\n\n", use),
         c("math", "frontmatter")),
    list("prose between \\( and \\)", paste0("\\(\n\\newcommand{\\E}{\\mathbb{E}}\n",
                                           "\\DeclareMathOperator{\\cov}{cov}\n\\def\\R{\\mathbb{R}}\n\\)\n\n", use),
         "math"),
    list("raw TeX in prose", paste0("\\newcommand{\\E}{\\mathbb{E}} \\DeclareMathOperator{\\cov}{cov}\n",
                                    "\\newcommand{\\R}{\\mathbb{R}}\n\n", use), c("math", "rawtex")),
    list("raw LaTeX block", paste0("```{=latex}\n\\newcommand{\\E}{\\mathbb{E}}\n\\newcommand{\\cov}{\\operatorname{cov}}\n",
                                   "\\newcommand{\\R}{\\mathbb{R}}\n```\n\n", use), c("math", "rawblock")),
    list("HTML block", paste0("<div style=\"display:none\">\n\\(\\newcommand{\\E}{\\mathbb{E}}",
                              "\\newcommand{\\cov}{\\operatorname{cov}}\\newcommand{\\R}{\\mathbb{R}}\\)\n</div>\n\n", use),
         "math"))
  for (case in cases) {
    out <- render_markdown(case[[2]], extensions = case[[3]], math = "mathml")
    expect_null(attr(out, "math_fallback"), label = case[[1]])
    expect_match(out, "<mi>\U1D53C</mi><mo stretchy=\"false\">[</mo>", fixed = TRUE, label = case[[1]])
    expect_match(out, "<mi>cov</mi><mo>\u2061</mo>", fixed = TRUE, label = case[[1]])
    expect_match(out, "<mo>\u2208</mo><mi>\u211d</mi>", fixed = TRUE, label = case[[1]])
    # The twin: the same formulas without the definitions fall back.
    bare <- render_markdown(use, extensions = case[[3]], math = "mathml")
    expect_identical(attr(bare, "math_fallback"), c("\\E[X]", "\\cov(x) \\in \\R"), label = case[[1]])
  }
  # What a definition from outside brings is escaped like any formula's TeX,
  # and a byte that XML does not allow makes the formula fall back.
  hostile <- paste0("---\nheader-includes: |\n  \\newcommand{\\X}{<b onclick=\"x\">\\&}\n---\n\n",
                    "```{=latex}\n\\def\\Y{a\001b}\n```\n\n$\\X$ and $\\Y$")
  out <- render_markdown(hostile, extensions = TRUE, math = "mathml")
  expect_identical(attr(out, "math_fallback"), "\\Y")
  expect_match(out, "<mo>&lt;</mo><mi>b</mi>", fixed = TRUE)
  expect_match(out, "<mo>&amp;</mo>", fixed = TRUE)
  expect_no_match(out, "<b ", fixed = TRUE)
  # Definitions in code are not read; nor is a definition that does not
  # close, and text full of those stays fast.
  code <- paste0("```r\n\\newcommand{\\E}{\\mathbb{E}}\n```\n\n`\\newcommand{\\E}{E}`\n\n$\\E$")
  expect_identical(attr(render_markdown(code, extensions = TRUE, math = "mathml"), "math_fallback"), "\\E")
  open <- paste0(strrep("\\newcommand{\\E}{", sized(2e4)), "\n\n$\\E$")
  expect_identical(attr(render_markdown(open, extensions = "math", math = "mathml"), "math_fallback"),
                   "\\E")
})

test_that("a document without macros converts each formula as one with macros does", {
  doc <- paste0("# A $\\hat\\beta$ heading\n\nText $x^2$ and[^1] $$\\frac{a}{b}$$ $\\E$.\n\n",
                "![A $\\sqrt{2}$ figure](p.png)\n\n> - $\\F$ and $y_i$\n\n",
                "\\begin{equation}a=b\\end{equation}\n\n[^1]: A note $\\G_n$ and $z$.\n")
  plain <- render_markdown(doc, extensions = TRUE, footnotes = TRUE, math = "mathml")
  expect_identical(attr(plain, "math_fallback"), c("\\E", "\\F", "\\G_n"))
  # A definition anywhere, or the character reference of a backslash that
  # may start one, has the formulas converted in document order before the
  # render: the same MathML, the same fallbacks.
  defining <- c("```{=latex}\n\\newcommand{\\unused}{u}\n```", "`\\def\\unused{u}`", "`&#92;gdef`",
                "`&#x5C;DeclareMathOperator`", "`&bsol;providecommand`", "`\\renewcommand`",
                "`\\let\\unused\\relax`")
  for (definition in defining) {
    walked <- render_markdown(paste0(definition, "\n\n", doc), extensions = TRUE, footnotes = TRUE,
                              math = "mathml")
    expect_identical(attr(walked, "math_fallback"), attr(plain, "math_fallback"), label = definition)
    expect_identical(sub("^<p><code>[^\n]*</code></p>\n", "", as.vector(walked)), as.vector(plain), label = definition)
  }
  # \let and a document class's macros reach the formulas too.
  for (doc in c("```{=latex}\n\\let\\E\\alpha\n```\n\n$\\E$", "---\ndocumentclass: jss\n---\n\n$\\E$"))
    expect_null(attr(render_markdown(doc, extensions = TRUE, math = "mathml"), "math_fallback"),
                label = doc)
  # A backslash from a character reference defines a macro in prose.
  entity <- "&#92;newcommand{\\E}{\\mathbb{E}}\n\n$\\E$"
  expect_null(attr(render_markdown(entity, extensions = TRUE, math = "mathml"), "math_fallback"))
  expect_identical(attr(render_markdown("&#93;newcommand{\\E}{\\mathbb{E}}\n\n$\\E$", extensions = TRUE,
                                        math = "mathml"), "math_fallback"), "\\E")
})

test_that("macros of the files a document includes in its head serve its formulas", {
  dir <- tempfile("book")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines(c("<script>", "\\(\\newcommand{\\E}{\\mathbb{E}}\\)", "</script>"),
             file.path(dir, "mathjax.html"))
  writeLines("\\newcommand{\\indep}{\\perp\\!\\!\\!\\perp}", file.path(dir, "preamble.tex"))
  writeLines(c("bookdown::gitbook:", "  includes:", "    in_header: mathjax.html",
               "bookdown::pdf_book:", "  includes:", "    in_header: [preamble.tex, missing.tex]"),
             file.path(dir, "_output.yml"))
  chapter <- file.path(dir, "chapter.Rmd")
  writeLines("Then $\\E[X]$ and $A \\indep B$.", chapter)
  out <- render_markdown(file = chapter, extensions = TRUE, math = "mathml")
  expect_null(attr(out, "math_fallback"))
  expect_match(out, "<mi>\U1D53C</mi>", fixed = TRUE)
  expect_match(out, "<mo>\u22a5</mo><mo>\u22a5</mo>", fixed = TRUE)
  # The same in a document's own front matter, with no _output.yml.
  unlink(file.path(dir, "_output.yml"))
  writeLines(c("---", "output:", "  html_document:", "    includes:", "      in_header: mathjax.html",
               "---", "", "Then $\\E[X]$."), chapter)
  expect_null(attr(render_markdown(file = chapter, extensions = TRUE, math = "mathml"),
                   "math_fallback"))
  # Quarto's include-in-header, a file or text, in a _quarto.yml.
  writeLines(c("format:", "  html:", "    include-in-header:", "      - file: mathjax.html",
               "      - text: |", "          \\(\\newcommand{\\F}{\\mathcal{F}}\\)"),
             file.path(dir, "_quarto.yml"))
  writeLines("Then $\\E[X]$ and $\\F$.", file.path(dir, "chapter.qmd"))
  expect_null(attr(render_markdown(file = file.path(dir, "chapter.qmd"), extensions = TRUE,
                                   math = "mathml"), "math_fallback"))
  unlink(file.path(dir, "_quarto.yml"))
  # The twins: not in safe mode, not for the text alone, and not when the
  # document names no such file.
  expect_identical(attr(render_markdown(file = chapter, extensions = TRUE, math = "mathml",
                                        safe = TRUE), "math_fallback"), "\\E[X]")
  expect_identical(attr(render_markdown(readLines(chapter), extensions = TRUE, math = "mathml"),
                        "math_fallback"), "\\E[X]")
  writeLines("Then $\\E[X]$.", chapter)
  expect_identical(attr(render_markdown(file = chapter, extensions = TRUE, math = "mathml"),
                        "math_fallback"), "\\E[X]")
})

test_that("a chapter in a folder of its own reads its project's head files", {
  dir <- tempfile("project")
  dir.create(file.path(dir, "chapters", "one"), recursive = TRUE)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines("\\newcommand{\\E}{\\mathbb{E}}", file.path(dir, "macros.tex"))
  chapter <- file.path(dir, "chapters", "one", "chapter.qmd")
  writeLines("Then $\\E[X]$.", chapter)
  fallback_of <- function(file) attr(render_markdown(file = file, extensions = TRUE, math = "mathml"),
                                     "math_fallback")
  # Each project's files in the folder two above, and whether they serve.
  cases <- list(
    list("a Quarto project", list("_quarto.yml" = c("format:", "  html:", "    include-in-header: macros.tex")),
         TRUE),
    list("a bookdown book", list("_bookdown.yml" = "book_filename: b",
                                 "_output.yml" = c("bookdown::gitbook:", "  includes:", "    in_header: macros.tex")),
         TRUE),
    list("a bookdown book's index.Rmd", list("_bookdown.yml" = "book_filename: b",
                                             "index.Rmd" = c("---", "header-includes: \"\\\\def\\\\E{\\\\mathbb{E}}\"", "---")),
         TRUE),
    # The twins: an _output.yml with no project around it is not the chapter's.
    list("a lone _output.yml", list("_output.yml" = c("html_document:", "  includes:", "    in_header: macros.tex")),
         FALSE),
    list("nothing", list(), FALSE))
  for (case in cases) {
    for (name in names(case[[2]])) writeLines(case[[2]][[name]], file.path(dir, name))
    if (case[[3]]) expect_null(fallback_of(chapter), label = case[[1]])
    else expect_identical(fallback_of(chapter), "\\E[X]", label = case[[1]])
    unlink(file.path(dir, names(case[[2]])))
  }
  # A project file beside the chapter is its project: none above it is read.
  writeLines(c("format:", "  html:", "    include-in-header: macros.tex"), file.path(dir, "_quarto.yml"))
  writeLines("title: inner", file.path(dir, "chapters", "one", "_quarto.yml"))
  expect_identical(fallback_of(chapter), "\\E[X]")
})

test_that("render_file() reads the head files of R Markdown it runs or rewrites", {
  dir <- tempfile("book")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines("\\newcommand{\\E}{\\mathbb{E}}", file.path(dir, "macros.tex"))
  output <- file.path(dir, "out.html")
  # Code that runs, and a chunk with Quarto's options (rewritten, not run).
  bodies <- list(c("```{r}", "1 + 1", "```", "", "Then $\\E[X]$."),
                 c("```{r}", "#| echo: false", "1 + 1", "```", "", "Then $\\E[X]$."))
  for (body in bodies) {
    for (evaluate in c(TRUE, FALSE)) {
      writeLines(c("---", "output:", "  html_document:", "    includes:", "      in_header: macros.tex",
                   "---", "", body), file.path(dir, "doc.Rmd"))
      render_file(file.path(dir, "doc.Rmd"), output, math = "mathml", evaluate = evaluate,
                  envir = new.env())
      html <- paste(readLines(output, encoding = "UTF-8"), collapse = "\n")
      expect_match(html, "<mi>\U1D53C</mi>", fixed = TRUE, label = paste(body, collapse = " "))
      # The twin: without the head file the formula falls back.
      writeLines(body, file.path(dir, "doc.Rmd"))
      render_file(file.path(dir, "doc.Rmd"), output, math = "mathml", evaluate = evaluate,
                  envir = new.env())
      html <- paste(readLines(output, encoding = "UTF-8"), collapse = "\n")
      expect_match(html, "\\(\\E[X]\\)", fixed = TRUE, label = paste(body, collapse = " "))
    }
  }
})

test_that("runaway macros and deep nesting fall back quickly", {
  n <- sized(1e5)
  cases <- c(paste0("$\\newcommand{\\a}{\\a}\\a$"),
             paste0("$\\newcommand{\\a}{\\a\\a}\\a$"),
             paste0("$\\def\\a#1{#1#1#1#1}", strrep("\\a{", 30), "x", strrep("}", 30), "$"),
             paste0("$", strrep("{", n), "x", strrep("}", n), "$"),
             paste0("$", strrep("\\sqrt", n), " x$"),
             paste0("$", strrep("\\left(", n), "x", strrep("\\right)", n), "$"))
  for (doc in cases) {
    out <- mathml_page(doc)
    expect_length(attr(out, "math_fallback"), 1L)
  }
  # The twin: nesting within the bound converts.
  expect_null(attr(mathml_page(paste0("$", strrep("{", 100), "x", strrep("}", 100), "$")),
                   "math_fallback"))
})

test_that("the formulas of a document share one bound on what their macros expand to", {
  # Each use of \a expands to 2048 x's, within the bound of one formula; a
  # document of many such uses stops expanding them after the first few
  # dozen, and its formulas without macros still convert.
  doubling <- paste0("\\newcommand{\\", letters[1:11], "}{\\", letters[2:12], "\\", letters[2:12], "}",
                     collapse = "")
  doc <- paste0("$", doubling, "\\newcommand{\\l}{x}$\n\n", strrep("$\\a$ ", 200), "$y$")
  out <- mathml_page(doc)
  formulas <- strsplit(out, "</math>", fixed = TRUE)[[1]]
  expect_identical(count_of("<mi>x</mi>", formulas[[2]]), 2048L)
  fallbacks <- length(attr(out, "math_fallback"))
  expect_true(fallbacks > 100L)
  expect_identical(count_of(">\\a</annotation>", out) + fallbacks, 200L)
  expect_true(endsWith(out, paste0("\\(\\a\\) <math><semantics><mi>y</mi><annotation ",
                                   "encoding=\"application/x-tex\">y</annotation></semantics></math></p>\n")))
  # The twin: a few uses all convert.
  few <- mathml_page(paste0("$", doubling, "\\newcommand{\\l}{x}$\n\n", strrep("$\\a$ ", 3)))
  expect_null(attr(few, "math_fallback"))
  expect_identical(count_of("<mi>x</mi>", few), 3L * 2048L)
})

test_that("safe mode and self-contained pages write MathML, other modes on request", {
  expect_match(render_markdown("$x$", extensions = "math", safe = TRUE), "<math>", fixed = TRUE)
  expect_identical(render_markdown("$x$", extensions = "math"), "<p>\\(x\\)</p>\n")
  expect_identical(render_markdown("$x$", extensions = "math", safe = TRUE, math = "mathjax"),
                   "<p>\\(x\\)</p>\n")
  expect_identical(render_markdown("$x<y$ $$z$$\n\n\\begin{gather}a\\end{gather}",
                                   extensions = "math", math = "tex"),
                   paste0("<p><span class=\"math inline\">$x&lt;y$</span> ",
                          "<span class=\"math display\">$$z$$</span></p>\n",
                          "<p class=\"math display\">\\begin{gather}a\\end{gather}</p>\n"))
  # Other formats do not change.
  expect_identical(render_markdown("$x$", "latex", extensions = "math", math = "mathml"),
                   "\\(x\\)\n")
  for (bad in list(-1L, 3L, 4L, 6L, NA_integer_, 1:2))
    expect_error(render_raw("$x$", extensions = "math", math = bad),
                 "Argument 'math' must be 0 (MathJax), 1 (MathML) or 2 (TeX).",
                 fixed = TRUE)
  expect_match(render_raw("$x$", extensions = "math", math = 1L), "<math>", fixed = TRUE)
  for (bad in list("MathML", NA_character_, c("tex", "tex"), 1L))
    expect_error(render_markdown("$x$", math = bad),
                 "'math' must be \"mathml\", \"mathjax\", \"tex\" or NULL.", fixed = TRUE)
  page <- function(text, ...) render_markdown(text, extensions = "math", standalone = TRUE, ...)
  expect_no_match(page("$x$", math = "mathml"), "MathJax", fixed = TRUE)
  expect_match(page("$x$"), "MathJax-script", fixed = TRUE)
  expect_no_match(page("$x$", safe = TRUE), "MathJax", fixed = TRUE)
  expect_no_match(page("$x$", math = "tex"), "MathJax", fixed = TRUE)
  contained <- function(text) render_markdown(text, extensions = "math",
                                              standalone = standalone_options(self_contained = TRUE))
  expect_no_match(contained("$x$"), "MathJax", fixed = TRUE)
  # A page whose formula stayed TeX loads MathJax for it, and says so.
  fallback <- page("$\\unknown$", math = "mathml")
  expect_match(fallback, "MathJax-script", fixed = TRUE)
  expect_identical(attr(fallback, "math_fallback"), "\\unknown")
  expect_identical(attr(contained("$\\unknown$"), "math_fallback"), "\\unknown")
})

test_that("macros whose short bodies expand into more macros expand whole, use after use", {
  # Each expansion pushes a frame over the ones it came from; a frame's short
  # body must stay where its reading points (found by the fuzzer).
  defs <- "$\\newcommand{\\a}{\\b\\b}\\newcommand{\\b}{\\c\\c}\\newcommand{\\c}{y}$"
  html <- render_markdown(paste0(defs, "\n\n$\\a$ $\\a$\n"), extensions = "math", math = "mathml")
  four <- strrep("<mi>y</mi>", 4)
  expect_identical(lengths(regmatches(html, gregexpr(four, html, fixed = TRUE))), 2L)
  expect_null(attr(html, "math_fallback"))
})
