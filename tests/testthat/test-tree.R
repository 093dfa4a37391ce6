node_names <- c("type", "sourcepos", "literal", "info", "level", "url", "title", "children")

node <- function(type, sourcepos, literal = NA_character_, info = NA_character_,
                 level = NA_integer_, url = NA_character_, title = NA_character_,
                 children = list()) {
  list(type = type, sourcepos = as.integer(sourcepos), literal = literal, info = info,
       level = level, url = url, title = title, children = children)
}

# The node list that the engine's XML output describes, built recursively;
# footnotes are left out, the XML renderer misnames them.
from_xml <- function(x) {
  type <- xml2::xml_name(x)
  value <- function(name) {
    v <- xml2::xml_attr(x, name)
    if (is.na(v) || v == "") NA_character_ else v
  }
  literal_types <- c("text", "code", "code_block", "html_block", "html_inline")
  # The engine records no position for line breaks: four zeros, and no attribute.
  pos <- xml2::xml_attr(x, "sourcepos", default = "0:0-0:0")
  node(type, strsplit(pos, "[:-]")[[1]],
       literal = if (type %in% literal_types) xml2::xml_text(x) else NA_character_,
       info = if (type == "code_block") value("info") else NA_character_,
       level = if (type == "heading") as.integer(xml2::xml_attr(x, "level")) else NA_integer_,
       url = value("destination"), title = value("title"),
       children = lapply(xml2::xml_children(x), from_xml))
}

# Node lists in pre-order, without recursion.
all_nodes <- function(tree) {
  out <- list()
  stack <- list(tree)
  while (length(stack)) {
    n <- stack[[length(stack)]]
    stack[[length(stack)]] <- NULL
    out[[length(out) + 1L]] <- n
    stack <- c(stack, rev(n$children))
  }
  out
}

child <- function(tree, ...) {
  for (i in c(...)) tree <- tree$children[[i]]
  tree
}

test_that("the tree is the one the engine's XML output describes", {
  nested <- paste0(strrep("> ", 60), "deep\n", strrep("> ", 30), "\n", strrep("> ", 30),
                   "back\n\nout")
  # Thousands of siblings, thousands of distinct strings and a few that recur.
  n <- 3000L
  wide <- paste0("w", seq_len(n), " *e", seq_len(n) %% 7L, "* [l](u", seq_len(n) %% 3L, ")",
                 collapse = "\n\n")
  cases <- list(
    list(name = "empty", text = ""),
    list(name = "blocks", text = paste(
      "# Title *em* **strong**", "", "Setext", "---", "", "para `code` <b>x</b>  ",
      "next line\\", "end", "", "```r {x}", "code", "```", "", "    indented", "",
      "***", "", "<div>", "html", "</div>", "", "![img](i.png \"t\") [l](<> '') [r][ref]",
      "", "[ref]: /u", sep = "\n")),
    list(name = "containers", text = paste(
      "- a", "  - b", "    1. c", "", "       d", "  - e", "- f", "", "> q", "> > r",
      ">", "> s", "", "t", sep = "\n")),
    list(name = "extensions", extensions = c("table", "tasklist", "autolink"),
         text = "| a | b |\n|---|:-:|\n| `c` | www.example.com |\n\n- [x] done\n- [ ] open"),
    list(name = "smart and hard breaks", smart = TRUE, hardbreaks = TRUE,
         text = "\"quoted\" -- dash\nline"),
    list(name = "deep and back", text = nested),
    list(name = "wide", text = wide)
  )
  for (case in cases) {
    smart <- isTRUE(case$smart)
    hardbreaks <- isTRUE(case$hardbreaks)
    xml <- render_raw(case$text, 2L, sourcepos = TRUE, smart = smart, hardbreaks = hardbreaks,
                      extensions = case$extensions)
    expected <- from_xml(xml2::read_xml(xml, options = c("NOBLANKS", "HUGE")))
    tree <- tree_raw(case$text, smart = smart, hardbreaks = hardbreaks,
                     extensions = case$extensions)
    expect_identical(tree, expected, label = case$name)
  }
})

