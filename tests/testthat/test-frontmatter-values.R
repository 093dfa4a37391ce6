# Front matter that the package reads itself gives the values that R's yaml
# package gives; the rest is read by R's yaml package.

yaml_values <- function(yaml) {
  values <- tryCatch(suppressWarnings(yaml::yaml.load(yaml, eval.expr = FALSE)),
                     error = function(e) e)
  if (inherits(values, "error")) return("not read")
  if (is.null(values) || identical(values, list())) values <- structure(list(), names = character())
  if (!is.list(values) || is.null(names(values))) return("not read")
  values
}

# How many blocks R's reader read while expr ran.
r_reads <- function(expr) {
  reads <- new.env()
  reads$n <- 0L
  trace("frontmatter_metadata", bquote(assign("n", .(reads)$n + 1L, envir = .(reads))),
        where = asNamespace("scrivlet"), print = FALSE)
  on.exit(untrace("frontmatter_metadata", where = asNamespace("scrivlet")))
  force(expr)
  reads$n
}

# YAML read natively, in the shapes that front matter takes.
native_cases <- c(
  "title: A", "title: \"A & B\"", "title: 'Single'", "a: x  y  ", "a: 'x  '", "a: \"\"",
  "n: 10", "a: -12", "a: 0", "a: 999999999", "a: true", "a: False", "a: NO", "a: on", "a: Y",
  "y: 1", "1: a", "true: a", "a: caf\u00e9", "caf\u00e9: \u00e9t\u00e9 \U0001f600",
  "a: [x, y]", "a: []", "a: [1, 2]", "a: [yes, no]", "a: [1, x]", "a: [true, 1, b]",
  "a: [a , b,c]", "a: {}", "a: {b: 1}", "a: {x: [1]}",
  "author:\n  - name: Ann Author\n    affiliation: Somewhere\n  - Bob Builder",
  "author:\n- Ann\n- Bob\ndate: today", "a:\n- x\n- y", "a:\n  b:\n    c: [d, e]\n  f: g",
  "a:\n  - b: 1\n    c: x\n  - d", "- a", "x", "# only a comment",
  "a: 1\n\n# comment\nb: 2\n", "url: http://example.org/a#b", "a: x:y", "a: b,c [d]",
  "vignette: >\n  %\\VignetteIndexEntry{Reading data}\n  %\\VignetteEngine{knitr::rmarkdown}\n",
  "a: |\n  x\n  y", "a: |\n  x\n  y\n", "a: |\n  x\n\n  y\n\n", "a: |-\n  x\n", "a: >-\n  x\n  y",
  "a: |\n  x  \n    y\n  z\nb: 1", "a: |\n  # c\n  y", "a: >\n  x\nb: 1",
  "abstract: |\n  One\n  line.\n\n  Two.\nkeywords: [a, b]",
  "output:\n  html_document:\n    toc: true\n    toc_depth: 2\nparams:\n  n: 10\n  verbose: false")
# YAML left to R's reader, read as it reads it (or not read).
other_cases <- c(
  "a:\n  - [x]", "a: 1.5", "a: 1e3", "a: 012", "a: 0x1F", "a: +1", "a: 2147483648", "a: ~", "a: null", "a:",
  "a: .inf", "a: 2024-01-01", "a: [~, a]", "a: [a, [b]]", "a: [[a], [b]]", "a: 1\na: 2",
  "a: x\n'a': y", "a: !expr x", "a: !!str 1", "a: &x [1]\nb: *x", "<<: {b: 1}\nc: 2",
  "a: x #c", "a: 'it''s'", "a: \"\\t\\u00e9\"", "a: x\n  y", "a: |+\n  x\n", "a: |2\n   x",
  "a: >\n  x\n\n  y", "a:\n\tb: 1", "a: x: y", "- a\n- b", "not: valid: [", "a: [b, c",
  "a: NA", "a: inf", "a: yES", "a: \"x\\\"y\"", "a:\r\n  b: 1", "? [a]\n: b",
  "a: @x", "a: `r 1`", "a: \"caf\u00e9\"", "a: |", "a: >-\nb: 1", "a: |-\n# c", "b:\n- a: >")

