all_scripts <- c("superscript", "subscript", "strikethrough")

paragraph <- function(text, extensions, ...) {
  render_raw(text, 1L, extensions = extensions, ...)
}

# The XML lines that name the given node types, without their indentation.
xml_nodes <- function(text, types, extensions = all_scripts) {
  xml <- strsplit(render_raw(text, 2L, sourcepos = TRUE, extensions = extensions), "\n")[[1]]
  pattern <- paste0("^ *<(", paste(types, collapse = "|"), ")[ />]")
  trimws(grep(pattern, xml, value = TRUE))
}

case_label <- function(text, extensions) {
  paste0(encodeString(text, quote = "'"), " with ",
         if (length(extensions)) paste(extensions, collapse = "+") else "no extension")
}

test_that("the names subscript and strikethrough choose the tilde runs", {
  text <- "~~x~~ ~y~"
  cases <- list(
    list(NULL, "~~x~~ ~y~"),
    list("superscript", "~~x~~ ~y~"),
    list("strikethrough", "<del>x</del> ~y~"),
    list("subscript", "~~x~~ <sub>y</sub>"),
    list(c("subscript", "strikethrough"), "<del>x</del> <sub>y</sub>"),
    list(c("strikethrough", "subscript"), "<del>x</del> <sub>y</sub>"),
    list(c("subscript", "subscript"), "~~x~~ <sub>y</sub>"),
    list(c("strikethrough", "strikethrough"), "<del>x</del> ~y~"),
    list(c("strikethrough", "subscript", "strikethrough"), "<del>x</del> <sub>y</sub>"),
    list(c("superscript", "strikethrough", "superscript"), "<del>x</del> ~y~")
  )
  for (case in cases) {
    expect_identical(paragraph(text, case[[1]]), paste0("<p>", case[[2]], "</p>\n"),
                     label = case_label(text, case[[1]]))
  }

  # The engine's own strikethrough would strike single tildes; the name
  # attaches the own extension, which strikes only double ones, in table
  # cells too.
  table <- "~~x~~\n\n| a |\n|---|\n| ~~x~~ ~y~ |"
  out <- paragraph(table, c("table", "strikethrough"))
  expect_match(out, "<p><del>x</del></p>", fixed = TRUE)
  expect_match(out, "<td><del>x</del> ~y~</td>", fixed = TRUE)
  expect_identical(xml_nodes("~~x~~", "strikethrough", "strikethrough"),
                   "<strikethrough sourcepos=\"1:1-1:5\">")
})

test_that("runs pair only with runs of the same length and character", {
  sets <- list(
    sup = "superscript", sub = "subscript", strike = "strikethrough",
    tildes = c("subscript", "strikethrough"), all = all_scripts
  )
  # One expected paragraph per set, in the order of `sets`.
  cases <- list(
    list("2^10^", c("2<sup>10</sup>", "2^10^", "2^10^", "2^10^", "2<sup>10</sup>")),
    list("H~2~O", c("H~2~O", "H<sub>2</sub>O", "H~2~O", "H<sub>2</sub>O", "H<sub>2</sub>O")),
    list("~~x~~", c("~~x~~", "~~x~~", "<del>x</del>", "<del>x</del>", "<del>x</del>")),
    list("~a~ and ~~b~~", c("~a~ and ~~b~~", "<sub>a</sub> and ~~b~~", "~a~ and <del>b</del>",
                            "<sub>a</sub> and <del>b</del>", "<sub>a</sub> and <del>b</del>")),
    list("^^x^^", rep("^^x^^", 5)),
    list("a ~~~x~~~", rep("a ~~~x~~~", 5)),
    list("^^^x^^^", rep("^^^x^^^", 5)),
    list("^^^^^^^^^^a^", rep("^^^^^^^^^^a^", 5)),
    list("^^^^^^^^a^", rep("^^^^^^^^a^", 5)),
    list("x ~~~~~~~~a~", rep("x ~~~~~~~~a~", 5)),
    list("~a~~", rep("~a~~", 5)),
    list("~~a~", rep("~~a~", 5)),
    list("^a~", rep("^a~", 5)),
    list("a ^ b ^ c", rep("a ^ b ^ c", 5)),
    list("a ~ b ~ c", rep("a ~ b ~ c", 5)),
    list("^a~b^c~", c("<sup>a~b</sup>c~", "^a<sub>b^c</sub>", "^a~b^c~",
                      "^a<sub>b^c</sub>", "<sup>a~b</sup>c~")),
    list("~~a ~b~ c~~", c("~~a ~b~ c~~", "~~a <sub>b</sub> c~~", "<del>a ~b~ c</del>",
                          "<del>a <sub>b</sub> c</del>", "<del>a <sub>b</sub> c</del>"))
  )
  for (case in cases) {
    for (i in seq_along(sets)) {
      expect_identical(paragraph(case[[1]], sets[[i]]), paste0("<p>", case[[2]][[i]], "</p>\n"),
                       label = case_label(case[[1]], sets[[i]]))
    }
  }
})

