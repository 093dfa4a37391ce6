# Hostile input through every routine: arguments of every wrong type, empty
# vectors and NA in every position, bytes that are not UTF-8, huge and deeply
# nested documents, every extension at once, and failing calls repeated.
# The big sizes go through sized() (helper-scale.R): by default a hundredth
# of them, all of them with SCRIVLET_TEST_SCALE=full.

every_extension <- list_raw()

outcome <- function(name, args) {
  tryCatch({
    do.call(call_routine, c(list(name), unname(args)), quote = TRUE)
    "ok"
  }, error = function(e) conditionMessage(e))
}

# The literal, info, url and title strings of every node, without recursion.
tree_strings <- function(tree) {
  out <- character()
  stack <- list(tree)
  while (length(stack)) {
    node <- stack[[length(stack)]]
    stack[[length(stack)]] <- NULL
    out <- c(out, unlist(node[c("literal", "info", "url", "title")]))
    stack <- c(stack, node$children)
  }
  out
}

first_leaf <- function(tree) {
  while (length(tree$children)) tree <- tree$children[[1]]
  tree
}

good_args <- list(
  R_list_extensions = list(),
  R_render_markdown = list(text = "*x*", format = 1L, sourcepos = FALSE, hardbreaks = FALSE,
                           smart = FALSE, normalize = FALSE, footnotes = FALSE, width = 0L,
                           extensions = NULL, safe = FALSE, facts = 0L, page = NULL,
                           math = 0L, highlight = FALSE),
  R_plain_call = list(text = "*x*", format = "html", formats = c(html = 1L),
                      extensions = "math", registered = "math", sourcepos = FALSE,
                      hardbreaks = FALSE, smart = FALSE, normalize = FALSE, footnotes = FALSE,
                      width = 0L, file = NULL, standalone = FALSE, safe = FALSE),
  R_parse_markdown = list(text = "*x*", hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                          footnotes = FALSE, extensions = NULL),
  R_code_tokens = list(text = "`x`", hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                       footnotes = FALSE, extensions = NULL),
  R_prose_lines = list(text = "x"),
  R_convert_attrs = list(specs = ".x", prefix = "")
)

# First in the file: memory that the big documents below leave with the
# allocator would hide a leak from the resident size.
test_that("failing calls repeated 100 000 times leave memory flat", {
  skip_under_gctorture()
  status <- "/proc/self/status"
  skip_if_not(file.exists(status))
  rss_kb <- function() {
    as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", readLines(status), value = TRUE)))
  }
  text <- strrep("word *emph* $m$ ", 60)
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  symbol <- function(name) routine(name)
  calls <- list(
    unknown_format = list(symbol("R_render_markdown"), text, 99L, FALSE, FALSE, FALSE, FALSE,
                          TRUE, 0L, c("math", "table"), FALSE, 0L, NULL, 1L, FALSE),
    unknown_extension = list(symbol("R_render_markdown"), text, 1L, FALSE, FALSE, FALSE, FALSE,
                             FALSE, 0L, c("math", "nope"), FALSE, 0L, NULL, 1L, FALSE),
    tree_extension = list(symbol("R_parse_markdown"), text, FALSE, FALSE, FALSE, FALSE,
                          c("latexfootnotes", "nope")),
    code_extension = list(symbol("R_code_tokens"), text, FALSE, FALSE, FALSE, FALSE,
                          c("attributes", "nope")),
    attrs_translation = list(symbol("R_convert_attrs"), c(".a #b k=v", bytes), "p"),
    prose_type = list(symbol("R_prose_lines"), 1L)
  )
  times <- sized(1e5)
  for (name in names(calls)) {
    call <- as.call(c(quote(.Call), calls[[name]]))
    fail <- function() tryCatch(eval(call), error = function(e) NULL)
    for (i in 1:1000) fail()
    before <- rss_kb()
    for (i in seq_len(times)) fail()
    # A parser left behind by each call would add some 90 MB.
    expect_lt(rss_kb() - before, 30 * 1024, label = name)
  }
})

