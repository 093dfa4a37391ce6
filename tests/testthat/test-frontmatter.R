without_frontmatter <- setdiff(scrivlet:::default_extensions, "frontmatter")

test_that("a YAML block at the very start is metadata, not content", {
  # input, whether it is front matter
  cases <- list(
    list("---\ntitle: A\n---\ntext", TRUE),
    list("---\ntitle: A\n...\ntext", TRUE),
    list("--- \t\ntitle: A\n---  \ntext", TRUE),
    list("---\r\ntitle: A\r\n---\r\ntext", TRUE),
    list("\ufeff---\ntitle: A\n---\ntext", TRUE),
    list("---\n---\ntext", TRUE),
    list("---\n# a comment\n---\ntext", TRUE),
    list("---\nx: |\n  ```\n  code\n---\ntext", TRUE),
    list("---\ntitle: A\n---", TRUE),
    list("\n---\ntitle: A\n---\ntext", TRUE),
    list("\n \t\n\n---\ntitle: A\n---\ntext", TRUE),
    list("\ufeff\n---\ntitle: A\n---\ntext", TRUE),
    list("\r\n\r---\r\ntitle: A\r\n---\r\ntext", TRUE),
    list("\n\n---\n\ntitle: A\n---\ntext", FALSE),
    list("\n\nx\n---\ntitle: A\n---\ntext", FALSE),
    list("\n\n", FALSE),
    list("---\n\ntitle: A\n---\ntext", FALSE),
    list("---\nSome text.\n---\ntext", FALSE),
    list("---\nnot: valid: [\n---\ntext", FALSE),
    list("---\n- a\n- b\n---\ntext", FALSE),
    list(" ---\ntitle: A\n---\ntext", FALSE),
    list("----\ntitle: A\n---\ntext", FALSE),
    list("***\ntitle: A\n---\ntext", FALSE),
    list("text\n\n---\ntitle: A\n---\n", FALSE),
    list("---\ntitle: A\ntext", FALSE),
    list("---\ntitle: A\n--- x\ntext", FALSE),
    list("---", FALSE)
  )
  for (case in cases) {
    text <- case[[1]]
    got <- render_markdown(text)
    rest <- sub("(?s)^\ufeff?([ \t]*(\r\n|\r|\n))*---[ \t]*\r?\n(.*?\r?\n)?(---|\\.\\.\\.)[ \t]*(\r?\n|$)",
                "", text, perl = TRUE)
    expected <- if (case[[2]]) render_markdown(rest, extensions = without_frontmatter)
                else render_markdown(text, extensions = without_frontmatter)
    expect_identical(as.vector(got), expected, label = encodeString(text))
    expect_identical(!is.null(attr(got, "frontmatter")), case[[2]], label = encodeString(text))
  }
})

test_that("a block closes on line 10,000 at the latest", {
  block <- function(lines) paste0("---\n", strrep("# a comment\n", lines - 2L), "---\ntext")
  closed <- render_markdown(block(10000L))
  expect_false(is.null(attr(closed, "frontmatter")))
  expect_identical(as.vector(closed), "<p>text</p>\n")
  expect_identical(attr(closed, "frontmatter")$lines, c(1L, 10000L))
  expect_null(attr(render_markdown(block(10001L)), "frontmatter"))
  expect_match(render_markdown(block(10001L)), "^<hr />")
})

test_that("no format writes the block, and later lines keep their numbers", {
  text <- "---\ntitle: A\nlist:\n  - x\n---\n# Head\n\nSome *text*.\n"
  rest <- "# Head\n\nSome *text*.\n"
  for (format in 1:6) {
    expect_identical(as.vector(render_raw(text, format, extensions = "frontmatter")),
                     render_raw(rest, format), label = paste("format", format))
  }
  expect_identical(as.vector(html(text, "frontmatter", sourcepos = TRUE)),
                   paste0("<h1 data-sourcepos=\"6:1-6:6\">Head</h1>\n",
                          "<p data-sourcepos=\"8:1-8:12\">Some <em>text</em>.</p>\n"))
  expect_identical(html(text), render_raw(text, 1L, extensions = NULL))
  expect_match(html(text), "<hr />", fixed = TRUE)
})