test_that("single carets and tildes never pair across white space", {
  nbsp <- "\u00a0"
  # Each text that stays text stands beside its twin that pairs.
  cases <- list(
    list("R^2, adjusted R^2", "R^2, adjusted R^2"),
    list("R^2^, adjusted R^2^", "R<sup>2</sup>, adjusted R<sup>2</sup>"),
    list("^a b^", "^a b^"),
    list("^a\\ b^", paste0("<sup>a", nbsp, "b</sup>")),
    list("^a\tb^", "^a\tb^"),
    list("^a\nb^", "^a\nb^"),
    list("~a b~", "~a b~"),
    list("~a\\ b~", paste0("<sub>a", nbsp, "b</sub>")),
    list("~~a b~~", "<del>a b</del>"),
    list("~~a\nb~~", "<del>a\nb</del>"),
    list("x^a\\\\ b^", "x^a\\ b^"),
    list("^a b^c^", "^a b<sup>c</sup>"),
    list("^a^b^", "<sup>a</sup>b^"),
    list("H~2~O and CO~2~", "H<sub>2</sub>O and CO<sub>2</sub>"),
    list("R^2 is *large; R^2 too*", "R^2 is <em>large; R^2 too</em>"),
    list("^*a b*^", "^<em>a b</em>^"),
    list("^*a\\ b*^", paste0("<sup><em>a", nbsp, "b</em></sup>")),
    list("^[a b](u)^", "<sup><a href=\"u\">a b</a></sup>"),
    list("^`a b`^", "<sup><code>a b</code></sup>"),
    list("a ~b c~~ d~~", "a ~b c~~ d~~"),
    list("~a^b\\ c^\\ d~", paste0("<sub>a<sup>b", nbsp, "c</sup>", nbsp, "d</sub>")),
    list("^a\\ b^ x\\ y", paste0("<sup>a", nbsp, "b</sup> x\\ y"))
  )
  for (case in cases) {
    expect_identical(paragraph(case[[1]], all_scripts), paste0("<p>", case[[2]], "</p>\n"),
                     label = case_label(case[[1]], all_scripts))
  }
  # LaTeX writes the no-break space as a tie.
  expect_identical(render_raw("^a\\ b^ R^2 R^2", 6L, extensions = all_scripts),
                   "\\textsuperscript{a~b} R\\^{}2 R\\^{}2\n")
})