test_that("every argument of every wrong type gives its error, and no crash", {
  flags <- "Arguments 'hardbreaks', 'smart', 'normalize', 'footnotes' must be logical."
  extensions <- "Argument 'extensions' must be a character vector or NULL."
  # What each argument accepts, and the message for anything else.
  rules <- list(
    R_render_markdown = list(
      text = list("string", "Argument 'text' must be string."),
      format = list("integer", "Argument 'format' must be integer."),
      sourcepos = list("logical", "Argument 'sourcepos' must be logical."),
      hardbreaks = list("logical", "Argument 'hardbreaks' must be logical."),
      smart = list("logical", "Argument 'smart' must be logical."),
      normalize = list("logical", "Argument 'normalize' must be logical."),
      footnotes = list("logical", "Argument 'footnotes' must be logical."),
      width = list("integer", "Argument 'width' must be integer."),
      extensions = list("names", extensions),
      safe = list("logical", "Argument 'safe' must be logical."),
      facts = list("integer", "Argument 'facts' must be integer."),
      page = list("function", "Argument 'page' must be a function or NULL."),
      math = list("integer", "Argument 'math' must be integer."),
      highlight = list("flag or function",
                       "Argument 'highlight' must be TRUE, FALSE or a function.")),
    R_parse_markdown = list(
      text = list("string", "Argument 'text' must be string."),
      hardbreaks = list("logical", flags), smart = list("logical", flags),
      normalize = list("logical", flags), footnotes = list("logical", flags),
      extensions = list("names", extensions)),
    R_code_tokens = list(
      text = list("string", "Argument 'text' must be string."),
      hardbreaks = list("logical", flags), smart = list("logical", flags),
      normalize = list("logical", flags), footnotes = list("logical", flags),
      extensions = list("names", extensions)),
    R_prose_lines = list(text = list("string", "Argument 'text' must be string.")),
    R_convert_attrs = list(
      specs = list("string", "Argument 'specs' must be a character vector."),
      prefix = list("one string", "Argument 'prefix' must be a single string."))
  )
  values <- list(double = 1, integer = 1L, logical = TRUE, string = "x", null = NULL,
                 list = list("x"), factor = factor("x"), raw = as.raw(1), complex = 1i,
                 environment = globalenv(), closure = function() 1, builtin = sum,
                 symbol = quote(x), call = quote(f(x)), two_strings = c("x", "y"))
  accepts <- function(kind, value) {
    switch(kind,
           string = is.character(value),
           integer = is.integer(value) && !is.factor(value),
           logical = is.logical(value),
           names = is.null(value) || is.character(value),
           "one string" = is.character(value) && length(value) == 1L,
           "function" = is.null(value) || is.function(value),
           "flag or function" = is.function(value) ||
             (is.logical(value) && length(value) == 1L && !is.na(value)))
  }
  for (name in names(rules)) {
    for (arg in names(rules[[name]])) {
      rule <- rules[[name]][[arg]]
      for (value_name in names(values)) {
        args <- good_args[[name]]
        args[arg] <- list(values[[value_name]])
        expected <- if (!accepts(rule[[1]], values[[value_name]])) rule[[2]]
                    else if (arg == "extensions" && !is.null(values[[value_name]]))
                      "Failed to load extension 'x'"
                    else if (arg == "page" && !is.null(values[[value_name]]))
                      "Argument 'page' needs facts."
                    else "ok"
        expect_identical(outcome(name, args), expected,
                         label = paste(name, arg, value_name))
      }
    }
  }

  for (name in names(good_args)) {
    n <- length(good_args[[name]])
    wrong <- list(c(good_args[[name]], list(NULL)))
    if (n > 0) wrong <- c(wrong, list(good_args[[name]][-n]))
    for (args in wrong) {
      expect_identical(outcome(name, args),
                       sprintf("Incorrect number of arguments (%d), expecting %d for '%s'",
                               length(args), n, name), label = paste(name, length(args)))
    }
  }
})

