tabset_doc <- paste(c("# Demo", "", "## Results {.tabset}", "", "### Plot", "", "A plot.", "",
                      "### Table", "", "| a | b |", "|---|---|", "| 1 | 2 |", "",
                      "### Notes", "", "Some notes.", "", "## After", "", "Plain."),
                    collapse = "\n")

test_that("headings of the class tabset are counted among the page's facts", {
  cases <- list(
    list("## R {.tabset}\n\n### a", "headingattrs", 1L),
    list("## R {#r .tabset .tabset-pills}\n\n### a\n\n## S {.tabset}", "headingattrs", 2L),
    list("> ## R {.tabset}", "headingattrs", 1L),
    list("R {.tabset}\n---", "headingattrs", 1L),
    list("## R {.tabset-pills}", "headingattrs", NULL),
    list("## R {.tabsets}", "headingattrs", NULL),
    list("## R {tabset}", "headingattrs", NULL),
    list("## R .tabset", "headingattrs", NULL),
    list("## R {.tabset", "headingattrs", NULL),
    list("    ## R {.tabset}", "headingattrs", NULL),
    list("## R {.tabset}", c("table", "math"), NULL)
  )
  for (case in cases) {
    facts <- attr(render_raw(case[[1]], 1L, extensions = case[[2]], facts = 1L), "facts")
    count <- if ("tabset" %in% names(facts$nodes)) facts$nodes[["tabset"]]
    expect_identical(count, case[[3]], label = case[[1]])
  }
})

test_that("a page holds the tabset script only for a tabset heading and outside safe mode", {
  script <- "var count = 0;"
  cases <- list(
    list(tabset_doc, TRUE, list(), TRUE),
    list(tabset_doc, TRUE, list(safe = TRUE), FALSE),
    list(tabset_doc, TRUE, list(standalone = FALSE), FALSE),
    list(tabset_doc, TRUE, list(format = "latex"), FALSE),
    list(tabset_doc, c("table", "headingattrs"), list(), TRUE),
    list(tabset_doc, c("table"), list(), FALSE),
    list(sub("{.tabset}", "", tabset_doc, fixed = TRUE), TRUE, list(), FALSE),
    list(sub("{.tabset}", "{.tabset-pills}", tabset_doc, fixed = TRUE), TRUE, list(), FALSE),
    list(tabset_doc, TRUE, list(standalone = standalone_options(css = FALSE, toc = TRUE)), TRUE)
  )
  for (case in cases) {
    args <- utils::modifyList(list(case[[1]], extensions = case[[2]], standalone = TRUE), case[[3]])
    page <- do.call(render_markdown, args)
    label <- paste(deparse(case[[3]]), deparse(case[[2]]), substr(case[[1]], 1, 30))
    expect_identical(grepl(script, page, fixed = TRUE), case[[4]], label = label)
    expect_identical(lengths(regmatches(page, gregexpr("<script", page, fixed = TRUE))),
                     as.integer(case[[4]]), label = label)
    if (case[[4]])
      expect_true(endsWith(page, "})();\n</script>\n</body>\n</html>\n"), label = label)
  }
  # The script ends no element early and loads nothing.
  code <- readLines(system.file("js", "tabsets.js", package = "scrivlet"))
  expect_false(any(grepl("</|<!--|https?:|import|fetch|src", code)))
})

chromium_dom <- function(page, fragment = "", shot = FALSE) {
  folder <- tempfile("tabsets-")
  dir.create(file.path(folder, "profile"), recursive = TRUE)
  on.exit(unlink(folder, recursive = TRUE))
  file <- file.path(folder, "page.html")
  writeBin(charToRaw(enc2utf8(page)), file)
  args <- c("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync",
            paste0("--user-data-dir=", file.path(folder, "profile")),
            if (Sys.info()[["effective_user"]] == "root") "--no-sandbox",
            "--virtual-time-budget=3000", "--window-size=900,700",
            paste0("--screenshot=", file.path(folder, "shot.png")),
            paste0("file://", file, fragment))
  if (shot)
    system2("timeout", c("60", "/usr/bin/chromium", args), stdout = FALSE, stderr = FALSE)
  shot <- file.exists(file.path(folder, "shot.png")) && file.size(file.path(folder, "shot.png")) > 0
  dom <- system2("timeout", c("60", "/usr/bin/chromium", "--dump-dom", args), stdout = TRUE,
                 stderr = FALSE)
  list(dom = paste(dom, collapse = "\n"), shot = shot)
}

test_that("headless Chromium lays the sections out as tabs, and a contents link opens its tab", {
  skip_under_gctorture()
  skip_if_not(file.exists("/usr/bin/chromium"), "no /usr/bin/chromium")
  buttons <- function(dom) regmatches(dom, gregexpr("<button[^>]*>[^<]*</button>", dom))[[1]]
  selected <- function(dom) sub(".*>([^<]*)</button>$", "\\1",
                                grep("aria-selected=\"true\"", buttons(dom), value = TRUE))
  page <- render_markdown(tabset_doc, extensions = TRUE,
                          standalone = standalone_options(toc = TRUE))
  cases <- list(list("", "Plot"), list("#table", "Table"), list("#notes", "Notes"),
                list("#after", "Plot"), list("#%E0%A4%A", "Plot"))
  for (case in cases) {
    seen <- chromium_dom(page, case[[1]], shot = case[[1]] == "")
    expect_identical(seen$shot, case[[1]] == "", label = case[[1]])
    expect_identical(sub(".*>([^<]*)</button>$", "\\1", buttons(seen$dom)),
                     c("Plot", "Table", "Notes"), label = case[[1]])
    expect_identical(selected(seen$dom), case[[2]], label = case[[1]])
    panels <- regmatches(seen$dom, gregexpr("<div id=\"tabset-panel-[0-9]+\"[^>]*>", seen$dom))[[1]]
    expect_identical(grepl("hidden", panels), c("Plot", "Table", "Notes") != case[[2]],
                     label = case[[1]])
    # The contents keep their links to every heading.
    expect_true(grepl("href=\"#table\"", seen$dom, fixed = TRUE), label = case[[1]])
  }
  safe <- chromium_dom(render_markdown(tabset_doc, extensions = TRUE, standalone = TRUE,
                                       safe = TRUE))
  expect_length(buttons(safe$dom), 0L)
  expect_true(grepl("Some notes.", safe$dom, fixed = TRUE))
})
