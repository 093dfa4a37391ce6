with_ids <- function(text, format = 1L, extensions = "headingattrs", ...) {
  render_raw(text, format, extensions = extensions, ...)
}

test_that("a heading's brace group gives its id, classes and attributes and is not shown", {
  cases <- list(
    list("# Title {#id .c k=v}", '<h1 id="id" class="c" k="v">Title</h1>\n'),
    list("# Title{#id}", '<h1 id="id">Title</h1>\n'),
    list("## Title {-}", '<h2 id="title" class="unnumbered">Title</h2>\n'),
    list("## Title {.unnumbered}", '<h2 id="title" class="unnumbered">Title</h2>\n'),
    list("# Title {#x .y -}", '<h1 id="x" class="y unnumbered">Title</h1>\n'),
    list("Title {#st}\n=====", '<h1 id="st">Title</h1>\n'),
    list("Two\nlines {#two}\n---", '<h2 id="two">Two\nlines</h2>\n'),
    list("# Title {#a #b}", '<h1 id="b">Title</h1>\n'),
    list("# Title {k=\"a b\"}", '<h1 id="title" k="a b">Title</h1>\n'),
    list("# Title {k='a b'}", "<h1 id=\"title\" k=\"a b\">Title</h1>\n"),
    list("# Title {#id}   ", '<h1 id="id">Title</h1>\n'),
    list("# Title {}", '<h1 id="title">Title</h1>\n'),
    list("# {#only}", '<h1 id="only"></h1>\n'),
    list("# *Emph* `code` [link](u) {#x}",
         '<h1 id="x"><em>Emph</em> <code>code</code> <a href="u">link</a></h1>\n'),
    list("# A {.a}{.b}", '<h1 id="a-.a" class="b">A {.a}</h1>\n'),
    # Not groups of attributes: shown as written, and the id comes from the text.
    list("# Title {not valid}", '<h1 id="title-not-valid">Title {not valid}</h1>\n'),
    list("# A {#1x}", '<h1 id="a-1x">A {#1x}</h1>\n'),
    list("# A {k=v>x}", '<h1 id="a" k="v&gt;x">A</h1>\n'),
    list("# A {k=\"v}", '<h1 id="a-kv">A {k=&quot;v}</h1>\n'),
    list("# A {=html}", '<h1 id="a-html">A {=html}</h1>\n'),
    list("# A {#x} b", '<h1 id="a-x-b">A {#x} b</h1>\n'),
    list("# A `{#x}`", '<h1 id="a-x">A <code>{#x}</code></h1>\n')
  )
  for (case in cases) {
    expect_identical(with_ids(case[[1]]), case[[2]], label = case[[1]])
  }
  expect_identical(with_ids("# Title {#id}", sourcepos = TRUE),
                   '<h1 data-sourcepos="1:1-1:13" id="id">Title</h1>\n')
  expect_identical(with_ids("text\n# A\ntext"), '<p>text</p>\n<h1 id="a">A</h1>\n<p>text</p>\n')
})

test_that("ids made from heading text follow pandoc's rule", {
  cases <- list(
    c("Hello   World", "hello-world"), c("1. Intro", "intro"), c("C++ & R", "c-r"),
    c("\u00dcber Caf\u00e9", "\u00fcber-caf\u00e9"), c("x.y_z", "x.y_z"), c("\u65e5\u672c\u8a9e", "\u65e5\u672c\u8a9e"),
    c("R\u00b2 emoji \U0001f389 \u00a9", "r\u00b2-emoji"), c("123", "section"), c("What? Why!", "what-why"),
    c("A `code_x` b", "a-code_x-b"), c("Link [text](u) ![alt](i.png)", "link-text-alt"),
    c("a<b>c</b>d", "acd"), c("-leading", "leading"), c("\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c3"),
    c("it's", "its"), c("A -- B", "a----b"), c("Tab\there", "tab-here"), c("__init__", "init"),
    c("Stra\u00dfe", "stra\u00dfe"), c("", "section")
  )
  for (case in cases) {
    out <- with_ids(paste("#", case[[1]]))
    expect_identical(sub('^<h1 id="([^"]*)".*$', "\\1", out), case[[2]], label = case[[1]])
  }
  expect_match(with_ids("# The $x^2$ case", extensions = c("math", "headingattrs")), 'id="the-x2-case"',
               fixed = TRUE)
  expect_match(with_ids("# Note[^1]\n\n[^1]: n", footnotes = TRUE), 'id="note"', fixed = TRUE)

  skip_if(!nzchar(Sys.which("pandoc")), "pandoc is not installed")
  texts <- vapply(cases[-length(cases)], `[[`, "", 1L)
  doc <- paste0("# ", texts, "\n", collapse = "\n")
  ours <- regmatches(with_ids(doc), gregexpr('(?<=<h1 id=")[^"]*', with_ids(doc), perl = TRUE))[[1]]
  theirs <- system2("pandoc", c("-f", "markdown-smart", "-t", "html"), input = enc2utf8(doc),
                    stdout = TRUE)
  theirs <- regmatches(theirs, regexpr('(?<=<h1 id=")[^"]*', theirs, perl = TRUE))
  expect_identical(ours, enc2utf8(theirs))
})