test_that("empty vectors and NA in every position", {
  leaf_literal <- function(tree) first_leaf(tree)$literal
  cases <- list(
    list("R_render_markdown", list(text = character()),
         "Argument 'text' must hold at least one string."),
    list("R_render_markdown", list(text = NA_character_), "<p>NA</p>\n"),
    list("R_render_markdown", list(text = c(NA, "*x*")), "<p>NA</p>\n"),
    list("R_render_markdown", list(format = integer()), "Unknown output format -2147483648"),
    list("R_render_markdown", list(format = NA_integer_), "Unknown output format -2147483648"),
    list("R_render_markdown", list(sourcepos = NA, hardbreaks = NA, smart = NA, normalize = NA,
                                   footnotes = NA), "<p><em>x</em></p>\n"),
    list("R_render_markdown", list(sourcepos = logical(), hardbreaks = logical(),
                                   smart = logical(), normalize = logical(),
                                   footnotes = logical()), "<p><em>x</em></p>\n"),
    list("R_render_markdown", list(text = "aaa bbb", format = 5L, width = integer()),
         "aaa bbb\n"),
    list("R_render_markdown", list(text = "aaa bbb", format = 5L, width = NA_integer_),
         "aaa bbb\n"),
    list("R_render_markdown", list(text = "aaa bbb", format = 5L, width = -1L), "aaa bbb\n"),
    list("R_render_markdown", list(text = "aaa bbb", format = 5L,
                                   width = .Machine$integer.max), "aaa bbb\n"),
    list("R_render_markdown", list(extensions = character()), "<p><em>x</em></p>\n"),
    list("R_render_markdown", list(facts = integer()), "Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings."),
    list("R_render_markdown", list(facts = 2L),
         "Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings."),
    list("R_render_markdown", list(facts = NA_integer_), "Argument 'facts' must be 0, or 1 plus 2 for the images and 4 for the headings."),
    list("R_render_markdown", list(page = function(facts, frontmatter) 1),
         "Argument 'page' needs facts."),
    list("R_render_markdown", list(facts = 1L, page = function(facts, frontmatter) "one"),
         "The page's parts must be two strings."),
    list("R_render_markdown", list(facts = 1L, page = function(facts, frontmatter) c("<a>", "</a>")),
         "<a><p><em>x</em></p>\n</a>"),
    list("R_render_markdown", list(extensions = NA_character_), "Failed to load extension 'NA'"),
    list("R_render_markdown", list(extensions = c("math", NA)), "Failed to load extension 'NA'"),
    list("R_render_markdown", list(extensions = ""), "Failed to load extension ''"),
    list("R_parse_markdown", list(text = character()),
         "Argument 'text' must hold at least one string."),
    list("R_parse_markdown", list(text = NA_character_), "NA", leaf_literal),
    list("R_parse_markdown", list(hardbreaks = NA, smart = logical(), normalize = NA,
                                  footnotes = logical()), "x", leaf_literal),
    list("R_parse_markdown", list(extensions = NA_character_), "Failed to load extension 'NA'"),
    list("R_code_tokens", list(text = character()),
         "Argument 'text' must hold at least one string."),
    list("R_code_tokens", list(text = NA_character_), 0L, function(x) length(x$type)),
    list("R_code_tokens", list(hardbreaks = logical(), smart = NA, normalize = logical(),
                               footnotes = NA), "x", function(x) x$literal),
    list("R_code_tokens", list(extensions = c(NA, "math")), "Failed to load extension 'NA'"),
    list("R_prose_lines", list(text = character()), integer()),
    list("R_prose_lines", list(text = NA_character_), 1L),
    list("R_prose_lines", list(text = c(NA, "```", NA)), 1L),
    list("R_prose_lines", list(text = c("", "", "")), 1:3),
    list("R_convert_attrs", list(specs = character()), character()),
    list("R_convert_attrs", list(specs = NA_character_), NA_character_),
    list("R_convert_attrs", list(specs = c(NA, ".a", "")), c(NA, "class=\"a\"", "")),
    list("R_convert_attrs", list(prefix = character()), "Argument 'prefix' must be a single string."),
    list("R_convert_attrs", list(prefix = NA_character_), "class=\"NAx\""),
    list("R_convert_attrs", list(specs = character(), prefix = c("a", "b")),
         "Argument 'prefix' must be a single string.")
  )
  for (case in cases) {
    args <- good_args[[case[[1]]]]
    args[names(case[[2]])] <- case[[2]]
    label <- paste(case[[1]], deparse(case[[2]]))
    result <- tryCatch(do.call(call_routine, c(list(case[[1]]), unname(args))),
                       error = function(e) conditionMessage(e))
    if (length(case) > 3) result <- case[[4]](result)
    expect_identical(result, case[[3]], label = label)
  }
})

