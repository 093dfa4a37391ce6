# Citations. The native render finds them; this file reads the bibliography
# (the front matter's `bibliography:` files, read with rbibutils, and its
# `references:` entries), formats the citations' names and labels and the
# reference list, and hands them back in one table.

# The file being rendered by render_file(), whose book (a folder with
# _bookdown.yml or _quarto.yml) lends its bibliography to a chapter that
# names none; and the bibliographies read, by file, size and time.
citation_context <- new.env(parent = emptyenv())
citation_context$input <- NULL
citation_context$folder <- NULL
bibliography_cache <- new.env(parent = emptyenv())
# The entries last made from a front matter's `references:`, with the
# warnings that making them gave: a document rendered again (a preview, a
# book's second pass) does not format them anew.
references_cache <- new.env(parent = emptyenv())

# Called by the native render when the citations extension is attached,
# with the keys of a document's citation items (document order) and its
# front matter: NULL when no bibliography is named, else the table of names,
# labels and the reference list. `bibliography:` files are found relative to
# citation_context$folder, which render_markdown() sets (NULL: the working
# directory). In safe mode no file is read: a document from a stranger must
# not make the renderer open the files it names.
cite_keys_of <- function(keys, metadata, safe = FALSE)
  cite_keys(keys, metadata$values, citation_context$folder, safe)

cite_keys <- function(keys, values, folder, safe = FALSE) {
  source <- bibliography_source(values, folder)
  if (is.null(source)) return(NULL)
  if (safe && length(source$files)) {
    warning(paste("In safe mode the bibliography files that a document names are not read;",
                  if (is.null(source$references)) "its citations stay as written."
                  else "only its references in the front matter are cited."), call. = FALSE)
    if (is.null(source$references)) return(NULL)
    source$files <- character()
  }
  settings <- source$settings
  style <- settings[["citation-style"]] %||% getOption("scrivlet.citation_style", "author-date")
  if (!is_string(style) || !style %in% c("author-date", "numeric")) {
    warning(sprintf(paste("citation-style must be \"author-date\" or \"numeric\", not %s;",
                          "citations are written author-date."),
                    paste(format(style), collapse = " ")), call. = FALSE)
    style <- "author-date"
  }
  if (!is.null(settings[["csl"]]))
    warning(sprintf(paste("The CSL style '%s' is not honoured: citations and references are",
                          "written in the %s style."), paste(settings[["csl"]], collapse = ", "),
                    style), call. = FALSE)
  # A bibliography that cannot be read is left out with a warning; with none
  # left (and no references), the citations stay as written.
  missing_files <- source$files[!file.exists(source$files)]
  if (length(missing_files))
    warning(sprintf("The bibliography %s does not exist%s.",
                    paste0("'", missing_files, "'", collapse = ", "),
                    if (length(missing_files) == length(source$files) &&
                        is.null(source$references)) "; the citations stay as written"
                    else ""), call. = FALSE)
  files <- setdiff(source$files, missing_files)
  if (!length(files) && is.null(source$references)) return(NULL)
  if (length(files) && !requireNamespace("rbibutils", quietly = TRUE))
    stop(sprintf(paste("Reading the bibliography '%s' needs the R package 'rbibutils'",
                       "(install.packages(\"rbibutils\"), or Debian's r-cran-rbibutils)."),
                 files[[1L]]), call. = FALSE)
  read <- lapply(files, function(file) tryCatch(read_bibliography(file), error = function(e) {
    warning(conditionMessage(e), call. = FALSE)
    NULL
  }))
  entries <- c(unlist(read, recursive = FALSE), references_entries(source$references))
  entries <- Filter(Negate(is.null), entries)
  entries <- Filter(function(e) is_string(e$key) && nzchar(e$key), entries)
  ids <- vapply(entries, `[[`, "", "key")
  twice <- unique(ids[duplicated(ids)])
  if (length(twice))
    warning(sprintf("The bibliography holds key%s %s more than once; the first entry is used.",
                    if (length(twice) > 1L) "s" else "", paste(twice, collapse = ", ")),
            call. = FALSE)
  entries <- entries[!duplicated(ids)]
  names(entries) <- ids[!duplicated(ids)]
  cited <- unique(keys)
  missing <- cited[!cited %in% names(entries)]
  if (length(missing))
    warning(sprintf("Citation key%s not in the bibliography: %s", if (length(missing) > 1L) "s"
                    else "", paste(missing, collapse = ", ")), call. = FALSE)
  listed <- entries[cited[cited %in% names(entries)]]
  short <- vapply(listed, short_names, "")
  years <- vapply(listed, function(e) e$year %||% "n.d.", "")
  numeric <- style == "numeric"
  if (numeric) {
    labels <- as.character(seq_along(listed))
    list_labels <- sprintf("[%s]", labels)
  } else {
    titles <- vapply(listed, function(e) e$title %||% "", "")
    order <- order(vapply(listed, sort_key, ""), years, titles)
    listed <- listed[order]
    short <- short[order]
    years <- years[order]
    # Works of the same names and year: 2020a, 2020b, in the list's order.
    group <- paste(short, years, sep = "\r")
    shared <- group %in% group[duplicated(group)]
    suffix <- integer(length(group))
    for (g in unique(group[shared])) suffix[group == g] <- seq_len(sum(group == g))
    years[shared] <- paste0(years[shared], letters[pmin(suffix[shared], 26L)])
    labels <- years
    list_labels <- rep("", length(listed))
  }
  texts <- vapply(seq_along(listed), function(i) entry_text(listed[[i]], years[[i]]), "")
  at <- match(keys, names(listed))
  list(numeric, !is.na(at), unname(ifelse(is.na(at), "", short[at])),
       unname(ifelse(is.na(at), "", labels[at])), names(listed), texts, list_labels)
}

