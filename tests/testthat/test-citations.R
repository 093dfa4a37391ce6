bib_folder <- normalizePath(test_path("fixtures", "citations"))
bib_file <- function(name = "refs.bib") file.path(bib_folder, name)

# A document citing from the fixture's bibliography (or the front matter lines given).
cite_doc <- function(body, front = sprintf("bibliography: %s", bib_file())) {
  paste(c("---", front, "---", "", body), collapse = "\n")
}
cite_render <- function(body, format = "text", front = sprintf("bibliography: %s", bib_file()),
                        ...) {
  out <- render_markdown(cite_doc(body, front), format, extensions = TRUE, ...)
  as.character(out)
}
# The first paragraph of plain text: the citations as a reader reads them.
cited_text <- function(body, ...) strsplit(cite_render(body, ...), "\n", fixed = TRUE)[[1L]][[1L]]

# The tests that read .bib files need the suggested package that reads them.
needs_rbibutils <- function() skip_if_not_installed("rbibutils")

citation_items <- function(text) {
  items <- list()
  walk <- function(node) {
    if (identical(node$type, "citation_item"))
      items[[length(items) + 1L]] <<- list(key = node$literal, prefix = attr(node, "prefix"),
                                           locator = attr(node, "locator"),
                                           suppress = attr(node, "suppress_author"))
    for (child in node$children) walk(child)
  }
  walk(parse_markdown(text, extensions = c("table", "autolink", "citations", "crossrefs")))
  items
}

test_that("pandoc's citation syntax is read into citation items", {
  item <- function(key, prefix = "", locator = "", suppress = FALSE)
    list(key = key, prefix = prefix, locator = locator, suppress = suppress)
  cases <- list(
    list("[@smith2020]", list(item("smith2020"))),
    list("[@smith2020, p. 33]", list(item("smith2020", locator = "p. 33"))),
    list("[see @a; @b, chap. 2]", list(item("a", "see"), item("b", locator = "chap. 2"))),
    list("[-@key]", list(item("key", suppress = TRUE))),
    list("[see -@key, p. 1]", list(item("key", "see", "p. 1", TRUE))),
    list("As @smith2020 said.", list(item("smith2020"))),
    list("As @smith2020 [p. 4] said.", list(item("smith2020", locator = "p. 4"))),
    list("@a:b.c-d_e+f?g/h~i#j$k%l&m>n<o ends.", list(item("a:b.c-d_e+f?g/h~i#j$k%l&m>n<o"))),
    list("Stop at @key. And @key, then @key:", list(item("key"), item("key"), item("key"))),
    list("Braces @{a key, with commas}.", list(item("a key, with commas"))),
    list("(@key)", list(item("key"))),
    list("*@key*", list(item("key"))),
    # Curly quotes and dashes end a key; other letters belong to it.
    list("@coyle\u2019s review \u2014 @caf\u00e9\u2014and", list(item("coyle"), item("caf\u00e9"))),
    list("| a |\n|---|\n| [@key] |", if (engine_patch() >= 13) list(item("key")) else list()),
    # None of these is a citation.
    list("Mail a@b.org or x@y", list()),
    list("Escaped \\@key and [\\@key]", list()),
    list("Quarto's @fig-x, [-@sec-y] and @eq-z", list()),
    list("bookdown's \\@ref(fig:x) and @ref(fig:y)", list()),
    list("A link [@key](https://x.org) and `@code`", list()),
    list("An @ alone, @@twice, @-dash", list()),
    list("[not; a citation @]", list())
  )
  for (case in cases)
    expect_identical(citation_items(case[[1L]]), case[[2L]], label = case[[1L]])
})

test_that("without a bibliography, and without the extension, every document stays as it was", {
  texts <- c("[@smith2020] and @smith2020 [p. 3], [-@a; see @b]", "a@b.org \\@x @{k}",
             "# @heading\n\n| @a |\n|---|\n| [@b] |\n\n- @item", "*@a* **[@b]** ~~@c~~")
  for (text in texts) for (format in c("html", "latex", "text", "commonmark", "man")) {
    without <- render_markdown(text, format, extensions = setdiff(scrivlet:::document_extensions,
                                                                  "citations"))
    expect_identical(render_markdown(text, format, extensions = TRUE), without,
                     label = paste(format, text))
  }
  expect_identical(render_markdown("[@a] @b"), "<p>[@a] @b</p>\n")
  expect_false("citations" %in% scrivlet:::default_extensions)
})