test_that("bytes that are not UTF-8 come back as valid UTF-8", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  broken <- "a \xff\xfe b"
  embedded <- paste0("# H\xff\n\n`c\xff` $m\xff$ ^s\xff^ ~t\xff~ [l\xff](u\xff \"t\xff\"){.c\xff k=\xff}",
                     " ![i\xff](p\xff){width=5\xff}[^n\xff]\n\n```{.r\xff}\nx\xff\n```\n\n",
                     "```{=html}\n<b>\xff</b>\n```\n\n| a\xff |\n|---|\n| b\xff |\n\n",
                     "\\begin{e}\xff\\end{e}\n\n[^n\xff]: note\xff\n")
  texts <- list(latin1 = latin1, bytes = bytes, broken = broken, embedded = embedded)
  prose <- list(latin1 = 1:3, bytes = 1:3, broken = 1:3, embedded = c(1L, 3L))
  utf8 <- function(x) all(validUTF8(x[!is.na(x)]))
  for (name in names(texts)) {
    text <- texts[[name]]
    for (format in 1:6) {
      out <- render_raw(text, format, footnotes = TRUE, extensions = every_extension)
      expect_true(utf8(out), label = paste(name, "format", format))
    }
    tree <- tree_raw(text, footnotes = TRUE, extensions = every_extension)
    expect_true(utf8(tree_strings(tree)), label = paste(name, "tree"))
    code <- code_raw(text, footnotes = TRUE, extensions = every_extension)
    expect_true(utf8(c(code$info, code$literal)), label = paste(name, "code"))
    expect_identical(prose_raw(c("a", text, "b")), prose[[name]], label = paste(name, "prose"))
  }
  # The bytes go to the engine taken to be UTF-8, each invalid byte as one
  # U+FFFD, also before a line end and before valid bytes.
  cases <- list(list(latin1, "<p>caf\ufffd</p>\n"), list(broken, "<p>a \ufffd\ufffd b</p>\n"),
                list("\xe9t", "<p>\ufffdt</p>\n"), list("Les caf\xe9s\n", "<p>Les caf\ufffds</p>\n"),
                list("a\xc3\n\xa9b", "<p>a\ufffd\n\ufffdb</p>\n"),
                list("\xf0\x9f\x98\x80\xf0\x9f\x98", "<p>\U0001f600\ufffd\ufffd\ufffd</p>\n"),
                list("\xf4\x90\x80\x80 \xc0\xaf", "<p>\ufffd\ufffd\ufffd\ufffd \ufffd\ufffd</p>\n"))
  for (case in cases) {
    expect_identical(render_raw(case[[1]]), case[[2]], label = encodeString(case[[1]]))
  }
  expect_identical(render_raw("# caf\xe9s", 6L), "\\section{caf\ufffds}\n")
  expect_identical(code_raw("`\xff`")$literal, "\ufffd")
  expect_identical(first_leaf(tree_raw("caf\xe9s"))$literal, "caf\ufffds")
  expect_identical(convert_attrs(".caf\xe9s k=\xff"), "class=\"caf\ufffds\" k=\"\ufffd\"")
  # The converter translates; R refuses to translate "bytes".
  expect_identical(convert_attrs(paste0(".", latin1)), "class=\"caf\u00e9\"")
  expect_identical(convert_attrs(".a", latin1), "class=\"caf\u00e9a\"")
  expect_error(convert_attrs(c(".a", bytes)),
               "translating strings with \"bytes\" encoding is not allowed", fixed = TRUE)

  # The R functions translate latin1 to UTF-8 first, and hand unmarked bytes
  # on as they are (R's translation would write each stray byte as "<ff>").
  expect_identical(render_markdown(latin1), "<p>caf\u00e9</p>\n")
  expect_identical(render_markdown(broken), "<p>a \ufffd\ufffd b</p>\n")
  expect_error(render_markdown(bytes), "'text' holds strings marked \"bytes\"", fixed = TRUE)
  expect_identical(html_attributes(paste0(".", latin1)), "class=\"caf\u00e9\"")
  expect_identical(code_elements(paste0("`", latin1, "`"))$literal, "caf\u00e9")
  expect_identical(parse_markdown(latin1)$children[[1]]$children[[1]]$literal, "caf\u00e9")
  expect_identical(prose_lines(c(latin1, "```", latin1)), 1L)
})