test_that("the values are parsed by yaml, with tags never evaluated and inline R code as written", {
  text <- paste0("---\ntitle: \"The `r 1 + 1` title\"\nauthor: [A, B]\ncount: 3\n",
                 "run: !expr stop('evaluated')\n---\ntext")
  meta <- attr(render_markdown(text), "frontmatter")
  expect_identical(meta$text, "title: \"The `r 1 + 1` title\"\nauthor: [A, B]\ncount: 3\nrun: !expr stop('evaluated')")
  expect_identical(meta$lines, c(1L, 6L))
  expect_identical(meta$values[c("title", "author", "count")],
                   list(title = "The `r 1 + 1` title", author = c("A", "B"), count = 3L))
  expect_identical(as.character(meta$values$run), "stop('evaluated')")
  expect_identical(attr(render_markdown("---\n---\ntext"), "frontmatter")$values,
                   structure(list(), names = character()))
})

test_that("parse_markdown() returns the block as a node and its values as an attribute", {
  text <- "---\ntitle: A\n---\n\ntext"
  tree <- parse_markdown(text)
  first <- tree$children[[1]]
  expect_identical(first$type, "frontmatter")
  expect_identical(first$sourcepos, c(1L, 1L, 3L, 3L))
  expect_identical(first$literal, "title: A")
  expect_length(first$children, 0L)
  expect_identical(tree$children[[2]]$type, "paragraph")
  expect_identical(tree$children[[2]]$sourcepos, c(5L, 1L, 5L, 4L))
  expect_identical(attr(tree, "frontmatter"),
                   list(text = "title: A", lines = c(1L, 3L), values = list(title = "A")))
  for (other in list(list(text, without_frontmatter), list("---\nnot: [\n---\n\ntext", NULL))) {
    tree <- parse_markdown(other[[1]], extensions = other[[2]] %||% scrivlet:::default_extensions)
    expect_identical(tree$children[[1]]$type, "thematic_break")
    expect_null(attr(tree, "frontmatter"))
  }
})

test_that("the block is neither code nor prose", {
  text <- "---\nx: |\n  ```\n  code\n  ```\n---\n`y`"
  expect_identical(code_elements(text)$literal, "y")
  expect_identical(code_elements(text)$start_line, 7L)
  expect_identical(code_elements(text, extensions = without_frontmatter)$type[[1]], "code_block")
  cases <- list(
    list(c("---", "title: A", "---", "", "text"), 4:5),
    list(c("---", "title: A", "...", "text", "```", "x", "```"), 4L),
    list(c("---\ntitle: A", "---\ntext"), integer()),
    list(c("---\ntitle: A\n---", "text"), 2L),
    list(c("---", "not: [", "---", "", "text"), 1:5),
    list(c("text", "---", "title: A", "---"), 1:4)
  )
  for (case in cases) {
    expect_identical(prose_lines(case[[1]]), case[[2]], label = paste(case[[1]], collapse = "|"))
  }
})