test_that("a document without citations, or without a bibliography, gives the tree it gives without the extension", {
  others <- setdiff(scrivlet:::document_extensions, "citations")
  # "@" in every position the engine's inline parse may leave it: after
  # characters it splits text at ("[" that opens no link, "!", entities,
  # escapes, emphasis), at line ends, in code, links, images, cells,
  # headings; and text that hooks leave in pieces next to each other (text
  # references).
  texts <- c("plain @a text", "see [@a", "x [ @a and ! @b", "!@a", "a &#64;b &#64;c", "\\@a and a \\@b c",
             "mail a@b.com or @c", "line @a\nnext @b", "hard @a  \nbreak @b", "hard @a\\\nbreak",
             "`@a` and @b", "[link @a](u) @b", "![img @a](u) @b",
             "| a | b |\n|---|---|\n| @a | x [ @b |", "# head @a", "*@a*", "_@a_ and *@b", "@_a_ b",
             "x ~@a~ ^@b^ ~c~", "$x$ @a $y", "[-@a]", "(@a)", "@{a b}", "\"@a\" '@b'",
             "a @a. b @c-d", "[see @a, p. 3; -@b]", "a &amp; @b &lt; c", "foo <@a> bar",
             "*x* @a *y*", "a\n@b\nc", "text [ref @a] more [x]", "@sec-a and [-@fig-b] x",
             "no at here [ x ! y &amp; z \\* w", "[ a ! b &amp; c\\* [d] ![e]",
             "(ref:a) text @x\n\nx (ref:a) y", "(ref:a) see [@x] and more\n\nA (ref:a) B (ref:a) C",
             "(ref:a) Some **bold** words\n\nSee (ref:a) and @k.", "(ref:a) plain\n\n@b (ref:a) c")
  has_citation <- function(node)
    identical(node$type, "citation") || any(vapply(node$children, has_citation, TRUE))
  cited <- 0L
  for (text in texts) {
    with <- parse_markdown(text, extensions = c(others, "citations"))
    if (has_citation(with)) cited <- cited + 1L
    else expect_identical(with, parse_markdown(text, extensions = others), label = text)
    # The cross-references warn of "@sec-a" on both sides alike.
    for (format in c("xml", "commonmark", "html"))
      expect_identical(suppressWarnings(render_markdown(text, format,
                                                        extensions = c(others, "citations"))),
                       suppressWarnings(render_markdown(text, format, extensions = others)),
                       label = paste(format, text))
  }
  # Most of them cite, so the extension was at work.
  expect_true(cited > length(texts) / 2)
  tree <- parse_markdown("[x @a](u) and @b", extensions = c(others, "citations"))
  expect_identical(vapply(tree$children[[1L]]$children, `[[`, "", "type"),
                   c("link", "text", "citation"))
  expect_identical(tree$children[[1L]]$children[[1L]]$children[[1L]]$literal, "x @a")
  # Many citations in one paragraph are given back in one text.
  many <- paste(rep("see @a and [@b; @c]", sized(20000)), collapse = " ")
  expect_identical(render_markdown(many, "xml", extensions = c(others, "citations")),
                   render_markdown(many, "xml", extensions = others))
})

test_that("citations are written in the author-date style", {
  needs_rbibutils()
  cases <- list(
    c("[@smith2020]", "(Smith and Jones 2020)"),
    c("[@smith2020, p. 33]", "(Smith and Jones 2020, 33)"),
    c("[@smith2020, pp. 3-4]", "(Smith and Jones 2020, 3-4)"),
    c("[@smith2020, chap. 2]", "(Smith and Jones 2020, chap. 2)"),
    c("[see @mueller2019; @rcore]", "(see M\u00fcller et al. 2019; R Core Team 2021)"),
    c("[-@rcore]", "(2021)"),
    c("@smith2020 says", "Smith and Jones (2020) says"),
    c("@smith2020 [p. 4] says", "Smith and Jones (2020, 4) says"),
    c("[@lee2020a; @lee2020b]", "(Lee 2020a, 2020b)"),
    c("[@lee2020b]", "(Lee 2020)"),
    c("@{rcore}.", "R Core Team (2021)."),
    c("[@notitle]", "(Doe n.d.)")
  )
  for (case in cases) expect_identical(cited_text(case[[1L]]), case[[2L]], label = case[[1L]])
})