# The 100 MB document runs in a fresh R process: the gigabytes that its tree
# takes would otherwise stay resident in this one. Gives the value of code
# and the lines that the process wrote to its standard error.
in_fresh_r <- function(code) {
  script <- tempfile(fileext = ".R")
  result <- tempfile(fileext = ".rds")
  errors <- tempfile()
  on.exit(unlink(c(script, result, errors)))
  writeLines(c(deparse(call("saveRDS", code, result)), ""), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stderr = errors,
                    env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  value <- if (status != 0) sprintf("Rscript exited with status %d", status) else readRDS(result)
  list(value = value, stderr = readLines(errors, warn = FALSE))
}

# The engine aborts the process when a buffer would pass 1 GB; here the HTML
# of a 270 MB code block of quotes (each written as "&quot;") would. The
# engine says so on the standard error before it aborts, once for each of
# the two calls, and the package turns the abort into an R error.
test_that("a result past the engine's 1 GB buffer limit is an R error, its memory freed", {
  skip_under_gctorture()
  skip_below_full_scale("the 1 GB limit cannot be reached at a small scale")
  code <- quote({
    rss_kb <- function() {
      as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)))
    }
    text <- paste0("    ", strrep("\"", 2.7e8))
    fail <- function() tryCatch(scrivlet::render_markdown(text), error = conditionMessage)
    first <- fail()
    before <- rss_kb()
    second <- fail()
    # Left behind, the 1 GB buffer and the block's text would stay resident.
    list(first, identical(first, second), rss_kb() - before < 300 * 1024,
         scrivlet::render_markdown("still *here*"))
  })
  expect_identical(in_fresh_r(code), list(
    value = list(
      paste("The Markdown engine stopped: a result or a block of this document would pass",
            "its 1 GB buffer limit, or memory ran out."),
      TRUE, TRUE, "<p>still <em>here</em></p>\n"),
    stderr = rep("[cmark] cmark_strbuf_grow requests buffer with size > 1073741823, aborting", 2)))
})

# A fresh R process runs setup and then call, and is sent signal from here a
# second after it has written its process id. Gives the process's exit
# status and, when it got that far, how call ended, whether it returned,
# whether the memory it took was given back (its growth in resident memory
# stays under 300 MB) and the value of after.
signalled_in_fresh_r <- function(setup, call, after, signal) {
  script <- tempfile(fileext = ".R")
  started <- tempfile()
  result <- tempfile(fileext = ".rds")
  status <- tempfile()
  on.exit(unlink(c(script, started, result, status)))
  code <- bquote({
    .(setup)
    returned <- FALSE
    rss_kb <- function() {
      as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)))
    }
    before <- rss_kb()
    writeLines(as.character(Sys.getpid()), .(started))
    outcome <- tryCatch({
      .(call)
      returned <- TRUE
      "finished"
    }, interrupt = function(e) "interrupted", error = conditionMessage)
    saveRDS(list(outcome, returned, rss_kb() - before < 300 * 1024, .(after)), .(result))
  })
  writeLines(c(deparse(code), ""), script)
  command <- sprintf("R_LIBS=%s %s --vanilla %s >/dev/null 2>&1; echo $? > %s",
                     shQuote(paste(.libPaths(), collapse = ":")),
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script), shQuote(status))
  system2("sh", c("-c", shQuote(command)), wait = FALSE)
  for (i in 1:600) {
    pid <- if (file.exists(started)) readLines(started, warn = FALSE) else character()
    if (length(pid) == 1L) break
    Sys.sleep(0.1)
  }
  Sys.sleep(1)
  tools::pskill(as.integer(pid), signal)
  for (i in 1:1200) {
    if (length(exit <- if (file.exists(status)) readLines(status, warn = FALSE)) == 1L) break
    Sys.sleep(0.1)
  }
  c(list(as.integer(exit)), if (file.exists(result)) readRDS(result))
}