test_that("table cells take scripts and strikethrough with the default extensions", {
  defaults <- c("table", "strikethrough", "autolink", "tasklist")
  table <- "| a | b |\n|---|---|\n| ~~old~~ | ^x^ ~y~ $z$ |"
  cases <- list(
    list(defaults, 1L, "<td><del>old</del></td>\n<td>^x^ ~y~ $z$</td>"),
    list(c(defaults, "superscript", "subscript"), 1L,
         "<td><del>old</del></td>\n<td><sup>x</sup> <sub>y</sub> $z$</td>"),
    list(defaults, 6L, "\\sout{old} & \\^{}x\\^{} \\textasciitilde{}y\\textasciitilde{} \\$z\\$ \\\\"),
    list(c(defaults, "superscript", "subscript"), 6L,
         "\\sout{old} & \\textsuperscript{x} \\textsubscript{y} \\$z\\$ \\\\")
  )
  for (case in cases) {
    expect_match(render_raw(table, case[[2]], extensions = case[[1]]), case[[3]], fixed = TRUE,
                 label = paste(case_label(table, case[[1]]), "format", case[[2]]))
  }
  expect_identical(xml_nodes(table, c("table_cell", "strikethrough", "superscript"),
                             c("table", all_scripts))[3:6],
                   c("<table_cell sourcepos=\"3:2-3:10\">",
                     "<strikethrough sourcepos=\"3:3-3:9\">",
                     "<table_cell sourcepos=\"3:12-3:24\">",
                     "<superscript sourcepos=\"3:13-3:15\">"))
})

test_that("scripts nest with emphasis, links and each other", {
  cases <- list(
    list("^*a*^", "<sup><em>a</em></sup>"),
    list("*^a^*", "<em><sup>a</sup></em>"),
    list("**~~a~~**", "<strong><del>a</del></strong>"),
    list("~a^b^~", "<sub>a<sup>b</sup></sub>"),
    list("~~a^b^~~", "<del>a<sup>b</sup></del>"),
    list("^~a~^", "<sup><sub>a</sub></sup>"),
    list("a*~b~*c", "a<em><sub>b</sub></em>c"),
    list("a*^b^*c", "a<em><sup>b</sup></em>c"),
    list("^[a](u)^", "<sup><a href=\"u\">a</a></sup>"),
    list("[ ^a^](u)", "<a href=\"u\"> <sup>a</sup></a>"),
    list("^`a^`^", "<sup><code>a^</code></sup>"),
    list("\\^a^", "^a^"),
    list("^[a b](u)^", "<sup><a href=\"u\">a b</a></sup>"),
    list("^`a b`^", "<sup><code>a b</code></sup>")
  )
  for (case in cases) {
    expect_identical(paragraph(case[[1]], all_scripts), paste0("<p>", case[[2]], "</p>\n"),
                     label = case_label(case[[1]], all_scripts))
  }
})

test_that("a caret right after [ is left to the engine", {
  cases <- list(
    list("[^a^](u)", "<p><a href=\"u\">^a^</a></p>\n"),
    list("\\[^a^", "<p>[^a^</p>\n"),
    list("[^a^]", "<p>[^a^]</p>\n")
  )
  for (case in cases) {
    expect_identical(paragraph(case[[1]], "superscript"), case[[2]],
                     label = case_label(case[[1]], "superscript"))
  }
  note <- "a[^1] b^2^\n\n[^1]: note"
  with_scripts <- paragraph(note, "superscript", footnotes = TRUE)
  without <- paragraph(sub("b^2^", "b<sup>2</sup>", note, fixed = TRUE), NULL, footnotes = TRUE)
  expect_identical(with_scripts, without)
  expect_match(with_scripts, "data-footnote-ref>1</a></sup> b<sup>2</sup></p>", fixed = TRUE)
})

test_that("table cells and image descriptions", {
  # The engine's table cells take the engine's own inline types only; the
  # three script types join them.
  table <- "| a |\n|---|\n| ^x^ ~y~ ~~z~~ |"
  expect_match(paragraph(table, c("table", all_scripts)),
               "<td><sup>x</sup> <sub>y</sub> <del>z</del></td>", fixed = TRUE)

  alts <- list(
    list("![x^2^](p.png)", "x2"),
    list("![H~2~O ~~no~~](p.png)", "H2O no"),
    list("![*a* ^b^](p.png)", "a b")
  )
  for (case in alts) {
    expect_identical(paragraph(case[[1]], all_scripts),
                     sprintf("<p><img src=\"p.png\" alt=\"%s\" /></p>\n", case[[2]]),
                     label = case[[1]])
  }
})