references_entries <- function(references) {
  if (is.null(references)) return(list())
  if (identical(references_cache$references, references)) {
    for (message in references_cache$warnings) warning(message, call. = FALSE)
    return(references_cache$entries)
  }
  warnings <- character()
  entries <- withCallingHandlers(lapply(references, csl_entry), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
  })
  references_cache$references <- references
  references_cache$entries <- entries
  references_cache$warnings <- warnings
  entries
}

# Where the bibliography comes from: the document's front matter, else its
# book's; NULL when neither names one.
bibliography_source <- function(values, folder) {
  if (is.list(values) && (!is.null(values[["bibliography"]]) || !is.null(values[["references"]])))
    return(list(files = bibliography_files(values[["bibliography"]], folder),
                references = values[["references"]], settings = values))
  book <- book_settings(citation_context$input)
  if (is.null(book)) return(NULL)
  list(files = bibliography_files(book$values[["bibliography"]], book$folder), references = NULL,
       settings = book$values)
}

bibliography_files <- function(files, folder) {
  if (is.null(files)) return(character())
  files <- unlist(files)
  if (!is.character(files) || anyNA(files))
    stop("'bibliography' in the front matter must name one or more .bib files.", call. = FALSE)
  if (!is.null(folder)) files <- ifelse(grepl("^(/|~|[A-Za-z]:)", files), files,
                                        file.path(folder, files))
  files
}

# The settings of the book that holds file: the front matter of a bookdown
# book's index.Rmd, or a Quarto project's _quarto.yml, when either names a
# bibliography; else NULL.
book_settings <- function(file) {
  if (is.null(file)) return(NULL)
  folder <- dirname(file)
  for (level in 1:3) {
    if (file.exists(quarto <- file.path(folder, "_quarto.yml"))) {
      values <- tryCatch(yaml::read_yaml(quarto, eval.expr = FALSE), error = function(e) NULL)
      if (is.list(values) && !is.null(values[["bibliography"]]))
        return(list(values = values, folder = folder))
      return(NULL)
    }
    if (file.exists(file.path(folder, "_bookdown.yml"))) {
      index <- file.path(folder, c("index.Rmd", "index.rmd"))
      index <- index[file.exists(index)]
      if (!length(index)) return(NULL)
      lines <- readLines(index[[1L]], warn = FALSE, encoding = "UTF-8")
      end <- which(grepl("^(---|\\.\\.\\.)[ \t]*$", lines))
      if (!length(lines) || !grepl("^---[ \t]*$", lines[[1L]]) || length(end) < 2L) return(NULL)
      values <- tryCatch(yaml::yaml.load(paste(lines[2:(end[[2L]] - 1L)], collapse = "\n"),
                                         eval.expr = FALSE), error = function(e) NULL)
      if (is.list(values) && !is.null(values[["bibliography"]]))
        return(list(values = values, folder = folder))
      return(NULL)
    }
    parent <- dirname(folder)
    if (parent == folder) break
    folder <- parent
  }
  NULL
}