test_that("repeated ids get -1, -2 and given ids are kept, as pandoc does", {
  text <- paste("# Intro", "# Intro", "# Intro {#intro-1}", "# Intro", "# B {#x}", "# X", "# X",
                "# a", "# a-1", "# a", sep = "\n\n")
  out <- with_ids(text)
  ids <- regmatches(out, gregexpr('(?<= id=")[^"]*', out, perl = TRUE))[[1]]
  expect_identical(ids, c("intro", "intro-1", "intro-1", "intro-2", "x", "x-1", "x-2",
                          "a", "a-1", "a-2"))
})

test_that("LaTeX headings carry labels, unnumbered ones are starred, and # links use them", {
  cases <- list(
    list("# Title {#id}", "\\section{Title}\\label{id}\n"),
    list("# Title {id=body .c}", "\\section{Title}\\label{body}\n"),
    list("# Title {#__init__}", "\\section{Title}\\label{__init__}\n"),
    list("## T {-}", "\\subsection*{T}\\label{t}\n"),
    list("### T {.unnumbered}", "\\subsubsection*{T}\\label{t}\n"),
    list("#### Four\n\n##### Five", "\\paragraph{Four}\\label{four}\n\n\\subparagraph{Five}\\label{five}\n"),
    list("###### Six {-}", "{Six}\\label{six}\n"),
    list("# Caf\u00e9", "\\section{Caf\u00e9}\\label{caf\u00e9}\n"),
    list("See [below](#sec-1 \"t\").", "See \\hyperref[sec-1]{below}.\n"),
    list("[x][r]\n\n[r]: #ref", "\\hyperref[ref]{x}\n"),
    list("[x](#a%b) [y](#) [z](http://e.org)",
         "\\protect\\hyperlink{a\\%b}{x} \\protect\\hyperlink{}{y} \\href{http://e.org}{z}\n"),
    # A destination after blanks or "<", escaped or written as an entity.
    list("See [x]( #a) and [y](\n<#b>).", "See \\hyperref[a]{x} and \\hyperref[b]{y}.\n"),
    list("[x](\\#a) [y](&#35;b) [z](&num;c)", "\\hyperref[a]{x} \\hyperref[b]{y} \\hyperref[c]{z}\n"),
    # References: only one to "#..." makes a link to a heading.
    list("[x][r] [y][s]\n\n[r]: http://e.org/#a\n[s]: #b",
         "\\href{http://e.org/\\#a}{x} \\hyperref[b]{y}\n"),
    list("[x][r]\n\n[r]: http://e.org/#a", "\\href{http://e.org/\\#a}{x}\n"),
    list("A (#a) [x](u) # [y](u#a)", "A (\\#a) {x} \\# {y}\n")
  )
  for (case in cases) {
    expect_identical(with_ids(case[[1]], 6L), case[[2]], label = case[[1]])
  }
  # Inline attributes keep the links they take, whichever extension comes first.
  for (extensions in list(c("inlineattrs", "headingattrs"), c("headingattrs", "inlineattrs"))) {
    expect_identical(with_ids("[x](#a){.c}", 6L, extensions = extensions), "\\protect\\hyperlink{a}{x}\n")
  }
  links <- "See [below](#sec \"t<\") & [x](#a%b) [y](#caf\u00e9)."
  expect_identical(with_ids(links, 1L), html(links))
  expect_match(html(links), '<a href="#sec" title="t&lt;">below</a>', fixed = TRUE)
})

test_that("without the extension headings are the engine's; the other formats drop the group", {
  texts <- c("# Title {#id .c}", "Title {-}\n===", "See [x](#id).")
  for (text in texts) {
    expect_identical(html(text), render_raw(text, 1L, extensions = NULL), label = text)
    for (format in c(3L, 4L, 5L)) {
      expect_identical(with_ids(text, format), render_raw(sub(" *[{].*[}]", "", text), format),
                       label = paste(text, "format", format))
    }
  }
  tree <- tree_raw("# Title {#id}", extensions = "headingattrs")
  expect_identical(tree$children[[1]]$children[[1]]$literal, "Title")
  expect_identical(tree$children[[1]]$type, "heading")
  expect_true("headingattrs" %in% scrivlet:::extension_names(TRUE))
  expect_false("headingattrs" %in% scrivlet:::default_extensions)
})

test_that("links to headings are the engine's own links in HTML and are claimed in LaTeX", {
  text <- "# Title\n\nSee [it](#title \"T\"), [ref][r] and [out](u#x).\n\n[r]: #title\n"
  para <- function(html) sub("^<h1[^>]*>Title</h1>\n", "", html)
  for (safe in c(FALSE, TRUE)) {
    with_ids <- render_markdown(text, extensions = "headingattrs", safe = safe)
    without <- render_markdown(text, extensions = character(), safe = safe)
    expect_identical(para(with_ids), para(without), label = paste("safe", safe))
  }
  expect_identical(para(render_markdown(text, extensions = "headingattrs")),
                   paste0("<p>See <a href=\"#title\" title=\"T\">it</a>, <a href=\"#title\">ref</a>",
                          " and <a href=\"u#x\">out</a>.</p>\n"))
  expect_identical(render_markdown(text, "latex", extensions = "headingattrs"),
                   paste0("\\section{Title}\\label{title}\n\n",
                          "See \\hyperref[title]{it}, \\hyperref[title]{ref} and {out}.\n"))
  expect_false(grepl("hyperref", render_markdown(text, "latex", extensions = character()),
                     fixed = TRUE))
})