test_that("the reference list holds the works cited, sorted by author and year, names as written", {
  needs_rbibutils()
  out <- cite_render("[@smith2020] [@mueller2019] [@rcore] [@lee2020b] [@lee2020a] [@notitle]")
  entries <- c(
    "Doe, Jane. n.d.",
    "Lee, Kim. 2020a. First.",
    "Lee, Kim. 2020b. Second.",
    "M\u00fcller, Hans, Piet van der Berg, Jane Doe, et al. 2019. Big Book. Berlin: Springer.",
    "R Core Team. 2021. R: A Language & Environment. R Foundation.",
    "Smith, John, and Anna Jones. 2020. \u201cA Study of Things.\u201d Journal of Stuff 3: 1\u201310.")
  lines <- strsplit(out, "\n", fixed = TRUE)[[1L]]
  expect_identical(lines[nzchar(lines)][-1L], entries)
  # Only the works cited.
  one <- cite_render("[@rcore]")
  expect_match(one, "R Core Team. 2021.", fixed = TRUE)
  expect_false(grepl("Smith", one, fixed = TRUE))
})

test_that("HTML links each citation to its entry in a reference list with ids", {
  needs_rbibutils()
  html <- cite_render("[@smith2020, p. 33] and @rcore.\n\nAfter.", "html")
  expect_match(html, paste0('(<a href="#ref-smith2020" role="doc-biblioref">Smith and Jones ',
                            '2020</a>, 33) and <a href="#ref-rcore" role="doc-biblioref">R Core ',
                            'Team (2021)</a>.'), fixed = TRUE)
  expect_match(html, paste0('<p>After.</p>\n<div id="refs" class="references" role="list">\n',
                            '<div id="ref-rcore" class="csl-entry" role="listitem">R Core Team. ',
                            '2021. <em>R: A Language &amp; Environment</em>. R Foundation.</div>'),
               fixed = TRUE)
  # Safe mode gives the ids and the links the prefix of the document's ids.
  safe <- cite_render("[@rcore]", "html", front = "references: [{id: rcore, title: R}]",
                      safe = TRUE)
  expect_match(safe, '<a href="#user-content-ref-rcore"', fixed = TRUE)
  expect_match(safe, '<div id="user-content-refs" class="references"', fixed = TRUE)
  expect_match(safe, '<div id="user-content-ref-rcore" class="csl-entry"', fixed = TRUE)
  expect_false(grepl('"#ref-rcore"', safe, fixed = TRUE))
  # and reads no file that the document names.
  expect_warning(safe <- cite_render("[@rcore]", "html", safe = TRUE),
                 paste("In safe mode the bibliography files that a document names are not read;",
                       "its citations stay as written."), fixed = TRUE)
  expect_identical(safe, "<p>[@rcore]</p>\n")
  said <- capture_warnings(safe <- cite_render(
    "[@a] [@rcore]", "text", safe = TRUE,
    front = c(sprintf("bibliography: %s", bib_file()),
              "references: [{id: a, title: A, issued: 2000}]")))
  expect_identical(said, c(paste("In safe mode the bibliography files that a document names are",
                                 "not read; only its references in the front matter are cited."),
                           "Citation key not in the bibliography: rcore"))
  expect_match(safe, "^\\(A 2000\\) \\(rcore\\?\\)")
})

