notes <- function(text, format = 1L, extensions = "inlinenotes", footnotes = TRUE) {
  render_raw(text, format, footnotes = footnotes, extensions = extensions)
}

# Each inline note renders as the [^label] note written out by hand, in every
# format, with each set of extensions.
test_that("inline notes are the engine's own notes, numbered with the others", {
  cases <- list(
    c("a^[note *x*] b", "a[^1] b\n\n[^1]: note *x*"),
    c("a^[one] b[^x] c^[two]\n\n[^x]: X", "a[^1] b[^x] c[^3]\n\n[^1]: one\n\n[^x]: X\n\n[^3]: two"),
    c("a^[one] b[^1]\n\n[^1]: user", "a[^1-1] b[^1]\n\n[^1-1]: one\n\n[^1]: user"),
    c("a^[one] b[^1] c[^1-1]\n\n[^1]: u\n\n[^1-1]: v",
      "a[^1-2] b[^1] c[^1-1]\n\n[^1-2]: one\n\n[^1]: u\n\n[^1-1]: v"),
    c("a^[see `x]`] b", "a[^1] b\n\n[^1]: see `x]`"),
    c("a^[see ``x`]``] b", "a[^1] b\n\n[^1]: see ``x`]``"),
    c("a^[`x] b", "a[^1] b\n\n[^1]: `x"),
    c("a^[[x](u) and [y]] b", "a[^1] b\n\n[^1]: [x](u) and [y]"),
    c("a^[x \\] y] b", "a[^1] b\n\n[^1]: x \\] y"),
    c("a^[x ^[y] z]", "a[^1]\n\n[^1]: x ^\\[y] z"),
    c("a^[x\ny] b", "a[^1] b\n\n[^1]: x\ny"),
    c("# T^[n]", "# T[^1]\n\n[^1]: n"),
    c("> q^[n] r", "> q[^1] r\n\n[^1]: n"),
    c("- i^[n]\n- j^[m]", "- i[^1]\n- j[^2]\n\n[^1]: n\n\n[^2]: m"),
    c("a^[x [^y]] b\n\n[^y]: Y", "a[^1] b\n\n[^1]: x [^y]\n\n[^y]: Y"),
    c("a^[x](u)", "a[^1]\\(u)\n\n[^1]: x"),
    c("a^[x]\n\n[x]: /url", "a[^1]\n\n[^1]: x\n\n[x]: /url"),
    c("| a |\n|---|\n| b^[n] |", "| a |\n|---|\n| b[^1] |\n\n[^1]: n")
  )
  extension_sets <- list("inlinenotes", c("inlinenotes", "table"), c("table", "latexfootnotes", "inlinenotes"),
                         c("superscript", "inlinenotes"), c("inlinenotes", "superscript"))
  for (case in cases) for (extensions in extension_sets) for (format in 1:6) {
    expected <- notes(case[[2]], format, extensions)
    expect_identical(notes(case[[1]], format, extensions), expected,
                     label = sprintf("%s in format %d with %s", encodeString(case[[1]]), format,
                                     paste(extensions, collapse = ", ")))
  }
})

test_that("a note with nothing in it, and the HTML of a note", {
  expect_identical(
    notes("a^[] b"),
    paste0('<p>a<sup class="footnote-ref"><a href="#fn-1" id="fnref-1" data-footnote-ref>1</a></sup> b</p>\n',
           '<section class="footnotes" data-footnotes>\n<ol>\n<li id="fn-1">\n',
           '<a href="#fnref-1" class="footnote-backref" data-footnote-backref ',
           if (engine_patch() >= 13L) 'data-footnote-backref-idx="1" aria-label="Back to reference 1"'
           else 'aria-label="Back to content"',
           '>\u21a9</a>\n</li>\n</ol>\n</section>\n'))
})

