sample_file <- function() system.file("examples", "sample.md", package = "scrivlet")

latex_base <- c("\\usepackage[T1]{fontenc}", "\\usepackage[utf8]{inputenc}",
                "\\IfFileExists{lmodern.sty}{\\usepackage{lmodern}}{}",
                "\\IfFileExists{pmboxdraw.sty}{\\usepackage{pmboxdraw}}{}")

# Runs pdflatex on a document beside a copy of the sample's image; returns
# NULL on success, else the error lines of the log.
pdflatex_errors <- function(document) {
  folder <- tempfile("latex-")
  dir.create(folder)
  old <- setwd(folder)
  on.exit({ setwd(old); unlink(folder, recursive = TRUE) })
  file.copy(system.file("examples", "plot.png", package = "scrivlet"), folder)
  writeBin(charToRaw(enc2utf8(document)), "doc.tex")
  status <- system2("pdflatex", c("-interaction=nonstopmode", "-halt-on-error",
                                  "-no-shell-escape", "doc.tex"), stdout = FALSE, stderr = FALSE)
  if (status == 0L && file.exists("doc.pdf")) return(NULL)
  log <- if (file.exists("doc.log")) readLines("doc.log", warn = FALSE) else "no log"
  paste(c(sprintf("status %d", status), grep("^!|^l\\.[0-9]", log, value = TRUE)), collapse = "\n")
}