test_that("node fields follow their NA rules", {
  cases <- list(
    list(name = "empty document", text = "", path = integer(),
         expected = node("document", c(1, 1, 0, 0))),
    list(name = "heading level", text = "## Two", path = 1L,
         expected = node("heading", c(1, 1, 1, 6), level = 2L,
                         children = list(node("text", c(1, 4, 1, 6), "Two")))),
    list(name = "fence with info", text = "```r\nx\n```", path = 1L,
         expected = node("code_block", c(1, 1, 3, 3), "x\n", info = "r")),
    list(name = "fence without info", text = "```\nx\n```", path = 1L,
         expected = node("code_block", c(1, 1, 3, 3), "x\n")),
    list(name = "empty fence keeps its empty literal", text = "```\n```", path = 1L,
         expected = node("code_block", c(1, 1, 2, 3), "")),
    list(name = "indented code", text = "    x", path = 1L,
         expected = node("code_block", c(1, 5, 1, 5), "x\n")),
    list(name = "link without destination", text = "[a]()", path = c(1L, 1L),
         expected = node("link", c(1, 1, 1, 5),
                         children = list(node("text", c(1, 2, 1, 2), "a")))),
    list(name = "empty title", text = "[a](u \"\")", path = c(1L, 1L),
         expected = node("link", c(1, 1, 1, 9), url = "u",
                         children = list(node("text", c(1, 2, 1, 2), "a")))),
    list(name = "image with title", text = "![a](<i.png> 't')", path = c(1L, 1L),
         expected = node("image", c(1, 1, 1, 17), url = "i.png", title = "t",
                         children = list(node("text", c(1, 3, 1, 3), "a"))))
  )
  for (case in cases) {
    expect_identical(child(tree_raw(case$text), case$path), case$expected, label = case$name)
  }
})

test_that("footnote nodes are named fn and fnref", {
  tree <- tree_raw("a[^note]\n\n[^note]: *text*", footnotes = TRUE)
  expect_identical(child(tree, 1, 2), node("fnref", c(1, 2, 1, 8), "1"))
  fn <- child(tree, 2)
  # gfm.6 gives a footnote definition no literal.
  label <- if (engine_patch() >= 13L) "note" else NA_character_
  expect_identical(fn[c("type", "literal", "info", "level", "url", "title")],
                   list(type = "fn", literal = label, info = NA_character_,
                        level = NA_integer_, url = NA_character_, title = NA_character_))
  expect_identical(vapply(all_nodes(fn), `[[`, "", "type"),
                   c("fn", "paragraph", "emph", "text"))
  # Without the flag the same text has no footnote nodes.
  types <- vapply(all_nodes(tree_raw("a[^note]\n\n[^note]: *text*")), `[[`, "", "type")
  expect_false(any(c("fn", "fnref") %in% types))
})

test_that("document strings are UTF-8, sourcepos always four integers", {
  doc <- "# T\u00e9\n\n- `c\u00f6de`\n\n```\u00e9\n\u00fc\n```\n\n[\u00e0](/\u00e9 \"\u00f8\")[^1]\n\n[^1]: n"
  for (fn in c(FALSE, TRUE)) {
    for (n in all_nodes(tree_raw(enc2utf8(doc), footnotes = fn, hardbreaks = TRUE))) {
      expect_identical(names(n), node_names)
      expect_true(is.integer(n$sourcepos) && length(n$sourcepos) == 4L, label = n$type)
      strings <- unlist(n[c("literal", "info", "url", "title")])
      strings <- strings[!is.na(strings) & grepl("[^\001-\177]", strings, useBytes = TRUE)]
      expect_true(all(Encoding(strings) == "UTF-8"), label = n$type)
    }
  }
})

# hardbreaks and normalize change no node: line breaks stay softbreak nodes
# (hardbreaks acts in the renderers), and text nodes are merged anyway.
test_that("a flag is set only when its first element is TRUE", {
  has_type <- function(tree, type) type %in% vapply(all_nodes(tree), `[[`, "", "type")
  quotes <- function(flag) child(tree_raw("\"a\"", smart = flag), 1, 1)$literal
  notes <- function(flag) has_type(tree_raw("a[^1]\n\n[^1]: b", footnotes = flag), "fn")
  cases <- list(
    list(flag = TRUE, set = TRUE), list(flag = c(TRUE, FALSE), set = TRUE),
    list(flag = FALSE, set = FALSE), list(flag = NA, set = FALSE),
    list(flag = logical(), set = FALSE), list(flag = c(FALSE, TRUE), set = FALSE)
  )
  for (case in cases) {
    label <- deparse(case$flag)
    expect_identical(quotes(case$flag) == "\u201ca\u201d", case$set, label = label)
    expect_identical(notes(case$flag), case$set, label = label)
  }
})

