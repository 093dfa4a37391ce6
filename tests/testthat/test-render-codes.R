# The codes that render_markdown() hands to its routine, and its two ways
# through the arguments: the common call (the document, the format, the
# extensions) skips the checks of the others, which every other call makes.

codes <- getFromNamespace("output_formats", "scrivlet")
bits <- getFromNamespace("fact_bits", "scrivlet")

test_that("each output format's code is the format the routine writes", {
  # What only that format writes of "# A\n\n*b*".
  marks <- list(html = "<h1>A</h1>\n<p><em>b</em></p>\n", xml = "<heading level=\"1\">",
                man = ".SH\nA\n.PP\n\\f[I]b\\f[]\n", commonmark = "# A\n\n*b*\n",
                text = "A\n\nb\n", latex = "\\section{A}\n\n\\emph{b}\n")
  expect_setequal(names(codes), names(marks))
  expect_identical(unname(codes), seq_along(codes))
  for (name in names(marks)) {
    out <- render_raw("# A\n\n*b*", codes[[name]])
    if (name == "xml") expect_match(out, marks[[name]], fixed = TRUE, label = name)
    else expect_identical(out, marks[[name]], label = name)
    expect_identical(render_markdown("# A\n\n*b*", name), out, label = name)
  }
  expect_error(render_raw("x", length(codes) + 1L),
               sprintf("Unknown output format %d", length(codes) + 1L), fixed = TRUE)
})

test_that("each fact bit asks for what it names", {
  text <- "# A\n\n![i](p.png)\n\n## B"
  facts <- function(wanted) attr(render_raw(text, codes[["html"]], facts = wanted), "facts")
  body <- facts(bits[["body"]])
  expect_identical(body$title, "A")
  expect_null(body$images)
  expect_null(body$headings)
  expect_identical(facts(bits[["body"]] + bits[["images"]])$images$url, "p.png")
  expect_null(facts(bits[["body"]] + bits[["images"]])$headings)
  expect_identical(facts(bits[["body"]] + bits[["headings"]])$headings$text, c("A", "B"))
  expect_null(facts(bits[["body"]] + bits[["headings"]])$images)
  all <- facts(sum(bits))
  expect_identical(all$images$url, "p.png")
  expect_identical(all$headings$text, c("A", "B"))
  expect_null(attr(render_raw(text, codes[["html"]], facts = 0L), "facts"))
  for (alone in bits[names(bits) != "body"]) {
    expect_error(render_raw(text, facts = alone),
                 "Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings.",
                 fixed = TRUE, label = alone)
  }
  expect_error(render_raw(text, facts = 2L * max(bits)),
               "Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings.",
               fixed = TRUE)
})

test_that("the common call and the full one give the same results and the same errors", {
  texts <- list("", "*a* $x$ ^b^ [l](u){.c}\n\n| a |\n|---|\n| b |", c("# T", "", "x[^1]"),
                "---\ntitle: T\n---\n\ntext", "caf\u00e9 \\\\ \\`")
  formats <- c(names(codes), "HTML", "LaTeX")
  extension_sets <- list(NULL, character(), "math", c("math", "table", "math"), TRUE, FALSE,
                         c("table", "headingattrs", "latexfootnotes"))
  for (text in texts) {
    for (format in formats) {
      for (extensions in extension_sets) {
        label <- paste(deparse(text), format, deparse(extensions))
        common <- if (is.null(extensions)) render_markdown(text, format)
                  else render_markdown(text, format, extensions)
        full <- if (is.null(extensions)) render_markdown(text, format, footnotes = FALSE)
                else render_markdown(text, format, extensions, footnotes = FALSE,
                                     smart = FALSE, width = 0L, standalone = FALSE)
        expect_identical(common, full, label = label)
      }
    }
    expect_identical(render_markdown(text), render_markdown(text, "html", default_extensions,
                                                            safe = FALSE), label = deparse(text))
  }
  error <- function(expr) tryCatch({
    expr
    "no error"
  }, error = conditionMessage)
  wrong <- list(list(format = "pdf"), list(format = "htm"), list(format = NA_character_),
                list(format = ""), list(format = c("html", "latex")), list(format = 1L),
                list(extensions = "nope"), list(extensions = c("math", NA)),
                list(extensions = 1), list(extensions = NA), list(format = "x", extensions = "y"))
  for (args in wrong) {
    common <- error(do.call(render_markdown, c(list("a"), args)))
    expect_false(identical(common, "no error"), label = deparse(args))
    expect_identical(error(do.call(render_markdown, c(list("a"), args, footnotes = FALSE))),
                     common, label = deparse(args))
  }
})

test_that("the option scrivlet.safe is read on every call", {
  raw <- "<b>x</b>"
  old <- options(scrivlet.safe = TRUE)
  on.exit(options(old))
  expect_identical(render_markdown(raw), "<p><!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n")
  options(scrivlet.safe = FALSE)
  expect_identical(render_markdown(raw), "<p><b>x</b></p>\n")
  options(scrivlet.safe = NA)
  expect_error(render_markdown(raw), "'safe' must be TRUE or FALSE.", fixed = TRUE)
  # safe = NULL given is no flag, whatever the option says.
  options(scrivlet.safe = NULL)
  expect_error(render_markdown(raw, safe = NULL), "'safe' must be TRUE or FALSE.", fixed = TRUE)
  expect_identical(render_markdown(raw, safe = TRUE),
                   "<p><!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n")
})