test_that("^[ stays text without footnotes, without the extension, or without its ]", {
  cases <- list(
    list("a^[x] b", FALSE, "inlinenotes", "<p>a^[x] b</p>\n"),
    list("a^[x] b", TRUE, NULL, "<p>a^[x] b</p>\n"),
    list("a^[x b", TRUE, "inlinenotes", "<p>a^[x b</p>\n"),
    list("a^[x `]` b", TRUE, "inlinenotes", "<p>a^[x <code>]</code> b</p>\n"),
    list("a\\^[x] b", TRUE, "inlinenotes", "<p>a^[x] b</p>\n"),
    list("a^\\[x] b", TRUE, "inlinenotes", "<p>a^[x] b</p>\n"),
    list("`a^[x]`", TRUE, "inlinenotes", "<p><code>a^[x]</code></p>\n"),
    list("a^[x\n\ny]", TRUE, "inlinenotes", "<p>a^[x</p>\n<p>y]</p>\n"),
    list("2^10^ and ^a^[x", TRUE, c("superscript", "inlinenotes"), "<p>2<sup>10</sup> and <sup>a</sup>[x</p>\n"),
    list("2^10^ and ^a^[x", TRUE, c("inlinenotes", "superscript"), "<p>2<sup>10</sup> and <sup>a</sup>[x</p>\n")
  )
  for (case in cases) {
    expect_identical(notes(case[[1]], 1L, case[[3]], case[[2]]), case[[4]],
                     label = sprintf("%s, footnotes %s, %s", encodeString(case[[1]]), case[[2]],
                                     paste(case[[3]], collapse = ", ")))
  }
})

test_that("superscripts inside and around notes, in either order of attachment", {
  for (extensions in list(c("superscript", "inlinenotes"), c("inlinenotes", "superscript"))) {
    expect_identical(notes("x^2^ y^[n ^a^] z^3^", 1L, extensions),
                     notes("x^2^ y[^1] z^3^\n\n[^1]: n ^a^", 1L, extensions),
                     label = paste(extensions, collapse = ", "))
  }
})

test_that("LaTeX writes an inline note where it stands", {
  cases <- list(
    list("a^[n *x*] b", "a\\footnote{n \\emph{x}} b\n"),
    list("a^[n] b[^x] c^[m]\n\n[^x]: X", "a\\footnote{n} b\\footnote{X} c\\footnote{m}\n"),
    # As with [^label] notes, a reference in text that moved under an earlier
    # reference is not walked again, and writes nothing.
    list("a^[n [^x]] b[^x]\n\n[^x]: X", "a\\footnote{n } b\\footnote{X}\n")
  )
  for (case in cases) {
    expect_identical(notes(case[[1]], 6L, c("inlinenotes", "latexfootnotes")), case[[2]],
                     label = encodeString(case[[1]]))
  }
})

test_that("the tree holds a note reference and a definition at the end", {
  doc <- tree_raw("a^[n *x*] b", footnotes = TRUE, extensions = "inlinenotes")
  para <- doc$children[[1]]
  ref <- para$children[[2]]
  def <- doc$children[[2]]
  expect_identical(vapply(doc$children, `[[`, "", "type"), c("paragraph", "fn"))
  expect_identical(vapply(para$children, `[[`, "", "type"), c("text", "fnref", "text"))
  expect_identical(ref$literal, "1")
  expect_identical(ref$sourcepos, c(1L, 2L, 1L, 9L))
  # gfm.6 gives no literal for a footnote definition.
  expect_identical(def$literal, if (engine_patch() >= 13L) "1" else NA_character_)
  expect_identical(def$children[[1]]$type, "paragraph")
  expect_identical(vapply(def$children[[1]]$children, `[[`, "", "type"), c("text", "emph"))
  expect_identical(def$children[[1]]$children[[1]]$sourcepos, c(1L, 4L, 1L, 5L))
})

test_that("the default extensions and TRUE carry inline notes", {
  expected <- render_markdown("a[^1] b\n\n[^1]: n", footnotes = TRUE)
  expect_identical(render_markdown("a^[n] b", footnotes = TRUE), expected)
  expect_identical(render_markdown("a^[n] b", footnotes = TRUE, extensions = TRUE),
                   render_markdown("a[^1] b\n\n[^1]: n", footnotes = TRUE, extensions = TRUE))
  expect_identical(render_markdown("a^[n] b"), "<p>a^[n] b</p>\n")
})

test_that("many notes, and notes that never close, in one paragraph", {
  n <- 2000L
  expect_identical(notes(strrep("^[ ", n)), paste0("<p>", trimws(strrep("^[ ", n)), "</p>\n"))
  closed <- notes(strrep("a^[b] ", n))
  expect_identical(count_of("<li id=", closed), n)
  open <- notes(paste0(strrep("a^[", n), "x]"))
  expect_identical(count_of("<li id=", open), 1L)
})