test_that("every format writes the three node types", {
  text <- "2^10^ H~2~O ~~x<~~"
  expected <- list(
    "1" = "<p>2<sup>10</sup> H<sub>2</sub>O <del>x&lt;</del></p>\n",
    "3" = ".PP\n210 H2O x<\n",
    "4" = "2^10^ H~2~O ~~x\\<~~\n",
    "5" = "2^10^ H~2~O ~~x<~~\n",
    "6" = "2\\textsuperscript{10} H\\textsubscript{2}O \\sout{x\\textless{}}\n"
  )
  for (format in names(expected)) {
    expect_identical(render_raw(text, as.integer(format), extensions = all_scripts),
                     expected[[format]], label = paste("format", format))
  }
  xml <- render_raw("^a^~b~ ~~c~~", 2L, extensions = all_scripts)
  expect_match(xml, paste0(
    "<paragraph>\n",
    "    <superscript>\n      <text xml:space=\"preserve\">a</text>\n    </superscript>\n",
    "    <subscript>\n      <text xml:space=\"preserve\">b</text>\n    </subscript>\n",
    "    <text xml:space=\"preserve\"> </text>\n",
    "    <strikethrough>\n      <text xml:space=\"preserve\">c</text>\n    </strikethrough>\n",
    "  </paragraph>"), fixed = TRUE)
})

test_that("nodes and leftover runs carry their source positions", {
  types <- c("superscript", "subscript", "strikethrough", "text")
  cases <- list(
    list("^ab^", c("<superscript sourcepos=\"1:1-1:4\">",
                   "<text sourcepos=\"1:2-1:3\" xml:space=\"preserve\">ab</text>")),
    list("x ~~ab~~", c("<text sourcepos=\"1:1-1:2\" xml:space=\"preserve\">x </text>",
                       "<strikethrough sourcepos=\"1:3-1:8\">",
                       "<text sourcepos=\"1:5-1:6\" xml:space=\"preserve\">ab</text>")),
    list("^ab^ x ^", c("<superscript sourcepos=\"1:1-1:4\">",
                       "<text sourcepos=\"1:2-1:3\" xml:space=\"preserve\">ab</text>",
                       "<text sourcepos=\"1:5-1:0\" xml:space=\"preserve\"> x ^</text>")),
    list("~", "<text sourcepos=\"1:1-1:0\" xml:space=\"preserve\">~</text>"),
    list("a\n ~~b\nc~~", c("<text sourcepos=\"1:1-1:1\" xml:space=\"preserve\">a</text>",
                           "<strikethrough sourcepos=\"2:1-2:3\">",
                           "<text sourcepos=\"2:3-2:3\" xml:space=\"preserve\">b</text>",
                           "<text sourcepos=\"3:1-3:1\" xml:space=\"preserve\">c</text>"))
  )
  for (case in cases) {
    expect_identical(xml_nodes(case[[1]], types), case[[2]],
                     label = encodeString(case[[1]], quote = "'"))
  }
})