test_that("the check of the common call passes only what the routine takes as it is", {
  registered <- list_extensions()
  plain <- list(text = "*x*", format = "latex", formats = codes, extensions = c("math", "table"),
                registered = registered, sourcepos = FALSE, hardbreaks = TRUE, smart = FALSE,
                normalize = FALSE, footnotes = TRUE, width = 0L, file = NULL,
                standalone = FALSE, safe = TRUE)
  check <- function(args) do.call(call_routine, c(list("R_plain_call"), unname(args)))
  expect_identical(check(plain), list(codes[["latex"]], TRUE))
  for (name in names(codes)) {
    expect_identical(check(modifyList(plain, list(format = name)))[[1]], codes[[name]],
                     label = name)
  }
  # safe = NULL stands for the option, which an application may set.
  unsafe <- plain
  unsafe["safe"] <- list(NULL)
  for (option in list(NULL, FALSE, TRUE)) {
    old <- options(scrivlet.safe = option)
    expect_identical(check(unsafe), list(codes[["latex"]], isTRUE(option)),
                     label = deparse(option))
    options(old)
  }
  for (option in list(NA, 1, "yes", c(TRUE, TRUE))) {
    old <- options(scrivlet.safe = option)
    expect_null(check(unsafe), label = deparse(option))
    options(old)
  }
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  passed <- list(list(text = ""), list(text = enc2utf8("caf\u00e9")), list(text = "a\nb.md\n"),
                 list(extensions = character()), list(width = 72L), list(text = c(a = "x")))
  for (change in passed) {
    expect_identical(check(modifyList(plain, change))[[1]], codes[["latex"]],
                     label = deparse(change))
  }
  refused <- list(list(text = c("a", "b")), list(text = NA_character_), list(text = character()),
                  list(text = "notes.md"), list(text = latin1), list(text = 1),
                  list(text = "caf\xe9"), list(format = "LaTeX"), list(format = "pdf"),
                  list(format = c("html", "latex")), list(format = NA_character_),
                  list(format = 6L), list(extensions = "nope"),
                  list(extensions = c("math", NA)), list(extensions = TRUE),
                  list(extensions = NULL), list(sourcepos = NA), list(hardbreaks = 1),
                  list(smart = c(TRUE, FALSE)), list(normalize = logical()),
                  list(footnotes = "yes"), list(width = 72), list(width = -1L),
                  list(width = NA_integer_), list(width = 1:2), list(file = "a.md"),
                  list(standalone = TRUE), list(standalone = standalone_options()),
                  list(standalone = NA), list(safe = NA), list(safe = 1L))
  refused <- c(refused, list(list(text = bytes)))
  for (change in refused) {
    args <- plain
    args[names(change)] <- change
    expect_null(check(args), label = deparse(change))
  }
  # A refused call renders as the R function's checks say.
  expect_warning(out <- render_markdown("notes.md"), NA)
  expect_identical(out, "<p>notes.md</p>\n")
})

test_that("the one-call render of the common call renders as the full path or passes", {
  render_common <- function(...) call_routine("R_render_common", ...)
  texts <- list("", "*a* $x$ ^b^ [l](u){.c} <b>raw</b> [x](javascript:y)\n\n| a |\n|---|\n| b |",
                "---\ntitle: T\nlist: [a, b]\n---\n\ntext^[note]", enc2utf8("caf\u00e9 \\`"),
                "a\nb.md\n")
  extension_sets <- list(character(), "math", c("math", "table", "math"),
                         scrivlet:::default_extensions, scrivlet:::document_extensions, TRUE,
                         FALSE, NULL)
  for (option in list(NULL, FALSE, TRUE)) {
    old <- options(scrivlet.safe = option)
    for (text in texts) for (format in names(codes)) for (extensions in extension_sets) {
      label <- paste(deparse(text), format, deparse(extensions), deparse(option))
      full <- render_markdown(text, format, extensions, safe = isTRUE(option), footnotes = FALSE)
      expect_identical(render_common(text, format, extensions), full, label = label)
      if (identical(extensions, scrivlet:::default_extensions))
        expect_identical(render_markdown(text, format), full, label = label)
    }
    options(old)
  }
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  passed <- list(
    # text, format, extensions, the option
    list(c("a", "b"), "html", "math", NULL), list(NA_character_, "html", "math", NULL),
    list(character(), "html", "math", NULL), list("notes.md", "html", "math", NULL),
    list(latin1, "html", "math", NULL), list(1, "html", "math", NULL),
    list("x", "HTML", "math", NULL), list("x", "pdf", "math", NULL),
    list("x", c("html", "latex"), "math", NULL), list("x", 1L, "math", NULL),
    list("x", "html", "nope", NULL), list("x", "html", c("math", NA), NULL),
    list("x", "html", NA, NULL), list("x", "html", c(TRUE, TRUE), NULL),
    list("x", "html", 1L, NULL),
    list("x", "html", "math", NA), list("x", "html", "math", "yes"),
    list("x", "html", "math", c(TRUE, TRUE)),
    # a reference that finds nothing: R's function warns of it
    list("See @fig-none.", "html", "crossrefs", NULL))
  for (case in passed) {
    old <- options(scrivlet.safe = case[[4]])
    expect_null(render_common(case[[1]], case[[2]], case[[3]]), label = deparse(case))
    options(old)
  }
  expect_identical(render_common("See @fig-none.", "html", "math"), "<p>See @fig-none.</p>\n")
  expect_warning(out <- render_markdown("See @fig-none.", extensions = "crossrefs"),
                 "Unresolved cross-reference(s): fig-none", fixed = TRUE)
  expect_identical(out, suppressWarnings(render_markdown("See @fig-none.", extensions = "crossrefs",
                                                        footnotes = FALSE)))
  expect_no_warning(render_markdown("See @fig-none.", extensions = "math"))
})
