# Writes the fuzzer's seed corpus into fuzz/corpus/: every string constant of
# tests/testthat/*.R, inst/examples/sample.md and small instances of the
# hostile patterns in bench/patterns/, each once with every registered extension and
# once with the extensions that its test file is about. The control trailer
# follows the layout described at the top of fuzz/fuzz_render.cpp.
#
#   Rscript fuzz/make-corpus.R          (from the repository root)

# The registry's names in registry order, as the fuzz target reads them
# (fuzz/run builds it first).
registry <- system2("fuzz/out/fuzz_render", stdout = TRUE,
                    env = "SCRIVLET_FUZZ_LIST_EXTENSIONS=1")
stopifnot(length(registry) > 0L)
flag_index <- c(sourcepos = 0, unsafe = 3, smart = 7, footnotes = 10)

topic_extensions <- list(
  "test-attributes.R" = c("attributes", "rawblock"),
  "test-attr-converter.R" = c("attributes", "inlineattrs"),
  "test-fenced-divs.R" = c("fenceddivs", "attributes", "headingattrs"),
  "test-figures.R" = c("figures", "inlineattrs"),
  "test-table-captions.R" = c("tablecaptions", "table", "inlineattrs"),
  "test-crossrefs.R" = c("crossrefs", "figures", "tablecaptions", "table", "headingattrs",
                         "inlineattrs", "autolink"),
  "test-raw-tex.R" = c("rawtex", "math", "table"),
  "test-citations.R" = c("citations", "crossrefs", "autolink", "frontmatter", "fenceddivs"),
  "test-frontmatter.R" = c("frontmatter", "table"),
  "test-headingattrs.R" = c("headingattrs", "inlineattrs", "math"),
  "test-inlineattrs.R" = c("inlineattrs", "table"),
  "test-inlinenotes.R" = c("inlinenotes", "superscript", "latexfootnotes", "table"),
  "test-latexfootnotes.R" = "latexfootnotes",
  "test-math.R" = "math",
  "test-rawblock.R" = c("rawblock", "math"),
  "test-scripts.R" = c("superscript", "subscript", "strikethrough"),
  "test-highlight.R" = c("attributes", "latexfootnotes")
)

trailer <- function(extensions, flags, width = 0L) {
  bits <- sum(2^flag_index[flags])
  names <- match(extensions, registry) - 1L
  stopifnot(!anyNA(names), length(names) <= 15)
  as.raw(rev(c(length(names), bits %/% 256, bits %% 256, width, 0L, 0L, names)))
}

# A trailer names at most 15 extensions: the widest seeds name the package's
# own and the engine's table.
fifteen <- function(names)
  if (length(names) <= 15) names else
    head(setdiff(names, c("tagfilter", "autolink", "tasklist", "strikethrough")), 15)
widest <- fifteen(registry)

seeds <- list()
add <- function(doc, extensions) {
  bytes <- charToRaw(enc2utf8(doc))
  if (length(bytes) < 1 || length(bytes) > 8000 || any(bytes == as.raw(0)))
    return(invisible())
  seeds[[length(seeds) + 1]] <<- c(bytes, trailer(widest, c("sourcepos", "unsafe", "footnotes")))
  seeds[[length(seeds) + 1]] <<- c(bytes, trailer(fifteen(extensions), c("unsafe", "footnotes"), 60L))
  invisible()
}

string_constants <- function(file) {
  data <- utils::getParseData(parse(file, keep.source = TRUE))
  texts <- data$text[data$token == "STR_CONST"]
  unique(vapply(texts, function(t) eval(str2lang(t)), ""))
}

for (file in sort(list.files("tests/testthat", pattern = "^test-.*[.]R$", full.names = TRUE))) {
  extensions <- topic_extensions[[basename(file)]]
  for (doc in string_constants(file))
    if (nchar(doc, type = "bytes") >= 2)
      add(doc, extensions)
}

sample <- readLines("inst/examples/sample.md", encoding = "UTF-8", warn = FALSE)
add(paste(sample, collapse = "\n"), c("math", "attributes", "inlineattrs", "latexfootnotes"))

vignette <- readLines("tests/testthat/fixtures/vignette.Rmd", encoding = "UTF-8", warn = FALSE)
add(paste(vignette, collapse = "\n"), c("frontmatter", "attributes", "headingattrs", "latexfootnotes"))

# Front matter past its bounds: nested aliases ("billion laughs"), deep
# nesting in flow and block style, many values; and blank lines first.
laughs <- paste0("---\na: &a [", paste(rep("\"lol\"", 9), collapse = ","), "]\n",
                 paste0(sprintf("%s: &%s [%s]", letters[2:9], letters[2:9],
                                vapply(letters[1:8], function(l) paste(rep(paste0("*", l), 9),
                                                                       collapse = ","), "")),
                        collapse = "\n"), "\n---\n\ntext\n")
for (doc in c(laughs, paste0("---\na: ", strrep("[", 3000), strrep("]", 3000), "\n---\nt\n"),
              paste0("---\na:\n  ", strrep("- ", 2000), "x\n---\nt\n"),
              paste0("---\na: [", paste(rep("x", 2600), collapse = ","), "]\n---\nt\n"),
              "\n\n---\ntitle: A\nb: &b [x, y]\nc: *b\n---\n\n# T\n"))
  add(doc, c("frontmatter", "table"))

for (file in sort(list.files("bench/patterns", pattern = "[.]R$", full.names = TRUE))) {
  env <- new.env()
  sys.source(file, env)
  for (p in env$patterns)
    for (n in c(3, 30, 300))
      add(p$make(n), as.character(p$extensions))
}

unlink("fuzz/corpus", recursive = TRUE)
dir.create("fuzz/corpus", showWarnings = FALSE)
seeds <- unique(seeds)
for (i in seq_along(seeds))
  writeBin(seeds[[i]], sprintf("fuzz/corpus/seed-%04d", i))
cat(sprintf("fuzz/make-corpus.R: %d seeds in fuzz/corpus\n", length(seeds)))