# The entries of a .bib file, read once for each version of the file.
read_bibliography <- function(file) {
  path <- normalizePath(file)
  info <- file.info(path)
  stamp <- paste(info$size, as.numeric(info$mtime))
  known <- bibliography_cache[[path]]
  if (!is.null(known) && identical(known$stamp, stamp)) return(known$entries)
  # The library's BibTeX reader writes RIS, which is read here as data. Its
  # readers into R objects write R code and evaluate it, and a crafted name
  # in a .bib file would run as code there.
  ris <- tempfile(fileext = ".ris")
  on.exit(unlink(ris))
  tryCatch(
    utils::capture.output(suppressMessages(rbibutils::bibConvert(
      path, ris, "bibtex", "ris", encoding = c("utf8", "utf8")))),
    error = function(e) stop(sprintf("Cannot read the bibliography '%s', which is left out: %s",
                                     file, conditionMessage(e)), call. = FALSE))
  lines <- if (file.exists(ris)) readLines(ris, warn = FALSE, encoding = "UTF-8") else character()
  lines <- lines[grepl("^[A-Z][A-Z0-9]  -", lines)]
  tags <- substr(lines, 1L, 2L)
  # The library makes every straight quote a closing one: an opening one
  # after a blank or a bracket.
  values <- gsub("(^|[ (\\[])\u201d", "\\1\u201c", sub("^..  - ?", "", lines))
  record <- cumsum(tags == "TY")
  keep <- record > 0L & tags != "ER"
  entries <- unname(Map(ris_entry, split(tags[keep], record[keep]),
                        split(values[keep], record[keep])))
  # The library renames a key that comes twice (smith2020a, smith2020b): the
  # keys as written, when the entries line up with them.
  written <- bib_keys(path)
  if (length(written) == length(entries))
    for (i in seq_along(entries)) entries[[i]]$key <- written[[i]]
  assign(path, list(stamp = stamp, entries = entries), envir = bibliography_cache)
  entries
}

# The keys of a .bib file's entries in order (not @string, @preamble, @comment).
bib_keys <- function(path) {
  text <- paste(readLines(path, warn = FALSE, encoding = "UTF-8"), collapse = "\n")
  found <- regmatches(text, gregexpr("(?m)^[ \t]*@[A-Za-z]+[ \t]*[{(][ \t]*[^,\\s]+", text,
                                     perl = TRUE))[[1L]]
  found <- found[!grepl("^[ \t]*@(string|preamble|comment)\\b", found, ignore.case = TRUE)]
  sub("^[ \t]*@[A-Za-z]+[ \t]*[{(][ \t]*", "", found)
}

# A field as text: TeX's markup read (not for addresses, tex = FALSE), white
# space and control characters as single spaces.
bib_text <- function(x, tex = TRUE) {
  if (is.null(x)) return(NULL)
  x <- paste(unlist(x), collapse = " ")
  if (!tex) {
    x <- trimws(gsub("[[:cntrl:][:space:]]+", " ", x))
    return(if (nzchar(x)) x)
  }
  # A command of a word with an argument (\emph{x}, \textsuperscript{th})
  # leaves its argument; shorter ones are accents (\c{c}, \v{s}).
  x <- gsub("\\\\[A-Za-z]{3,}\\*?[ \t]*\\{", "{", x)
  # TeX's accents and letters (M{\"u}ller, {\l}) as characters, with base R's
  # LaTeX reader; text that it cannot read stays as it is.
  if (grepl("\\", x, fixed = TRUE))
    x <- tryCatch(tools::deparseLatex(tools::latexToUtf8(tools::parseLatex(x)), dropBraces = TRUE),
                  error = function(e) x)
  x <- gsub("(?<!\\\\)[{}]", "", x, perl = TRUE)
  x <- gsub("\\\\([A-Za-z]{2,})", "\\1", x)
  x <- gsub("\\\\([&%$#_{}])", "\\1", x)
  x <- gsub("--", "\u2013", x, fixed = TRUE)
  x <- gsub("~", "\u00a0", x, fixed = TRUE)
  x <- gsub("[[:cntrl:]]+", " ", x)
  x <- trimws(gsub("[ \t\n]+", " ", x))
  if (nzchar(x)) x else NULL
}