test_that("standalone pages take their title block from the front matter, options first", {
  skip_if_not_installed("xml2")
  text <- paste0("---\ntitle: \"A & B\"\nsubtitle: Sub\nauthor:\n  - name: Ann\n    affiliation: X\n",
                 "  - Bob\ndate: \"`r Sys.Date()`\"\nabstract: |\n  One\n  line.\n\n  Two.\n---\n\n",
                 "# Heading\n\ntext\n")
  cases <- list(
    list(standalone_options(css = FALSE), "A & B", "Sub", c("Ann", "Bob"), "`r Sys.Date()`"),
    list(standalone_options(css = FALSE, title = "Given", author = "Me", date = "Today"),
         "Given", "Sub", "Me", "Today")
  )
  for (case in cases) {
    page <- xml2::read_html(render_markdown(text, standalone = case[[1]]))
    text_of <- function(path) xml2::xml_text(xml2::xml_find_all(page, path))
    expect_identical(text_of("//head/title"), case[[2]])
    expect_identical(text_of("//header/h1[@class='title']"), case[[2]])
    expect_identical(text_of("//header/p[@class='subtitle']"), case[[3]])
    expect_identical(text_of("//header/p[@class='author']"), case[[4]])
    expect_identical(text_of("//header/p[@class='date']"), case[[5]])
    expect_identical(text_of("//header/div[@class='abstract']/p"), c("One line.", "Two."))
    expect_identical(trimws(text_of("//body/h1/text()")), "Heading")
  }
  plain <- render_markdown("# Heading\n\ntext", standalone = standalone_options(css = FALSE))
  expect_false(grepl("<header", plain, fixed = TRUE))
  expect_match(plain, "<title>Heading</title>", fixed = TRUE)
})

test_that("standalone LaTeX takes \\title, \\author, \\date and the abstract from it", {
  text <- "---\ntitle: \"A & B\"\nauthor: [Ann, Bob]\ndate: \"`r Sys.Date()`\"\nabstract: Short.\n---\n\ntext\n"
  doc <- render_markdown(text, "latex", standalone = TRUE)
  expect_match(doc, paste0("\\title{A \\& B}\n\\author{Ann \\and Bob}\n",
                           "\\date{\\textasciigrave{}r Sys.Date()\\textasciigrave{}}\n\\begin{document}\n",
                           "\\maketitle\n\\begin{abstract}\nShort.\n\\end{abstract}\n\ntext\n"), fixed = TRUE)
  given <- render_markdown(text, "latex", standalone = standalone_options(title = "T", author = c("X", "Y")))
  expect_match(given, "\\title{T}\n\\author{X \\and Y}\n", fixed = TRUE)
  expect_false(grepl("\\maketitle", render_markdown("text", "latex", standalone = TRUE), fixed = TRUE))
})

test_that("standalone_options() checks the title block's values", {
  cases <- list(
    list(list(subtitle = 1), "'subtitle' must be a single non-empty string or NULL."),
    list(list(date = c("a", "b")), "'date' must be a single non-empty string or NULL."),
    list(list(abstract = ""), "'abstract' must be a single non-empty string or NULL."),
    list(list(author = c("A", NA)), "'author' must be a character vector of non-empty names or NULL."),
    list(list(author = character()), "'author' must be a character vector of non-empty names or NULL.")
  )
  for (case in cases) {
    expect_error(do.call(standalone_options, case[[1]]), case[[2]], fixed = TRUE)
  }
  expect_identical(standalone_options(author = c("A", "B"), date = "d")$author, c("A", "B"))
})

test_that("blank lines before the block keep their numbers, and are not the block's", {
  text <- "\n \n---\ntitle: A\n---\n\ntext\n"
  expect_identical(attr(render_markdown(text), "frontmatter"),
                   list(text = "title: A", lines = c(3L, 5L), values = list(title = "A")))
  tree <- parse_markdown(text)
  expect_identical(tree$children[[1]]$sourcepos, c(3L, 1L, 5L, 3L))
  expect_identical(tree$children[[2]]$sourcepos, c(7L, 1L, 7L, 4L))
  expect_identical(attr(tree, "frontmatter")$lines, c(3L, 5L))
  expect_identical(prose_lines(c("", "---", "title: A", "---", "", "text")), c(1L, 5L, 6L))
  expect_identical(prose_lines(c("", "---", "not: [", "---", "", "text")), 1:6)
  expect_identical(code_elements("\n---\nx: |\n  `a`\n---\n`y`")$start_line, 6L)
})