test_that("a figure's caption cites; an image's alt text and a link's text do not", {
  needs_rbibutils()
  cases <- list(
    # markdown, HTML that it holds, LaTeX that it holds
    list("![A plot [@rcore].](p.png)",
         '<figcaption>Figure 1: A plot (<a href="#ref-rcore" role="doc-biblioref">R Core Team 2021</a>).</figcaption>',
         "\\caption{A plot (R Core Team 2021).}"),
    list("![A plot, after @rcore.](p.png){#fig-p}",
         '<figcaption>Figure 1: A plot, after <a href="#ref-rcore" role="doc-biblioref">R Core Team (2021)</a>.',
         "\\caption{A plot, after R Core Team (2021).}\\label{fig-p}"),
    list("Text ![an image [@rcore]](p.png) here.", '<img src="p.png" alt="an image [@rcore]" />',
         "Text \\protect\\includegraphics{p.png} here."),
    list("[a link [@rcore]](u)", '<a href="u">a link [@rcore]</a>', "{a link {[}@rcore{]}}")
  )
  for (case in cases) {
    expect_match(cite_render(case[[1]], "html"), case[[2]], fixed = TRUE, label = case[[1]])
    expect_match(cite_render(case[[1]], "latex"), case[[3]], fixed = TRUE, label = case[[1]])
  }
  # Without the figures extension the image is no figure: its alt text stays.
  html <- render_markdown(cite_doc("![A plot [@rcore].](p.png)"), extensions = c("frontmatter", "citations"))
  expect_match(html, '<img src="p.png" alt="A plot [@rcore]." />', fixed = TRUE)
})

test_that("the list goes into the div {#refs} where there is one", {
  needs_rbibutils()
  body <- c("[@rcore]", "", "# References", "", "::: {#refs}", ":::", "", "Appendix.")
  html <- cite_render(body, "html")
  expect_match(html, paste0('<div id="refs">\n<div id="ref-rcore" class="csl-entry" ',
                            'role="listitem">R Core Team'), fixed = TRUE)
  expect_match(html, "</div>\n</div>\n<p>Appendix.</p>", fixed = TRUE)
  expect_identical(lengths(regmatches(html, gregexpr('id="refs"', html, fixed = TRUE))), 1L)
  # Without the div: at the end, after the last block.
  end <- cite_render(c("[@rcore]", "", "Appendix."), "html")
  expect_match(end, '<p>Appendix.</p>\n<div id="refs"', fixed = TRUE)
})

test_that("LaTeX, man pages and text write the same citations, and every output escapes", {
  needs_rbibutils()
  body <- "[@rcore, p. 2] and @odd&key."
  front <- sprintf("bibliography: [%s, %s]", bib_file(), bib_file("second.bib"))
  latex <- cite_render(body, "latex", front = front)
  expect_match(latex, "(R Core Team 2021, 2) and O'Neil (1999).", fixed = TRUE)
  expect_match(latex, paste0("\\begin{list}{}{\\setlength{\\leftmargin}{1.5em}",
                             "\\setlength{\\itemindent}{-1.5em}}\n\\item O'Neil, Q. ",
                             "\\textless{}b\\textgreater{}. 1999. \\emph{\\textless{}script"),
               fixed = TRUE)
  expect_match(latex, "\\emph{R: A Language \\& Environment}", fixed = TRUE)
  man <- cite_render(body, "man", front = front)
  expect_match(man, "(R Core Team 2021, 2) and O\\[cq]Neil (1999).", fixed = TRUE)
  expect_match(man, ".PP\nR Core Team. 2021. \\fIR: A Language & Environment\\fR. R Foundation.",
               fixed = TRUE)
  html <- cite_render(body, "html", front = front)
  expect_match(html, '<a href="#ref-odd&amp;key" role="doc-biblioref">O\u2019Neil (1999)</a>',
               fixed = TRUE)
  expect_match(html, paste0('<div id="ref-odd&amp;key" class="csl-entry" role="listitem">',
                            "O\u2019Neil, Q. &lt;b&gt;. 1999. <em>&lt;script&gt;alert(1)&lt;/script&gt; ",
                            "&amp; \u201cmore\u201d</em>.</div>"), fixed = TRUE)
  expect_false(grepl("<script>", html, fixed = TRUE))
  # TeX's accents and commands, read as text.
  accents <- cite_render("[@raha2018]", front = front)
  expect_identical(strsplit(accents, "\n", fixed = TRUE)[[1L]][c(1L, 3L)],
                   c("(Rahnenf\u00fchrer and Biecek 2018)",
                     paste("Rahnenf\u00fchrer, J\u00f6rg, and Przemys\u0142aw Biecek. 2018.",
                           "\u201cAccents, 10th and R.\u201d J. https://x.org/~me.")))
  # CommonMark keeps the source, and no reference list.
  expect_identical(cite_render("[see @rcore, p. 2] and \\@x", "commonmark"),
                   "[see @rcore, p. 2] and @x\n")
})

