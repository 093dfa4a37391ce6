# The grammar of brace groups, once for every construct that reads one: the
# converter, code blocks, links, images, spans and headings. Each case gives
# the group's inner text, the attributes it makes (classes, id, the rest),
# and which constructs take it as a group: code blocks and the converter
# always do; links and images unless a quote is left open (link = FALSE);
# spans and headings only when every token is one of pandoc's attributes
# (strict = FALSE when not).
escape_html <- function(text) {
  for (pair in list(c("&", "&amp;"), c("<", "&lt;"), c(">", "&gt;"), c('"', "&quot;")))
    text <- gsub(pair[[1]], pair[[2]], text, fixed = TRUE)
  text
}

attribute_text <- function(classes, id, rest, prefix = "") {
  parts <- c(if (length(classes)) sprintf('class="%s%s"', prefix, paste(classes, collapse = " ")),
             if (!is.null(id)) sprintf('id="%s"', id), rest)
  paste(parts, collapse = " ")
}

with_space <- function(text) if (nzchar(text)) paste0(" ", text) else ""

test_that("quoted stretches work alike in every construct", {
  everything <- c("attributes", "inlineattrs", "headingattrs")
  cases <- list(
    list('k="a b"', rest = 'k="a b"'),
    list("k='a b'", rest = 'k="a b"'),
    list("k='a \"b\" c'", rest = 'k="a &quot;b&quot; c"'),
    list("k=\"it's\"", rest = "k=\"it's\""),
    # An apostrophe in a bare value is a letter.
    list("title=It's", rest = "title=\"It's\""),
    list("k=a'b c'd", rest = "k=\"a'b\"", strict = FALSE),
    # Braces inside quotes belong to the value.
    list('k="a}b"', rest = 'k="a}b"'),
    list("k='a}b'", rest = 'k="a}b"'),
    list("x='{' k=v", rest = 'x="{" k="v"'),
    # A quote left open: only the converter and code blocks read a group.
    list('k="a b', rest = 'k="a b"', link = FALSE, strict = FALSE),
    list("k='a b", rest = 'k="a b"', link = FALSE, strict = FALSE),
    # Stretches and bare bytes join into one value, where the group is not strict.
    list('k=a"b c"d', rest = 'k="ab cd"', strict = FALSE),
    list('k=a"b"c', rest = 'k="abc"', strict = FALSE),
    list("k='a'\"b\"", rest = 'k="ab"', strict = FALSE),
    list("k=''", rest = 'k=""'),
    list('k=""', rest = 'k=""'),
    list("k=", rest = 'k=""'),
    # Bare values may hold what HTML escapes.
    list("k=v>x", rest = 'k="v&gt;x"'),
    list("k=a=b", rest = 'k="a=b"'),
    list(".x k='a' .y", classes = c("x", "y"), rest = 'k="a"'),
    list("-", classes = "unnumbered"),
    # The last id counts.
    list("#a #b", id = "b"),
    # Names and keys start with a letter in strict groups.
    list("#i'd", id = "i'd", strict = FALSE),
    list("#1x", id = "1x", strict = FALSE),
    list(".1x", classes = "1x", strict = FALSE),
    list("_k=v", rest = '_k="v"', strict = FALSE),
    list("1k=v", strict = FALSE),
    list("data-k", rest = "data-k", strict = FALSE)
  )
  for (case in cases) {
    group <- case[[1]]
    taken <- function(what) !isFALSE(case[[what]])
    label <- function(what) sprintf("%s {%s}", what, group)
    attrs <- attribute_text(case$classes, case$id, case$rest)
    code_attrs <- attribute_text(case$classes, case$id, case$rest, "language-")
    shown <- escape_html(group)

    expect_identical(convert_attrs(group), attrs, label = label("converter"))
    code <- if (is.null(case$code)) code_attrs else case$code
    expect_identical(html(paste0("```{", group, "}\nx\n```"), everything),
                     sprintf("<pre><code%s>x\n</code></pre>\n", with_space(code)),
                     label = label("code block"))
    expect_identical(html(paste0("[a](u){", group, "}"), everything),
                     if (taken("link")) sprintf('<p><a href="u"%s>a</a></p>\n', with_space(attrs))
                     else sprintf('<p><a href="u">a</a>{%s}</p>\n', shown),
                     label = label("link"))
    expect_identical(html(paste0("![a](p.png){", group, "}"), everything),
                     if (taken("link")) sprintf('<p><img src="p.png" alt="a"%s /></p>\n', with_space(attrs))
                     else sprintf('<p><img src="p.png" alt="a" />{%s}</p>\n', shown),
                     label = label("image"))
    expect_identical(html(paste0("[a]{", group, "}"), everything),
                     if (taken("strict")) sprintf("<p><span%s>a</span></p>\n", with_space(attrs))
                     else sprintf("<p>[a]{%s}</p>\n", shown),
                     label = label("span"))
    heading <- html(paste0("# H {", group, "}"), everything)
    if (taken("strict")) {
      rest <- attribute_text(case$classes, NULL, case$rest)
      id <- if (is.null(case$id)) "h" else case$id
      expect_identical(heading, sprintf('<h1 id="%s"%s>H</h1>\n', id, with_space(rest)),
                       label = label("heading"))
    } else {
      expect_identical(sub('^<h1 id="[^"]*">', "", heading), sprintf("H {%s}</h1>\n", shown),
                       label = label("heading"))
    }
  }
  # The grammar has no backslash escapes (in a document the engine has taken
  # them before any group is read): a stretch ends at the first quote.
  expect_identical(convert_attrs('k="a\\"b" j'), 'k="a\\b j"')
  expect_identical(convert_attrs('k="a\\b" j'), 'k="a\\b" j')
})

test_that("a LaTeX image width is the value as HTML gets it, without its quotes", {
  cases <- list(
    list("width=50%", "[width=0.5\\linewidth]"),
    list('width="50%"', "[width=0.5\\linewidth]"),
    list("width='50%'", "[width=0.5\\linewidth]"),
    list('width=50"%"', "[width=0.5\\linewidth]"),
    list("width='3in' k=v", "[width=3in]"),
    list("width='50 %'", ""),
    list("width=it's", "")
  )
  for (case in cases) {
    expect_identical(latex(paste0("![a](p.png){", case[[1]], "}"), "inlineattrs"),
                     sprintf("\\protect\\includegraphics%s{p.png}\n", case[[2]]), label = case[[1]])
  }
})