# Hostile front matter: aliases that repeat aliases ("billion laughs": 362
# bytes standing for 387 million strings), nesting thousands deep, thousands
# of values, a long text. Each block past a bound is not metadata: a warning,
# and the block is Markdown, as without the extension; the block just within
# the bound is read.
laughs <- paste0("---\na: &a [", paste(rep("\"lol\"", 9), collapse = ","), "]\n",
                 paste0(sprintf("%s: &%s [%s]", letters[2:9], letters[2:9],
                                vapply(letters[1:8], function(l) paste(rep(paste0("*", l), 9),
                                                                       collapse = ","), "")),
                        collapse = "\n"), "\n---\n\ntext\n")
bounded <- function(yaml) paste0("---\n", yaml, "\n---\ntext")
values_message <- function(last) sprintf(paste(
  "The front matter (lines 1 to %d) is not taken as metadata: it holds more than 5000 YAML",
  "values (an alias counts as the values it repeats). The block is read as Markdown."), last)
deep_message <- function(last) sprintf(paste(
  "The front matter (lines 1 to %d) is not taken as metadata: it nests YAML collections",
  "more than 100 deep. The block is read as Markdown."), last)
scalars <- function(n) paste0("a: [", paste(rep("x", n), collapse = ","), "]")
anchored <- function(aliases) paste0("a: &a [", paste(rep("x", 999), collapse = ","), "]\nb: [",
                                     paste(rep("*a", aliases), collapse = ","), "]")
bound_cases <- list(
  # input, the warning (NULL: read), an entry and its value (by default
  # as the YAML reader gives it)
  list(laughs, values_message(11L)),
  list(bounded("a: &a [x, z]\nb: *a\nc: [*a, *a]"), NULL, list("b", c("x", "z"))),
  list(bounded(anchored(4L)), values_message(4L)),
  list(bounded(anchored(3L)), NULL, list("b", rep(list(rep("x", 999)), 3L))),
  list(bounded(paste0("a: ", strrep("[", 40000), strrep("]", 40000))), deep_message(3L)),
  list(bounded(paste0("a: ", strrep("[", 100), strrep("]", 100))), deep_message(3L)),
  list(bounded(paste0("a: ", strrep("[", 99), "x", strrep("]", 99))), NULL, list("a")),
  list(bounded(paste0("a:\n  ", strrep("- ", 20000), "x")), deep_message(4L)),
  list(bounded(paste0("a:\n  ", strrep("- ", 100), "x")), deep_message(4L)),
  list(bounded(paste0("a:\n  ", strrep("- ", 99), "x")), NULL, list("a")),
  list(bounded(scalars(4998L)), values_message(3L)),
  list(bounded(scalars(4997L)), NULL, list("a", rep("x", 4997L))),
  list(bounded(paste0("k", 1:2500, ": 1", collapse = "\n")), values_message(2502L)),
  list(bounded(paste0("a: ", strrep("x", 262142))), paste(
    "The front matter (lines 1 to 3) is not taken as metadata: it is longer than 262144",
    "bytes. The block is read as Markdown.")),
  list(bounded(paste0("a: ", strrep("x", 262141))), NULL, list("a", strrep("x", 262141)))
)