test_that("the numeric style numbers the works in the order of first citation", {
  needs_rbibutils()
  cases <- list(
    c("[@smith2020]", "[1]"),
    c("[@smith2020, p. 33]", "[1, p. 33]"),
    c("[@smith2020; @rcore]", "[1, 2]"),
    c("[see @smith2020; @rcore]", "[see 1; 2]"),
    c("@smith2020 says", "Smith and Jones [1] says"),
    c("[@rcore] then [@smith2020] and [@rcore]", "[1] then [2] and [1]")
  )
  front <- c(sprintf("bibliography: %s", bib_file()), "citation-style: numeric")
  for (case in cases)
    expect_identical(cited_text(case[[1L]], front = front), case[[2L]], label = case[[1L]])
  out <- cite_render("[@rcore] [@smith2020]", front = front)
  expect_match(out, "\n\n[1] R Core Team. 2021.", fixed = TRUE)
  expect_match(out, "\n\n[2] Smith, John, and Anna Jones. 2020.", fixed = TRUE)
  latex <- cite_render("[@rcore]", "latex", front = front)
  expect_match(latex, "\\item[{{[}1{]}}] R Core Team.", fixed = TRUE)
  # The option, when the front matter says nothing.
  old <- options(scrivlet.citation_style = "numeric")
  on.exit(options(old))
  expect_identical(cited_text("[@rcore]"), "[1]")
  options(scrivlet.citation_style = NULL)
  expect_identical(cited_text("[@rcore]"), "(R Core Team 2021)")
  expect_warning(out <- cited_text("[@rcore]", front = c(front[[1L]], "citation-style: apa")),
                 paste('citation-style must be "author-date" or "numeric", not apa; citations',
                       "are written author-date."), fixed = TRUE)
  expect_identical(out, "(R Core Team 2021)")
})

test_that("a missing key gives (key?) and one warning that names every missing key", {
  needs_rbibutils()
  expect_warning(out <- cited_text("[@nope] and @nope2, [@rcore; @nope]"),
                 "Citation keys not in the bibliography: nope, nope2", fixed = TRUE)
  expect_identical(out, "(nope?) and (nope2?), (R Core Team 2021; nope?)")
  expect_warning(out <- cite_render("[@nope]", "html"),
                 "Citation key not in the bibliography: nope", fixed = TRUE)
  expect_false(grepl("refs", out, fixed = TRUE))
  expect_no_warning(cited_text("[@rcore]"))
})

test_that("duplicate keys and CSL styles are warned of", {
  needs_rbibutils()
  front <- sprintf("bibliography: [%s, %s]", bib_file(), bib_file("dup.bib"))
  expect_warning(out <- cite_render("[@smith2020]", front = front),
                 "The bibliography holds key smith2020 more than once; the first entry is used.",
                 fixed = TRUE)
  expect_match(out, "Smith, John, and Anna Jones. 2020.", fixed = TRUE)
  # A key written twice in one file is found by its name, not the library's renamed one.
  expect_warning(out <- cite_render("[@twice]", front = sprintf("bibliography: %s",
                                                                  bib_file("twice.bib"))),
                 "The bibliography holds key twice more than once", fixed = TRUE)
  expect_match(out, "(One 2001)", fixed = TRUE)
  expect_warning(out <- cite_render("[@rcore]", front = c(sprintf("bibliography: %s", bib_file()),
                                                          "csl: apa.csl")),
                 paste("The CSL style 'apa.csl' is not honoured: citations and references are",
                       "written in the author-date style."), fixed = TRUE)
  expect_match(out, "(R Core Team 2021)", fixed = TRUE)
})