# R's SIGINT handler only sets a flag; the routines honour it between the
# pieces fed to the parser, at the engine's allocations and between phases.
# Interrupted a second into a call of seconds (the engine holds hundreds of
# MB by then), the call ends with every block freed, and the next call works.
# The package handles no signal: SIGABRT from outside ends the process as it
# would any other (status 134), never becomes an R error.
test_that("an interrupt ends a long call, its memory freed; SIGABRT ends the process", {
  skip_under_gctorture()
  skip_below_full_scale("the call must take seconds to be interrupted")
  unit <- paste("## Section $x^2$ and H~2~O", "",
                "Text with **strong**, `code`, a [link](https://example.org){.c} and a note[^n].",
                "", "- item ^sup^ `y`", "- item ~~gone~~", "", "| a | b |", "|---|---|",
                "| $y$ | z |", "", "", sep = "\n")
  setup <- bquote({
    routine <- getFromNamespace("R_render_markdown", "scrivlet")
    text <- strrep(.(unit), .(ceiling(1e8 / nchar(unit))))
  })
  call <- quote(.Call(routine, text, 1L, FALSE, FALSE, FALSE, FALSE, TRUE, 0L,
                      scrivlet::list_extensions(), FALSE, 0L, NULL, 1L, FALSE))
  after <- quote(scrivlet::render_markdown("still *here*"))
  cases <- list(
    list(tools::SIGINT, list(0L, "interrupted", FALSE, TRUE, "<p>still <em>here</em></p>\n")),
    list(6L, list(134L))) # SIGABRT, for which tools has no name
  for (case in cases) {
    expect_identical(signalled_in_fresh_r(setup, call, after, case[[1]]), case[[2]],
                     label = paste("signal", case[[1]]))
  }
})

