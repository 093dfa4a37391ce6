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
    rest <- sub("(?s)^\ufeff?---[ \t]*\r?\n(.*?\r?\n)?(---|\\.\\.\\.)[ \t]*(\r?\n|$)", "", text, perl = TRUE)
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