test_that("references in the front matter are cited like a bibliography's", {
  front <- c("references:",
             "- id: doe99",
             "  type: article-journal",
             "  author:",
             "  - family: Doe",
             "    given: Jane",
             "  - family: Roe",
             "    given: Rick",
             "  title: On Things",
             "  container-title: Things Quarterly",
             "  volume: 2",
             "  page: 5-9",
             "  issued:",
             "    year: 1999",
             "- id: org",
             "  author:",
             "  - literal: The Org",
             "  title: Report",
             "  edition: 3",
             "  issued: 2001")
  out <- cite_render("[@doe99, p. 5] and @org", front = front)
  expect_identical(strsplit(out, "\n", fixed = TRUE)[[1L]][c(1L, 3L, 5L)],
                   c("(Doe and Roe 1999, 5) and The Org (2001)",
                     "Doe, Jane, and Rick Roe. 1999. \u201cOn Things.\u201d Things Quarterly 2: 5-9.",
                     "The Org. 2001. Report. 3rd ed."))
  # Rendered again, the same references give the same text and warnings;
  # changed ones are read anew.
  expect_identical(cite_render("[@doe99, p. 5] and @org", front = front), out)
  bad <- c(front, "- title: No id")
  for (round in 1:2)
    expect_warning(again <- cite_render("@org", front = bad),
                   "An entry of 'references' in the front matter has no 'id'; it is left out.",
                   fixed = TRUE)
  expect_match(again, "The Org (2001)", fixed = TRUE)
  renamed <- sub("The Org", "Another Org", front, fixed = TRUE)
  expect_match(cite_render("@org", front = renamed), "Another Org (2001)", fixed = TRUE)
})

test_that("bibliography files are found beside the file, the working directory, or the book", {
  needs_rbibutils()
  folder <- tempfile("cite")
  dir.create(file.path(folder, "chapters"), recursive = TRUE)
  on.exit(unlink(folder, recursive = TRUE))
  file.copy(bib_file(), file.path(folder, "book.bib"))
  doc <- file.path(folder, "doc.md")
  writeLines(c("---", "bibliography: book.bib", "---", "", "[@rcore]"), doc)
  expect_match(render_markdown(file = doc, format = "text", extensions = TRUE),
               "^\\(R Core Team 2021\\)")
  old <- setwd(folder)
  on.exit(setwd(old), add = TRUE, after = FALSE)
  expect_match(render_markdown(cite_doc("[@rcore]", "bibliography: book.bib"), "text",
                               extensions = TRUE), "^\\(R Core Team 2021\\)")
  expect_warning(out <- render_markdown(cite_doc("[@rcore]", "bibliography: nowhere.bib"), "text",
                                        extensions = TRUE),
                 "The bibliography 'nowhere.bib' does not exist; the citations stay as written.",
                 fixed = TRUE)
  expect_identical(as.character(out), "[@rcore]\n")
  expect_warning(out <- render_markdown(cite_doc("[@rcore]", "bibliography: [nowhere.bib, book.bib]"),
                                        "text", extensions = TRUE),
                 "The bibliography 'nowhere.bib' does not exist.", fixed = TRUE)
  expect_match(out, "^\\(R Core Team 2021\\)")
  # A file that holds no BibTeX holds no works.
  writeLines("Not BibTeX at all.", "bad.bib")
  expect_warning(out <- render_markdown(cite_doc("[@bad]", "bibliography: bad.bib"), "text",
                                        extensions = TRUE),
                 "Citation key not in the bibliography: bad", fixed = TRUE)
  expect_identical(as.character(out), "(bad?)\n")
  # A name or a title that would be R code in the reader's own R output is text.
  writeLines(c("@book{crafted,", '  author = {Doe, Jane x"),stop("ran"),c("y},',
               '  title = {x", note = stop("ran"), z = "}, year = 2000}'), "crafted.bib")
  out <- render_markdown(cite_doc("[@crafted]", "bibliography: crafted.bib"), "text",
                         extensions = TRUE)
  expect_match(out, "^\\(Doe 2000\\)")
  expect_match(out, 'stop(\u201cran\u201d)', fixed = TRUE)
  setwd(old)
  # A chapter of a bookdown book cites from the bibliography of the book's index.Rmd.
  writeLines("book_filename: b", file.path(folder, "_bookdown.yml"))
  writeLines(c("---", "title: B", "bibliography: [book.bib]", "---", "", "# Preface"),
             file.path(folder, "index.Rmd"))
  chapter <- file.path(folder, "chapters", "one.Rmd")
  writeLines(c("# One", "", "As [@smith2020] showed."), chapter)
  out <- file.path(folder, "one.html")
  render_file(chapter, out, extensions = TRUE, evaluate = FALSE)
  html <- paste(readLines(out, encoding = "UTF-8"), collapse = "\n")
  expect_match(html, ">Smith and Jones 2020</a>)", fixed = TRUE)
  expect_match(html, '<div id="ref-smith2020" class="csl-entry"', fixed = TRUE)
  # A knitted document finds its bibliography beside it, wherever R runs.
  knitted <- file.path(folder, "chapters", "knit.Rmd")
  writeLines(c("---", "bibliography: ../book.bib", "---", "", "```{r}", "1 + 1", "```", "",
               "As @rcore says."), knitted)
  render_file(knitted, file.path(folder, "knit.txt"))
  expect_match(paste(readLines(file.path(folder, "knit.txt")), collapse = "\n"),
               "As R Core Team (2021) says.", fixed = TRUE)
  # render_markdown() of the same text knows no book.
  expect_match(render_markdown(file = chapter, extensions = TRUE), "As [@smith2020] showed.",
               fixed = TRUE)
})