test_that("errors come in argument order", {
  flags <- "Arguments 'hardbreaks', 'smart', 'normalize', 'footnotes' must be logical."
  cases <- list(
    list(args = list(1), message = "Argument 'text' must be string."),
    list(args = list(NULL, hardbreaks = "x"), message = "Argument 'text' must be string."),
    list(args = list(character()), message = "Argument 'text' must hold at least one string."),
    list(args = list("a", hardbreaks = 1L), message = flags),
    list(args = list("a", smart = NULL), message = flags),
    list(args = list("a", normalize = "TRUE"), message = flags),
    list(args = list("a", footnotes = 0), message = flags),
    list(args = list("a", footnotes = 0, extensions = "nope"), message = flags),
    list(args = list("a", extensions = "nope"), message = "Failed to load extension 'nope'"),
    list(args = list("a", extensions = c("table", "Table")),
         message = "Failed to load extension 'Table'"),
    list(args = list("a", extensions = NA_character_),
         message = "Failed to load extension 'NA'"),
    list(args = list("a", extensions = 1),
         message = "Argument 'extensions' must be a character vector or NULL.")
  )
  for (case in cases) {
    expect_error(do.call(tree_raw, case$args), case$message, fixed = TRUE)
  }
})

test_that("nesting depth is not limited", {
  skip_under_gctorture()
  depth <- 100000L
  tree <- tree_raw(paste0(strrep(">", depth), " x"))
  quotes <- 0L
  inner <- child(tree, 1)
  while (inner$type == "block_quote" && length(inner$children) == 1L) {
    quotes <- quotes + 1L
    inner <- child(inner, 1)
  }
  expect_identical(quotes, depth)
  expect_identical(child(inner, 1), node("text", c(1, depth + 2, 1, depth + 2), "x"))
})

test_that("parse_markdown passes its options and reads files", {
  text <- c("a[^1] \"q\"", "", "[^1]: b")
  expect_identical(parse_markdown(text, footnotes = TRUE, smart = TRUE, extensions = NULL),
                   tree_raw(paste(text, collapse = "\n"), footnotes = TRUE, smart = TRUE))
  expect_identical(parse_markdown("| a |\n|---|")$children[[1]]$type, "table")
  expect_identical(parse_markdown("| a |\n|---|", extensions = FALSE)$children[[1]]$type,
                   "paragraph")
  path <- tempfile(fileext = ".md")
  on.exit(unlink(path))
  writeLines(text, path)
  expect_identical(parse_markdown(file = path), parse_markdown(text))
  expect_error(parse_markdown("a", footnotes = NA), "'footnotes' must be TRUE or FALSE.",
               fixed = TRUE)
})

test_that("values that node lists share are copied when one of them changes", {
  tree <- parse_markdown("- a\n- a\n\n## x\n\n## y\n\n[a](u) [b](u)")
  items <- tree$children[[1]]$children
  first <- items[[1]]$children[[1]]$children[[1]]
  second <- items[[2]]$children[[1]]$children[[1]]
  expect_identical(c(first$literal, second$literal), c("a", "a"))
  first$literal <- "changed"
  names(first)[[1]] <- "kind"
  expect_identical(items[[2]]$children[[1]]$children[[1]], second)
  expect_identical(names(second)[[1]], "type")
  expect_identical(second$literal, "a")
  headings <- tree$children[2:3]
  headings[[1]]$level <- 5L
  expect_identical(c(headings[[1]]$level, headings[[2]]$level, tree$children[[2]]$level),
                   c(5L, 2L, 2L))
  links <- tree$children[[4]]$children[c(1, 3)]
  expect_identical(c(links[[1]]$url, links[[2]]$url), c("u", "u"))
  links[[1]]$url <- "v"
  expect_identical(c(links[[1]]$url, links[[2]]$url), c("v", "u"))
})