# A name as RIS writes it, "Family, Given" (or one name); "others" for BibTeX's
# "and others".
ris_person <- function(name) {
  if (identical(trimws(name), "others")) return(list(others = TRUE))
  parts <- regmatches(name, regexpr(", ?", name), invert = TRUE)[[1L]]
  family <- bib_text(parts[[1L]]) %||% ""
  given <- if (length(parts) > 1L) bib_text(parts[[2L]])
  list(family = family, given = given)
}

ris_types <- c(JOUR = "article", MGZN = "article", NEWS = "article", BOOK = "book",
               CHAP = "incollection", CONF = "inproceedings", CPAPER = "inproceedings",
               THES = "thesis", RPRT = "report")

# An entry from the tags and values of one RIS record.
ris_entry <- function(tags, values) {
  field <- function(...) {
    at <- which(tags %in% c(...))
    if (length(at)) bib_text(values[[at[[1L]]]])
  }
  address <- function(...) {
    at <- which(tags %in% c(...))
    if (length(at)) bib_text(values[[at[[1L]]]], tex = FALSE)
  }
  type <- ris_types[field("TY") %||% ""]
  pages <- paste(c(field("SP"), field("EP")), collapse = "\u2013")
  year <- field("PY", "Y1", "DA")
  list(key = values[tags == "ID"][1L], type = if (is.na(type)) "misc" else unname(type),
       authors = lapply(values[tags %in% c("AU", "A1")], ris_person),
       editors = lapply(values[tags %in% c("ED", "A2", "A3")], ris_person),
       year = if (!is.null(year) && grepl("[0-9]{4}", year))
         regmatches(year, regexpr("[0-9]{4}", year)),
       title = field("TI", "T1", "CT"), container = field("JO", "JF", "JA", "T2", "BT"),
       publisher = field("PB"), address = field("CY", "PP"), volume = field("VL"),
       number = field("IS"), pages = if (nzchar(pages)) pages, edition = field("ET"),
       note = field("N1"), url = address("UR"), doi = address("DO"))
}

# An entry of `references:` in the front matter, as CSL-YAML writes it.
csl_entry <- function(r) {
  if (!is.list(r) || !is_string(r[["id"]])) {
    warning("An entry of 'references' in the front matter has no 'id'; it is left out.",
            call. = FALSE)
    return(NULL)
  }
  people <- function(x) lapply(if (is.list(x) && !is.null(names(x))) list(x) else x,
                               function(p) {
    if (is.character(p)) return(list(family = p))
    list(family = bib_text(p[["family"]] %||% p[["literal"]]) %||% "",
         given = bib_text(p[["given"]]))
  })
  issued <- r[["issued"]]
  year <- if (is.list(issued))
    issued[["year"]] %||% unlist(issued[["date-parts"]])[1L] %||% issued[["literal"]]
  else issued
  type <- r[["type"]] %||% "misc"
  list(key = r[["id"]], type = switch(type, "article-journal" = , "article-magazine" = ,
                                 "article-newspaper" = , article = "article", book = "book",
                                 chapter = "incollection", "paper-conference" = "inproceedings",
                                 type),
       authors = people(r[["author"]]), editors = people(r[["editor"]]),
       year = bib_text(if (!is.null(year)) substr(as.character(year), 1L, 4L)),
       title = bib_text(r[["title"]]), container = bib_text(r[["container-title"]]),
       publisher = bib_text(r[["publisher"]]), address = bib_text(r[["publisher-place"]]),
       volume = bib_text(r[["volume"]]), number = bib_text(r[["issue"]]),
       pages = bib_text(r[["page"]]),
       edition = bib_text(r[["edition"]]), note = bib_text(r[["note"]]),
       url = bib_text(r[["URL"]] %||% r[["url"]], FALSE),
       doi = bib_text(r[["DOI"]] %||% r[["doi"]], FALSE))
}

entry_people <- function(e) if (length(e$authors)) e$authors else e$editors