test_that("a citation in the tree knows its parts, and the tree is the same without a bibliography", {
  tree <- parse_markdown(cite_doc("[see -@rcore, p. 2]"), extensions = c("frontmatter", "citations"))
  expect_identical(tree$children[[1L]]$type, "frontmatter")
  citation <- tree$children[[2L]]$children[[1L]]
  expect_identical(citation$type, "citation")
  item <- citation$children[[1L]]
  expect_identical(list(item$type, item$literal, attr(item, "prefix"), attr(item, "locator"),
                        attr(item, "suppress_author")),
                   list("citation_item", "rcore", "see", "p. 2", TRUE))
  expect_identical(parse_markdown("[@rcore]", extensions = "citations")$children[[1L]]$children[[1L]]$type,
                   "citation")
  expect_identical(parse_markdown("[@rcore]")$children[[1L]]$children[[1L]]$type, "text")
})

test_that("a citation is found in every kind of block, and a block without one is left as it is", {
  front <- c("references:", "- id: org", "  author:", "  - literal: The Org", "  title: Report",
             "  issued: 2001")
  cited <- c("# Heading [@org]", "Heading [@org]\n-------", "> - item\n>   - nested [@org]",
             if (engine_patch() >= 13) "| a |\n|---|\n| [@org] |",
             "Note.^[See [@org].]", "Note[^1].\n\n[^1]: See [@org].",
             "::: {.callout-note}\nDiv [@org]\n:::", "| a |\n|---|\n| b |\n\n: Caption [@org]")
  for (body in cited) {
    out <- cite_render(body, front = front, footnotes = TRUE)
    expect(grepl("(The Org 2001)", out, fixed = TRUE) && !grepl("@org", out, fixed = TRUE) &&
             grepl("The Org. 2001. Report.", out, fixed = TRUE), paste("not cited:", body))
  }
  plain <- c("Written &#64;org and [&#64;org] and \\@org." = "Written @org and [@org] and @org.\n",
             "![A figure](x.png)\n\nPlain text, no citation." =
               "A figure\n\nPlain text, no citation.\n")
  for (body in names(plain))
    expect_identical(cite_render(body, front = front, footnotes = TRUE), plain[[body]],
                     label = body)
})

test_that("a citation in a text reference is kept where the text is put", {
  front <- c("references:", "- id: org", "  author:", "  - literal: The Org", "  title: Report",
             "  issued: 2001")
  body <- c("(ref:note) A note after [@org].", "", "Main text, and (ref:note)", "",
            "![(ref:note)](x.png)")
  cases <- list(
    list(front = front,
         text = paste0("Main text, and A note after ",
                       "(<a href=\"#ref-org\" role=\"doc-biblioref\">The Org 2001</a>)."),
         caption = "A note after [@org]."),
    list(front = "title: No bibliography", text = "Main text, and A note after [@org].",
         caption = "A note after [@org]."))
  for (case in cases) {
    out <- render_markdown(cite_doc(body, case$front), "html", extensions = TRUE)
    expect(grepl(sprintf("<p>%s</p>", case$text), out, fixed = TRUE), paste("text:", case$text))
    expect(grepl(sprintf("alt=\"%s\"", case$caption), out, fixed = TRUE),
           paste("alt:", case$caption))
  }
})