test_that("front matter past its bounds is not read, with a warning, on every path", {
  for (case in bound_cases) {
    text <- case[[1]]
    label <- substr(encodeString(text), 1, 60)
    if (is.null(case[[2]])) {
      expect_no_warning(got <- render_markdown(text), message = label)
      key <- case[[3]][[1]]
      expected <- if (length(case[[3]]) > 1L) case[[3]][[2]]
                  else yaml::yaml.load(sub("^---\n(.*)\n---\ntext$", "\\1", text))[[key]]
      expect_identical(attr(got, "frontmatter")$values[[key]], expected, label = label)
      expect_identical(parse_markdown(text)$children[[1]]$type, "frontmatter", label = label)
      next
    }
    plain <- render_markdown(text, extensions = without_frontmatter)
    expect_warning(got <- render_markdown(text), case[[2]], fixed = TRUE)
    expect_identical(got, plain, label = label)
    expect_warning(tree <- parse_markdown(text), case[[2]], fixed = TRUE)
    expect_null(attr(tree, "frontmatter"), label = label)
    expect_identical(tree$children[[1]]$type, "thematic_break", label = label)
    expect_warning(page <- render_markdown(text, standalone = standalone_options(css = FALSE)),
                   case[[2]], fixed = TRUE)
    expect_match(page, "<hr />", fixed = TRUE, label = label)
    expect_warning(lines <- prose_lines(text), case[[2]], fixed = TRUE)
    expect_identical(lines[[1]], 1L, label = label)
    expect_warning(code_elements(text), case[[2]], fixed = TRUE)
  }
})

test_that("a text read once gives the same metadata to every render, unchanged by a caller", {
  text <- "---\ntitle: A\nlist: [x, z]\n---\ntext"
  first <- render_markdown(text)
  meta <- attr(first, "frontmatter")
  meta$values$title <- "changed"
  expect_identical(attr(first, "frontmatter")$values$title, "A")
  expect_identical(attr(render_markdown(text), "frontmatter"),
                   list(text = "title: A\nlist: [x, z]", lines = c(1L, 4L),
                        values = list(title = "A", list = c("x", "z"))))
  # The same text at other lines, and after more texts than are kept.
  expect_identical(attr(render_markdown(paste0("\n\n", text)), "frontmatter")$lines, c(3L, 6L))
  expect_identical(attr(render_markdown(text), "frontmatter")$lines, c(1L, 4L))
  for (i in 1:40) {
    other <- sprintf("---\ntitle: T%d\n---\ntext", i)
    expect_identical(attr(render_markdown(other), "frontmatter")$values$title, sprintf("T%d", i))
  }
  expect_identical(attr(parse_markdown(text), "frontmatter")$values$list, c("x", "z"))
  for (i in 1:2) {
    expect_null(attr(render_markdown("---\nnot: [\n---\ntext"), "frontmatter"))
    expect_identical(attr(render_markdown("---\n---\ntext"), "frontmatter")$values,
                     structure(list(), names = character()))
  }
})

test_that("the title block reads at most 1000 values of an entry, with a warning", {
  options <- standalone_options(css = FALSE)
  words <- function(n) paste0("title: [", paste0("w", seq_len(n), collapse = ", "), "]")
  expect_warning(page <- render_markdown(bounded(words(1001L)), standalone = options),
                 "The front matter's 'title' holds more than 1000 values; the page reads the first 1000.",
                         fixed = TRUE)
  expect_match(page, paste0("<title>", paste0("w", 1:1000, collapse = " "), "</title>"),
               fixed = TRUE)
  expect_no_warning(page <- render_markdown(bounded(words(1000L)), standalone = options))
  expect_match(page, paste0("<title>", paste0("w", 1:1000, collapse = " "), "</title>"),
               fixed = TRUE)
  authors <- function(n) paste0("author: [", paste0("a", seq_len(n), collapse = ", "), "]")
  expect_warning(page <- render_markdown(bounded(authors(1001L)), "latex", standalone = TRUE),
                 "The front matter's 'author' holds more than 1000 values; the page reads the first 1000.",
                         fixed = TRUE)
  expect_match(page, paste0("\\author{", paste0("a", 1:1000, collapse = " \\and "), "}"),
               fixed = TRUE)
  expect_no_warning(render_markdown(bounded(authors(1000L)), "latex", standalone = TRUE))
  nested <- "title:\n  - [a, [b, c]]\n  - d\nsection: [3, 4]"
  page <- render_markdown(bounded(nested), "man", standalone = TRUE)
  expect_match(page, "a b c d", fixed = TRUE)
  expect_match(page, "\"1\"", fixed = TRUE)
})