# The names a citation gives: "Smith", "Smith and Jones", "Smith et al.";
# the title when the work names nobody.
short_names <- function(e) {
  people <- entry_people(e)
  others <- any(vapply(people, function(p) isTRUE(p$others), TRUE))
  families <- vapply(Filter(function(p) !isTRUE(p$others), people), `[[`, "", "family")
  if (!length(families)) return(e$title %||% e$key)
  if (length(families) >= 3L || others) return(paste(families[[1L]], "et al."))
  paste(families, collapse = " and ")
}

sort_key <- function(e) {
  people <- Filter(function(p) !isTRUE(p$others), entry_people(e))
  key <- if (length(people)) paste(vapply(people, function(p) paste(p$family, p$given %||% ""), ""),
                                   collapse = " ")
  else e$title %||% e$key
  tolower(key)
}

# The reference list's entry, in the author-date manner of pandoc's default
# style: "Smith, John, and Anna Jones. 2020. "Title." Journal 3: 1–10."
# Italic text stands between two bytes 0x01.
entry_text <- function(e, year) {
  italic <- function(x) paste0("\001", x, "\001")
  people <- entry_people(e)
  others <- any(vapply(people, function(p) isTRUE(p$others), TRUE))
  people <- Filter(function(p) !isTRUE(p$others), people)
  written <- vapply(seq_along(people), function(i) {
    p <- people[[i]]
    if (is.null(p$given)) p$family
    else if (i == 1L) paste0(p$family, ", ", p$given)
    else paste(p$given, p$family)
  }, "")
  names <- if (length(written) == 1L) written
  else if (length(written)) paste0(paste(written[-length(written)], collapse = ", "),
                                   if (length(written) > 2L || others ||
                                       !is.null(people[[1L]]$given)) "," else "",
                                   if (others) paste0(" ", written[length(written)], ", et al.")
                                   else paste0(" and ", written[length(written)]))
  if (length(written) == 1L && others) names <- paste0(names, ", et al.")
  if (length(names) && !length(e$authors) && length(e$editors))
    names <- paste0(names, if (length(written) > 1L) ", eds." else ", ed.")
  stop_after <- function(x) if (grepl("[.?!]$", x)) x else paste0(x, ".")
  parts <- character()
  if (length(names)) parts <- c(parts, stop_after(names))
  parts <- c(parts, stop_after(year))
  in_container <- e$type %in% c("article", "incollection", "inproceedings", "inbook") &&
    !is.null(e$container)
  if (!is.null(e$title))
    parts <- c(parts, if (in_container) paste0("\u201c", stop_after(e$title), "\u201d")
               else if (grepl("[.?!]$", e$title)) italic(e$title)
               else paste0(italic(e$title), "."))
  if (in_container) {
    where <- italic(e$container)
    if (e$type == "article") {
      if (!is.null(e$volume)) where <- paste(where, e$volume)
      if (!is.null(e$number)) where <- paste0(where, " (", e$number, ")")
      if (!is.null(e$pages)) where <- paste0(where, ": ", e$pages)
    } else {
      where <- paste("In", where)
      if (!is.null(e$pages)) where <- paste0(where, ", ", e$pages)
    }
    parts <- c(parts, stop_after(where))
  }
  if (!is.null(e$edition)) parts <- c(parts, paste0(ordinal(e$edition), " ed."))
  place <- paste(c(e$address, e$publisher), collapse = ": ")
  if (nzchar(place)) parts <- c(parts, stop_after(place))
  if (!is.null(e$note)) parts <- c(parts, stop_after(e$note))
  if (!is.null(e$doi))
    parts <- c(parts, paste0("https://doi.org/",
                             sub("^https?://(dx\\.)?doi\\.org/", "", e$doi), "."))
  else if (!is.null(e$url)) parts <- c(parts, paste0(e$url, "."))
  paste(parts, collapse = " ")
}

# "3" as "3rd"; any other edition as written.
ordinal <- function(x) {
  if (!grepl("^[0-9]+$", x)) return(x)
  n <- as.integer(x)
  ends <- c("th", "st", "nd", "rd", rep("th", 6L))
  paste0(n, if (n %% 100L %in% 11:13) "th" else ends[[n %% 10L + 1L]])
}