test_that("a 100 MB document, 10 MB lines and a mixed document in every format", {
  skip_under_gctorture()
  unit <- paste("## Section $x^2$ and H~2~O", "",
                "Text with **strong**, `code`, a [link](https://example.org){.c} and a note[^n].",
                "", "- item ^sup^ `y`", "- item ~~gone~~", "", "| a | b |", "|---|---|",
                "| $y$ | z |", "", "```{.r}", "x <- 1", "```", "", "```{=latex}", "\\relax",
                "```", "", "\\begin{eq}x\\end{eq}", "", sep = "\n")
  # A unit has 20 lines and four code elements, the last on its line 16.
  units <- ceiling(sized(100e6) / nchar(unit))
  code <- bquote({
    code <- .Call(getFromNamespace("R_code_tokens", "scrivlet"),
                  paste0(strrep(.(unit), .(units)), "[^n]: The note.\n"), FALSE, FALSE, FALSE,
                  TRUE, c("table", "math", "subscript", "rawblock", "attributes"))
    list(length(code$type), code$start_line[[length(code$type)]])
  })
  expect_identical(in_fresh_r(code),
                   list(value = list(as.integer(4 * units), as.integer(20 * units - 4)),
                        stderr = character()))

  # One line of 10 MB, made of units of 25 bytes (and of 2 and 3 bytes).
  # gfm.6 takes quadratic time over links among emphasis delimiters (fixed in
  # gfm.13), so it gets a line of 200 kB.
  units <- sized(if (engine_patch() >= 13L) 10e6 else 2e5) %/% 25
  line <- 25L * units
  words <- strrep("w $x$ ^s^ ~t~ [l](u){.c} ", units)
  cases <- list(
    list("render", render_raw(words, extensions = every_extension),
         function(x) c(count_of("<sup>", x), count_of("class=\"c\"", x)), c(units, units)),
    list("latex", render_raw(substr(words, 1, line %/% 10), 6L, width = 80L,
                             extensions = every_extension),
         function(x) count_of("\\textsubscript{", x), units %/% 10),
    list("tree", tree_raw(strrep("w ", line %/% 2)),
         function(x) nchar(first_leaf(x)$literal), line %/% 2 * 2 - 1),
    list("code", code_raw(paste0("`", strrep("x", line), "`")),
         function(x) nchar(x$literal), line),
    list("prose", prose_raw(c(strrep("x", line), "```", "y")), identity, 1L),
    list("attrs", convert_attrs(strrep(".a ", line %/% 3)), nchar, 7 + 2 * (line %/% 3))
  )
  for (case in cases) {
    expect_identical(case[[3]](case[[2]]), as.integer(case[[4]]), label = case[[1]])
  }

  mixed <- paste(unit, "<script>x</script> [span](){#s k=\"a b\"} ![i *e*](p.png){width=50%}",
                 "www.example.org - [x] task", "", "[^n]: Note $m$ with [^n] and [^m].", "",
                 "[^m]: Other.", sep = "\n")
  for (extensions in list(every_extension, c(every_extension, every_extension))) {
    for (footnotes in c(FALSE, TRUE)) {
      for (format in 1:6) {
        label <- sprintf("format %d, footnotes %s, %d extensions", format, footnotes,
                         length(extensions))
        out <- render_raw(mixed, format, sourcepos = TRUE, hardbreaks = TRUE, smart = TRUE,
                          normalize = TRUE, footnotes = footnotes, width = 20L,
                          extensions = extensions)
        expect_true(is.character(out) && length(out) == 1L && validUTF8(out), label = label)
        if (format == 2L) expect_s3_class(xml2::read_xml(out), "xml_document")
      }
      tree <- tree_raw(mixed, footnotes = footnotes, extensions = extensions)
      expect_identical(first_leaf(tree$children[[1]]$children[[2]])$type, "math_inline")
      expect_identical(code_raw(mixed, footnotes = footnotes, extensions = extensions)$info,
                       c(NA, NA, "{.r}", "{=latex}"))
    }
  }
})