test_that("the package's reading of front matter is R's yaml package's", {
  for (yaml in c(native_cases, other_cases)) {
    text <- paste0("---\n", yaml, "\n---\n\ntext\n")
    expected <- yaml_values(yaml)
    got <- suppressWarnings(attr(render_markdown(text), "frontmatter"))
    label <- encodeString(yaml)
    if (identical(expected, "not read")) {
      expect_null(got, label = label)
      next
    }
    expect_identical(got$values, expected, label = label)
    expect_identical(got$text, yaml, label = label)
    tree <- parse_markdown(text)
    expect_identical(attr(tree, "frontmatter")$values, expected, label = label)
  }
})

test_that("common front matter is read without R's reader, the rest with it", {
  # New texts each time, since the last texts read are kept.
  fresh <- function(yaml, i) paste0("---\n", yaml, "\nfresh_key_", i, ": ", i, "\n---\n\ntext\n")
  round <- 0L
  for (yaml in native_cases[!grepl("^- |^x$|^#", native_cases)]) {
    round <- round + 1L
    expect_identical(r_reads(render_markdown(fresh(yaml, round))), 0L, label = encodeString(yaml))
  }
  for (yaml in c("a: 1.5", "a: ~", "a: &x [1]\nb: *x", "a: [a, [b]]", "a:\n  - [x]")) {
    round <- round + 1L
    expect_identical(r_reads(render_markdown(fresh(yaml, round))), 1L, label = encodeString(yaml))
  }
})

test_that("front matter made of pieces reads as R's yaml package reads it", {
  # Every order of a few entries, so that each kind of value follows each.
  entries <- c("title: \"T\"", "n: 3", "tags: [a, b]", "flag: yes",
               "author:\n  - name: A\n    role: [x]\n  - B", "body: |\n  one\n\n  two",
               "fold: >-\n  a\n  b", "empty: {}", "deep:\n  a:\n    - 1\n    - 2\n  b: c",
               "list:\n- y\n- z")
  set.seed(25)
  for (i in seq_len(60)) {
    yaml <- paste(sample(entries, sample(2:6, 1)), collapse = sample(c("\n", "\n\n", "\n# c\n"), 1))
    text <- paste0("---\n", yaml, "\n---\n\ntext\n")
    expect_identical(attr(render_markdown(text), "frontmatter")$values, yaml_values(yaml),
                     label = encodeString(yaml))
  }
})

test_that("block YAML read natively keeps the bounds of nesting and of values", {
  nested <- function(depth) paste(c(sprintf("%sk%d:", strrep("  ", seq_len(depth - 1L) - 1L),
                                            seq_len(depth - 1L)),
                                    sprintf("%sk%d: x", strrep("  ", depth - 1L), depth)),
                                  collapse = "\n")
  text <- function(yaml) paste0("---\n", yaml, "\n---\n\ntext\n")
  expect_no_warning(got <- attr(render_markdown(text(nested(100L))), "frontmatter"))
  expect_identical(got$values, yaml::yaml.load(nested(100L)))
  expect_warning(got <- render_markdown(text(nested(101L))), paste(
    "The front matter (lines 1 to 103) is not taken as metadata: it nests YAML collections",
    "more than 100 deep. The block is read as Markdown."), fixed = TRUE)
  expect_null(attr(got, "frontmatter"))
  # 2 values to a key: 2500 keys hold 5000 values and the mapping one more.
  keys <- function(n) paste0("k", seq_len(n), ": 1", collapse = "\n")
  expect_warning(render_markdown(text(keys(2500L))), "holds more than 5000 YAML values",
                 fixed = TRUE)
  expect_no_warning(got <- attr(render_markdown(text(keys(2499L))), "frontmatter"))
  expect_identical(got$values, yaml::yaml.load(keys(2499L)))
  lists <- function(n) paste0("k", seq_len(n), ": [", paste(rep("x", 200), collapse = ", "), "]",
                              collapse = "\n")
  expect_warning(render_markdown(text(lists(30L))), "holds more than 5000 YAML values",
                 fixed = TRUE)
  expect_identical(r_reads(got <- attr(render_markdown(text(lists(20L))), "frontmatter")), 0L)
  expect_identical(got$values, yaml::yaml.load(lists(20L)))
})