test_that("runs that open and close nothing are text, joined to the text around them", {
  # Carets and tildes after white space, with no run that could close them
  # later, take no delimiter and make no node of their own; the results are
  # those of the delimiter path, which runs that might close still take.
  math <- c(all_scripts, "math")
  cases <- list(
    list("^a ^b ^c", all_scripts, "^a ^b ^c"),
    list("^a ^b x^c^", all_scripts, "^a ^b x<sup>c</sup>"),
    list("^a *b c^ d*", all_scripts, "^a <em>b c^ d</em>"),
    list("^a *b* c^d", all_scripts, "^a <em>b</em> c^d"),
    list("^a\\ b^ ~~c ~~d~~", all_scripts, "<sup>a\u00a0b</sup> ~~c <del>d</del>"),
    list("~a ~b ~c", all_scripts, "~a ~b ~c"),
    list("~~a ~~b", all_scripts, "~~a ~~b"),
    list("~~a ~~b~~", all_scripts, "~~a <del>b</del>"),
    list("H~2~O ~a ~b", all_scripts, "H<sub>2</sub>O ~a ~b"),
    list("^a ^^ ^ ^b", all_scripts, "^a ^^ ^ ^b"),
    list("^a [b c](u) ^d", all_scripts, "^a <a href=\"u\">b c</a> ^d"),
    # The stretch of a run continues through the text folded before it.
    list("~a\\ ^b~", all_scripts, "<sub>a\u00a0^b</sub>"),
    list("~a\\ ^b c~", all_scripts, "~a\\ ^b c~"),
    list("~a\\ $5~", math, "<sub>a\u00a0$5</sub>"),
    # A closer right after a folded run is in that run's stretch, not after
    # the blank before it: it still meets the opener of another stretch, and
    # the emphasis between them is dropped as on the delimiter path.
    list("~a *x ^c~ y*", math, "~a *x ^c~ y*"),
    list("~a *x $5~ y*", math, "~a <em>x $5~ y</em>"),
    list("$5 and $6 ^a", math, "$5 and $6 ^a"),
    list("^a  \n^b", all_scripts, "^a<br />\n^b"),
    list("^a \n^b ^", all_scripts, "^a\n^b ^"),
    list("^a ^b c^d\n\n^a ^b", all_scripts, "^a ^b c^d</p>\n<p>^a ^b")
  )
  for (case in cases) {
    expect_identical(paragraph(case[[1]], case[[2]]), paste0("<p>", case[[3]], "</p>\n"),
                     label = case_label(case[[1]], case[[2]]))
  }
  table <- "| ^a ^b | c^d^ |\n|---|---|\n| ^x ^y | ~z ~w |"
  out <- paragraph(table, c(all_scripts, "table"))
  for (cell in c("<th>^a ^b</th>", "<th>c<sup>d</sup></th>", "<td>^x ^y</td>", "<td>~z ~w</td>"))
    expect_match(out, cell, fixed = TRUE)

  # One text node, with the columns the engine's text runs would have had.
  types <- c("superscript", "text", "linebreak")
  positions <- list(
    list("^a ^b", "<text sourcepos=\"1:1-1:5\" xml:space=\"preserve\">^a ^b</text>"),
    list("^a  \n^b", c("<text sourcepos=\"1:1-1:4\" xml:space=\"preserve\">^a</text>",
                       "<linebreak />",
                       "<text sourcepos=\"2:1-2:2\" xml:space=\"preserve\">^b</text>")),
    list("^a ^b x^c^ ^d", c("<text sourcepos=\"1:1-1:7\" xml:space=\"preserve\">^a ^b x</text>",
                            "<superscript sourcepos=\"1:8-1:10\">",
                            "<text sourcepos=\"1:9-1:9\" xml:space=\"preserve\">c</text>",
                            "<text sourcepos=\"1:11-1:13\" xml:space=\"preserve\"> ^d</text>"))
  )
  for (case in positions) {
    expect_identical(xml_nodes(case[[1]], types), case[[2]],
                     label = encodeString(case[[1]], quote = "'"))
  }

  # A long paragraph of such runs comes back as written, whatever follows.
  for (unit in c("^a ", "~a ", "a ^ b ")) {
    text <- strrep(unit, sized(1e5))
    expect_identical(paragraph(text, all_scripts), paste0("<p>", trimws(text), "</p>\n"),
                     label = unit)
    expect_identical(paragraph(paste0(text, "x^y^"), all_scripts),
                     paste0("<p>", text, "x<sup>y</sup></p>\n"), label = unit)
  }
})