test_that("100 000 levels of nesting and 100 000 footnotes", {
  skip_under_gctorture()
  n <- sized(1e5)
  cases <- list(
    list(name = "block quotes", make = function(n) paste0(strrep("> ", n), "x"),
         html = function(n) paste0(strrep("<blockquote>\n", n), "<p>x</p>\n",
                                   strrep("</blockquote>\n", n))),
    list(name = "emphasis", make = function(n) paste0(strrep("*a ", n), strrep(" b*", n)),
         html = function(n) paste0("<p>", strrep("<em>a ", n), strrep(" b</em>", n), "</p>\n")),
    # gfm.13 drops the inner runs of nested strong emphasis (as in
    # "**a **b** c**"), leaving one strong element; gfm.6 nests them.
    list(name = "strong", make = function(n) paste0(strrep("**a ", n), strrep(" b**", n)),
         html = function(n) {
           if (engine_patch() >= 13L)
             paste0("<p><strong>", strrep("a ", n), strrep(" b", n), "</strong></p>\n")
           else
             paste0("<p>", strrep("<strong>a ", n), strrep(" b</strong>", n), "</p>\n")
         }),
    # Superscripts do not span blanks; escaped ones stay, as no-break spaces.
    list(name = "superscript", make = function(n) paste0(strrep("^a\\ ", n), strrep("\\ b^", n)),
         html = function(n) paste0("<p>", strrep("<sup>a\u00a0", n), strrep("\u00a0b</sup>", n),
                                   "</p>\n")),
    list(name = "brackets", make = function(n) paste0(strrep("[", n), "a", strrep("]", n)),
         html = function(n) paste0("<p>", strrep("[", n), "a", strrep("]", n), "</p>\n")),
    # A figure, whose caption is the nested images.
    list(name = "images", make = function(n) paste0(strrep("![", n), "a", strrep("](u)", n)),
         html = function(n) paste0("<figure>\n<img src=\"u\" alt=\"a\" />\n<figcaption>Figure 1: ",
                                   "<img src=\"u\" alt=\"a\" /></figcaption>\n</figure>\n")),
    # gfm.13 nests lists no deeper than 99 levels and leaves the rest of the
    # markers as text; gfm.6 nests them all.
    list(name = "lists", make = function(n) paste0(strrep("- ", n), "x"),
         html = function(n) {
           depth <- if (engine_patch() >= 13L) min(n, 99L) else n
           paste0(strrep("<ul>\n<li>\n", depth - 1L), "<ul>\n<li>", strrep("- ", n - depth),
                  "x</li>\n</ul>\n", strrep("</li>\n</ul>\n", depth - 1L))
         })
  )
  for (case in cases) {
    text <- case$make(n)
    out <- render_raw(text, footnotes = TRUE, extensions = every_extension)
    # Compared as one value, so that a failure does not print megabytes.
    expect_true(identical(out, case$html(n)), label = case$name)
    # gfm.6's other renderers look up the parent chain at every node, and its
    # XML renderer indents without limit, both quadratic in the depth (gfm.13
    # keeps the nearest extension on the node and stops indenting at 40
    # spaces): there they get 3000 levels.
    deep <- if (engine_patch() >= 13L) text else case$make(min(n, 3000L))
    for (format in 2:6) {
      out <- render_raw(deep, format, footnotes = TRUE, extensions = every_extension)
      expect_true(validUTF8(out), label = paste(case$name, format))
    }
    # libxml2 reads no deeper than a few thousand levels.
    xml <- render_raw(case$make(1000L), 2L, extensions = every_extension)
    expect_s3_class(xml2::read_xml(xml, options = "HUGE"), "xml_document")
    tree <- tree_raw(text, footnotes = TRUE, extensions = every_extension)
    expect_identical(tree$type, "document", label = case$name)
    code <- code_raw(paste0(text, " `c`"), extensions = every_extension)
    expect_identical(code$literal[length(code$literal)], "c", label = case$name)
  }

  refs <- paste0("Text", sprintf("[^%d]", seq_len(n)), collapse = " ")
  defs <- paste0(sprintf("[^%d]: Note %d.", seq_len(n), seq_len(n)), collapse = "\n\n")
  notes <- paste0(refs, "\n\n", defs, "\n")
  html_out <- render_raw(notes, footnotes = TRUE)
  expect_identical(count_of("<li id=\"fn-", html_out), n)
  expect_identical(count_of("\\footnote{Note",
                            render_raw(notes, 6L, footnotes = TRUE, extensions = "latexfootnotes")), n)
  for (format in c(2:5)) {
    out <- render_raw(notes, format, footnotes = TRUE, extensions = "latexfootnotes")
    expect_true(validUTF8(out), label = paste("footnotes, format", format))
  }
  expect_identical(length(tree_raw(notes, footnotes = TRUE, extensions = "latexfootnotes")$children), n + 1L)
})

test_that("a million copies of an extension name attach it once", {
  names <- rep(c("math", "tasklist", "strikethrough"), sized(4e5))
  doc <- "- [x] $m$ ~~k~~"
  expect_identical(render_raw(doc, extensions = names),
                   render_raw(doc, extensions = c("math", "tasklist", "strikethrough")))
  expect_identical(render_markdown(doc, extensions = names),
                   "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> \\(m\\) <del>k</del></li>\n</ul>\n")
})