test_that("standalone HTML is a parsable page with a title, a style and math only when needed", {
  skip_if_not_installed("xml2")
  cases <- list(
    list("heading", "# Hello & \\<you\\>\n\ntext", NULL, TRUE, "Hello & <you>", FALSE),
    list("markup in heading", "## *Emph* `code`[^1]\n\n[^1]: n", NULL, NULL, "Emph code", FALSE),
    list("no heading", "text only", NULL, TRUE, "Untitled", FALSE),
    list("given title", "# Other", "A \"quoted\" <title> & more", TRUE, "A \"quoted\" <title> & more", FALSE),
    list("display math", "# M\n\n$$x$$", NULL, "math", "M", TRUE),
    list("math without the extension", "$$x$$", NULL, NULL, "Untitled", FALSE),
    list("dollars in code", "`$$x$$`\n\n```\necho $$ $$\n```", NULL, "math", "Untitled", FALSE),
    list("single dollars", "Price $5 and $6.", NULL, "math", "Untitled", FALSE)
  )
  for (case in cases) {
    options <- standalone_options(title = case[[3]])
    page <- render_markdown(case[[2]], extensions = case[[4]], footnotes = TRUE, standalone = options)
    expect_true(startsWith(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"),
                label = case[[1]])
    expect_true(endsWith(page, "</body>\n</html>\n"), label = case[[1]])
    doc <- xml2::read_html(page)
    expect_identical(xml2::xml_text(xml2::xml_find_all(doc, "//head/title")), case[[5]],
                     label = case[[1]])
    expect_length(xml2::xml_find_all(doc, "//head/style"), 1L)
    scripts <- xml2::xml_find_all(doc, "//script[@id='MathJax-script']")
    expect_identical(length(scripts), as.integer(case[[6]]), label = case[[1]])
  }
  expect_match(render_markdown("# A & B", standalone = TRUE), "<title>A &amp; B</title>", fixed = TRUE)
})

test_that("the tree tells math as the typesetter would read it, as the old reading of the page did", {
  cases <- list(
    list("a $x$ b", TRUE),
    list("$$x$$", TRUE),
    list("\\\\[x\\\\]", TRUE),
    list("\\begin{equation}\nx\n\\end{equation}", TRUE),
    list("\\begin{align}\na &= b\n\\end{align}", TRUE),
    list("<span>\\\\(x\\\\)</span>", TRUE),
    list("Price $5 and $6, $$ alone", FALSE),
    list("`$$x$$` and `\\(x\\)`", FALSE),
    list("```sh\necho $$x$$\n```", FALSE),
    list("<!-- $$x$$ -->\n\nx", TRUE), # the old reading skipped comments
    list("\\begin{x} only", FALSE),
    list("`a` $x$ `b`", TRUE)
  )
  for (case in cases) {
    body <- render_raw(case[[1]], 1L, extensions = c("math", "rawblock"), facts = 1L)
    expect_identical(attr(body, "facts")$math, case[[2]], label = case[[1]])
    if (!startsWith(case[[1]], "<!--"))
      expect_identical(html_has_math(as.vector(body)), case[[2]], label = paste("regex", case[[1]]))
  }
})

test_that("the math script's address and integrity can be set", {
  doc <- "$$x$$"
  script <- function(...) {
    page <- render_markdown(doc, extensions = "math", standalone = standalone_options(...))
    regmatches(page, regexpr("<script[^>]*></script>", page))
  }
  # The default names one release and the digest of its file.
  expect_identical(script(), paste0("<script id=\"MathJax-script\" async ",
                                    "src=\"https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-chtml.js\" ",
                                    "integrity=\"sha384-AHAnt9ZhGeHIrydA1Kp1L7FN+2UosbF7RQg6C+9Is/a7kDpQ1684C2iH2VWil6r4\" ",
                                    "crossorigin=\"anonymous\"></script>"))
  expect_match(script(math_integrity = "sha384-xy"), 'integrity="sha384-xy"', fixed = TRUE)
  expect_identical(script(math_url = "mj/tex.js"),
                   "<script id=\"MathJax-script\" async src=\"mj/tex.js\"></script>")
  expect_identical(script(math_url = "mj/tex.js?a=1&b=2", math_integrity = "sha384-ab+/cd=="),
                   paste0("<script id=\"MathJax-script\" async src=\"mj/tex.js?a=1&amp;b=2\" ",
                          "integrity=\"sha384-ab+/cd==\" crossorigin=\"anonymous\"></script>"))
  old <- options(scrivlet.math_url = "local/mathjax.js")
  on.exit(options(old))
  expect_match(script(), "src=\"local/mathjax.js\"", fixed = TRUE)
})

test_that("safe pages load MathJax with its safe extension", {
  page <- function(text, safe) {
    render_markdown(text, extensions = "math", standalone = TRUE, safe = safe)
  }
  config <- "window.MathJax = {loader: {load: ['ui/safe']}"
  cases <- list(
    list("$\\href{javascript:alert(1)}{x}$", TRUE, TRUE),
    list("$\\href{javascript:alert(1)}{x}$", FALSE, FALSE),
    list("no math", TRUE, FALSE)
  )
  for (case in cases) {
    got <- page(case[[1]], case[[2]])
    expect_identical(grepl(config, got, fixed = TRUE), case[[3]],
                     label = paste(case[[1]], "safe", case[[2]]))
  }
  # The settings come before the script that reads them.
  got <- page("$\\href{x}{y}$", TRUE)
  expect_lt(regexpr(config, got, fixed = TRUE), regexpr("MathJax-script", got, fixed = TRUE))
})

test_that("the default style can be replaced, dropped, and the head extended", {
  css <- tempfile(fileext = ".css")
  bad <- tempfile(fileext = ".css")
  on.exit(unlink(c(css, bad)))
  writeLines("p { color: teal; }", css)
  writeLines("p {} </style><script>x()</script>", bad)
  page <- function(...) render_markdown("x", standalone = standalone_options(...))
  expect_match(page(), "<style>\nbody {\n  max-width: 46em;", fixed = TRUE)
  expect_match(page(css = css), "<style>\np { color: teal; }\n</style>\n</head>", fixed = TRUE)
  expect_false(grepl("<style>", page(css = FALSE), fixed = TRUE))
  expect_match(page(header = c("<link rel=\"icon\" href=\"i.png\">", "<meta name=\"a\" content=\"b\">")),
               "<meta name=\"a\" content=\"b\">\n</head>\n<body>\n<p>x</p>\n</body>", fixed = TRUE)
  expect_error(page(css = bad), sprintf("CSS file '%s' must not contain \"</style\".", bad), fixed = TRUE)
})

test_that("standalone settings are checked before anything is rendered", {
  missing_css <- tempfile(fileext = ".css")
  cases <- list(
    list(quote(standalone_options(title = "")), "'title' must be a single non-empty string or NULL."),
    list(quote(standalone_options(title = c("a", "b"))), "'title' must be a single non-empty string or NULL."),
    list(quote(standalone_options(css = 1)), "'css' must be the name of a CSS file, FALSE or NULL."),
    list(quote(standalone_options(css = missing_css)), sprintf("CSS file '%s' does not exist.", missing_css)),
    list(quote(standalone_options(math_url = "")), "'math_url' must be a single URL or NULL."),
    list(quote(standalone_options(math_integrity = "md5-abc")),
         "'math_integrity' must be a Subresource Integrity value such as \"sha384-<base64 digest>\", or NULL."),
    list(quote(standalone_options(math_integrity = "sha256-a b")),
         "'math_integrity' must be a Subresource Integrity value such as \"sha384-<base64 digest>\", or NULL."),
    list(quote(standalone_options(header = NA)), "'header' must be a character vector or NULL."),
    list(quote(render_markdown("x", standalone = "yes")),
         "'standalone' must be TRUE, FALSE or the result of standalone_options()."),
    list(quote(render_markdown("x", standalone = list(title = "a"))),
         "'standalone' must be TRUE, FALSE or the result of standalone_options()."),
    list(quote(render_markdown("x", "xml", standalone = TRUE)),
         "Standalone documents are made for the \"html\", \"latex\" and \"man\" formats only."),
    list(quote(standalone_options(lang = "en US")),
         "'lang' must be a language tag such as \"en\", \"de-CH\" or \"pt-BR\", or NULL."),
    list(quote(standalone_options(toc = NA)), "'toc' must be TRUE or FALSE."),
    list(quote(standalone_options(toc_depth = 7)), "'toc_depth' must be a whole number from 1 to 6."),
    list(quote(standalone_options(self_contained = "yes")), "'self_contained' must be TRUE or FALSE."),
    list(quote(standalone_options(section = 0)),
         "'section' must be a manual section such as 1, \"3\" or \"3p\", or NULL.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
  expect_identical(render_markdown("*a*", standalone = FALSE), "<p><em>a</em></p>\n")
})

test_that("the LaTeX preamble loads the packages that the body's nodes and commands need", {
  hyperref <- "\\usepackage[hidelinks,pdfusetitle]{hyperref}"
  cases <- list(
    list("Plain *text*, **b**, `c`.", character()),
    list("[x](https://x.org)", hyperref),
    list("<https://x.org> and www.x.org", hyperref),
    list("# Intro\n\n[see](#intro)", hyperref),
    list("<a@b.c>", hyperref),
    list("![p](p.png){width=50%}", c("\\usepackage{float}", "\\usepackage{graphicx}")),
    list("An ![p](p.png){width=50%}", "\\usepackage{graphicx}"),
    list("~~gone~~", "\\usepackage[normalem]{ulem}"),
    list("$$\\begin{aligned}a &= b\\end{aligned}$$", "\\usepackage{amsmath}"),
    list("\\begin{equation*}\nx\n\\end{equation*}", "\\usepackage{amsmath}"),
    list("$\\text{if } x$ and $\\mathbb{R}$", c("\\usepackage{amsmath}", "\\usepackage{amssymb}")),
    list("```{=latex}\n\\href{u}{x}\n```", c("\\usepackage{fvextra}", hyperref)),
    list(paste("$x$ $$y$$ 2^10^ H~2~O a^[n] \\\\href `\\sout{x}`",
               "\n\n```\n\\includegraphics{x}\n```"), "\\usepackage{fvextra}"),
    list(paste("~~a~~ [b](https://u) ![p](p.png)", "\n\n\\begin{gather}\nx\n\\end{gather}"),
         c("\\usepackage{amsmath}", "\\usepackage{graphicx}", "\\usepackage[normalem]{ulem}",
           hyperref)),
    list("$\\hrefs \\urls \\textsouth$", character()),
    list("| a | b |\n|---|---|\n| 1 | 2 |",
         c("\\usepackage{longtable}", "\\usepackage{array}", "\\usepackage{booktabs}")),
    list("- [x] done", character()),
    list("## See https://example.org/x", hyperref),
    list("```\nx\n```", "\\usepackage{fvextra}")
  )
  for (case in cases) {
    body <- render_raw(case[[1]], 6L, extensions = setdiff(list_extensions(), "tagfilter"),
                       footnotes = TRUE, facts = 1L)
    found <- routine("latex_packages")(attr(body, "facts"))
    # amssymb always: the character mappings and task boxes use it.
    patterns <- names(routine("latex_package_patterns"))
    expected <- c(intersect(case[[2]], c("\\usepackage{fvextra}", "\\usepackage{float}")),
                  patterns[patterns %in% c(case[[2]], "\\usepackage{amssymb}")])
    expect_identical(found[seq_along(latex_base)], latex_base, label = case[[1]])
    expect_identical(found[-seq_along(latex_base)], expected, label = case[[1]])
    # What the old reading of the body found, where it read commands that the
    # engine writes for nothing that needs a package.
    if (!any(c("\\usepackage{fvextra}", "\\usepackage{longtable}", "\\usepackage{float}") %in% case[[2]]) &&
        !grepl("^#", case[[1]]))
      expect_identical(setdiff(regex_latex_packages(as.vector(body)), "\\usepackage{amssymb}"),
                       setdiff(case[[2]], "\\usepackage{amssymb}"), label = paste("regex", case[[1]]))
  }
  many <- paste0("$", paste0("\\c", chartr("0123456789", "abcdefghij", seq_len(5000)),
                             collapse = " "), "$")
  facts <- attr(render_raw(many, 6L, extensions = "math", facts = 1L), "facts")
  expect_false(facts$latex_commands_complete)
  expect_length(facts$latex_commands, 4096L)
  expect_true(all(c("\\usepackage{amsmath}", "\\usepackage{amssymb}") %in% routine("latex_packages")(facts)))
})

test_that("standalone LaTeX wraps the body, with a title when there is one", {
  cases <- list(
    list("heading gives the title", "# Notes & more\n\ntext", NULL,
         "\\title{Notes \\& more}\n\\author{}\n\\date{}\n\\begin{document}\n\n\\section{Notes"),
    list("braces in the heading", "## A `{b}` c\n\ntext", NULL,
         "\\title{A \\{b\\} c}\n\\author{}\n\\date{}\n\\begin{document}\n\n\\subsection{"),
    list("a given title is typeset", "# H", "50% of a_b\n\n{c} ~ \\ ^",
         paste0("\\title{50\\% of a\\_b \\{c\\} \\textasciitilde{} \\textbackslash{} \\^{}}\n",
                "\\author{}\n\\date{}\n\\begin{document}\n\\maketitle\n\n\\section{H}")),
    list("no heading, no title", "text", NULL,
         paste0("\\makeatother\n\\setcounter{secnumdepth}{-\\maxdimen}\n",
                "\\setlength{\\emergencystretch}{3em}\n\\begin{document}\n\ntext\n\\end{document}\n")),
    list("code is not scanned", "```\n\\href{u}{x} \\section{y}\n```", NULL,
         paste0("{}\n\\usepackage{fvextra}\n\\usepackage{amssymb}\n\\DeclareUnicodeCharacter")),
    list("code is not scanned, and starts the body", "```\n\\href{u}{x} \\section{y}\n```", NULL,
         paste0("\\makeatother\n\\setcounter{secnumdepth}{-\\maxdimen}\n",
                "\\setlength{\\emergencystretch}{3em}\n\\begin{document}\n\n\\begin{Verbatim}"))
  )
  for (case in cases) {
    doc <- render_markdown(case[[2]], "latex", standalone = standalone_options(title = case[[3]]))
    expect_true(startsWith(doc, "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n"), label = case[[1]])
    expect_true(endsWith(doc, "\\end{document}\n"), label = case[[1]])
    expect_match(doc, case[[4]], fixed = TRUE, label = case[[1]])
  }
  with_rule <- render_markdown("a\n\n---\n\nb", "latex", standalone = TRUE)
  expect_match(with_rule, "\\let\\scrivlet@linethickness\\linethickness", fixed = TRUE)
  expect_false(grepl("linethickness", render_markdown("a", "latex", standalone = TRUE), fixed = TRUE))
})

test_that("standalone LaTeX documents compile with pdflatex", {
  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  engine_constructs <- c(
    "# One", "## Two", "### Three", "#### Four", "##### Five", "###### Six", "",
    "*em* **strong** `code` ~~struck~~ <b>raw</b> a\\", "hard break", "soft", "",
    "> quoted", "", "---", "", "1. one", "2. two", "", "3) three", "", "- a", "  - b", "",
    "[link](https://x.org/a_b%20c#f) [relative](a.html) [fragment](#one) <https://auto.org>",
    "<me@x.org> www.y.org", "", "![image](plot.png \"T\")", "", "```", "code \\ { $ %", "```", "",
    "<div>html</div>", "", "| a | b |", "|:-|-:|", "| 1 | 2 |", "", "- [x] task", "- [ ] open", "",
    "Special: & % $ # _ { } ~ ^ \\ < > | \" ' -- \u00e9 \u00fc \u00df \u00e6 \u20ac", "",
    "\"Smart\" 'quotes' -- and ... too", "", "Note[^1].", "", "[^1]: The note.")
  # Each construct of the package's own extensions once, and what they write.
  extension_constructs <- c(
    "# Extensions ~~old~~ x^2^ {#one}", "",
    "Inline $e^{i\\pi} + 1 = 0$ and display $$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$ math,",
    "H~2~O, 2^10^, ~~struck~~, [a span]{.c},",
    "[a link](https://example.org), [back](#one), and",
    "a note[^1] used twice[^1].", "",
    "[^1]: The note, with *emphasis*.", "",
    "    A second paragraph.", "",
    "![](plot.png){width=50%}", "",
    "\\begin{equation}", "a^2 + b^2 = c^2", "\\end{equation}", "",
    "\\begin{align}", "a &= b \\\\", "\\text{and } c &\\in \\mathbb{R}", "\\end{align}", "",
    "```{=latex}", "\\newcommand{\\onlylatex}{Only in \\LaTeX.}", "\\onlylatex", "```")
  extension_body <- paste(
    "\\section{\\texorpdfstring{Extensions \\sout{old} x\\textsuperscript{2}}{Extensions old x2}}\\label{one}",
    "",
    "Inline \\(e^{i\\pi} + 1 = 0\\) and display $$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$ math,",
    "H\\textsubscript{2}O, 2\\textsuperscript{10}, \\sout{struck}, {a span},",
    "\\href{https://example.org}{a link}, \\hyperref[one]{back}, and",
    "a note\\footnote{The note, with \\emph{emphasis}.",
    "",
    "A second paragraph.} used twice\\footnotemark[1].",
    "",
    "\\protect\\includegraphics[width=0.5\\linewidth]{plot.png}",
    "",
    "\\begin{equation}\na^2 + b^2 = c^2\n\\end{equation}",
    "",
    "\\begin{align}\na &= b \\\\\n\\text{and } c &\\in \\mathbb{R}\n\\end{align}",
    "",
    "\\newcommand{\\onlylatex}{Only in \\LaTeX.}",
    "\\onlylatex",
    "", sep = "\n")
  expect_identical(render_markdown(extension_constructs, "latex", extensions = TRUE, footnotes = TRUE),
                   extension_body)
  # The standalone document compiled below holds that body, with a preamble
  # made from the facts of its tree.
  extension_document <- render_markdown(extension_constructs, "latex", extensions = TRUE,
                                        footnotes = TRUE, standalone = TRUE)
  expect_match(extension_document,
               paste0("\\begin{document}\n\n", extension_body, "\\end{document}\n"), fixed = TRUE)
  cases <- list(
    list("the engine's constructs",
         render_markdown(engine_constructs, "latex", extensions = TRUE, footnotes = TRUE, smart = TRUE,
                         standalone = standalone_options(title = "All & everything"))),
    list("the extensions' constructs", extension_document),
    list("the sample document",
         render_markdown(file = sample_file(), format = "latex", extensions = TRUE,
                         footnotes = TRUE, standalone = TRUE))
  )
  for (case in cases) {
    expect_null(pdflatex_errors(case[[2]]), label = case[[1]])
  }
})

test_that("the sample document makes a standalone HTML page", {
  skip_if_not_installed("xml2")
  page <- render_markdown(file = sample_file(), extensions = setdiff(list_extensions(), "latexfootnotes"),
                          footnotes = TRUE, standalone = TRUE)
  doc <- xml2::read_html(page)
  expect_identical(xml2::xml_text(xml2::xml_find_first(doc, "//title")),
                   "A sample of scrivlet's Markdown")
  expect_length(xml2::xml_find_all(doc, "//script[@id='MathJax-script']"), 1L)
  expect_length(xml2::xml_find_all(doc, "//body/h2"), 7L)
  expect_length(xml2::xml_find_all(doc, "//body/section[@class='footnotes']"), 1L)
})

# A document shaped like an R vignette: front matter, knitr chunks, links to
# headings, a footnote.
test_that("a vignette renders to a page and to a PDF whose links all resolve", {
  skip_if_not_installed("xml2")
  vignette <- test_path("fixtures", "vignette.Rmd")
  page <- xml2::read_html(render_markdown(file = vignette, extensions = TRUE, footnotes = TRUE,
                                          standalone = TRUE))
  text_of <- function(path) xml2::xml_text(xml2::xml_find_all(page, path))
  expect_identical(text_of("//head/title"), "Getting started with `widgets`")
  expect_identical(text_of("//header/p[@class='author']"), c("Ann Example", "Bob Example"))
  expect_identical(text_of("//header/p[@class='date']"), "`r Sys.Date()`")
  expect_length(xml2::xml_find_all(page, "//body/hr"), 0L)
  expect_identical(xml2::xml_attr(xml2::xml_find_all(page, "//pre/code"), "class"),
                   rep(c("language-r", "language-python"), c(2L, 1L)))
  targets <- sub("^#", "", grep("^#", xml2::xml_attr(xml2::xml_find_all(page, "//a[@href]"), "href"),
                               value = TRUE))
  ids <- xml2::xml_attr(xml2::xml_find_all(page, "//*[@id]"), "id")
  expect_true(all(targets %in% ids), label = paste(setdiff(targets, ids), collapse = " "))
  expect_identical(text_of("//section[@class='footnotes']//li/p"),
                   "Widgets were first described in 1999. \u21a9")
  expect_identical(xml2::xml_attr(xml2::xml_find_all(page, "//h2"), "id"), c("making-widgets", "notes"))

  skip_if(!nzchar(Sys.which("pdflatex")), "pdflatex is not installed")
  document <- render_markdown(file = vignette, format = "latex", extensions = TRUE, footnotes = TRUE,
                              standalone = TRUE)
  expect_match(document, "\\section{Introduction}\\label{intro}", fixed = TRUE)
  expect_match(document, "\\subsection*{Notes}\\label{notes}", fixed = TRUE)
  expect_match(document, "\\hyperref[making-widgets]{Making widgets}", fixed = TRUE)
  expect_match(document, "\\footnote{Widgets were first described in 1999.}", fixed = TRUE)
  folder <- tempfile("vignette-")
  dir.create(folder)
  old <- setwd(folder)
  on.exit({ setwd(old); unlink(folder, recursive = TRUE) })
  writeBin(charToRaw(enc2utf8(document)), "doc.tex")
  for (run in 1:2) {
    status <- system2("pdflatex", c("-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape",
                                    "doc.tex"), stdout = FALSE, stderr = FALSE)
    expect_identical(status, 0L, label = paste("pdflatex run", run))
  }
  log <- readLines("doc.log", warn = FALSE)
  expect_identical(grep("undefined|Rerun to get", log, value = TRUE), character())
})

test_that("page headings carry ids and anchors, fragments stay as they were", {
  skip_if_not_installed("xml2")
  text <- "# One\n\n## Two {#own}\n\n## One\n\n> # Quoted"
  cases <- list(
    list(NULL, c("one", "two-own", "one-1", "quoted"), "## Two {#own}"),
    list(TRUE, c("one", "own", "one-1", "quoted"), NULL)
  )
  for (case in cases) {
    page <- xml2::read_html(render_markdown(text, extensions = case[[1]] %||% default_extensions,
                                            standalone = TRUE))
    headings <- xml2::xml_find_all(page, "//h1|//h2")
    expect_identical(xml2::xml_attr(headings, "id"), case[[2]])
    anchors <- xml2::xml_find_all(headings, "./a[@class='anchor']")
    expect_identical(xml2::xml_attr(anchors, "href"), paste0("#", case[[2]]))
    expect_identical(xml2::xml_text(anchors), rep("\u00a7", 4L))
  }
  # The brace group is text without the extension, and its heading's id is made from it.
  expect_match(render_markdown(text, standalone = TRUE), "<h2 id=\"two-own\">Two {#own} <a", fixed = TRUE)
  expect_identical(render_markdown("# One"), "<h1>One</h1>\n")
  expect_identical(render_markdown("# One", extensions = TRUE), "<h1 id=\"one\">One</h1>\n")
})

test_that("the page's language comes from the options or the front matter, checked", {
  skip_if_not_installed("xml2")
  lang <- function(text, ...) {
    page <- render_markdown(text, standalone = standalone_options(...))
    xml2::xml_attr(xml2::xml_find_first(xml2::read_html(page), "/html"), "lang")
  }
  cases <- list(
    list("x", NULL, "en"),
    list("---\nlang: de-CH\n---\n\nx", NULL, "de-CH"),
    list("---\nlang: pt_BR\n---\n\nx", NULL, "pt-BR"),
    list("---\nlang: de\n---\n\nx", "fr", "fr")
  )
  for (case in cases) expect_identical(lang(case[[1]], lang = case[[2]]), case[[3]], label = case[[1]])
  expect_warning(got <- lang("---\nlang: '\"><script>'\n---\n\nx"),
                 "The front matter's 'lang' is not a language tag", fixed = TRUE)
  expect_identical(got, "en")
})

test_that("the table of contents lists the top-level headings to the depth asked", {
  skip_if_not_installed("xml2")
  text <- c("# A", "## A.1", "### A.1.a", "#### deep", "## A.2 *em* & <b>", "# B", "",
            "> ## quoted, not listed", "", "### B..a")
  toc <- function(...) {
    page <- xml2::read_html(render_markdown(text, standalone = standalone_options(toc = TRUE, ...)))
    xml2::xml_find_first(page, "//body/nav[@id='TOC']")
  }
  nav <- toc()
  links <- xml2::xml_find_all(nav, ".//a")
  expect_identical(xml2::xml_text(links), c("A", "A.1", "A.1.a", "A.2 em &", "B", "B..a"))
  expect_identical(xml2::xml_attr(links, "href"),
                   c("#a", "#a.1", "#a.1.a", "#a.2-em", "#b", "#b..a"))
  depth <- function(node) length(xml2::xml_find_all(node, "ancestor::ul"))
  expect_identical(vapply(links, depth, 0L), c(1L, 2L, 3L, 2L, 1L, 2L))
  expect_identical(xml2::xml_text(xml2::xml_find_all(toc(toc_depth = 1), ".//a")), c("A", "B"))
  page <- xml2::read_html(render_markdown(text, standalone = standalone_options(toc = TRUE)))
  ids <- xml2::xml_attr(xml2::xml_find_all(page, "//*[@id]"), "id")
  expect_true(all(sub("^#", "", xml2::xml_attr(links, "href")) %in% ids))
  expect_false(grepl("<nav id=\"TOC\"", render_markdown(text, standalone = TRUE), fixed = TRUE))
})

test_that("a self-contained page holds its local images and math script", {
  skip_if_not_installed("xml2")
  folder <- tempfile("page-")
  dir.create(file.path(folder, "img"), recursive = TRUE)
  on.exit(unlink(folder, recursive = TRUE))
  file.copy(system.file("examples", "plot.png", package = "scrivlet"), file.path(folder, "img", "a plot.png"))
  writeLines("window.fake = '</script>';", file.path(folder, "tex.js"))
  writeLines(c("# Page", "", "![local](img/a%20plot.png) ![again](<img/a plot.png>)",
               "![remote](https://example.org/x.png) $x$"), file.path(folder, "doc.md"))
  out <- file.path(folder, "doc.html")
  options <- standalone_options(self_contained = TRUE, math_url = file.path(folder, "tex.js"))
  render_file(file.path(folder, "doc.md"), out, extensions = c("math", "table"), standalone = options,
              math = "mathjax")
  page <- xml2::read_html(out)
  sources <- xml2::xml_attr(xml2::xml_find_all(page, "//img"), "src")
  expect_true(all(startsWith(sources[1:2], "data:image/png;base64,")))
  expect_identical(sources[[3]], "https://example.org/x.png")
  png <- readBin(system.file("examples", "plot.png", package = "scrivlet"), "raw", 1e6)
  expect_identical(xml2::xml_attr(xml2::xml_find_first(page, "//img"), "src"),
                   paste0("data:image/png;base64,", routine("base64")(png)))
  script <- xml2::xml_find_all(page, "//script")
  expect_identical(xml2::xml_attr(script, "src"), NA_character_)
  expect_identical(xml2::xml_text(script), "\nwindow.fake = '<\\/script>';\n")
  # Every address the page names is the one image it was given by URL.
  urls <- unlist(lapply(c("src", "href"), function(a) xml2::xml_attr(xml2::xml_find_all(page, sprintf("//*[@%s]", a)), a)))
  expect_identical(grep("^[a-z]+:", urls, value = TRUE, invert = FALSE)[!startsWith(grep("^[a-z]+:", urls, value = TRUE), "data:")],
                   "https://example.org/x.png")
  # Without self_contained, the same page links both.
  linked <- render_markdown(file = file.path(folder, "doc.md"), extensions = "math",
                            standalone = standalone_options(math_url = file.path(folder, "tex.js")))
  expect_match(linked, "<img src=\"img/a%20plot.png\"", fixed = TRUE)
  expect_match(linked, sprintf("src=\"%s\"></script>", file.path(folder, "tex.js")), fixed = TRUE)
  expect_warning(render_markdown("![x](missing.png)", standalone = standalone_options(self_contained = TRUE)),
                 "Image 'missing.png' was not found", fixed = TRUE)
})

test_that("standalone man pages start with a .TH line that man lays out", {
  cases <- list(
    list("# My \"tool\" \\ x\n\ntext", NULL, ".TH \"My \\(dqtool\\(dq \\e x\" \"1\" \"%s\"\n"),
    list("---\ntitle: widget\nsection: 3\ndate: 2024-01-02\n---\n\ntext", NULL,
         ".TH \"widget\" \"3\" \"2024-01-02\"\n"),
    list("text\n\n# Later", standalone_options(title = "T\nU", section = "5"), ".TH \"T U\" \"5\" \"%s\"\n")
  )
  for (case in cases) {
    page <- render_markdown(case[[1]], "man", standalone = case[[2]] %||% TRUE)
    expect_true(startsWith(page, sub("%s", format(Sys.Date()), case[[3]], fixed = TRUE)), label = case[[1]])
  }
  folder <- tempfile("man-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  writeLines(c("# scrivlet", "", "Renders *Markdown*.", "", ".not a request", "", "- one", "- two"),
             file.path(folder, "in.md"))
  render_file(file.path(folder, "in.md"), file.path(folder, "page.7"), standalone = TRUE)
  lines <- readLines(file.path(folder, "page.7"))
  expect_identical(lines[[1]], sprintf(".TH \"scrivlet\" \"7\" \"%s\"", format(Sys.Date())))
  skip_if(!nzchar(Sys.which("man")), "man is not installed")
  shown <- system2("man", c("-l", shQuote(file.path(folder, "page.7"))), stdout = TRUE, stderr = TRUE,
                   env = c("MANPAGER=cat", "MANWIDTH=60", "LC_ALL=C.UTF-8"))
  expect_match(shown[[1]], "^scrivlet\\(7\\) .*scrivlet\\(7\\)$")
  expect_true(any(grepl("Renders Markdown.", shown, fixed = TRUE)))
  expect_true(any(grepl(".not a request", shown, fixed = TRUE)))
})

test_that("the tree's facts are what the old reading of the page found", {
  extensions <- setdiff(list_extensions(), c("tagfilter", "latexfootnotes"))
  for (file in c(sample_file(), test_path("fixtures", "vignette.Rmd"))) {
    text <- paste(readLines(file, encoding = "UTF-8"), collapse = "\n")
    facts <- attr(render_raw(text, 1L, extensions = extensions, footnotes = TRUE, facts = 1L), "facts")
    fragment <- as.vector(render_raw(text, 1L, extensions = extensions, footnotes = TRUE))
    expect_identical(routine("heading_title")(facts), html_heading_title(fragment), label = file)
    expect_identical(facts$math, html_has_math(fragment), label = file)
    latex <- render_raw(text, 6L, extensions = extensions, footnotes = TRUE, facts = 1L)
    # Beyond the old reading: pmboxdraw and amssymb always, fvextra for code
    # blocks, array with every table, float with figures.
    added <- c("\\IfFileExists{pmboxdraw.sty}{\\usepackage{pmboxdraw}}{}", "\\usepackage{fvextra}",
               "\\usepackage{amssymb}", "\\usepackage{array}", "\\usepackage{float}")
    expect_identical(setdiff(routine("latex_packages")(attr(latex, "facts"))[-(1:3)], added),
                     setdiff(regex_latex_packages(as.vector(latex)), added), label = file)
  }
})
